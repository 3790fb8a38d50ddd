/* A stand-in for the programs Tessaview starts on Windows (DisplaySwitch.exe,
 * msedge.exe, rundll32.exe) in the Wine tests. It appends one line to the file
 * named by STANDIN_LOG: its own full path and each argument, separated by tabs,
 * in UTF-8; then it exits with the code in STANDIN_EXIT (default 0). */
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>
#include <windows.h>

static void writeUtf8(FILE* out, const wchar_t* text) {
  char buffer[4096];
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, sizeof buffer, NULL, NULL);
  if (n > 0) fputs(buffer, out);
}

int wmain(int argc, wchar_t** argv) {
  const wchar_t* logPath = _wgetenv(L"STANDIN_LOG");
  const wchar_t* exitText = _wgetenv(L"STANDIN_EXIT");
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
