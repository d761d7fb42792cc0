// Process entry, the fixed start-up order, and the shutdown release.
#include "startup/startup.h"

#include "archive/crc.h"
#include "archive/spanned.h"
#include "archive/state.h"
#include "archive/walk.h"
#include "inflate/inflate.h"
#include "startup/command_line.h"
#include "startup/image.h"
#include "startup/messages.h"
#include "ui/main_dialog.h"
#include "ui/meter.h"
#include "ui/password.h"

// Start-up runs in a fixed order. ProgramEntry narrows the DLL search and splits off the program
// name. RunSelfExtractor then sets the working folder, loads the shell entry points, allocates the
// text blocks, arms the abort point, opens and checks the archive, applies the build flags and
// runs the main dialog. The globals below are shared process-wide with the dialog and archive
// code. ReleaseStartupBlocks frees the blocks they own and nulls each pointer; a jump to the armed
// abort point comes back into RunSelfExtractor, which releases them and returns the recorded exit
// status.
HINSTANCE module_instance;
HFONT double_byte_font;
HCURSOR wait_cursor;
HCURSOR arrow_cursor;
HMODULE shell_library;
FARPROC shell_browse_for_folder;
FARPROC shell_get_malloc;
FARPROC shell_get_path_from_id_list;
char* custom_caption;
char* info_text;
char* message_buffer;
char executable_path[EXECUTABLE_PATH_SIZE];
DWORD system_version;
bool new_shell;
bool overwrite_without_prompting;
bool unattended;

// Armed once in RunSelfExtractor before the archive is opened; a jump to it returns there with a
// nonzero code.
static AbortPoint startup_abort_point;

// Keeps the folder the program was started from (typically Downloads) out of
// the DLL search path, so that no DLL planted there is ever loaded. Looked up
// by name: older systems lack both calls.
static void RestrictDllSearch() {
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  if (!kernel) return;
  typedef BOOL(WINAPI * SetDllDirectoryFn)(LPCSTR);
  typedef BOOL(WINAPI * SetDefaultDllDirectoriesFn)(DWORD);
  SetDllDirectoryFn set_directory =
      reinterpret_cast<SetDllDirectoryFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "SetDllDirectoryA")));
  SetDefaultDllDirectoriesFn set_defaults = reinterpret_cast<SetDefaultDllDirectoriesFn>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
  // Each call is made only if it was found, so where both are missing the search order is left as
  // it was.
  if (set_directory) set_directory("");
  if (set_defaults) set_defaults(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

// For quoted input `"C:\a b.exe" /x` the scan stops at the closing quote and returns " /x"; for
// `arc.exe /x` it stops at the space and returns "/x". With no terminator the result points at the
// final NUL, an empty argument string.
const char* SkipProgramName(const char* command_line) {
  if (!command_line || !*command_line) return command_line ? command_line : "";
  char terminator = *command_line == '"' ? '"' : ' ';
  const char* p = command_line + 1;
  while (*p && *p != terminator) p++;
  return *p ? p + 1 : p;
}

extern "C" void WINAPI ProgramEntry() {
  RestrictDllSearch();
  char* arguments = const_cast<char*>(SkipProgramName(GetCommandLineA()));
  ExitProcess((UINT)RunSelfExtractor(GetModuleHandleA(nullptr), arguments));
}

// Replaces only the last component of `path` with the name the file system reports for it. The
// capacity assumes `path` is an EXECUTABLE_PATH_SIZE buffer, as executable_path is; on a failed
// lookup the path stays as it was.
void FixLongFileName(char* path) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(path, &found);
  if (search == INVALID_HANDLE_VALUE) return;
  char* name = path;
  for (char* p = path; *p; p++)
    if (*p == '\\' || *p == '/') name = p + 1;
  CopyText(name, found.cFileName, EXECUTABLE_PATH_SIZE - (size_t)(name - path));
  FindClose(search);
}

void AllocateDecodingBuffers() {
  input_buffer = static_cast<uint8_t*>(LocalAlloc(LPTR, IO_BUFFER_SIZE));
  output_buffer = static_cast<uint8_t*>(LocalAlloc(LPTR, IO_BUFFER_SIZE));
}

// Pointers and handles are zeroed, so a second call frees and closes nothing.
void ReleaseDecodingBuffers() {
  if (window) LocalFree(window);
  if (input_buffer) LocalFree(input_buffer);
  if (output_buffer) LocalFree(output_buffer);
  window = input_buffer = output_buffer = nullptr;
  if (archive_file) {
    _lclose(archive_file);
    archive_file = 0;
  }
  if (output_file) {
    _lclose(output_file);
    output_file = 0;
  }
}

