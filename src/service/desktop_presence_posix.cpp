// The simulated build's desktop: no tray. A change of the displays is the
// simulated state file (TESSAVIEW_DISPLAYS) replaced; TESSAVIEW_HOTKEYS names
// a file whose lines stand for the desktop's input each time it is replaced:
//   taken <hotkey>   another program holds the hotkey
//   press <hotkey>   the hotkey is pressed
//   choose <label>   the tray menu's item is chosen
// and TESSAVIEW_DESKTOP_LOG names a file that gets a line for each thing
// the desktop would be told ("notification: ...", "plugged: ...", "keep question: ...",
// "displays changed: ...", "identify: 1 Internal Display; 2 Desk Monitor").
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "src/service/desktop_agent.h"
#include "src/service/desktop_presence.h"
#include "src/service/launcher.h"

namespace tessaview {
namespace {

// Bounds how late a replaced file, a document change or a retry is noticed.
constexpr std::chrono::milliseconds kLookInterval{100};

// An unset variable gives an empty path, which turns that part off: stampOf finds nothing and
// write returns early.
std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

const char* prefixOf(DesktopMessage message) {
  switch (message) {
    case DesktopMessage::kNotification:
      return "notification: ";
    case DesktopMessage::kPlugged:
      return "plugged: ";
    case DesktopMessage::kKeepQuestion:
      return "keep question: ";
    case DesktopMessage::kDisplayChange:
      return "displays changed: ";
  }
  return "";
}

}  // namespace

struct DesktopPresence::Running {
  // agent is declared after logPath and logMu, so both exist before the agent could call write.
  Running(Service& service, Env& env, PresenceOptions options)
      : env(env),
        options(std::move(options)),
        displaysPath(variable("TESSAVIEW_DISPLAYS")),
        hotkeysPath(variable("TESSAVIEW_HOTKEYS")),
        logPath(variable("TESSAVIEW_DESKTOP_LOG")),
        agent(service,
              [this](DesktopMessage message, const std::string& text) { write(message, text); }) {}

  void write(DesktopMessage message, const std::string& text) {
    if (logPath.empty()) return;
    std::lock_guard<std::mutex> lock(logMu);
    // The file is opened and closed for each line. logMu keeps lines from this thread and from
    // tell() from interleaving.
    std::ofstream(logPath, std::ios::binary | std::ios::app) << prefixOf(message) << text << "\n";
  }

  std::optional<FileStamp> stampOf(const std::string& path) {
    FileStamp stamp;
    // A path that cannot be read gives nullopt, so a removed file counts as a change just as a
    // replaced one does.
    if (path.empty() || !env.ReadFileStamp(path, &stamp).ok()) return std::nullopt;
    return stamp;
  }

  // "Registers" the document's hotkeys: those the hook names as taken fail.
  void registerHotkeys() {
    // bindings are kept so "press" lines can be matched against them.
    bindings = agent.hotkeys();
    std::set<std::string> failed;
    for (const HotkeyBinding& binding : bindings) {
      if (taken.count(binding.text) > 0) failed.insert(binding.text);
    }
    agent.setTakenHotkeys(failed);
  }

  void readHook() {
    std::string contents;
    // An unreadable hook leaves `taken` as it was.
    if (!env.ReadFile(hotkeysPath, &contents).ok()) return;
    std::set<std::string> nowTaken;
    std::vector<std::pair<std::string, std::string>> input;
    std::istringstream lines(contents);
    for (std::string line; std::getline(lines, line);) {
      const std::size_t space = line.find(' ');
      if (space == std::string::npos) continue;
      const std::string word = line.substr(0, space);
      std::string rest = line.substr(space + 1);
      Hotkey hotkey;
      if (word != "choose") {
        // Hotkeys are parsed and written back through hotkeyText, so they compare with
        // binding.text. Lines that do not parse are skipped, while "choose" keeps its label as
        // written.
        if (!parseHotkey(rest, &hotkey).ok()) continue;
        rest = hotkeyText(hotkey);
      }
      if (word == "taken") nowTaken.insert(rest);
      if (word == "press" || word == "choose") input.emplace_back(word, rest);
    }
    // `taken` is replaced whole, so a hotkey left out of the file is free again.
    taken = std::move(nowTaken);
    registerHotkeys();
    // Presses and choices run in file order, after registering, so they see this file's `taken`.
    for (const auto& [word, rest] : input) {
      if (word == "press") {
        for (const HotkeyBinding& binding : bindings) {
          // A press on a taken hotkey does nothing. Every binding with that text fires.
          if (binding.text == rest && taken.count(rest) == 0) agent.hotkeyPressed(binding.preset);
        }
      } else {
        choose(rest);
      }
    }
  }

