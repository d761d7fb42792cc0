// The byte source over the current member's data and the output buffer with
// its flush: the two ends that the stored copy and the decoder work between.
#include "archive/crc.h"
#include "archive/decrypt.h"
#include "archive/spanned.h"
#include "archive/state.h"
#include "startup/image.h"
#include "startup/messages.h"
#include "startup/startup.h"
#include "ui/main_dialog.h"
#include "ui/meter.h"

int NextInputByte(uint16_t* cell) {
  if (input_count == 0 && RefillInput() == 0) return 0;
  *cell = *input_cursor++;
  input_count--;
  return 8;
}

int RefillInput() {
  if (compressed_remaining == 0) {
    input_count = 0;
    return 0;
  }
  UINT want = compressed_remaining < IO_CHUNK ? compressed_remaining : IO_CHUNK;
  UINT n = _lread(archive_file, input_buffer, want);
  if (n != want) {
    if (!spanned || n == (UINT)HFILE_ERROR) ReportReadError(2);
    // The current disk's volume ended inside the member: a partial chunk is
    // used as it is, an empty one is read again from the next disk.
    NextDisk(2);
    if (n == 0) {
      n = _lread(archive_file, input_buffer, want);
      // A next volume without a byte of the member is as bad as a failed read.
      if (n == (UINT)HFILE_ERROR || n == 0) ReportReadError(2);
    }
  }
  compressed_remaining -= n;
  input_cursor = input_buffer;
  if (encrypted_flag) DecryptBytes(input_buffer, n);
  input_count = (int32_t)n;
  return (int)n;
}

uint16_t PercentWritten() {
  uint32_t total = build_parameters.total_size;
  if (total == 0) return 0;
  // Whole hundreds by 32-bit division, the rest by a 7-step long division of
  // a 64-bit product: the stub links no 64-bit division routine.
  uint32_t whole = bytes_written / total;
  uint64_t rest = (uint64_t)(bytes_written % total) * 100u;
  uint32_t part = 0;
  for (int bit = 6; bit >= 0; bit--)
    if (rest >= ((uint64_t)total << bit)) {
      rest -= (uint64_t)total << bit;
      part |= 1u << bit;
    }
  return (uint16_t)(whole * 100u + part);
}

// Every write call and every look at the queue is a trip through the system
// (under Wine the look is a request to the server, and it cost more than
// decoding the 2048 bytes): the output buffers gather into one write of up
// to GATHER_SIZE bytes, and the queue is looked at by the clock, at the
// first buffer after LOOK_INTERVAL_MS have passed since the last look, so a
// click is answered within about that time however fast the output goes;
// and at the end of a member that wrote since the last look. The meter
// repaints itself at its steps, without a look. What is counted as written,
// the CRC and the meter still go by each 2048-byte buffer.
#define GATHER_SIZE 65536
static uint8_t gathered[GATHER_SIZE];
UINT gathered_count;
bool output_unlooked;
static DWORD looked_at;

void StartLooks() { looked_at = GetTickCount() - LOOK_INTERVAL_MS; }

// The output buffer, checksummed, behind what has gathered; what would not
// fit is written first.
static void GatherOutput() {
  UINT count = (UINT)output_count;
  UpdateCrc(output_buffer, count);
  if (gathered_count + count > GATHER_SIZE) WriteGathered();
  CopyMemoryBytes(gathered + gathered_count, output_buffer, count);
  gathered_count += count;
  output_cursor = output_buffer;
  output_count = 0;
}

static void LookForAbort() {
  output_unlooked = false;
  looked_at = GetTickCount();
  if (CheckForAbort()) JumpToAbortPoint(2);
}

void FlushOutput() {
  if (memory_mode) {
    output_count = 0;
    return;
  }
  bytes_written += (uint32_t)output_count;
  // Written as a difference so that the sum cannot wrap near 4 GB.
  if (bytes_written - last_meter_update >= METER_STEP) {
    last_meter_update = bytes_written;
    UpdateMeter();
  }
  GatherOutput();
  output_unlooked = true;
  if (GetTickCount() - looked_at >= LOOK_INTERVAL_MS) LookForAbort();
}

void FinishOutput() {
  if (output_count > 0) output_unlooked = true;
  GatherOutput();
  WriteGathered();
  if (output_unlooked) LookForAbort();
}

void WriteGathered() {
  if (gathered_count)
    CheckWrite(_lwrite(output_file, reinterpret_cast<LPCSTR>(gathered), gathered_count));
}

void CheckWrite(UINT result) {
  // A failed write (-1) differs from every count that can gather.
  if (result != gathered_count) {
    FormatText(message_buffer, MESSAGE_BUFFER_SIZE, MessageText(35), output_name);
    FatalError(message_buffer);
  }
  gathered_count = 0;
}

void ReportReadError(int code) {
  char code_text[16];
  FormatText(code_text, sizeof code_text, " <%d>", code);
  FormatText(message_buffer, MESSAGE_BUFFER_SIZE, MessageText(36), executable_path);
  AppendText(message_buffer, code_text, MESSAGE_BUFFER_SIZE);
  FatalError(message_buffer);
}
