/*
 * Windows implementation of the file operations, using the wide-character Win32 API. Each UTF-8
 * path is converted with toWide, and a path holding a NUL is refused before any system call; error
 * text comes from the system's message for the error code. The atomic write creates a uniquely
 * named temporary with CREATE_NEW, writes, flushes and closes it, then moves it over the target
 * with replace and write-through, deleting the temporary on failure. Folder creation walks
 * separator positions after the volume name.
 */
#include <windows.h>

#include <atomic>
#include <cstdlib>

#include "windows/display/unicode.h"
#include "windows/store/file_path.h"
#include "windows/store/files.h"

namespace tessaview {
namespace {

std::string systemMessage(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // An error without a system message is reported as "error <code>".
  if (length == 0 || text == nullptr) return "error " + std::to_string(error);
  std::string message = fromWide(text, length);
  LocalFree(text);
  // System messages end with a period and a line break; trimming them lets the message end the
  // "cannot open <path>: <message>" sentence.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  return message;
}

Status failure(const char* what, const std::string& path, DWORD error) {
  return Status::Error(std::string(what) + " " + path + ": " + systemMessage(error));
}

// Win32 would take a NUL for the end of the path (toWide gives nothing then).
Status noNul(const std::string& path) {
  return Status::Error("cannot use the path " + path + ": it holds a NUL character");
}

bool isFolder(const WideText& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

Status writeAll(HANDLE file, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    // WriteFile takes a DWORD count, so data goes in chunks of at most 0x40000000 bytes, and the
    // loop resumes after however many bytes were actually written.
    const DWORD chunk = data.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(data.size());
    DWORD written = 0;
    if (!WriteFile(file, data.data(), chunk, &written, nullptr)) {
      return failure("cannot write", path, GetLastError());
    }
    data.remove_prefix(written);
  }
  return Status::OK();
}

}  // namespace

std::optional<std::string> homeDirectory() {
  // The wide form keeps non-ASCII profile paths intact; an empty value counts as unset.
  const wchar_t* profile = _wgetenv(L"USERPROFILE");
  if (profile == nullptr || *profile == L'\0') return std::nullopt;
  return fromWide(profile, wcslen(profile));
}

bool pathExists(const std::string& path) {
  const std::optional<WideText> wide = toWide(path);
  // A path that cannot be converted counts as having no entry.
  return wide && GetFileAttributesW(wide->c_str()) != INVALID_FILE_ATTRIBUTES;
}

Status readWholeFile(const std::string& path, std::string* contents, bool* missing) {
  *missing = false;
  const std::optional<WideText> wide = toWide(path);
  if (!wide) return noNul(path);
  // Sharing read, write and delete means holding the file open does not stop another writer from
  // replacing, renaming or deleting it meanwhile.
  HANDLE file = CreateFileW(wide->c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    *missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    return failure("cannot open", path, error);
  }
  std::string data;
  LARGE_INTEGER size;
  if (GetFileSizeEx(file, &size) && size.QuadPart > 0) {
    data.reserve(static_cast<std::size_t>(size.QuadPart));
  }
  char buffer[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &n, nullptr)) {
      const DWORD error = GetLastError();
      CloseHandle(file);
      return failure("cannot read", path, error);
    }
    // A successful read of zero bytes marks the end of the file.
    if (n == 0) break;
    data.append(buffer, n);
  }
  CloseHandle(file);
  *contents = std::move(data);
  return Status::OK();
}

Status writeFileAtomically(const std::string& path, std::string_view contents) {
  const std::optional<WideText> target = toWide(path);
  if (!target) return noNul(path);
  static std::atomic<unsigned> counter{0};
  std::string temporary;
  WideText wideTemporary;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; file == INVALID_HANDLE_VALUE; ++attempt) {
    temporary =
        path + ".saving-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++);
    wideTemporary = *toWide(temporary);
    // Share mode 0 keeps any other handle off the temporary while it is written.
    file = CreateFileW(wideTemporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt == 100) {
        return failure("cannot create", temporary, error);
      }
    }
  }

  Status status = writeAll(file, contents, temporary);
  // The content reaches the disk before the move can replace the old file.
  if (status.ok() && !FlushFileBuffers(file)) {
    status = failure("cannot flush", temporary, GetLastError());
  }
  if (!CloseHandle(file) && status.ok())
    status = failure("cannot write", temporary, GetLastError());
  // MOVEFILE_WRITE_THROUGH returns only once the move is on disk, so no separate folder flush is
  // needed here.
  if (status.ok() && !MoveFileExW(wideTemporary.c_str(), target->c_str(),
                                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    status = failure("cannot replace", path, GetLastError());
  }
  if (!status.ok()) DeleteFileW(wideTemporary.c_str());
  return status;
}

Status createFolders(const std::string& path) {
  const std::optional<WideText> wide = toWide(path);
  if (!wide) return noNul(path);
  if (isFolder(*wide)) return Status::OK();
  // Each ancestor below the volume from the top down, then the folder itself.
  const std::size_t volume = volumeNameLength(path, PathStyle::kWindows);
  for (std::size_t end = volume + 1; end <= path.size(); ++end) {
    if (end < path.size() && !isPathSeparator(path[end], PathStyle::kWindows)) continue;
    const std::string prefix = path.substr(0, end);
    // Skips prefixes ending in a separator, from doubled separators or a trailing one.
    if (isPathSeparator(prefix.back(), PathStyle::kWindows)) continue;
    const WideText widePrefix = *toWide(prefix);
    if (CreateDirectoryW(widePrefix.c_str(), nullptr)) continue;
    const DWORD error = GetLastError();
    // An existing entry that is not a folder falls through and is reported with the system's
    // error.
    if (error == ERROR_ALREADY_EXISTS && isFolder(widePrefix)) continue;
    return failure("cannot create folder", prefix, error);
  }
  return Status::OK();
}

Status renameWithoutReplacing(const std::string& from, const std::string& to) {
  const std::optional<WideText> wideFrom = toWide(from);
  const std::optional<WideText> wideTo = toWide(to);
  if (!wideFrom) return noNul(from);
  if (!wideTo) return noNul(to);
  // Without MOVEFILE_REPLACE_EXISTING the move fails when `to` exists, which gives the no-replace
  // rule; write-through returns only after the move is on disk.
  if (!MoveFileExW(wideFrom->c_str(), wideTo->c_str(), MOVEFILE_WRITE_THROUGH)) {
    return failure("cannot rename", from, GetLastError());
  }
  return Status::OK();
}

}  // namespace tessaview
