/*
 * Keeps one sign-in command in a file: reading it, where a missing file means no command; writing
 * it atomically so only the user can read it; and removing it, where a file already gone counts as
 * removed. Also reports the running program's path from /proc/self/exe.
 */
#include <limits.h>
#include <unistd.h>

#include <cerrno>

#include "windows/base/env.h"
#include "windows/base/sign_in_start.h"
#include "windows/base/system_error.h"

namespace tessaview {

Status readSignInCommand(const std::string& simulatedFile, std::optional<std::string>* command) {
  std::string text;
  const Status read = Env::Default().ReadFile(simulatedFile, &text);
  // A missing file is not an error: the command is cleared and OK returned.
  if (read.IsNotFound()) {
    command->reset();
    return Status::OK();
  }
  if (!read.ok()) return read;
  *command = std::move(text);
  return Status::OK();
}

Status writeSignInCommand(const std::string& simulatedFile, const std::string& command) {
  return Env::Default().WriteUserOnlyFileAtomically(simulatedFile, command);
}

Status removeSignInCommand(const std::string& simulatedFile) {
  if (::unlink(simulatedFile.c_str()) == 0 || errno == ENOENT) return Status::OK();
  return Status::IOError("cannot remove " + simulatedFile + ": " + systemErrorText(errno));
}

std::string runningProgramPath() {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  // A failed read gives the empty string, as does a result that fills the whole buffer and so may
  // have been cut short.
  if (n <= 0 || static_cast<std::size_t>(n) == sizeof buffer) return std::string();
  return std::string(buffer, static_cast<std::size_t>(n));
}

}  // namespace tessaview
