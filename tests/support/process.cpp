/*
 * Gives end-to-end tests the means to run programs: temporary folders removed with their content,
 * whole-file reads and writes, and child processes started with posix_spawn. runProgram and
 * BackgroundProcess both build the child's environment from this process's own plus EnvChanges,
 * where kUnset removes a name. runProgram feeds standard input and collects output and errors
 * through pipes until the child ends, while BackgroundProcess sends them to files and later stops
 * the child. Linux /proc files report a running child's figures and reset its peak memory.
 */
#include "tests/support/process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace tessaview::testing {
namespace {

// The map sorts the variables by name, keeps the last value of a name seen twice and drops entries
// without '='; each change then sets its value or, when it equals kUnset, erases the name.
std::vector<std::string> buildEnvironment(const EnvChanges& changes) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    const auto eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [name, value] : changes) {
    if (value == kUnset) {
      env.erase(name);
    } else {
      env[name] = value;
    }
  }
  std::vector<std::string> out;
  for (const auto& [name, value] : env) out.push_back(name + "=" + value);
  return out;
}

// The pointers point into `strings`, which must stay alive and unresized until posix_spawn has
// used them; the final null ends the list as argv and envp require.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Follows the shell's convention: a normal exit gives its code and a signal gives 128 plus its
// number, so SIGKILL (9) gives 137; anything else gives -1.
int decodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tessaview-test-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, which is why the pattern's own buffer is
  // passed.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // Errors are collected here instead of thrown, so the destructor never throws while the folder
  // is walked or removed.
  std::error_code ignored;
  // Folders a test made read-only must become writable again to be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

const char* programPath() {
  const char* chosen = std::getenv("TESSAVIEW_PROGRAM");
  return chosen && *chosen ? chosen : TESSAVIEW_BUILT_PROGRAM;
}

bool programIsSanitized() {
  const char* sanitized = std::getenv("TESSAVIEW_SANITIZED");
  return sanitized && *sanitized;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream data;
  data << in.rdbuf();
  return data.str();
}

bool fileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

void writeFile(const std::string& path, const std::string& data) {
  const auto parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
  if (!out) throw std::runtime_error("cannot write " + path);
}

void writeExecutable(const std::string& path, const std::string& script) {
  writeFile(path, script);
  ::chmod(path.c_str(), 0755);
}

RunResult runProgram(const std::vector<std::string>& argv, const EnvChanges& env,
                     const std::string& input) {
  int outPipe[2], errPipe[2], inPipe[2];
  if (pipe(outPipe) || pipe(errPipe) || pipe(inPipe)) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  // After the three dup2 steps the child closes every original pipe end; if the child kept the
  // write end of its own input, its reads of standard input would never see end of file.
  for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) {
    posix_spawn_file_actions_addclose(&actions, fd);
  }
  std::vector<std::string> args = argv;
  std::vector<std::string> envStrings = buildEnvironment(env);
  auto argPointers = pointers(args);
  auto envPointers = pointers(envStrings);
  pid_t pid;
  const int rc =
      posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argPointers.data(), envPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops the child's ends: while it held its own copy of the output write ends, the
  // reads below would never get end of file.
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  if (rc != 0) {
    close(inPipe[1]);
    close(outPipe[0]);
    close(errPipe[0]);
    throw std::runtime_error("cannot start " + args[0]);
  }
  // Small inputs fit the pipe buffer; tests pass nothing larger.
  if (!input.empty() && write(inPipe[1], input.data(), input.size()) < 0) {
    // The program may not read its input; that is its business.
  }
  // Closing the write end is what gives the child end of file on its input.
  close(inPipe[1]);

  // Reads until the program has ended and its pipes are drained. Programs it
  // started may hold the pipes open long after (Wine's background services
  // do), so their end is not waited for.
  RunResult result;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  bool ended = false;
  int status = 0;
  char buffer[65536];
  while (open > 0) {
    // The child is reaped without blocking, so output keeps being drained while it runs and a full
    // pipe cannot stall it.
    if (!ended && waitpid(pid, &status, WNOHANG) == pid) ended = true;
    // Before the end each poll waits up to 20 ms; after it, polls do not wait and only drain what
    // is already buffered.
    const int ready = poll(fds, 2, ended ? 0 : 20);
    if (ready < 0) break;
    if (ready == 0) {
      // With the child gone and nothing left to read, the loop stops even while both pipes are
      // still open.
      if (ended) break;
      continue;
    }
    for (int i = 0; i < 2; ++i) {
      // POLLHUP and POLLERR count too, so a closed pipe is read, returns 0 and is retired.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (const pollfd& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  // This wait blocks only when the loop left before the child was reaped, as on a poll error.
  if (!ended) waitpid(pid, &status, 0);
  result.exitCode = decodeStatus(status);
  return result;
}

int freeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is left zero, so the system picks a free one, which getsockname then reports; the
  // socket is closed before the number is returned.
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// Standard input reads /dev/null, and standard output and error go to files created or emptied
// with mode 0644.
BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv, const EnvChanges& env,
                                     const std::string& outPath, const std::string& errPath) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  std::vector<std::string> args = argv;
  std::vector<std::string> envStrings = buildEnvironment(env);
  auto argPointers = pointers(args);
  auto envPointers = pointers(envStrings);
  const int rc = posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, argPointers.data(),
                             envPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
}

long processFigure(pid_t pid, const std::string& name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // Only a line whose name is followed directly by ':' counts, so "Vm" does not match "VmRSS";
    // stol skips the leading blanks and stops at " kB", so "VmRSS:   5120 kB" gives 5120.
    if (line.size() > name.size() && line.compare(0, name.size(), name) == 0 &&
        line[name.size()] == ':') {
      return std::stol(line.substr(name.size() + 1));
    }
  }
  return -1;
}

void resetPeakMemory(pid_t pid) {
  // Writing 5 to clear_refs is the Linux way to set the peak resident size back to the current
  // one.
  std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
}

long raiseOpenFileLimit() {
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
  // The soft limit is raised to the hard one; whether setrlimit succeeded shows only in the
  // re-read limit that is returned.
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
  getrlimit(RLIMIT_NOFILE, &limit);
  return static_cast<long>(limit.rlim_cur);
}

BackgroundProcess::~BackgroundProcess() { stop(); }

int BackgroundProcess::waitForExit(int timeoutMs) {
  if (pid_ < 0) return exitCode_;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      exitCode_ = decodeStatus(status);
      pid_ = -1;
      return exitCode_;
    }
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void BackgroundProcess::stop() {
  if (pid_ < 0) return;
  kill(pid_, SIGTERM);
  // waitForExit clears pid_ when it reaps the child, so the pid_ check keeps SIGKILL for a child
  // still running after 2 seconds.
  if (waitForExit(2000) == -1 && pid_ >= 0) {
    kill(pid_, SIGKILL);
    waitForExit(2000);
  }
}

}  // namespace tessaview::testing
