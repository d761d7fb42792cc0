// Host stand-in: message boxes answered from the script, and the transcript.
#include <stdio.h>
#include <string.h>

#include "platform/host/machine.h"

const std::vector<HostBox>& HostBoxes() { return host.boxes; }
const std::string& HostTranscript() { return host.transcript; }
void HostEchoTranscript(FILE* stream) { host.echo = stream; }

// Carriage returns are dropped, and newlines and tabs become two-character escapes, so each record
// stays on one line with tab-separated fields: "a\r\nb" becomes "a\\nb".
std::string HostEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\t')
      out += "\\t";
    else if (c != '\r')
      out += c;
  }
  return out;
}

void HostTranscriptLine(const std::string& line) {
  host.transcript += line + "\n";
  if (host.echo) {
    fprintf(host.echo, "%s\n", line.c_str());
    // Flushing after each line keeps the echo in step with any other output to the same stream.
    fflush(host.echo);
  }
}

// The status line is read at each sync point, as a watcher of the real
// program would see it while a box is up, and written when it changed.
void HostSyncStatus(HWND owner) {
  // A box without an owner has no status to read. Since last_status starts empty, a first read of
  // an empty status writes nothing.
  if (!owner) return;
  char text[1024] = "";
  GetDlgItemTextA(owner, 109, text, sizeof text);
  if (host.last_status != text) {
    host.last_status = text;
    HostTranscriptLine("status\t" + HostEscape(text));
  }
}

void HostBeforeBox(std::function<void(const char* text)> hook) { host.before_box = std::move(hook); }

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR title, UINT type) {
  if (host.before_box) {
    // The hook may change folders within the tick of their last reading.
    host.listings.clear();
    host.before_box(text ? text : "");
  }
  static const struct {
    const char* name;
    int ids[3];
  } kinds[] = {{"OK", {IDOK}},
               {"OKCANCEL", {IDOK, IDCANCEL}},
               {"ABORTRETRYIGNORE", {IDABORT, IDRETRY, IDIGNORE}},
               {"YESNOCANCEL", {IDYES, IDNO, IDCANCEL}},
               {"YESNO", {IDYES, IDNO}},
               {"RETRYCANCEL", {IDRETRY, IDCANCEL}}};
  static const char* words[] = {"", "ok", "cancel", "abort", "retry", "ignore", "yes", "no"};
  UINT kind = type & 0xF;
  // Button kinds above 5 fall back to the plain OK box.
  if (kind > 5) kind = 0;
  int count = 0;
  while (count < 3 && kinds[kind].ids[count]) count++;
  int answer = kinds[kind].ids[0];
  // Bits 8 to 11 pick the default button: MB_DEFBUTTON2 gives index 1, and an index past the box's
  // buttons keeps the first.
  int default_index = (int)((type >> 8) & 0xF);
  if (default_index < count) answer = kinds[kind].ids[default_index];
  // A scripted word is used up even when it names none of this box's buttons; in that case the
  // default answer stands.
  if (host.next_answer < host.answers.size()) {
    const std::string& word = host.answers[host.next_answer++];
    for (int i = 0; i < count; i++)
      if (word == words[kinds[kind].ids[i]]) answer = kinds[kind].ids[i];
  }
  const char* icon = "none";
  switch (type & 0xF0) {
    case MB_ICONERROR: icon = "error"; break;
    case MB_ICONQUESTION: icon = "question"; break;
    case MB_ICONEXCLAMATION: icon = "warning"; break;
    case MB_ICONINFORMATION: icon = "information"; break;
  }
  HostBox box{owner != nullptr, title ? title : "Error", text ? text : "", kinds[kind].name, icon,
              words[answer]};
  // The status is synced before the box is recorded, so a changed status line comes before its box
  // line in the transcript.
  HostSyncStatus(owner);
  host.boxes.push_back(box);
  HostTranscriptLine("box\t" + std::string(box.owned ? "main" : "none") + "\t" +
                     HostEscape(box.title) + "\t" + HostEscape(box.text) + "\t" + box.buttons +
                     "\t" + box.icon + "\t" + box.answer);
  return answer;
}
