// The environment on POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <limits>
#include <thread>

#include "src/base/env.h"
#include "src/base/file_path.h"
#include "src/base/system_error.h"

// Handed to posix_spawnp, so each started program gets this process's environment unchanged.
extern char** environ;

namespace tessaview {
namespace {

// Builds "<what> <path>: <system text>". ENOENT and ENOTDIR both become NotFound, so a path that
// runs through a regular file ("a.txt/b") counts as nothing there, as Env promises; every other
// error is IOError.
Status failure(const char* what, const std::string& path, int error) {
  std::string message = std::string(what) + " " + path + ": " + systemErrorText(error);
  if (error == ENOENT || error == ENOTDIR) return Status::NotFound(std::move(message));
  return Status::IOError(std::move(message));
}

bool isFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Loops because write may take fewer bytes than asked; an interrupted write is retried.
Status writeAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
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
  // Failing to open the folder is ignored: the rename has already put the new file in place.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// What `path` leads to through any symbolic links, each resolved against the
// folder of the link; `path` itself when it is no link or nothing is there.
Status resolveLinks(const std::string& path, std::string* target) {
  std::string current = path;
  // At most 40 hops, then ELOOP, so a cycle of links ends in an error.
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st;
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      *target = current;
      return Status::OK();
    }
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(current.c_str(), buffer, sizeof buffer);
    // A target that fills the whole buffer may have been cut short, so it is refused as
    // ENAMETOOLONG.
    if (n < 0 || static_cast<std::size_t>(n) == sizeof buffer) {
      return failure("cannot follow the link", current, n < 0 ? errno : ENAMETOOLONG);
    }
    const std::string next(buffer, static_cast<std::size_t>(n));
    const std::size_t slash = current.rfind('/');
    // A relative target is joined to the link's folder: "/a/b/link" pointing at "c" gives
    // "/a/b/c". An absolute target, or a link named without any folder, is taken as it is.
    current =
        next[0] == '/' || slash == std::string::npos ? next : current.substr(0, slash + 1) + next;
  }
  return failure("cannot follow the link", path, ELOOP);
}

// The folder of `path` as given, and the name in it.
void splitPath(const std::string& path, std::string* folder, std::string* name) {
  // "f" gives "." and "f"; "/f" gives "/" and "f"; "/a/b" gives "/a" and "b".
  const std::size_t slash = path.rfind('/');
  *folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  *name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// The process id in a temporary file's name after "<name>.saving-", when the
// rest is "<digits>-<digits>".
std::optional<pid_t> savingProcess(std::string_view rest) {
  const std::size_t dash = rest.find('-');
  // Rejects an empty process id, a missing dash, an empty counter, and an id of more than 9
  // digits, which keeps stol within range. "1234-7" gives 1234; "-7", "1234-" and "12a-3" give
  // nothing.
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == rest.size() || dash > 9) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (i != dash && (rest[i] < '0' || rest[i] > '9')) return std::nullopt;
  }
  return static_cast<pid_t>(std::stol(std::string(rest.substr(0, dash))));
}

// Joined with single spaces and no quoting; used only in the messages.
std::string describeRun(const std::string& program, const std::vector<std::string>& arguments) {
  std::string what = program;
  for (const std::string& argument : arguments) what += " " + argument;
  return what;
}

// posix_spawnp searches PATH only for a name without "/", as Env promises.
// A failure is described as `what`.
Status spawn(const std::string& program, const std::vector<std::string>& arguments,
             const std::string& what, pid_t* pid) {
  std::vector<std::string> args{program};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers lead into `args`, which must stay alive until posix_spawnp returns.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The program starts with no signal blocked, whatever this process blocks.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  // The mask takes effect only with this flag. Without it the child would inherit the signals that
  // callBeforeConsoleEnds blocks in every thread.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  const int rc = posix_spawnp(pid, program.c_str(), nullptr, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) {
    return Status::IOError(what + ": could not be started: " + systemErrorText(rc));
  }
  return Status::OK();
}

