/*
 * Asks FormatMessageW for the system's description of a Win32 error code, converts it to UTF-8 and
 * trims it to one bare line.
 */
#include <windows.h>

#include "src/base/system_error.h"
#include "src/base/unicode.h"

namespace tessaview {

std::string systemErrorText(SystemErrorCode code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = length && buffer ? fromWide(buffer, length) : std::string();
  if (buffer) LocalFree(buffer);
  // System messages end with a full stop and a CR LF; all of these are stripped.
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  // An empty description falls back to the number itself.
  return text.empty() ? "error " + std::to_string(code) : text;
}

}  // namespace tessaview
