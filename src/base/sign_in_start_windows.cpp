/*
 * Keeps the sign-in command as a REG_SZ value under the current user's Run key and builds command
 * lines for CommandLineToArgvW. The file-path parameter is unused here. Reading asks for the
 * value's size first, then reads into a buffer one character longer than that. Each registry
 * failure is reported with the key and the system's text.
 */
#include <windows.h>

#include <vector>

#include "src/base/sign_in_start.h"
#include "src/base/system_error.h"
#include "src/base/unicode.h"

namespace tessaview {
namespace {

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kValueName[] = L"Tessaview";
constexpr char kRunKeyText[] = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

Status registryFailure(const char* what, LONG error) {
  return Status::IOError(std::string("cannot ") + what + " the value Tessaview of " + kRunKeyText +
                         ": " + systemErrorText(static_cast<DWORD>(error)));
}

}  // namespace

Status readSignInCommand(const std::string&, std::optional<std::string>* command) {
  DWORD size = 0;
  LONG result =
      RegGetValueW(HKEY_CURRENT_USER, kRunKey, kValueName,
                   RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, nullptr, &size);
  if (result == ERROR_FILE_NOT_FOUND) {
    command->reset();
    return Status::OK();
  }
  // The extra zeroed character keeps a NUL at the end even if the value was stored without one;
  // fromWide stops at the first NUL.
  std::vector<wchar_t> text(size / sizeof(wchar_t) + 1, L'\0');
  if (result == ERROR_SUCCESS) {
    size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    result = RegGetValueW(HKEY_CURRENT_USER, kRunKey, kValueName,
                          RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, text.data(),
                          &size);
  }
  // The value may be deleted between the two calls; that also reads as nothing set.
  if (result == ERROR_FILE_NOT_FOUND) {
    command->reset();
    return Status::OK();
  }
  if (result != ERROR_SUCCESS) return registryFailure("read", result);
  *command = fromWide(text.data(), text.size());
  return Status::OK();
}

Status writeSignInCommand(const std::string&, const std::string& command) {
  const std::optional<WideText> wide = toWide(command);
  if (!wide) return Status::InvalidArgument("the command line holds a NUL character");
  HKEY key = nullptr;
  LONG result = RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                &key, nullptr);
  if (result != ERROR_SUCCESS) return registryFailure("write", result);
  result = RegSetValueExW(key, kValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(wide->c_str()),
                          static_cast<DWORD>((wide->size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  if (result != ERROR_SUCCESS) return registryFailure("write", result);
  return Status::OK();
}

Status removeSignInCommand(const std::string&) {
  const LONG result = RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, kValueName);
  // A value that is already gone counts as removed.
  if (result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND) return Status::OK();
  return registryFailure("remove", result);
}

Status runningProgramPath(std::string* found) {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) {
      return Status::IOError("cannot find the program's own file: " +
                             systemErrorText(GetLastError()));
    }
    // When the path is cut short, GetModuleFileNameW returns the buffer's full size, so only a
    // shorter result is whole. Otherwise the buffer doubles from MAX_PATH and the call is made
    // again.
    if (n < path.size()) {
      *found = fromWide(path.data(), n);
      return Status::OK();
    }
    path.resize(path.size() * 2);
  }
}

std::string commandLineOf(const std::string& program, const std::string& arguments) {
  // CommandLineToArgvW: backslashes count only before a quote, where each
  // stands for half as many; an escaped quote is preceded by an odd number.
  std::string line = "\"";
  std::size_t backslashes = 0;
  for (const char c : program) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Example: a\"b becomes a\\\"b, because the one backslash is doubled and one more escapes the
    // quote. Backslashes before any other character stay as they are.
    line.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    line += c;
  }
  line.append(2 * backslashes, '\\');
  return line + "\" " + arguments;
}

}  // namespace tessaview