  void choose(const std::string& label) {
    for (const TrayMenuItem& item : agent.menu()) {
      // Only the first enabled item whose label matches exactly is acted on.
      if (item.label != label || !item.enabled) continue;
      if (item.action == TrayAction::kOpenPage) {
        launchAppWindow(env, options.pageUrl);
      } else if (item.action == TrayAction::kQuit) {
        if (options.quit) options.quit();
      } else {
        agent.choose(item);
      }
      return;
    }
  }

  void run() {
    // A displays file present at start is not counted as a change.
    std::optional<FileStamp> displays = stampOf(displaysPath);
    // The hook starts as nullopt, so a hook file present at start is read on the first pass.
    std::optional<FileStamp> hook;
    std::optional<std::chrono::steady_clock::time_point> gatherUntil;
    std::optional<std::chrono::steady_clock::time_point> retryAt;  // a switch waits
    registerHotkeys();
    std::unique_lock<std::mutex> lock(mu);
    while (!stopping) {
      const bool reregister = documentChanged;
      // The flag is read and cleared under mu, and the work is done unlocked, so callers of
      // documentChanged never wait on it.
      documentChanged = false;
      lock.unlock();
      if (reregister) registerHotkeys();
      if (const std::optional<FileStamp> now = stampOf(displaysPath); now != displays) {
        displays = now;
        // Only the first change starts the window. Changes at 0 s and 1.5 s give one
        // displaysChanged at about 2 s.
        if (!gatherUntil) gatherUntil = std::chrono::steady_clock::now() + kGatherDisplayChanges;
      }
      if (gatherUntil && std::chrono::steady_clock::now() >= *gatherUntil) {
        gatherUntil.reset();
        agent.displaysChanged();
        // displaysChanged may have dropped or parked a switch, so the retry time starts over.
        retryAt.reset();
      }
      if (retryAt && std::chrono::steady_clock::now() >= *retryAt) {
        retryAt.reset();
        agent.retryWaitingSwitch();
      }
      if (agent.switchWaits() && !retryAt) {
        retryAt = std::chrono::steady_clock::now() + kSwitchRetryInterval;
      }
      if (const std::optional<FileStamp> now = stampOf(hotkeysPath); now != hook) {
        hook = now;
        if (now) readHook();
      }
      lock.lock();
      // The wait lasts at most kLookInterval, and stopping or documentChanged ends it early.
      wake.wait_for(lock, kLookInterval, [this] { return stopping || documentChanged; });
    }
  }

  Env& env;
  const PresenceOptions options;
  const std::string displaysPath;
  const std::string hotkeysPath;
  const std::string logPath;
  std::mutex logMu;
  DesktopAgent agent;
  // The thread's own.
  std::vector<HotkeyBinding> bindings;
  std::set<std::string> taken;
  std::mutex mu;
  std::condition_variable wake;
  bool stopping = false;         // under mu
  bool documentChanged = false;  // under mu
  std::thread thread;
};

DesktopPresence::DesktopPresence(Service& service, Env& env, PresenceOptions options)
    : running_(std::make_unique<Running>(service, env, std::move(options))) {
  // The raw pointer stays valid because the destructor joins the thread before running_ is freed.
  running_->thread = std::thread([running = running_.get()] { running->run(); });
}

DesktopPresence::~DesktopPresence() {
  {
    std::lock_guard<std::mutex> lock(running_->mu);
    // stopping is set under mu so the wait's predicate sees it.
    running_->stopping = true;
  }
  running_->wake.notify_all();
  running_->thread.join();
}

void DesktopPresence::tell(const std::string& text) {
  running_->write(DesktopMessage::kNotification, text);
}

bool DesktopPresence::identify(const std::vector<DisplayMark>& marks) {
  // Without a log, nothing is shown but true is still returned.
  if (running_->logPath.empty()) return true;
  std::string line = "identify:";
  for (std::size_t i = 0; i < marks.size(); ++i) {
    // Marks {1, "Internal Display"} and {2, "Desk Monitor"} give "identify: 1 Internal Display; 2
    // Desk Monitor".
    line += (i == 0 ? " " : "; ") + std::to_string(marks[i].number) + " " + marks[i].name;
  }
  std::lock_guard<std::mutex> lock(running_->logMu);
  std::ofstream(running_->logPath, std::ios::binary | std::ios::app) << line << "\n";
  return true;
}

void DesktopPresence::documentChanged() {
  {
    std::lock_guard<std::mutex> lock(running_->mu);
    // Registering is left to the thread, which alone touches bindings and taken.
    running_->documentChanged = true;
  }
  running_->wake.notify_all();
}

}  // namespace tessaview
