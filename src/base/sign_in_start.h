// The program among those the system starts when the user signs in: on
// Windows the value "Tessaview" under the user's
// HKCU\Software\Microsoft\Windows\CurrentVersion\Run key, holding a command
// line; on the simulated displays' build the file `simulatedFile`, holding
// the same text.
#ifndef TESSAVIEW_BASE_SIGN_IN_START_H_
#define TESSAVIEW_BASE_SIGN_IN_START_H_

#include <optional>
#include <string>

#include "src/base/status.h"

namespace tessaview {

// The command line started at sign-in; nothing when none is set.
Status readSignInCommand(const std::string& simulatedFile, std::optional<std::string>* command);

// Sets the command line started at sign-in, replacing any earlier one.
Status writeSignInCommand(const std::string& simulatedFile, const std::string& command);

// Removes it; nothing to remove is no failure.
Status removeSignInCommand(const std::string& simulatedFile);

// The full path of the running program's file, links resolved. Fails, asking
// to turn the start on again after the update, when the file it was started
// from has been replaced or removed since.
Status runningProgramPath(std::string* path);

// The command line that starts `program` with `arguments` (which need no
// quoting), the program quoted by the system's own rules: the shell's double
// quotes here, the rules of CommandLineToArgvW on Windows.
std::string commandLineOf(const std::string& program, const std::string& arguments);

}  // namespace tessaview

#endif  // TESSAVIEW_BASE_SIGN_IN_START_H_
