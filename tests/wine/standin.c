/* A stand-in for the programs Tessaview starts on Windows (DisplaySwitch.exe,
 * msedge.exe, rundll32.exe) in the Wine tests. It appends one line to the file
 * named by STANDIN_LOG: its own full path and each argument, separated by tabs,
 * in UTF-8; then it exits with the code in STANDIN_EXIT (default 0).
 *
 * With STANDIN_HOLD set it plays a virus scanner instead: it opens that file
 * for reading, sharing it for reading only, logs the line "holding", and keeps
 * it open until the file named by STANDIN_RELEASE exists. */
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>
#include <windows.h>

static void writeUtf8(FILE* out, const wchar_t* text) {
  char buffer[4096];
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, sizeof buffer, NULL, NULL);
  if (n > 0) fputs(buffer, out);
}

static int hold(const wchar_t* path, const wchar_t* release, const wchar_t* logPath) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return 2;
  FILE* out = logPath ? _wfopen(logPath, L"ab") : NULL;
  if (out) {
    fputs("holding\n", out);
    fclose(out);
  }
  while (release && GetFileAttributesW(release) == INVALID_FILE_ATTRIBUTES) Sleep(10);
  CloseHandle(file);
  return 0;
}

int wmain(int argc, wchar_t** argv) {
  const wchar_t* logPath = _wgetenv(L"STANDIN_LOG");
  const wchar_t* exitText = _wgetenv(L"STANDIN_EXIT");
  const wchar_t* holdPath = _wgetenv(L"STANDIN_HOLD");
  if (holdPath) return hold(holdPath, _wgetenv(L"STANDIN_RELEASE"), logPath);
  if (logPath) {
    FILE* out = _wfopen(logPath, L"ab");
    if (out) {
      wchar_t self[MAX_PATH];
      if (GetModuleFileNameW(NULL, self, MAX_PATH) == 0) self[0] = 0;
      writeUtf8(out, self);
      for (int i = 1; i < argc; ++i) {
        fputc('\t', out);
        writeUtf8(out, argv[i]);
      }
      fputc('\n', out);
      fclose(out);
    }
  }
  return exitText ? _wtoi(exitText) : 0;
}
