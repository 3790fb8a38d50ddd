/*
 * Keeps the sign-in command in a plain file through Env and finds the program's own file through
 * /proc/self/exe. Reading a missing file gives no command, and removing a missing file succeeds.
 * commandLineOf double-quotes the program path so that the shell reads it back as one word.
 */
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "src/base/env.h"
#include "src/base/sign_in_start.h"
#include "src/base/system_error.h"

namespace tessaview {

Status readSignInCommand(const std::string& simulatedFile, std::optional<std::string>* command) {
  std::string text;
  const Status read = Env::Default().ReadFile(simulatedFile, &text);
  // Only a NotFound outcome means nothing is set; any other read failure is passed up.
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
  // errno is read only when unlink failed, because of the short-circuit; ENOENT means there was
  // nothing to remove.
  if (::unlink(simulatedFile.c_str()) == 0 || errno == ENOENT) return Status::OK();
  return Status::IOError("cannot remove " + simulatedFile + ": " + systemErrorText(errno));
}

Status runningProgramPath(std::string* path) {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  // readlink adds no NUL. A result that fills the whole buffer may have been cut short, so it is
  // treated as too long.
  if (n <= 0 || static_cast<std::size_t>(n) == sizeof buffer) {
    return Status::IOError("cannot find the program's own file: " +
                           systemErrorText(n < 0 ? errno : ENAMETOOLONG));
  }
  const std::string found(buffer, static_cast<std::size_t>(n));
  // A file replaced or removed since the start reads as "<path> (deleted)";
  // only the file at the path itself is this program.
  struct stat running;
  struct stat atPath;
  // stat on /proc/self/exe reaches the running image even when its path no longer leads there.
  // Matching device and inode shows that the file at `found` is that image.
  if (::stat("/proc/self/exe", &running) != 0 || ::stat(found.c_str(), &atPath) != 0 ||
      running.st_dev != atPath.st_dev || running.st_ino != atPath.st_ino) {
    return Status::IOError(
        "the program's file was replaced or removed after it started (an update?); turn the "
        "start at sign-in on again once the updated program runs");
  }
  *path = found;
  return Status::OK();
}

std::string commandLineOf(const std::string& program, const std::string& arguments) {
  std::string line = "\"";
  // Example: /opt/$x becomes "/opt/\$x", then a space and the arguments.
  for (const char c : program) {
    // Within the shell's double quotes these four keep their meaning unless escaped.
    if (c == '"' || c == '\\' || c == '$' || c == '`') line += '\\';
    line += c;
  }
  return line + "\" " + arguments;
}

}  // namespace tessaview
