#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <string>

#include "src/base/console.h"

namespace tessaview {
namespace {

// Older consoles fail on very large writes, so text goes out in pieces.
constexpr std::size_t kConsoleChunk = 8192;

bool writeToConsole(HANDLE console, std::string_view text) {
  if (text.empty()) return true;
  if (text.size() > INT_MAX) return false;
  const int utf8Size = static_cast<int>(text.size());
  // Bytes that are not UTF-8 become U+FFFD.
  const int wideSize = MultiByteToWideChar(CP_UTF8, 0, text.data(), utf8Size, nullptr, 0);
  if (wideSize <= 0) return false;
  std::wstring wide(static_cast<std::size_t>(wideSize), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), utf8Size, wide.data(), wideSize);

  std::size_t pos = 0;
  while (pos < wide.size()) {
    std::size_t count = std::min(kConsoleChunk, wide.size() - pos);
    // Keep a surrogate pair within one piece.
    const wchar_t last = wide[pos + count - 1];
    if (count > 1 && pos + count < wide.size() && last >= 0xD800 && last <= 0xDBFF) --count;
    DWORD written = 0;
    if (!WriteConsoleW(console, wide.data() + pos, static_cast<DWORD>(count), &written, nullptr) ||
        written == 0) {
      return false;
    }
    pos += written;
  }
  return true;
}

constexpr int kMaxBeforeEnding = 4;
std::atomic<void (*)()> beforeConsoleEnds[kMaxBeforeEnding] = {};

BOOL WINAPI consoleEnding(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
    for (const std::atomic<void (*)()>& beforeEnding : beforeConsoleEnds) {
      if (void (*call)() = beforeEnding.load()) call();
    }
  }
  return FALSE;  // the next handler, finally the system's, ends the process
}

bool writeTo(DWORD which, std::FILE* stream, std::string_view text) {
  const HANDLE handle = GetStdHandle(which);
  DWORD mode = 0;
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
    return writeToConsole(handle, text);
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  return std::fflush(stream) == 0 && written;
}

}  // namespace

// Binary mode keeps the line feeds as they are: files and pipes get the same
// bytes as on other systems.
void initConsole() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

bool writeOutput(std::string_view text) { return writeTo(STD_OUTPUT_HANDLE, stdout, text); }

bool writeError(std::string_view text) { return writeTo(STD_ERROR_HANDLE, stderr, text); }

void callBeforeConsoleEnds(void (*beforeEnding)()) {
  bool first = true;
  for (std::atomic<void (*)()>& slot : beforeConsoleEnds) {
    void (*empty)() = nullptr;
    if (slot.compare_exchange_strong(empty, beforeEnding)) break;
    first = false;
  }
  if (first) SetConsoleCtrlHandler(consoleEnding, TRUE);
}

unsigned consoleProcessCount() {
  // With too small a list the call still answers how many there are.
  DWORD processes[2];
  return GetConsoleProcessList(processes, 2);
}

void waitForEnter() {
  for (int c = std::fgetc(stdin); c != EOF && c != '\n'; c = std::fgetc(stdin)) {
  }
}

}  // namespace tessaview