// The signatures and CRC table are built before anything reads the archive. Every failure here
// goes through HeaderCorrupt, reached only after RunSelfExtractor has armed its abort point.
void InitialiseArchive() {
  BuildSignatures();
  BuildCrcTable();
  HFILE file = _lopen(executable_path, OF_READ | OF_SHARE_DENY_WRITE);
  if (file == HFILE_ERROR) HeaderCorrupt();
  archive_file = file;
  // An image CRC of 0 turns the check off.
  if (build_parameters.image_crc != 0)
    CheckImageCrc(build_parameters.first_header_offset, build_parameters.image_crc);
  spanned = (build_parameters.flags & BF_SPANNED) != 0;
  volumes_are_exe = (build_parameters.flags & BF_VOLUMES_EXE) != 0;
  window = static_cast<uint8_t*>(LocalAlloc(LPTR, WINDOW_BLOCK_SIZE));
  AllocateDecodingBuffers();
  if (!window || !input_buffer || !output_buffer) HeaderCorrupt();
  DecodeMessageTable();
  ReadHeaderStrings();
  // The end record is probed only for a single-file archive whose build recorded its offset.
  if (!spanned && build_parameters.end_record_offset != 0) ProbeEndRecord();
}

static char* AllocateFixedBlock(SIZE_T size) {
  HGLOBAL block = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, size);
  return block ? static_cast<char*>(GlobalLock(block)) : nullptr;
}

// Takes the block back from the locked address that AllocateFixedBlock returned; null is ignored,
// so unallocated blocks can be released.
static void ReleaseFixedBlock(void* address) {
  if (!address) return;
  HGLOBAL block = GlobalHandle(address);
  GlobalUnlock(block);
  GlobalFree(block);
}

static bool IsDoubleByteCodePage(UINT page) {
  return page == 874 || page == 932 || page == 936 || page == 949 || page == 950;
}

static void CreateDoubleByteFont() {
  LOGFONTA font;
  FillMemoryBytes(&font, 0, sizeof font);
  font.lfHeight = 14;
  // Shift-JIS is requested whichever double-byte page triggered the font.
  font.lfCharSet = SHIFTJIS_CHARSET;
  font.lfClipPrecision = CLIP_STROKE_PRECIS | CLIP_LH_ANGLES;
  font.lfQuality = PROOF_QUALITY;
  font.lfPitchAndFamily = VARIABLE_PITCH;
  CopyText(font.lfFaceName, "Helv", sizeof font.lfFaceName);
  double_byte_font = CreateFontIndirectA(&font);
}

// The shell library by its full path in the system folder, never by a bare name.
static void LoadShellFunctions() {
  char path[MAX_PATH + 16];
  UINT length = GetSystemDirectoryA(path, MAX_PATH);
  // 0 is a failure and MAX_PATH or more means the folder did not fit; the extra 16 bytes leave
  // room for the 13 bytes of the appended name.
  if (length == 0 || length >= MAX_PATH) return;
  AppendText(path, "\\Shell32.dll", sizeof path);
  shell_library = LoadLibraryA(path);
  if (!shell_library) return;
  shell_browse_for_folder = GetProcAddress(shell_library, "SHBrowseForFolder");
  shell_get_malloc = GetProcAddress(shell_library, "SHGetMalloc");
  shell_get_path_from_id_list = GetProcAddress(shell_library, "SHGetPathFromIDList");
}

// The start-up prompt; false when the user declined it.
static bool ShowStartupPrompt() {
  // The shell entry points stay null for any name the library lacks.
  if (!startup_prompt) return true;
  DWORD flags = build_parameters.flags;
  const char* caption =
      (flags & BF_CUSTOM_CAPTION) && custom_caption[0] ? custom_caption : PRODUCT_TITLE;
  UINT buttons = MB_OK;
  // Without BF_PROMPT_ASKS the box has only OK, whose IDOK lets start-up go on.
  if (flags & BF_PROMPT_ASKS) buttons = (flags & BF_PROMPT_OKCANCEL) ? MB_OKCANCEL : MB_YESNO;
  int answer = MessageBoxA(nullptr, startup_prompt, caption, buttons | MB_TASKMODAL);
  // The prompt text is freed only when accepted; a declined prompt leaves it in place.
  if (answer == IDNO || answer == IDCANCEL) return false;
  LocalFree(startup_prompt);
  startup_prompt = nullptr;
  return true;
}

