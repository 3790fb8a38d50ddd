/*
 * Implements FakeEnv over two in-memory containers: `files` maps each "/"-separated path to its
 * bytes, and `folders` holds folder paths, so reads, writes, stamps, renames and folder creation
 * only look at and change those two. Every call that touches shared state takes mu_ first. The
 * read, write, rename and create-folders calls check `failures` before anything else, so an
 * injected failure changes nothing. Runs, starts, browser opens and sleeps store their arguments,
 * add one line to `events` and answer with the scripted Status.
 */
#include "tests/support/fake_env.h"

#include <functional>

#include "src/base/file_path.h"

namespace tessaview::testing {
namespace {

// Adds a space only once `line` holds text: {"/extend"} gives "/extend" and an empty list gives
// "". An empty first argument also gets no separator after it, so {"", "a"} gives "a".
std::string joined(const std::vector<std::string>& arguments) {
  std::string line;
  for (const std::string& argument : arguments) line += (line.empty() ? "" : " ") + argument;
  return line;
}

}  // namespace

// Called with mu_ held; returns a copy of the scripted Status only when the operation has an
// entry.
std::optional<Status> FakeEnv::injected(FileOperation operation) const {
  const auto failure = failures.find(operation);
  if (failure == failures.end()) return std::nullopt;
  return failure->second;
}

// A write or rename target needs its parent, as parentFolder gives it in POSIX style, to be a
// known folder.
bool FakeEnv::folderOf(const std::string& path) const {
  return folders.count(parentFolder(path, PathStyle::kPosix)) != 0;
}

// The lock is held only in the inner block, so afterRead runs with mu_ released. It can then call
// this fake's locking methods without deadlocking on the non-recursive mutex. The checks run in
// order: injected failure, then a folder path, then a missing file. afterRead runs only after a
// successful read.
Status FakeEnv::ReadFile(const std::string& path, std::string* contents) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (std::optional<Status> failure = injected(FileOperation::kRead)) return *failure;
    if (folders.count(path)) return Status::InvalidArgument(notRegularFileText(path));
    const auto file = files.find(path);
    if (file == files.end()) return Status::NotFound("cannot open " + path + ": No such file");
    *contents = file->second;
  }
  if (afterRead) afterRead(path);
  return Status::OK();
}

// Only records the path; no entry in `files` is removed.
void FakeEnv::RemoveAbandonedTemporaryFiles(const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  cleanedPaths.push_back(path);
}

// Checks run in order: injected failure, missing parent folder, then a target that is itself a
// folder. Only then are the whole contents replaced.
Status FakeEnv::WriteFileAtomically(const std::string& path, std::string_view contents) {
  std::lock_guard<std::mutex> lock(mu_);
  if (std::optional<Status> failure = injected(FileOperation::kWrite)) return *failure;
  if (!folderOf(path)) return Status::NotFound("cannot create " + path + ": No such folder");
  if (folders.count(path)) return Status::IOError("cannot replace " + path + ": Is a directory");
  files[path] = std::string(contents);
  return Status::OK();
}

// No failure can be injected here. A folder gets a stamp with only `index` set, because
// FileStamp() resets every field first.
Status FakeEnv::ReadFileStamp(const std::string& path, FileStamp* stamp) {
  std::lock_guard<std::mutex> lock(mu_);
  const auto file = files.find(path);
  if (file == files.end() && !folders.count(path)) {
    return Status::NotFound("cannot examine " + path + ": No such file");
  }
  *stamp = FileStamp();
  stamp->index = std::hash<std::string>()(path);
  if (file != files.end()) {
    stamp->size = file->second.size();
    stamp->modified = static_cast<std::int64_t>(std::hash<std::string>()(file->second));
  }
  return Status::OK();
}

// Only files are removed; a folder path answers NotFound.
Status FakeEnv::RemoveFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  if (files.erase(path) == 0) return Status::NotFound("cannot remove " + path + ": No such file");
  return Status::OK();
}

std::uint64_t FakeEnv::ProcessId() { return processId; }

// This process's own id always counts as running.
bool FakeEnv::ProcessRunning(std::uint64_t pid) {
  std::lock_guard<std::mutex> lock(mu_);
  return pid == processId || runningProcesses.count(pid) > 0;
}

