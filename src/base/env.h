// Env: what the program asks of the operating system apart from the display
// calls: files, folders, the home folder, the clock, processes and sleeping.
// Each build has one implementation (env_posix.cpp, env_windows.cpp); tests
// substitute one that keeps files in memory and fails on request.
//
// Paths and texts are UTF-8; the Windows implementation passes them to the
// wide (UTF-16) API.
#ifndef TESSAVIEW_BASE_ENV_H_
#define TESSAVIEW_BASE_ENV_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/base/status.h"

namespace tessaview {

// Tells one state of a file from another without reading it: which file is
// at the path (device and inode; volume serial number and file index on
// Windows), its size and its last modification time. Another program's
// change shows as a new file (a rename over the path) or as a new size or time.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t index = 0;
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // in the system's own units and epoch

  bool operator==(const FileStamp& other) const {
    return device == other.device && index == other.index && size == other.size &&
           modified == other.modified;
  }
  bool operator!=(const FileStamp& other) const { return !(*this == other); }
};

class Env {
 public:
  // RunAndWait's time limit that never runs out.
  static constexpr std::chrono::milliseconds kNoTimeLimit = std::chrono::milliseconds::max();

  Env() = default;
  Env(const Env&) = delete;
  Env& operator=(const Env&) = delete;
  virtual ~Env() = default;

  // The process's environment: created on first use and never destroyed.
  static Env& Default();

  // Reads the whole file into `*contents`, links followed. NotFound when
  // nothing is at the path; InvalidArgument, naming the file, when what is
  // there is not a regular file (a FIFO, a device, a folder), which is never
  // read, or when it holds more than kMaxReadFileSize bytes.
  virtual Status ReadFile(const std::string& path, std::string* contents) = 0;

  // Replaces the file's content as one step: the bytes go to a new file in the
  // same folder, "<name>.saving-<process id>-<n>", are flushed to disk, and
  // that file is then renamed over `path`. A crash leaves either the old file
  // or the new one, and possibly the temporary file. When `path` is a symbolic
  // link, the file it leads to is replaced, from beside it, and the link stays.
  // The new file keeps the permissions of the one it replaces; where none was
  // there, it is readable and writable by the user only. (On Windows it takes
  // those its folder gives, as every file there does.)
  // On Windows a file held open by another process (a virus scanner) is waited
  // for, about two seconds at most, before the failure is reported.
  virtual Status WriteFileAtomically(const std::string& path, std::string_view contents) = 0;

  // As WriteFileAtomically, but the file can be read and written by the
  // current user alone. On Windows, where a file under the user's profile
  // takes the profile's access list (the user, SYSTEM and administrators),
  // and in memory, that is what WriteFileAtomically gives already.
  virtual Status WriteUserOnlyFileAtomically(const std::string& path, std::string_view contents) {
    return WriteFileAtomically(path, contents);
  }

  // The stamp of what is at `path`, links followed. NotFound when nothing is there.
  virtual Status ReadFileStamp(const std::string& path, FileStamp* stamp) = 0;

  // Removes the temporary files that WriteFileAtomically(path) left behind in
  // processes that have ended. Those of running processes are still in use.
  virtual void RemoveAbandonedTemporaryFiles(const std::string& path) = 0;

  // Removes the file. NotFound when nothing is at the path.
  virtual Status RemoveFile(const std::string& path) = 0;

  // This process's id, and whether the process of an id is still running
  // (one that cannot be asked about counts as running).
  virtual std::uint64_t ProcessId() = 0;
  virtual bool ProcessRunning(std::uint64_t pid) = 0;

  // Renames `from` to `to`; fails rather than replace anything at `to`.
  virtual Status RenameWithoutReplacing(const std::string& from, const std::string& to) = 0;

  // Creates the folder and its missing parents (permission bits 0755).
  virtual Status CreateFolders(const std::string& path) = 0;

  // True when the file system has any entry at `path`; a link counts as
  // itself, wherever it points.
  virtual bool FileExists(const std::string& path) = 0;

  // True when a folder is at `path`, links followed.
  virtual bool FolderExists(const std::string& path) = 0;

  // The current user's home folder (the user profile folder on Windows), or
  // nothing when it is not set.
  virtual std::optional<std::string> HomeFolder() = 0;

  virtual std::chrono::system_clock::time_point Now() = 0;
  // A clock that never goes back, for how long something has taken (the
  // wall clock above may be set back).
  virtual std::chrono::steady_clock::time_point MonotonicNow() {
    return std::chrono::steady_clock::now();
  }

  // Programs: a `program` without a folder is looked up, on Windows, in the
  // system folder (GetSystemDirectoryW) and then in the absolute folders of
  // the executable search path (PATH); elsewhere through PATH. One with a
  // folder is started as it is. Each argument reaches the program as one
  // argument.

  // Starts the program and waits for it to end or for `timeLimit` to pass. A
  // failure to start, a non-zero exit code or a run past the limit is an
  // error naming the program, the arguments and what happened; a run past
  // the limit ("<program> <arguments>: did not end within 20 s") is left
  // running.
  virtual Status RunAndWait(const std::string& program, const std::vector<std::string>& arguments,
                            std::chrono::milliseconds timeLimit) = 0;

  // Starts the program and does not wait for it.
  virtual Status StartDetached(const std::string& program,
                               const std::vector<std::string>& arguments) = 0;

  // Opens `url` in the user's default browser through the system's URL
  // handler (rundll32 on Windows, xdg-open elsewhere); does not wait.
  virtual Status OpenInDefaultBrowser(const std::string& url) = 0;

  virtual void Sleep(std::chrono::milliseconds duration) = 0;

  // Fills `size` bytes at `bytes` from the system's random source for keys
  // (getrandom; BCryptGenRandom on Windows), or fails.
  virtual Status RandomBytes(unsigned char* bytes, std::size_t size) = 0;
};

// The most Env::ReadFile reads: what the service takes as a request body, so
// that whatever a save wrote can be read back.
inline constexpr std::uint64_t kMaxReadFileSize = 64 * 1024 * 1024;

// ReadFile's refusals, the same on every system.
inline std::string notRegularFileText(const std::string& path) {
  return path + " is not a regular file";
}
inline std::string tooLargeFileText(const std::string& path) {
  return path + " is larger than 64 MB";
}

// A time limit as RunAndWait's error names it: "20 s", or "250 ms" when it is
// not whole seconds.
inline std::string timeLimitText(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " s";
  return std::to_string(limit.count()) + " ms";
}

}  // namespace tessaview

#endif  // TESSAVIEW_BASE_ENV_H_