// Reaps a child that nobody waits for, so it leaves no zombie behind.
void reapInBackground(pid_t pid) {
  // The thread keeps only the pid; waiting collects the exit status, whenever the child ends.
  std::thread([pid] {
    int status;
    waitpid(pid, &status, 0);
  }).detach();
}

enum class Wait { kEnded, kStillRunning, kLost };

// Waits for the child to end or for the limit to pass.
Wait waitForChild(pid_t pid, std::chrono::milliseconds timeLimit, int* status) {
  // Without a limit, waitpid blocks. With one, it is polled with WNOHANG every 5 ms until the
  // deadline.
  const bool limited = timeLimit != Env::kNoTimeLimit;
  const auto deadline = limited ? std::chrono::steady_clock::now() + timeLimit
                                : std::chrono::steady_clock::time_point::max();
  for (;;) {
    const pid_t ended = waitpid(pid, status, limited ? WNOHANG : 0);
    if (ended == pid) return Wait::kEnded;
    // An interrupted wait is retried. Any other error, such as a child no longer ours to wait for,
    // is reported as lost.
    if (ended < 0 && errno != EINTR) return Wait::kLost;
    // Checked after waitpid, so a child that ends right at the deadline still counts as ended.
    if (std::chrono::steady_clock::now() >= deadline) return Wait::kStillRunning;
    if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

class PosixEnv final : public Env {
 public:
  Status ReadFile(const std::string& path, std::string* contents) override {
    // Without O_NONBLOCK, opening a FIFO waits for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return failure("cannot open", path, errno);
    // fstat on the opened descriptor judges the very file that will be read, not whatever the path
    // holds later.
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      const int error = errno;
      ::close(fd);
      return failure("cannot examine", path, error);
    }
    if (!S_ISREG(st.st_mode)) {
      ::close(fd);
      return Status::InvalidArgument(notRegularFileText(path));
    }
    // Checked before reading: anything over 67108864 bytes is refused without reading it.
    if (static_cast<std::uint64_t>(st.st_size) > kMaxReadFileSize) {
      ::close(fd);
      return Status::InvalidArgument(tooLargeFileText(path));
    }
    std::string data;
    data.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        const int error = errno;
        ::close(fd);
        return Status::IOError("cannot read " + path + ": " + systemErrorText(error));
      }
      data.append(buffer, static_cast<std::size_t>(n));
      // A file that grows while it is read.
      if (data.size() > kMaxReadFileSize) {
        ::close(fd);
        return Status::InvalidArgument(tooLargeFileText(path));
      }
    }
    ::close(fd);
    *contents = std::move(data);
    return Status::OK();
  }

  Status WriteFileAtomically(const std::string& link, std::string_view contents) override {
    return writeAtomically(link, contents, false);
  }

  Status WriteUserOnlyFileAtomically(const std::string& link, std::string_view contents) override {
    return writeAtomically(link, contents, true);
  }

  Status ReadFileStamp(const std::string& path, FileStamp* stamp) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return failure("cannot examine", path, errno);
    stamp->device = static_cast<std::uint64_t>(st.st_dev);
    stamp->index = static_cast<std::uint64_t>(st.st_ino);
    stamp->size = static_cast<std::uint64_t>(st.st_size);
    // Nanoseconds since the epoch: 1 s and 5 ns give 1000000005.
    stamp->modified =
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return Status::OK();
  }

 private:
  // A replaced file keeps the permissions it had, unless `userOnly`; a new
  // one, and every file written `userOnly`, is the user's alone.
  static Status writeAtomically(const std::string& link, std::string_view contents, bool userOnly) {
    std::string path;
    // Resolving first makes the rename replace the file the link leads to, and puts the temporary
    // file beside that file, not beside the link.
    if (Status resolved = resolveLinks(link, &path); !resolved.ok()) return resolved;
    struct stat existing;
    // Keeps the permission bits along with setuid, setgid and sticky. When nothing is there yet,
    // or `userOnly` is set, the mode is 0600.
    const mode_t mode = !userOnly && ::stat(path.c_str(), &existing) == 0
                            ? (existing.st_mode & 07777)
                            : (S_IRUSR | S_IWUSR);
    // Shared by all calls in the process; together with the pid it keeps names apart between
    // threads and processes. An existing name (EEXIST) moves on to the next counter, for 101 tries
    // at most.
    static std::atomic<unsigned> counter{0};
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
      temporary = path + ".saving-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
      fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
      if (fd < 0 && (errno != EEXIST || attempt == 100))
        return failure("cannot create", temporary, errno);
    }

    // fchmod, unlike the mode given to open, is not narrowed by the umask.
    Status status = ::fchmod(fd, mode) == 0
                        ? Status::OK()
                        : failure("cannot set the permissions of", temporary, errno);
    // The order matters: permissions, bytes, fsync, close, then rename. Only flushed bytes ever
    // take the path, and a failing close counts as a failed write.
    if (status.ok()) status = writeAll(fd, contents, temporary);
    if (status.ok() && ::fsync(fd) != 0) status = failure("cannot flush", temporary, errno);
    if (::close(fd) != 0 && status.ok()) status = failure("cannot write", temporary, errno);
    if (status.ok() && ::rename(temporary.c_str(), path.c_str()) != 0) {
      status = failure("cannot replace", path, errno);
    }
    // On any failure the temporary file is removed, and `path` keeps its old content.
    if (!status.ok()) {
      ::unlink(temporary.c_str());
      return status;
    }
    syncFolder(parentFolder(path, PathStyle::kPosix));
    return Status::OK();
  }

 public:
  void RemoveAbandonedTemporaryFiles(const std::string& link) override {
    std::string path;
    // Resolved the same way as in writeAtomically, so the search looks beside the file that was
    // really written.
    if (!resolveLinks(link, &path).ok()) return;
    std::string folder;
    std::string name;
    splitPath(path, &folder, &name);
    const std::string prefix = name + ".saving-";
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view entryName = entry->d_name;
      if (entryName.substr(0, prefix.size()) != prefix) continue;
      // A file is removed only when kill fails with ESRCH. A process that cannot be signalled
      // (EPERM) counts as running, and so does this process, so its files stay.
      const std::optional<pid_t> pid = savingProcess(entryName.substr(prefix.size()));
      // kill with no signal only asks whether the process exists.
      if (!pid || *pid <= 0 || ::kill(*pid, 0) == 0 || errno != ESRCH) continue;
      ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
  }

  Status RemoveFile(const std::string& path) override {
    if (::unlink(path.c_str()) != 0) return failure("cannot remove", path, errno);
    return Status::OK();
  }

  std::uint64_t ProcessId() override { return static_cast<std::uint64_t>(::getpid()); }

  // Pid 0 would address the whole process group, and an id too large for pid_t would turn
  // negative, so both are answered as not running.
  bool ProcessRunning(std::uint64_t pid) override {
    // kill with no signal only asks whether the process exists.
    if (pid == 0 || pid > static_cast<std::uint64_t>(std::numeric_limits<pid_t>::max()))
      return false;
    // Any answer other than ESRCH, EPERM among them, counts as running, as Env asks for processes
    // that cannot be asked about.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
  }

  Status RenameWithoutReplacing(const std::string& from, const std::string& to) override {
    // With RENAME_NOREPLACE, an existing `to` makes the call fail with EEXIST; that error is
    // reported below.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
      return Status::OK();
    }
    // Only EINVAL and ENOSYS, meaning the call or the flag is not supported, fall back to link and
    // unlink.
    if (errno != EINVAL && errno != ENOSYS) return failure("cannot rename", from, errno);
    // The file system cannot rename without replacing: a hard link fails when
    // `to` exists, and removing `from` afterwards completes the move.
    if (::link(from.c_str(), to.c_str()) != 0) return failure("cannot rename", from, errno);
    ::unlink(from.c_str());
    return Status::OK();
  }

  Status CreateFolders(const std::string& path) override {
    if (isFolder(path)) return Status::OK();
    // Each ancestor from the top down, then the folder itself.
    for (std::size_t end = 1; end <= path.size(); ++end) {
      if (end < path.size() && path[end] != '/') continue;
      const std::string prefix = path.substr(0, end);
      if (prefix.back() == '/') continue;
      if (::mkdir(prefix.c_str(), 0755) == 0) continue;
      const int error = errno;
      if (error == EEXIST && isFolder(prefix)) continue;
      // Something at the path that is not a folder is reported as ENOTDIR rather than EEXIST.
      return failure("cannot create folder", prefix, error == EEXIST ? ENOTDIR : error);
    }
    return Status::OK();
  }

  bool FileExists(const std::string& path) override {
    struct stat st;
    // lstat, so a link whose target is gone still counts as an entry.
    return ::lstat(path.c_str(), &st) == 0;
  }

  bool FolderExists(const std::string& path) override { return isFolder(path); }

  std::optional<std::string> HomeFolder() override {
    const char* home = std::getenv("HOME");
    // An empty HOME is treated as unset.
    if (home == nullptr || *home == '\0') return std::nullopt;
    return std::string(home);
  }

  std::chrono::system_clock::time_point Now() override { return std::chrono::system_clock::now(); }

  Status RunAndWait(const std::string& program, const std::vector<std::string>& arguments,
                    std::chrono::milliseconds timeLimit) override {
    const std::string what = describeRun(program, arguments);
    pid_t pid;
    if (Status started = spawn(program, arguments, what, &pid); !started.ok()) return started;
    int status = 0;
    switch (waitForChild(pid, timeLimit, &status)) {
      case Wait::kEnded:
        break;
      case Wait::kStillRunning:
        // The child is left running, and a background thread reaps it whenever it ends.
        reapInBackground(pid);
        return Status::IOError(what + ": did not end within " + timeLimitText(timeLimit));
      case Wait::kLost:
        return Status::IOError(what + ": lost track of the process");
    }
    // Exit code 0 and end by signal are told apart: "exited with code 3", or "ended by signal 9".
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
      return Status::IOError(what + ": exited with code " + std::to_string(WEXITSTATUS(status)));
    }
    if (WIFSIGNALED(status)) {
      return Status::IOError(what + ": ended by signal " + std::to_string(WTERMSIG(status)));
    }
    return Status::OK();
  }

  Status StartDetached(const std::string& program,
                       const std::vector<std::string>& arguments) override {
    pid_t pid;
    // The error names only the program, not its arguments.
    if (Status started = spawn(program, arguments, program, &pid); !started.ok()) return started;
    reapInBackground(pid);
    return Status::OK();
  }

  Status OpenInDefaultBrowser(const std::string& url) override {
    // The name has no folder, so posix_spawnp looks it up through PATH.
    return StartDetached("xdg-open", {url});
  }

  void Sleep(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }

  Status RandomBytes(unsigned char* bytes, std::size_t size) override {
    while (size > 0) {
      // getrandom may fill fewer bytes than asked; the loop carries on from where it stopped, and
      // an interrupted call is retried.
      const ssize_t n = ::getrandom(bytes, size, 0);
      if (n < 0) {
        if (errno == EINTR) continue;
        return Status::IOError("cannot draw random bytes: " + systemErrorText(errno));
      }
      bytes += n;
      size -= static_cast<std::size_t>(n);
    }
    return Status::OK();
  }
};

}  // namespace

Env& Env::Default() {
  // Built once, on first use, and never deleted, so it stays usable while the process ends.
  static PosixEnv* env = new PosixEnv();
  return *env;
}

}  // namespace tessaview