// Checks run in order: injected failure, an existing target (file or folder), a missing target
// parent. A file then moves by copy and erase.
Status FakeEnv::RenameWithoutReplacing(const std::string& from, const std::string& to) {
  std::lock_guard<std::mutex> lock(mu_);
  if (std::optional<Status> failure = injected(FileOperation::kRename)) return *failure;
  if (files.count(to) || folders.count(to)) {
    return Status::IOError("cannot rename " + from + ": File exists");
  }
  if (!folderOf(to)) return Status::NotFound("cannot rename " + from + ": No such folder");
  if (const auto file = files.find(from); file != files.end()) {
    files[to] = file->second;
    files.erase(from);
    return Status::OK();
  }
  if (!folders.count(from)) return Status::NotFound("cannot rename " + from + ": No such file");
  // A folder moves with everything below it.
  const std::string prefix = from + "/";
  // Starts with `to`, because `from` itself is erased and not renamed in the loop.
  std::set<std::string> movedFolders{to};
  for (auto it = folders.begin(); it != folders.end();) {
    if (*it == from || it->rfind(prefix, 0) == 0) {
      if (*it != from) movedFolders.insert(to + it->substr(from.size()));
      it = folders.erase(it);
    } else {
      ++it;
    }
  }
  // Moved folders are collected aside and inserted after the loop, so new entries are never met by
  // the same loop.
  folders.insert(movedFolders.begin(), movedFolders.end());
  std::map<std::string, std::string> movedFiles;
  for (auto it = files.begin(); it != files.end();) {
    if (it->first.rfind(prefix, 0) == 0) {
      movedFiles[to + it->first.substr(from.size())] = it->second;
      it = files.erase(it);
    } else {
      ++it;
    }
  }
  files.insert(movedFiles.begin(), movedFiles.end());
  return Status::OK();
}

// A first pass checks every prefix for a file clash before a second pass inserts any folder, so a
// failure leaves `folders` unchanged. For "/home/ana" the prefixes are "/home" and "/home/ana";
// "/" is not checked and is always present.
Status FakeEnv::CreateFolders(const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  if (std::optional<Status> failure = injected(FileOperation::kCreateFolders)) return *failure;
  for (std::size_t end = 1; end <= path.size(); ++end) {
    if (end < path.size() && path[end] != '/') continue;
    const std::string prefix = path.substr(0, end);
    if (files.count(prefix)) {
      return Status::IOError("cannot create folder " + prefix + ": Not a directory");
    }
  }
  for (std::size_t end = 1; end <= path.size(); ++end) {
    if (end == path.size() || path[end] == '/') folders.insert(path.substr(0, end));
  }
  return Status::OK();
}

// Folders count as existing too.
bool FakeEnv::FileExists(const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  return files.count(path) != 0 || folders.count(path) != 0;
}

bool FakeEnv::FolderExists(const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  return folders.count(path) != 0;
}

// The counter carries across calls: a first 4-byte draw gives 0,1,2,3 and the next starts at 4.
// The cast wraps it every 256 bytes.
Status FakeEnv::RandomBytes(unsigned char* bytes, std::size_t size) {
  std::lock_guard<std::mutex> lock(mu_);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(randomCounter_++);
  return Status::OK();
}

std::optional<std::string> FakeEnv::HomeFolder() { return home; }

// Not locked, unlike MonotonicNow, which Sleep changes.
std::chrono::system_clock::time_point FakeEnv::Now() { return now; }

std::chrono::steady_clock::time_point FakeEnv::MonotonicNow() {
  std::lock_guard<std::mutex> lock(mu_);
  return monotonic;
}

// The answer is runResult whatever the program. The event line has a trailing space when there are
// no arguments.
Status FakeEnv::RunAndWait(const std::string& program, const std::vector<std::string>& arguments,
                           std::chrono::milliseconds timeLimit) {
  std::lock_guard<std::mutex> lock(mu_);
  runs.push_back({program, joined(arguments), timeLimit});
  events.push_back("run " + program + " " + joined(arguments));
  return runResult;
}

// Appends each argument with its own space, so an empty argument still shows as a separator.
Status FakeEnv::StartDetached(const std::string& program,
                              const std::vector<std::string>& arguments) {
  std::lock_guard<std::mutex> lock(mu_);
  starts.push_back({program, arguments});
  std::string line = "start " + program;
  for (const std::string& argument : arguments) line += " " + argument;
  events.push_back(line);
  return startResult;
}

Status FakeEnv::OpenInDefaultBrowser(const std::string& url) {
  std::lock_guard<std::mutex> lock(mu_);
  openedUrls.push_back(url);
  events.push_back("browse " + url);
  return browserResult;
}

// Does not block; it moves the monotonic clock on instead, so code waiting on MonotonicNow sees
// the time pass. Sleep(350ms) logs "sleep 350".
void FakeEnv::Sleep(std::chrono::milliseconds duration) {
  std::lock_guard<std::mutex> lock(mu_);
  sleeps.push_back(duration);
  monotonic += duration;
  events.push_back("sleep " + std::to_string(duration.count()));
}

}  // namespace tessaview::testing
