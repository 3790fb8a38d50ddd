// The environment on Windows.
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <optional>

#include "src/base/env.h"
#include "src/base/file_path.h"
#include "src/base/system_error.h"
#include "src/base/unicode.h"

namespace tessaview {
namespace {

// Turns a Win32 error code into a Status whose message names the action, the path and the system's
// text for the code. Only the two "not found" codes become NotFound, so callers can tell a missing
// file or folder from any other failure; every other code becomes IOError.
Status failure(const char* what, const std::string& path, DWORD error) {
  std::string message = std::string(what) + " " + path + ": " + systemErrorText(error);
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
    return Status::NotFound(std::move(message));
  }
  return Status::IOError(std::move(message));
}

// Win32 would take a NUL for the end of the path (toWide gives nothing then).
Status noNul(const std::string& path) {
  return Status::InvalidArgument("cannot use the path " + path + ": it holds a NUL character");
}

bool isFolder(const WideText& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Virus scanners and indexers open a file that has just been written, and
// while they hold it, writing or replacing it fails. A save waits that out
// for about two seconds, with growing pauses, before it reports the failure.
class BusyFileRetry {
 public:
  // True, after a pause, when `error` says the file is held by another
  // process and there is time left to try again. The access-denied error
  // counts only where it means that (replacing a file that is held open).
  bool again(DWORD error, bool accessDeniedMeansBusy) {
    // Sharing and lock violations always count as busy. Access denied counts only when the caller
    // says so, because elsewhere it usually means a real permission failure.
    const bool busy = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
                      (accessDeniedMeansBusy && error == ERROR_ACCESS_DENIED);
    const ULONGLONG now = GetTickCount64();
    // A non-busy error, or a deadline already reached, returns at once without sleeping, so the
    // caller reports the error straight away.
    if (!busy || now >= deadline_) return false;
    ::Sleep(static_cast<DWORD>(std::min<ULONGLONG>(pause_, deadline_ - now)));
    // Pauses double and are capped: 10, 20, 40, 80 and 160 ms (310 ms in all), then 250 ms each,
    // which gives about seven more tries before the two seconds run out.
    pause_ = std::min<DWORD>(pause_ * 2, kLongestPauseMs);
    return true;
  }

 private:
  static constexpr ULONGLONG kLimitMs = 2000;
  static constexpr DWORD kLongestPauseMs = 250;

  // The deadline is fixed when the object is built, so one object shared by several steps gives
  // those steps one two-second budget in all, not two seconds each.
  const ULONGLONG deadline_ = GetTickCount64() + kLimitMs;
  DWORD pause_ = 10;
};

// Writes all of `data` or fails. A busy error retries the same chunk, and a short write just moves
// on past the bytes that were accepted.
Status writeAll(HANDLE file, std::string_view data, const std::string& path, BusyFileRetry& retry) {
  while (!data.empty()) {
    // WriteFile takes a DWORD length, so each call writes at most 0x40000000 bytes (1 GiB). For
    // example, 3.5 GiB goes out as three full chunks and then a 0.5 GiB chunk.
    const DWORD chunk = data.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(data.size());
    DWORD written = 0;
    if (!WriteFile(file, data.data(), chunk, &written, nullptr)) {
      const DWORD error = GetLastError();
      if (retry.again(error, false)) continue;
      return failure("cannot write", path, error);
    }
    data.remove_prefix(written);
  }
  return Status::OK();
}

// What `path` leads to when it is a symbolic link (or another reparse point
// that leads elsewhere); `path` itself when it is none, or when what it leads
// to cannot be opened.
std::string resolveLinks(const std::string& path) {
  // A path with a NUL cannot be converted, and the unchanged path goes back to the caller, which
  // then reports it.
  const std::optional<WideText> wide = toWide(path);
  if (!wide) return path;
  const DWORD attributes = GetFileAttributesW(wide->c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return path;
  }
  HANDLE file =
      CreateFileW(wide->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return path;
  // GetFinalPathNameByHandleW returns the length without the terminator when the buffer is big
  // enough, and the size it needs, terminator included, when it is not. The second call uses that
  // size and should then return one less than the buffer size.
  WideText target(MAX_PATH, L'\0');
  DWORD n = GetFinalPathNameByHandleW(file, target.data(), static_cast<DWORD>(target.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n >= target.size()) {
    target.resize(n);
    n = GetFinalPathNameByHandleW(file, target.data(), static_cast<DWORD>(target.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  }
  CloseHandle(file);
  // Zero means the call failed. A result that still does not fit means the name changed between
  // the two calls. Both cases fall back to the path as given.
  if (n == 0 || n >= target.size()) return path;
  target.resize(n);
  return fromWide(target);
}

// True unless the process is known to have ended: one that cannot be asked
// (another user's) counts as running.
bool processRunning(DWORD pid) {
  // PROCESS_QUERY_LIMITED_INFORMATION is the smallest right that lets GetExitCodeProcess work.
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  // ERROR_INVALID_PARAMETER means no process has this id. Any other failure, such as access
  // denied, counts as running.
  if (process == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;
  DWORD code = 0;
  // A process whose exit code cannot be read also counts as running.
  const bool running = !GetExitCodeProcess(process, &code) || code == STILL_ACTIVE;
  CloseHandle(process);
  return running;
}

// The process id in a temporary file's name after "<name>.saving-", when the
// rest is "<digits>-<digits>".
std::optional<DWORD> savingProcess(std::string_view rest) {
  const std::size_t dash = rest.find('-');
  // The dash must have digits on both sides. At most 9 digits before it keeps the id within a
  // DWORD (999999999 < 4294967295), so std::stoul cannot throw or wrap. "1234-7" gives 1234; "-7",
  // "1234-" and "12-3-4" give nothing.
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == rest.size() || dash > 9) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (i != dash && (rest[i] < '0' || rest[i] > '9')) return std::nullopt;
  }
  return static_cast<DWORD>(std::stoul(std::string(rest.substr(0, dash))));
}

// One argument as CommandLineToArgvW and the C runtime read it back.
void appendQuoted(std::wstring& line, const std::wstring& argument) {
  // Arguments are separated by one space.
  if (!line.empty()) line += L' ';
  // A non-empty argument with no blank, tab, newline or quote is copied as it is. An empty
  // argument takes the quoted path and becomes "".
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
    // Backslashes in front of a quote are doubled, and one more escapes the quote itself. So a\"b
    // becomes "a\\\"b". Backslashes anywhere else are kept as they are.
    if (c == L'"') backslashes = backslashes * 2 + 1;
    line.append(backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

std::wstring wide(const std::string& text) {
  // Text holding a NUL becomes an empty wide string.
  const WideText converted = toWide(text).value_or(WideText());
  return std::wstring(converted.begin(), converted.end());
}

bool isProgramFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A folder that names its drive or share and starts at its root. Anything
// else ("." or "bin", "\\tools", "C:bin") is resolved against the current
// folder, where anyone may have left a program of the looked-up name.
bool isAbsoluteFolder(const std::wstring& folder) {
  const std::string text = fromWide(folder.c_str(), folder.size());
  const std::size_t volume = volumeNameLength(text, PathStyle::kWindows);
  // A volume longer than two characters is a UNC or device volume, which is always rooted. "C:"
  // counts only when a separator follows it: "C:\bin" yes, "C:bin" no.
  if (volume > 2) return true;
  return volume == 2 && text.size() > 2 && isPathSeparator(text[2], PathStyle::kWindows);
}

// The program `name` (".exe" added when it has no extension) in the system
// folder, else in the first absolute folder of PATH that holds it.
// CreateProcessW's own search would try the program's folder and the current
// folder first, where any file of that name would be run in place of the
// system's program.
std::optional<std::wstring> findProgram(std::wstring name) {
  // Any dot counts as an extension: "rundll32" becomes "rundll32.exe", while "a.b" is left
  // unchanged.
  if (name.find(L'.') == std::wstring::npos) name += L".exe";
  wchar_t system[MAX_PATH];
  const UINT systemLength = GetSystemDirectoryW(system, MAX_PATH);
  // Zero means failure, and a length of MAX_PATH or more means the buffer was too small. Either
  // way the system folder is skipped.
  if (systemLength > 0 && systemLength < MAX_PATH) {
    const std::wstring candidate = std::wstring(system, systemLength) + L"\\" + name;
    if (isProgramFile(candidate)) return candidate;
  }
  const DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring path(size, L'\0');
  // When the buffer is big enough, the second call returns the length without the terminator, and
  // the resize drops the trailing NUL.
  path.resize(GetEnvironmentVariableW(L"PATH", path.data(), size));
  std::size_t start = 0;
  // Using <= visits the piece after the last semicolon, so "A;B" checks both A and B; empty pieces
  // such as ";;" are skipped below.
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find(L';', start), path.size());
    std::wstring folder = path.substr(start, end - start);
    start = end + 1;
    // PATH entries may be quoted, for example "C:\Program Files\x"; the quotes are not part of the
    // folder.
    folder.erase(std::remove(folder.begin(), folder.end(), L'"'), folder.end());
    if (folder.empty() || !isAbsoluteFolder(folder)) continue;
    if (folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
    const std::wstring candidate = folder + name;
    if (isProgramFile(candidate)) return candidate;
  }
  return std::nullopt;
}

// The command line is taken by copy because CreateProcessW may write into its buffer. Handles are
// not inherited, and the child gets the parent's environment and current folder.
bool startProcess(const wchar_t* application, std::wstring commandLine, PROCESS_INFORMATION* info) {
  STARTUPINFOW startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  ZeroMemory(info, sizeof *info);
  return CreateProcessW(application, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, info) != 0;
}

std::string describeRun(const std::string& program, const std::vector<std::string>& arguments) {
  std::string what = program;
  for (const std::string& argument : arguments) what += " " + argument;
  return what;
}

// A separator or a colon means the caller named a location, so the name is used as given and not
// looked up.
bool hasFolder(const std::string& program) {
  return program.find_first_of("\\/:") != std::string::npos;
}

// Starts the program as Env describes; a failure is described as `what`.
Status start(const std::string& program, const std::vector<std::string>& arguments,
             const std::string& what, PROCESS_INFORMATION* info) {
  std::wstring application = wide(program);
  // When a name is looked up, CreateProcessW gets a full path, so its own search order never
  // applies.
  if (!hasFolder(program)) {
    const std::optional<std::wstring> found = findProgram(application);
    if (!found) {
      return Status::NotFound(what +
                              ": could not be started: not found in the system folder or on the "
                              "search path (PATH)");
    }
    application = *found;
  }
  std::wstring line;
  // The first argument on the command line is the program as the caller wrote it, not the path
  // that was found.
  appendQuoted(line, wide(program));
  for (const std::string& argument : arguments) appendQuoted(line, wide(argument));
  if (!startProcess(application.c_str(), line, info)) {
    return Status::IOError(what + ": could not be started: " + systemErrorText(GetLastError()));
  }
  // The thread handle is not needed. The caller owns info->hProcess and must close it.
  CloseHandle(info->hThread);
  return Status::OK();
}

class WindowsEnv final : public Env {
 public:
  std::optional<std::string> HomeFolder() override {
    const wchar_t* profile = _wgetenv(L"USERPROFILE");
    // A USERPROFILE that is set but empty is treated as unset.
    if (profile == nullptr || *profile == L'\0') return std::nullopt;
    return fromWide(profile, wcslen(profile));
  }

  // True for folders too; any failure to read the attributes, including access denied, counts as
  // absent.
  bool FileExists(const std::string& path) override {
    const std::optional<WideText> wide = toWide(path);
    return wide && GetFileAttributesW(wide->c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  bool FolderExists(const std::string& path) override {
    const std::optional<WideText> wide = toWide(path);
    if (!wide) return false;
    const DWORD attributes = GetFileAttributesW(wide->c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }

  Status ReadFile(const std::string& path, std::string* contents) override {
    const std::optional<WideText> wide = toWide(path);
    if (!wide) return noNul(path);
    // All sharing modes are allowed, so reading never blocks others who write, rename or delete
    // the file.
    HANDLE file = CreateFileW(wide->c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      return failure("cannot open", path, GetLastError());
    }
    // A named pipe or a device (CON, NUL, COM1) is never read as a file.
    if (GetFileType(file) != FILE_TYPE_DISK) {
      CloseHandle(file);
      return Status::InvalidArgument(notRegularFileText(path));
    }
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size)) {
      const DWORD error = GetLastError();
      CloseHandle(file);
      return failure("cannot examine", path, error);
    }
    // The size check before reading turns away a known-large file without allocating for it; the
    // loop below also catches growth.
    if (size.QuadPart < 0 || static_cast<std::uint64_t>(size.QuadPart) > kMaxReadFileSize) {
      CloseHandle(file);
      return Status::InvalidArgument(tooLargeFileText(path));
    }
    std::string data;
    data.reserve(static_cast<std::size_t>(size.QuadPart));
    char buffer[65536];
    for (;;) {
      DWORD n = 0;
      if (!::ReadFile(file, buffer, sizeof buffer, &n, nullptr)) {
        const DWORD error = GetLastError();
        CloseHandle(file);
        return failure("cannot read", path, error);
      }
      // A read of zero bytes from a disk file means its end was reached.
      if (n == 0) break;
      data.append(buffer, n);
      // A file that grows while it is read.
      if (data.size() > kMaxReadFileSize) {
        CloseHandle(file);
        return Status::InvalidArgument(tooLargeFileText(path));
      }
    }
    CloseHandle(file);
    *contents = std::move(data);
    return Status::OK();
  }

  Status WriteFileAtomically(const std::string& link, std::string_view contents) override {
    // Links are followed so that the file they lead to gets replaced and the link itself stays.
    // The temporary file sits beside that target, so the final move is a rename within one folder.
    const std::string path = resolveLinks(link);
    const std::optional<WideText> target = toWide(path);
    if (!target) return noNul(path);
    // Shared by all threads. With the process id, it makes each temporary name unique within this
    // process, for example "notes.txt.saving-4120-7".
    static std::atomic<unsigned> counter{0};
    std::string temporary;
    WideText wideTemporary;
    BusyFileRetry retry;
    HANDLE file = INVALID_HANDLE_VALUE;
    // Each attempt takes a new counter value. CREATE_NEW fails rather than reuse a name that
    // already exists, and sharing mode 0 keeps others out while the file is written.
    for (int attempt = 0; file == INVALID_HANDLE_VALUE; ++attempt) {
      temporary = path + ".saving-" + std::to_string(GetCurrentProcessId()) + "-" +
                  std::to_string(counter++);
      // This cannot fail: `path` was checked for NUL and the added text has none.
      wideTemporary = *toWide(temporary);
      file = CreateFileW(wideTemporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (retry.again(error, false)) continue;
        // Only a name that is already taken moves on to the next name, up to 100 attempts. Every
        // other error, and a busy error after the deadline, fails at once.
        if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt == 100) {
          return failure("cannot create", temporary, error);
        }
      }
    }

    // The same retry budget carries on from creating the file, through writing it, to replacing
    // the target.
    Status status = writeAll(file, contents, temporary, retry);
    if (status.ok() && !FlushFileBuffers(file)) {
      status = failure("cannot flush", temporary, GetLastError());
    }
    // An error from closing is reported only when nothing failed before it, so the first failure
    // is the one kept.
    if (!CloseHandle(file) && status.ok())
      status = failure("cannot write", temporary, GetLastError());
    while (status.ok() && !MoveFileExW(wideTemporary.c_str(), target->c_str(),
                                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      const DWORD error = GetLastError();
      // Setting a failed status ends the loop; a busy replace sleeps and tries the move again.
      if (!retry.again(error, true)) status = failure("cannot replace", path, error);
    }
    // On success the temporary file has been renamed away. On failure it is deleted, and any
    // leftover is what RemoveAbandonedTemporaryFiles looks for.
    if (!status.ok()) DeleteFileW(wideTemporary.c_str());
    return status;
  }

  Status ReadFileStamp(const std::string& path, FileStamp* stamp) override {
    const std::optional<WideText> wide = toWide(path);
    if (!wide) return noNul(path);
    // Attributes only, shared with every other use; a folder opens too.
    HANDLE file = CreateFileW(wide->c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return failure("cannot examine", path, GetLastError());
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = GetFileInformationByHandle(file, &info) != 0;
    // GetLastError is read before CloseHandle, which could change it.
    const DWORD error = GetLastError();
    CloseHandle(file);
    if (!known) return failure("cannot examine", path, error);
    // Volume serial number and file index together identify the file on that volume.
    stamp->device = info.dwVolumeSerialNumber;
    stamp->index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    stamp->size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    // The FILETIME count of 100-nanosecond intervals since 1601, kept as a single 64-bit number.
    stamp->modified = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
        info.ftLastWriteTime.dwLowDateTime);
    return Status::OK();
  }

  void RemoveAbandonedTemporaryFiles(const std::string& link) override {
    const std::string path = resolveLinks(link);
    // This walks back to the last separator, so `folder` keeps its trailing separator, or is empty
    // for a bare name.
    std::size_t end = path.size();
    while (end > 0 && !isPathSeparator(path[end - 1], PathStyle::kWindows)) --end;
    const std::string folder = path.substr(0, end);
    const std::string prefix = path.substr(end) + ".saving-";
    const std::optional<WideText> pattern = toWide(folder + prefix + "*");
    if (!pattern) return;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern->c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
      const std::string name = fromWide(found.cFileName, MAX_PATH);
      // The wildcard search can report names that match the pattern only loosely, such as
      // differences in letter case or short names. Only names that begin with the exact prefix are
      // examined.
      if (name.compare(0, prefix.size(), prefix) != 0) continue;
      const std::optional<DWORD> pid = savingProcess(std::string_view(name).substr(prefix.size()));
      // A file is deleted only when its process is known to have ended. Files of running or
      // unknown processes, and of this process itself, are kept. A failed delete is ignored.
      if (!pid || processRunning(*pid)) continue;
      DeleteFileW(toWide(folder + name)->c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }

  Status CreateFolders(const std::string& path) override {
    const std::optional<WideText> wide = toWide(path);
    if (!wide) return noNul(path);
    if (isFolder(*wide)) return Status::OK();
    // Each ancestor below the volume from the top down, then the folder itself.
    const std::size_t volume = volumeNameLength(path, PathStyle::kWindows);
    // Each separator position, and the end of the path, marks a prefix. For "C:\a\b" those
    // prefixes are "C:\a" and "C:\a\b"; the volume and its root are never created.
    for (std::size_t end = volume + 1; end <= path.size(); ++end) {
      if (end < path.size() && !isPathSeparator(path[end], PathStyle::kWindows)) continue;
      const std::string prefix = path.substr(0, end);
      // A prefix that ends in a separator is skipped, for example at the second of two separators
      // or at a trailing one. The same folder without it is handled at its own position.
      if (isPathSeparator(prefix.back(), PathStyle::kWindows)) continue;
      const WideText widePrefix = *toWide(prefix);
      if (CreateDirectoryW(widePrefix.c_str(), nullptr)) continue;
      const DWORD error = GetLastError();
      // An existing folder is fine. An existing file with that name makes the whole call fail.
      if (error == ERROR_ALREADY_EXISTS && isFolder(widePrefix)) continue;
      return failure("cannot create folder", prefix, error);
    }
    return Status::OK();
  }

  Status RemoveFile(const std::string& path) override {
    const std::optional<WideText> wide = toWide(path);
    if (!wide) return noNul(path);
    if (!DeleteFileW(wide->c_str())) return failure("cannot remove", path, GetLastError());
    return Status::OK();
  }

  std::uint64_t ProcessId() override { return GetCurrentProcessId(); }

  bool ProcessRunning(std::uint64_t pid) override {
    // Zero, and any id that does not fit in a DWORD, are reported as not running.
    return pid != 0 && pid <= 0xFFFFFFFFu && processRunning(static_cast<DWORD>(pid));
  }

  Status RenameWithoutReplacing(const std::string& from, const std::string& to) override {
    const std::optional<WideText> wideFrom = toWide(from);
    const std::optional<WideText> wideTo = toWide(to);
    if (!wideFrom) return noNul(from);
    if (!wideTo) return noNul(to);
    // Without MOVEFILE_REPLACE_EXISTING, an existing `to` makes the move fail. Write-through makes
    // the call return only after the move is flushed.
    if (!MoveFileExW(wideFrom->c_str(), wideTo->c_str(), MOVEFILE_WRITE_THROUGH)) {
      return failure("cannot rename", from, GetLastError());
    }
    return Status::OK();
  }

  std::chrono::system_clock::time_point Now() override { return std::chrono::system_clock::now(); }

  Status RunAndWait(const std::string& program, const std::vector<std::string>& arguments,
                    std::chrono::milliseconds timeLimit) override {
    const std::string what = describeRun(program, arguments);
    PROCESS_INFORMATION info;
    if (Status started = start(program, arguments, what, &info); !started.ok()) return started;
    // Limits are capped at INFINITE - 1, so a very long limit still ends and never becomes the
    // "wait forever" value.
    const DWORD wait = timeLimit == kNoTimeLimit
                           ? INFINITE
                           : static_cast<DWORD>(std::min<std::chrono::milliseconds::rep>(
                                 timeLimit.count(), INFINITE - 1));
    if (WaitForSingleObject(info.hProcess, wait) == WAIT_TIMEOUT) {
      // On timeout the process is left running; only this process's handle to it is closed.
      CloseHandle(info.hProcess);
      return Status::IOError(what + ": did not end within " + timeLimitText(timeLimit));
    }
    DWORD code = 0;
    const bool known = GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hProcess);
    if (!known) return Status::IOError(what + ": exit code unknown");
    // Any non-zero exit code counts as a failure, and the message gives the code.
    if (code != 0) return Status::IOError(what + ": exited with code " + std::to_string(code));
    return Status::OK();
  }

  Status StartDetached(const std::string& program,
                       const std::vector<std::string>& arguments) override {
    PROCESS_INFORMATION info;
    // The program name alone describes this run in failure messages.
    if (Status started = start(program, arguments, program, &info); !started.ok()) return started;
    CloseHandle(info.hProcess);
    return Status::OK();
  }

  Status OpenInDefaultBrowser(const std::string& url) override {
    // Without a folder, "rundll32" is looked up by findProgram. The URL is passed as one quoted
    // argument, so its spaces and quotes reach the handler intact.
    return StartDetached("rundll32", {"url.dll,FileProtocolHandler", url});
  }

  void Sleep(std::chrono::milliseconds duration) override {
    ::Sleep(static_cast<DWORD>(duration.count()));
  }

  Status RandomBytes(unsigned char* bytes, std::size_t size) override {
    while (size > 0) {
      // BCryptGenRandom takes a ULONG count, so bytes are drawn in parts of at most 1 MiB (1 <<
      // 20). For example, 3 MiB takes three calls.
      const ULONG part = static_cast<ULONG>(std::min<std::size_t>(size, 1 << 20));
      const NTSTATUS result =
          BCryptGenRandom(nullptr, bytes, part, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
      if (!BCRYPT_SUCCESS(result)) {
        return Status::IOError("cannot draw random bytes: BCryptGenRandom failed with " +
                               std::to_string(static_cast<unsigned long>(result)));
      }
      bytes += part;
      size -= part;
    }
    return Status::OK();
  }
};

}  // namespace

Env& Env::Default() {
  // Built on first use; local static initialisation is thread-safe. The object is never deleted,
  // so it stays usable while other statics are destroyed.
  static WindowsEnv* env = new WindowsEnv();
  return *env;
}

}  // namespace tessaview
