// Helpers for tests that run the built programs: temporary folders, whole
// files, and child processes with their output captured.
#ifndef TESSAVIEW_TESTS_SUPPORT_PROCESS_H_
#define TESSAVIEW_TESTS_SUPPORT_PROCESS_H_

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace tessaview::testing {

// A fresh folder under the system's temporary folder, removed with its content.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& relative) const { return path_ + "/" + relative; }

 private:
  std::string path_;
};

// The Linux program the end-to-end tests run: $TESSAVIEW_PROGRAM when set
// (the sanitizer runs point it at their own build of it), else this build's.
// The tests' TESSAVIEW_PROGRAM stands for this.
const char* programPath();
// Whether that program was built with a sanitizer ($TESSAVIEW_SANITIZED set),
// whose own memory hides the program's.
bool programIsSanitized();

std::string readFile(const std::string& path);
bool fileExists(const std::string& path);
// Writes `data` as the whole file, creating missing folders.
void writeFile(const std::string& path, const std::string& data);
// Writes a shell script and makes it executable.
void writeExecutable(const std::string& path, const std::string& script);

// Variables to set (or, with an empty optional-like marker "\x01unset", remove)
// on top of this process's environment.
using EnvChanges = std::map<std::string, std::string>;
inline const char kUnset[] = "\x01unset";

struct RunResult {
  int exitCode = -1;  // the exit status, or 128 + signal number
  std::string out;
  std::string err;
};

// Runs argv[0] (a path) with the arguments and environment changes, waits for
// it and returns what it wrote. `input` is written to its standard input.
RunResult runProgram(const std::vector<std::string>& argv, const EnvChanges& env = {},
                     const std::string& input = "");

// A loopback port nothing listens on at the moment.
int freeLoopbackPort();

// A figure of a running process from /proc/<pid>/status: a memory line in kB
// ("VmRSS", "VmHWM") or "Threads"; -1 when it cannot be read.
long processFigure(pid_t pid, const std::string& name);

// Sets the process's peak memory (VmHWM) back to what it holds now.
void resetPeakMemory(pid_t pid);

// Raises this process's open-file limit to what the system allows; gives
// the limit then.
long raiseOpenFileLimit();

// A program left running in the background, its output going to files;
// stopped (SIGTERM, then SIGKILL) when destroyed.
class BackgroundProcess {
 public:
  BackgroundProcess(const std::vector<std::string>& argv, const EnvChanges& env,
                    const std::string& outPath, const std::string& errPath);
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Waits up to `timeoutMs` for the process to end; its exit code, or -1 if it still runs.
  int waitForExit(int timeoutMs);
  void stop();

 private:
  pid_t pid_ = -1;
  int exitCode_ = -1;
};

}  // namespace tessaview::testing

#endif  // TESSAVIEW_TESTS_SUPPORT_PROCESS_H_
