// The platform on Windows: user32.dll's display functions, loaded by name on
// first use and kept, and processes started with CreateProcessW.
#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>

#include "windows/display/platform.h"
#include "windows/display/unicode.h"

namespace tessaview {
namespace {

using EnumDisplayDevicesFn = BOOL(WINAPI*)(LPCWSTR, DWORD, PDISPLAY_DEVICEW, DWORD);
using EnumDisplaySettingsExFn = BOOL(WINAPI*)(LPCWSTR, DWORD, DEVMODEW*, DWORD);
using ChangeDisplaySettingsExFn = LONG(WINAPI*)(LPCWSTR, DEVMODEW*, HWND, DWORD, LPVOID);

struct User32 {
  EnumDisplayDevicesFn enumDisplayDevices = nullptr;
  EnumDisplaySettingsExFn enumDisplaySettingsEx = nullptr;
  ChangeDisplaySettingsExFn changeDisplaySettingsEx = nullptr;
};

template <typename Fn>
Fn procedure(HMODULE module, const char* name) {
  // FARPROC is a placeholder type; going through void(*)() says the cast is meant.
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// Loaded once for the life of the process; a missing procedure stays null.
const User32& user32() {
  static const User32 procedures = [] {
    User32 p;
    HMODULE module = LoadLibraryW(L"user32.dll");
    if (!module) return p;
    p.enumDisplayDevices = procedure<EnumDisplayDevicesFn>(module, "EnumDisplayDevicesW");
    p.enumDisplaySettingsEx = procedure<EnumDisplaySettingsExFn>(module, "EnumDisplaySettingsExW");
    p.changeDisplaySettingsEx =
        procedure<ChangeDisplaySettingsExFn>(module, "ChangeDisplaySettingsExW");
    return p;
  }();
  return procedures;
}

// One argument as CommandLineToArgvW and the C runtime read it back.
void appendQuoted(std::wstring& line, const std::wstring& argument) {
  if (!line.empty()) line += L' ';
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') backslashes = backslashes * 2 + 1;
    line.append(backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

std::wstring wide(const std::string& text) {
  const WideText converted = toWide(text).value_or(WideText());
  return std::wstring(converted.begin(), converted.end());
}

std::string describeError(DWORD error) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = length ? fromWide(buffer, length) : std::string();
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.')) {
    text.pop_back();
  }
  return "error " + std::to_string(error) + (text.empty() ? "" : ": " + text);
}

// The program `name` (".exe" added when it has no extension) in the first
// folder of PATH that holds it. Only PATH is searched: CreateProcessW's own
// search would try the program's folder and the current folder first, where
// any file of that name would be run in place of the system's program.
std::optional<std::wstring> findOnPath(std::wstring name) {
  if (name.find(L'.') == std::wstring::npos) name += L".exe";
  const DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring path(size, L'\0');
  path.resize(GetEnvironmentVariableW(L"PATH", path.data(), size));
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find(L';', start), path.size());
    std::wstring folder = path.substr(start, end - start);
    start = end + 1;
    folder.erase(std::remove(folder.begin(), folder.end(), L'"'), folder.end());
    if (folder.empty()) continue;
    if (folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
    const std::wstring candidate = folder + name;
    const DWORD attributes = GetFileAttributesW(candidate.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      return candidate;
    }
  }
  return std::nullopt;
}

bool startProcess(const wchar_t* application, std::wstring commandLine, PROCESS_INFORMATION* info) {
  STARTUPINFOW startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  ZeroMemory(info, sizeof *info);
  return CreateProcessW(application, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, info) != 0;
}

Status notOnPath(const std::string& what) {
  return Status::Error(what + ": could not be started: not found on the search path (PATH)");
}

Status startDetached(const wchar_t* application, const std::string& name,
                     const std::wstring& commandLine) {
  PROCESS_INFORMATION info;
  if (!startProcess(application, commandLine, &info)) {
    return Status::Error(name + ": could not be started: " + describeError(GetLastError()));
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return Status::OK();
}

class WindowsPlatform final : public Platform {
 public:
  BOOL EnumDisplayDevicesW(const WCHAR* device, DWORD index, DISPLAY_DEVICEW* record,
                           DWORD flags) override {
    const auto fn = user32().enumDisplayDevices;
    return fn ? fn(device, index, record, flags) : FALSE;
  }

  BOOL EnumDisplaySettingsExW(const WCHAR* device, DWORD mode, DEVMODEW* record,
                              DWORD flags) override {
    const auto fn = user32().enumDisplaySettingsEx;
    return fn ? fn(device, mode, record, flags) : FALSE;
  }

  LONG ChangeDisplaySettingsExW(const WCHAR* device, DEVMODEW* mode, DWORD flags) override {
    const auto fn = user32().changeDisplaySettingsEx;
    return fn ? fn(device, mode, nullptr, flags, nullptr) : DISP_CHANGE_FAILED;
  }

  Status RunAndWait(const std::string& program, const std::string& argument) override {
    const std::string what = program + " " + argument;
    const std::optional<std::wstring> application = findOnPath(wide(program));
    if (!application) return notOnPath(what);
    std::wstring line;
    appendQuoted(line, wide(program));
    appendQuoted(line, wide(argument));
    PROCESS_INFORMATION info;
    if (!startProcess(application->c_str(), line, &info)) {
      return Status::Error(what + ": could not be started: " + describeError(GetLastError()));
    }
    CloseHandle(info.hThread);
    WaitForSingleObject(info.hProcess, INFINITE);
    DWORD code = 0;
    const bool known = GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hProcess);
    if (!known) return Status::Error(what + ": exit code unknown");
    if (code != 0) return Status::Error(what + ": exited with code " + std::to_string(code));
    return Status::OK();
  }

  Status StartDetached(const std::string& path,
                       const std::vector<std::string>& arguments) override {
    const std::wstring application = wide(path);
    std::wstring line;
    appendQuoted(line, application);
    for (const std::string& argument : arguments) appendQuoted(line, wide(argument));
    return startDetached(application.c_str(), path, line);
  }

  Status OpenInDefaultBrowser(const std::string& url) override {
    const std::optional<std::wstring> application = findOnPath(L"rundll32");
    if (!application) return notOnPath("rundll32");
    std::wstring line;
    appendQuoted(line, L"rundll32");
    appendQuoted(line, L"url.dll,FileProtocolHandler");
    appendQuoted(line, wide(url));
    return startDetached(application->c_str(), "rundll32", line);
  }

  bool PathExists(const std::string& path) override {
    return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  void Sleep(std::chrono::milliseconds duration) override {
    ::Sleep(static_cast<DWORD>(duration.count()));
  }
};

}  // namespace

Platform& Platform::Default() {
  static WindowsPlatform* platform = new WindowsPlatform();
  return *platform;
}

}  // namespace tessaview
