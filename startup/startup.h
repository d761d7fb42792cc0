// Process entry, start-up sequence, fatal errors and shutdown.
#pragma once
#include "platform/platform.h"

#define PRODUCT_TITLE "Arkivo Self-Extractor"
#define MESSAGE_BUFFER_SIZE 500
#define EXECUTABLE_PATH_SIZE 261
#define CUSTOM_CAPTION_SIZE 65
#define INFO_TEXT_SIZE 512

// Exit codes of the process.
#define EXIT_SUCCEEDED 0
#define EXIT_DECLINED 1  // a declined prompt, a cancelled or aborted run
#define EXIT_FAILED 2    // a fatal error was shown

extern HINSTANCE module_instance;
extern HFONT double_byte_font;  // null unless the ANSI code page is double-byte
extern HCURSOR wait_cursor;
extern HCURSOR arrow_cursor;
extern HMODULE shell_library;
extern FARPROC shell_browse_for_folder;
extern FARPROC shell_get_malloc;
extern FARPROC shell_get_path_from_id_list;
extern char* custom_caption;   // CUSTOM_CAPTION_SIZE bytes
extern char* info_text;        // INFO_TEXT_SIZE bytes
extern char* message_buffer;   // MESSAGE_BUFFER_SIZE bytes
extern char executable_path[EXECUTABLE_PATH_SIZE];
extern DWORD system_version;
extern bool new_shell;
extern bool overwrite_without_prompting;
extern bool unattended;
// The worst outcome so far; the process exits with it.
extern int exit_status;

// Never returns: splits off the program name and ends the process.
extern "C" void WINAPI ProgramEntry();
// The position in `command_line` where the argument text starts.
const char* SkipProgramName(const char* command_line);
int RunSelfExtractor(HINSTANCE instance, char* arguments);
// Frees what start-up allocated; again after it is harmless.
void ReleaseStartupBlocks();
void InitialiseArchive();
void AllocateDecodingBuffers();
void ReleaseDecodingBuffers();
// Shows `text` (error icon, product title, owned by the main dialog once it
// exists), then jumps to the active abort point with code 2.
[[noreturn]] void FatalError(const char* text);
// Raises the exit status to at least `status`.
void NoteExitStatus(int status);
void FixLongFileName(char* path);
