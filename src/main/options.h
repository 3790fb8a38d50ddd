// The command line: the five options, read with the rules of Go's flag
// package (whose messages and usage listing users of the program know), and
// the choice of mode from the options and the raw arguments.
#ifndef TESSAVIEW_MAIN_OPTIONS_H_
#define TESSAVIEW_MAIN_OPTIONS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessaview {

struct Options {
  bool List = false;
  std::string Apply;
  // Serve mode opens its page in a window (or the running one's, handing
  // over); -open=false, as at sign-in, opens none.
  bool Open = true;
  std::int64_t Port = 0;
  // Serve mode shows its icon in the notification area; -tray=false leaves
  // it out (hotkeys and switching by itself work all the same).
  bool Tray = true;
};

enum class ParseOutcome {
  kParsed,
  kHelp,   // -h or -help: the usage listing, exit code 0
  kError,  // a message line and the usage listing, exit code 2
};

struct ParsedOptions {
  ParseOutcome Outcome = ParseOutcome::kParsed;
  Options Values;       // as far as parsing got
  std::string Message;  // the error's message line, without its line feed
};

// Parses `args`, the arguments after the program name. Parsing stops at the
// first argument that is not an option, at a lone "-", and after "--".
ParsedOptions parseOptions(const std::vector<std::string>& args);

// "Usage of <program>:" and two lines per option, each line ending in "\n".
std::string usageText(const std::string& program);

// What goes to standard error, and the exit code, when parsing ends the
// process: a help request or an option error. Nothing when parsing succeeded.
struct EarlyExit {
  std::string ErrorText;
  int ExitCode = 0;
};
std::optional<EarlyExit> earlyExitFor(const ParsedOptions& parsed, const std::string& program);

enum class Mode { kList, kApply, kServe };

struct ModeChoice {
  Mode Kind = Mode::kServe;
  std::string Query;  // apply mode: as typed, not trimmed or lower-cased
  std::int64_t Port = 0;
  bool OpenPage = true;
  bool Tray = true;
};

// The first rule that holds: -list, a first raw argument "list", a non-empty
// -apply, a first raw argument "apply" with more after it; else serve mode.
// The positional forms look at the raw `args`, not at what parsing left over.
ModeChoice chooseMode(const Options& options, const std::vector<std::string>& args);

}  // namespace tessaview

#endif  // TESSAVIEW_MAIN_OPTIONS_H_
