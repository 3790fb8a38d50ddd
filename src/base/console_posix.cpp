#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include "src/base/console.h"

namespace tessaview {
namespace {

// A reader that has gone away (a closed pipe) makes the write fail instead of
// ending the process with SIGPIPE: SIGPIPE is blocked for the write, and one
// that the write raised is taken off the pending set before unblocking.
bool writeAll(int fd, std::string_view text) {
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  sigset_t previousMask;
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previousMask);
  sigset_t pending;
  sigpending(&pending);
  const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;

  bool ok = true;
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EPIPE && !alreadyPending) {
        const timespec noWait{};
        sigtimedwait(&pipeSignal, nullptr, &noWait);
      }
      ok = false;
      break;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }

  pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
  return ok;
}

}  // namespace

// Standard streams here take bytes as they are; nothing to prepare.
void initConsole() {}

bool writeOutput(std::string_view text) { return writeAll(STDOUT_FILENO, text); }

bool writeError(std::string_view text) { return writeAll(STDERR_FILENO, text); }

void callBeforeConsoleEnds(void (*beforeEnding)()) {
  static std::mutex mu;
  static std::vector<void (*)()> calls;
  static sigset_t endings;
  {
    std::lock_guard<std::mutex> lock(mu);
    calls.push_back(beforeEnding);
    if (calls.size() > 1) return;
    sigemptyset(&endings);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction now;
      if (sigaction(signal, nullptr, &now) == 0 && now.sa_handler != SIG_IGN) {
        sigaddset(&endings, signal);
      }
    }
  }
  // Blocked here, before any other thread exists, so every later thread
  // inherits the block and the signals reach only the waiting thread.
  pthread_sigmask(SIG_BLOCK, &endings, nullptr);
  std::thread([] {
    int signal = 0;
    while (sigwait(&endings, &signal) != 0) {
    }
    std::vector<void (*)()> toCall;
    {
      std::lock_guard<std::mutex> lock(mu);
      toCall = calls;
    }
    for (void (*call)() : toCall) call();
    // The signal's own effect, now that nothing blocks it in this thread.
    ::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    _exit(128 + signal);
  }).detach();
}

unsigned consoleProcessCount() { return 0; }

void waitForEnter() {
  for (int c = std::fgetc(stdin); c != EOF && c != '\n'; c = std::fgetc(stdin)) {
  }
}

}  // namespace tessaview
