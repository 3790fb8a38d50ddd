/*
 * POSIX implementation of the file operations, built on system calls and reporting each failure as
 * a Status error that carries the strerror text. The atomic write creates a uniquely named
 * temporary beside the target, writes and fsyncs it, closes it, renames it over the target and
 * then fsyncs the folder; a failure before the rename completes removes the temporary. Folder
 * creation walks the path's prefixes at each slash, and the no-replace rename uses renameat2 with
 * a hard-link fallback.
 */
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "windows/store/file_path.h"
#include "windows/store/files.h"

namespace tessaview {
namespace {

Status failure(const char* what, const std::string& path, int error) {
  return Status::Error(std::string(what) + " " + path + ": " + std::strerror(error));
}

bool isFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Status writeAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    // write may accept fewer bytes than asked, so the loop resends the rest; an interrupted call
    // is retried.
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure("cannot write", path, errno);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return Status::OK();
}

// Makes a finished rename durable; the new file is in place either way.
void syncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // An unopenable folder is ignored: the rename has already succeeded, and the caller reports
  // success either way.
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::optional<std::string> homeDirectory() {
  const char* home = std::getenv("HOME");
  // An empty HOME counts as unset.
  if (home == nullptr || *home == '\0') return std::nullopt;
  return std::string(home);
}

bool pathExists(const std::string& path) {
  struct stat st;
  // lstat, so a dangling symbolic link still counts as an entry.
  return ::lstat(path.c_str(), &st) == 0;
}

Status readWholeFile(const std::string& path, std::string* contents, bool* missing) {
  *missing = false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    *missing = error == ENOENT || error == ENOTDIR;
    return failure("cannot open", path, error);
  }
  std::string data;
  struct stat st;
  // The size only reserves capacity; reading continues until read returns 0, so a file that
  // changes size meanwhile is still read whole.
  if (::fstat(fd, &st) == 0 && st.st_size > 0) data.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return failure("cannot read", path, error);
    }
    data.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  *contents = std::move(data);
  return Status::OK();
}

Status writeFileAtomically(const std::string& path, std::string_view contents) {
  static std::atomic<unsigned> counter{0};
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    // The process ID separates processes and the static counter separates calls within one
    // process; O_EXCL makes open fail rather than reuse an existing file, and after EEXIST the
    // next number is tried, 101 attempts in all.
    temporary = path + ".saving-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && (errno != EEXIST || attempt == 100))
      return failure("cannot create", temporary, errno);
  }

  Status status = writeAll(fd, contents, temporary);
  // The content reaches the disk before the rename can replace the old file.
  if (status.ok() && ::fsync(fd) != 0) status = failure("cannot flush", temporary, errno);
  if (::close(fd) != 0 && status.ok()) status = failure("cannot write", temporary, errno);
  // The temporary sits in the same folder as the target, so rename replaces it in one step.
  if (status.ok() && ::rename(temporary.c_str(), path.c_str()) != 0) {
    status = failure("cannot replace", path, errno);
  }
  if (!status.ok()) {
    ::unlink(temporary.c_str());
    return status;
  }
  syncFolder(parentFolder(path, PathStyle::kPosix));
  return Status::OK();
}

Status createFolders(const std::string& path) {
  if (isFolder(path)) return Status::OK();
  // Each ancestor from the top down, then the folder itself.
  for (std::size_t end = 1; end <= path.size(); ++end) {
    // Prefixes end just before each slash, and the whole path comes last. Example: "a/b/c" gives
    // "a", "a/b", then "a/b/c"; the empty prefix before a leading slash is never tried.
    if (end < path.size() && path[end] != '/') continue;
    const std::string prefix = path.substr(0, end);
    // Skips prefixes ending in a slash, from doubled slashes or a trailing one.
    if (prefix.back() == '/') continue;
    if (::mkdir(prefix.c_str(), 0755) == 0) continue;
    const int error = errno;
    if (error == EEXIST && isFolder(prefix)) continue;
    // An existing non-folder is reported as ENOTDIR, so the message says the entry is not a
    // folder.
    return failure("cannot create folder", prefix, error == EEXIST ? ENOTDIR : error);
  }
  return Status::OK();
}

Status renameWithoutReplacing(const std::string& from, const std::string& to) {
  // RENAME_NOREPLACE makes the call fail with EEXIST when `to` already exists.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return Status::OK();
  }
  if (errno != EINVAL && errno != ENOSYS) return failure("cannot rename", from, errno);
  // The file system cannot rename without replacing: a hard link fails when
  // `to` exists, and removing `from` afterwards completes the move.
  if (::link(from.c_str(), to.c_str()) != 0) return failure("cannot rename", from, errno);
  ::unlink(from.c_str());
  return Status::OK();
}

}  // namespace tessaview
