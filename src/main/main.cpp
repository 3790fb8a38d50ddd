// The program's entry: parse the command line, open the store, run one mode.
#include <cwchar>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/base/console.h"
#include "src/base/env.h"
#include "src/base/unicode.h"
#include "src/display/pending_changes.h"
#include "src/display/platform.h"
#include "src/main/apply_mode.h"
#include "src/main/closing.h"
#include "src/main/list_mode.h"
#include "src/main/options.h"
#include "src/service/launcher.h"
#include "src/service/page_files.h"
#include "src/service/revert_file.h"
#include "src/service/serve_claim.h"
#include "src/service/service.h"
#include "src/store/store.h"

namespace {

// A mode's message, which ends with its line feed, as one line to write.
std::string_view withoutLineFeed(std::string_view message) {
  if (!message.empty() && message.back() == '\n') message.remove_suffix(1);
  return message;
}

// `words` is the whole command line, the program as invoked first.
int runTessaview(const std::vector<std::string>& words) {
  using namespace tessaview;
  initConsole();
  // A console Ctrl+C or close during an apply lets its commit call run first.
  callBeforeConsoleEnds(waitUntilNoChangesPending);
  const std::string program = words.empty() ? std::string() : words[0];
  const std::vector<std::string> args(words.begin() + (words.empty() ? 0 : 1), words.end());

  // Help and option errors end the process before the presets file is touched.
  const ParsedOptions parsed = parseOptions(args);
  if (const std::optional<EarlyExit> early = earlyExitFor(parsed, program)) {
    writeError(early->ErrorText);
    return early->ExitCode;
  }

  Env& env = Env::Default();
  Platform& platform = Platform::Default();
  const std::unique_ptr<Store> store = NewStore(env, platform);
  if (!store->setAsideNotice.empty()) writeErrorLine(store->setAsideNotice);
  // An apply that a program which has ended never saw kept or reverted is
  // undone before anything else, as the keep question's answer would have.
  const std::string revertedAtStart = revertLeftByEndedProcess(*store, platform);
  if (!revertedAtStart.empty()) writeErrorLine(revertedAtStart);
  const ModeChoice choice = chooseMode(parsed.Values, args);
  switch (choice.Kind) {
    case Mode::kList:
      writeOutput(formatListing(store->Root));
      return 0;
    case Mode::kApply: {
      const ApplyResult result = runApplyMode(*store, env, platform, choice.Query);
      if (!result.Output.empty()) writeOutputLine(withoutLineFeed(result.Output));
      if (!result.Error.empty()) writeErrorLine(withoutLineFeed(result.Error));
      return result.ExitCode;
    }
    case Mode::kServe: {
      // One serve mode per user: a second start opens the first one's page.
      const ServeClaim claim = claimServeMode(env, store->ConfigPath);
      if (!claim.runningUrl.empty()) {
        if (choice.OpenPage) launchAppWindow(env, claim.runningUrl);
        return 0;
      }
      // Two services for one file would each write over the other's saves.
      if (claim.ownerStarting) {
        writeErrorLine("another Tessaview is starting; try again in a moment");
        return 1;
      }
      ServeRecord record;
      if (const Status drawn = drawServeRecord(env, &record); !drawn.ok()) {
        writeErrorLine("tessaview: " + drawn.message());
        return 1;
      }
      const PageFiles page(kPageFiles, kPageFiles + kPageFileCount);
      const ServeResult served = runServeMode(
          *store, env, platform, choice.Port, page, revertedAtStart, choice.OpenPage, choice.Tray,
          [&](int port) {
            record.port = port;
            recordServePort(env, store->ConfigPath, record);
          },
          record);
      if (pauseBeforeClosing(served.Started, consoleProcessCount())) {
        writeError("Press Enter to close.\n");
        waitForEnter();
      }
      return served.ExitCode;
    }
  }
  return 0;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> words;
  for (int i = 0; i < argc; ++i)
    words.push_back(tessaview::fromWide(argv[i], std::wcslen(argv[i])));
  return runTessaview(words);
}
#else
int main(int argc, char** argv) {
  return runTessaview(std::vector<std::string>(argv, argv + argc));
}
#endif
