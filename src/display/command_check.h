// Checks a preset command as it is written, before it is stored: the mistakes
// that the executor would pass over in silence (a misspelt word, an origin it
// cannot read, words outside the quotes), each pointed at in the text.
#ifndef TESSAVIEW_DISPLAY_COMMAND_CHECK_H_
#define TESSAVIEW_DISPLAY_COMMAND_CHECK_H_

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tessaview {

struct CommandProblem {
  // An error makes the command do something other than it says; a warning
  // names something that may only be missing now.
  enum class Level { kError, kWarning };
  Level level = Level::kError;
  std::string message;
  std::size_t start = 0;   // byte offset of the wrong part in the command
  std::size_t length = 0;  // its length in bytes; 0 for the whole command
};

// The command's problems, in the order of the text. `knownIds`, when given,
// holds the Display IDs and device names of the connected displays and the
// keys of the alias map: an "id:" member outside it is a warning, which names
// a monitor `seenNames` has (Display ID to the name the record of monitors
// seen knows, of monitors not connected) by that name. Empty when the command
// is sound.
std::vector<CommandProblem> checkCommand(
    std::string_view command, const std::set<std::string>* knownIds = nullptr,
    const std::map<std::string, std::string>* seenNames = nullptr);

}  // namespace tessaview

#endif  // TESSAVIEW_DISPLAY_COMMAND_CHECK_H_
