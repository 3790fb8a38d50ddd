// The option parser and the choice of mode: any arguments (the input split at
// NUL bytes) are parsed without a crash, and the outcome is one of the three
// with its exit code.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "src/main/options.h"

using namespace tessaview;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args;
  std::string current;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  if (size > 0) args.push_back(current);

  const ParsedOptions parsed = parseOptions(args);
  const std::optional<EarlyExit> early = earlyExitFor(parsed, "tessaview");
  switch (parsed.Outcome) {
    case ParseOutcome::kParsed:
      if (early) std::abort();
      break;
    case ParseOutcome::kHelp:
      if (!early || early->ExitCode != 0) std::abort();
      break;
    case ParseOutcome::kError:
      if (!early || early->ExitCode != 2 || parsed.Message.empty()) std::abort();
      break;
  }
  const ModeChoice mode = chooseMode(parsed.Values, args);
  // Apply mode needs a query by option or a word after a first "apply" (which may be empty).
  const bool applyAsked = !parsed.Values.List &&
                          (!parsed.Values.Apply.empty() || (args.size() > 1 && args[0] == "apply"));
  if ((mode.Kind == Mode::kApply) != (applyAsked && !(!args.empty() && args[0] == "list"))) {
    std::abort();
  }
  return 0;
}
