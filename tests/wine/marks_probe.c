/* Looks for the windows Identify shows, in the Wine tests. It waits up to 30 s
 * for the first, then prints "marks: <n>" with the number shown and, for each,
 * "mark at <left>,<top> <width>x<height> topmost" (or without "topmost"); then
 * waits up to 15 s for them to go and prints "marks gone". Exit code 0 once a
 * mark was found, else 1. */
#include <stdio.h>
#include <windows.h>

static const wchar_t kMarkClass[] = L"TessaviewDisplayMark";

static BOOL CALLBACK printMark(HWND window, LPARAM count) {
  wchar_t name[64];
  if (!GetClassNameW(window, name, 64) || lstrcmpW(name, kMarkClass) != 0) return TRUE;
  RECT at;
  GetWindowRect(window, &at);
  const LONG_PTR style = GetWindowLongPtrW(window, GWL_EXSTYLE);
  printf("mark at %ld,%ld %ldx%ld%s\n", at.left, at.top, at.right - at.left, at.bottom - at.top,
         (style & WS_EX_TOPMOST) ? " topmost" : "");
  ++*(int*)count;
  return TRUE;
}

int wmain(void) {
  HWND first = NULL;
  for (int i = 0; i < 300 && !first; ++i) {
    first = FindWindowW(kMarkClass, NULL);
    if (!first) Sleep(100);
  }
  if (!first) {
    puts("no mark");
    return 1;
  }
  int count = 0;
  EnumWindows(printMark, (LPARAM)&count);
  printf("marks: %d\n", count);
  for (int i = 0; i < 150 && FindWindowW(kMarkClass, NULL); ++i) Sleep(100);
  if (!FindWindowW(kMarkClass, NULL)) puts("marks gone");
  fflush(stdout);
  return 0;
}