// Each pointer is nulled after release, which is what keeps a repeated call harmless.
void ReleaseStartupBlocks() {
  ReleaseDecodingBuffers();
  ReleasePassword();
  GlobalFree(main_dialog_block);
  main_dialog_block = nullptr;
  ReleaseFixedBlock(custom_caption);
  ReleaseFixedBlock(info_text);
  ReleaseFixedBlock(message_buffer);
  ReleaseFixedBlock(message_table);
  custom_caption = info_text = message_buffer = nullptr;
  message_table = nullptr;
  if (shell_library) FreeLibrary(shell_library);
  shell_library = nullptr;
}

int RunSelfExtractor(HINSTANCE instance, char* arguments) {
  if (IsDoubleByteCodePage(GetACP())) CreateDoubleByteFont();
  wait_cursor = LoadCursorA(nullptr, IDC_WAIT);
  arrow_cursor = LoadCursorA(nullptr, IDC_ARROW);

  char folder[512];
  // GetModuleFileNameA is given one byte less than the buffer, so writing the NUL at `length`
  // stays in range.
  DWORD length = GetModuleFileNameA(nullptr, folder, sizeof folder - 1);
  if (length != 0 && length < sizeof folder) {
    folder[length] = 0;
    char* last = nullptr;
    for (char* p = folder; *p; p++)
      if (*p == '\\') last = p;
    if (last) {
      *last = 0;
      // For "C:\dl\arc.exe" the working folder becomes "C:\dl".
      SetCurrentDirectoryA(folder);
    }
  }

  module_instance = instance;
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  system_version = GetVersion();
  LoadShellFunctions();

  custom_caption = AllocateFixedBlock(CUSTOM_CAPTION_SIZE);
  info_text = AllocateFixedBlock(INFO_TEXT_SIZE);
  message_buffer = AllocateFixedBlock(MESSAGE_BUFFER_SIZE);
  if (!custom_caption || !info_text || !message_buffer) {
    // No abort point exists yet: report and end here.
    MessageBoxA(nullptr, header_corrupt_text, PRODUCT_TITLE, MB_OK | MB_ICONERROR);
    return EXIT_FAILED;
  }

  length = GetModuleFileNameA(nullptr, executable_path, EXECUTABLE_PATH_SIZE);
  // When the path is truncated the returned length equals the size, so the NUL goes into the last
  // byte instead.
  executable_path[length < EXECUTABLE_PATH_SIZE ? length : EXECUTABLE_PATH_SIZE - 1] = 0;
  FixLongFileName(executable_path);

  // Everything before this point reports its own failures; from here on a fatal error jumps back
  // to this line.
  if (ARM_ABORT_POINT(startup_abort_point) != 0) {
    // A start-up failure may leave a decoder's tables behind.
    ReleaseStartupBlocks();
    return exit_status;
  }

  InitialiseArchive();

  if (!CheckEntryPoint()) {
    NoteExitStatus(EXIT_FAILED);
    MessageBoxA(nullptr, MessageText(39), PRODUCT_TITLE, MB_OK | MB_ICONERROR);
    return exit_status;
  }
  if (HasInfoSwitch(arguments)) {
    MessageBoxA(nullptr, info_text, PRODUCT_TITLE, MB_OK);
    return exit_status;
  }
  BYTE major = LOBYTE(system_version);
  // In GetVersion the high bit marks the non-NT platform and the low byte is the major version;
  // only that platform below version 4 is refused.
  if ((system_version & 0x80000000u) && major < 4) {
    NoteExitStatus(EXIT_FAILED);
    MessageBoxA(nullptr, MessageText(10), PRODUCT_TITLE, MB_OK);
    return exit_status;
  }
  new_shell = major >= 4;
  if (build_parameters.complete_word == 0) {
    NoteExitStatus(EXIT_FAILED);
    MessageBoxA(nullptr, MessageText(0), PRODUCT_TITLE, MB_OK | MB_ICONERROR);
    return exit_status;
  }
  overwrite_without_prompting = (build_parameters.flags & BF_OVERWRITE) != 0;
  encrypted_flag = (build_parameters.flags & BF_ENCRYPTED) != 0;
  RegisterMeterClass(instance);
  if (!ShowStartupPrompt()) {
    NoteExitStatus(EXIT_DECLINED);
    return exit_status;
  }
  // The build flag can only turn unattended mode on, never off.
  if (build_parameters.flags & BF_UNATTENDED) unattended = true;
  ParseCommandLine(arguments);

  // A dialog that could not be made (no block, no desktop) did nothing: that
  // is a failure, though no box can be shown for it either. The dialog
  // itself never ends with 0.
  if (RunTemplateDialog(MessageText(52), nullptr, MainDialogProc) <= 0) NoteExitStatus(EXIT_FAILED);
  ReleaseStartupBlocks();
  return exit_status;
}
