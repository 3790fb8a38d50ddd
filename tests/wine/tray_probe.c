/* Looks at Tessaview's desktop window from outside, in the Wine tests. It
 * waits up to 30 s for the window, prints "window found", tries to register
 * Ctrl+Alt+1 itself and prints "Ctrl+Alt+1 held" when another program holds
 * it ("Ctrl+Alt+1 free" when not), then chooses the tray menu's "Quit" as the
 * menu does, by the command it sends, and prints "quit chosen". Exit code 0
 * once the window was found, else 1. */
#include <stdio.h>
#include <windows.h>

/* The menu's "Quit" command. */
#define QUIT_COMMAND 2

int wmain(void) {
  HWND window = NULL;
  for (int i = 0; i < 300 && !window; ++i) {
    window = FindWindowW(L"TessaviewDesktop", NULL);
    if (!window) Sleep(100);
  }
  if (!window) {
    puts("no window");
    return 1;
  }
  puts("window found");
  if (RegisterHotKey(NULL, 1, MOD_CONTROL | MOD_ALT, '1')) {
    puts("Ctrl+Alt+1 free");
    UnregisterHotKey(NULL, 1);
  } else {
    printf("Ctrl+Alt+1 held (error %lu)\n", GetLastError());
  }
  if (PostMessageW(window, WM_COMMAND, QUIT_COMMAND, 0)) puts("quit chosen");
  fflush(stdout);
  return 0;
}
