// FakeEnv: an Env for tests. Files and folders live in memory, each
// operation can be told to fail, and process starts and sleeps are recorded
// instead of happening.
#ifndef TESSAVIEW_TESTS_SUPPORT_FAKE_ENV_H_
#define TESSAVIEW_TESTS_SUPPORT_FAKE_ENV_H_

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "src/base/env.h"

namespace tessaview::testing {

struct ProgramRun {
  std::string program;
  std::string argument;  // the arguments joined by single spaces
  std::chrono::milliseconds timeLimit{0};
};

struct DetachedStart {
  std::string path;
  std::vector<std::string> arguments;
};

// The operations a test can make fail.
enum class FileOperation { kRead, kWrite, kRename, kCreateFolders };

class FakeEnv : public Env {
 public:
  // Runs, sleeps, starts and browser opens go to `events` as one line each
  // (see FakePlatform::events); to this object's own list when none is given,
  // or to a FakePlatform's to see both in one order.
  explicit FakeEnv(std::vector<std::string>* events = nullptr)
      : events(events ? *events : ownEvents_) {}

  // The file system: paths are "/"-separated; "/" always exists.
  std::map<std::string, std::string> files;
  std::set<std::string> folders{"/"};
  // Each operation given here fails with its Status, nothing changed, until
  // it is taken out again.
  std::map<FileOperation, Status> failures;

  // Runs after every read that found a file, without the fake's lock, so a
  // test can change the files as another process would at that moment.
  std::function<void(const std::string& path)> afterRead;
  // The paths whose abandoned temporary files were asked to be removed.
  std::vector<std::string> cleanedPaths;

  std::optional<std::string> home = std::string("/home/ana");
  std::uint64_t processId = 4242;
  // The ids ProcessRunning says are running, this process's own besides.
  std::set<std::uint64_t> runningProcesses;
  std::chrono::system_clock::time_point now{};
  // The monotonic clock: it stands still until a test moves it on, and a
  // sleep moves it on by the time slept.
  std::chrono::steady_clock::time_point monotonic{};

  Status runResult;      // what RunAndWait answers
  Status startResult;    // what StartDetached answers
  Status browserResult;  // what OpenInDefaultBrowser answers

  std::vector<ProgramRun> runs;
  std::vector<std::chrono::milliseconds> sleeps;
  std::vector<DetachedStart> starts;
  std::vector<std::string> openedUrls;
  std::vector<std::string>& events;

  Status ReadFile(const std::string& path, std::string* contents) override;
  Status WriteFileAtomically(const std::string& path, std::string_view contents) override;
  // A file's stamp follows its path and its bytes, so every change of its
  // content shows, also one made straight in `files`.
  Status ReadFileStamp(const std::string& path, FileStamp* stamp) override;
  void RemoveAbandonedTemporaryFiles(const std::string& path) override;
  Status RemoveFile(const std::string& path) override;
  std::uint64_t ProcessId() override;
  bool ProcessRunning(std::uint64_t pid) override;
  Status RenameWithoutReplacing(const std::string& from, const std::string& to) override;
  Status CreateFolders(const std::string& path) override;
  bool FileExists(const std::string& path) override;
  bool FolderExists(const std::string& path) override;
  std::optional<std::string> HomeFolder() override;
  std::chrono::system_clock::time_point Now() override;
  std::chrono::steady_clock::time_point MonotonicNow() override;
  Status RunAndWait(const std::string& program, const std::vector<std::string>& arguments,
                    std::chrono::milliseconds timeLimit) override;
  Status StartDetached(const std::string& program,
                       const std::vector<std::string>& arguments) override;
  Status OpenInDefaultBrowser(const std::string& url) override;
  void Sleep(std::chrono::milliseconds duration) override;
  // Counts up from one byte to the next, so each draw differs.
  Status RandomBytes(unsigned char* bytes, std::size_t size) override;

 private:
  std::optional<Status> injected(FileOperation operation) const;
  bool folderOf(const std::string& path) const;

  std::vector<std::string> ownEvents_;
  unsigned randomCounter_ = 0;
  std::mutex mu_;
};

}  // namespace tessaview::testing

#endif  // TESSAVIEW_TESTS_SUPPORT_FAKE_ENV_H_
