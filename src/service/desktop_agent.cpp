/*
 * Turns the desktop's events into the same calls the HTTP routes make: a gathered change of the
 * displays, tray choices and hotkey presses. displaysChanged compares the sorted monitor keys with
 * the ones known under monitorsMu_, tells what was plugged in or removed, and hands the space here
 * now to switchTo. switchTo applies that space's automatic preset only when no keep question is
 * open and the preset is not already in effect. When the session refuses, the switch is parked in
 * waiting_ with the displays and last applied ID of that moment, and retryWaitingSwitch goes ahead
 * only while both still match. applyPreset serves the tray and hotkeys and asks to keep the
 * result.
 */
#include "src/service/desktop_agent.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>

#include "src/display/monitors_seen.h"
#include "src/display/requested_arrangement.h"
#include "src/store/here_now.h"
#include "src/store/store.h"

namespace tessaview {
namespace {

// The hardware code of a Display ID "<code>-DISPLAY<n>"; the ID itself when
// it has no such form.
std::string monitorKey(const std::string& id) {
  std::string code = displayIdCode(id);
  // A display whose ID has no hardware code is keyed by its whole ID, so it still gets an entry of
  // its own.
  return code.empty() ? id : code;
}

// The first folder with a matching ID wins. The pointer points into `root` and is valid only as
// long as `root` is.
const MachineFolder* spaceByID(const PresetsRoot& root, const std::string& id) {
  for (const MachineFolder& space : itemsOf(root.Folders)) {
    if (space.ID == id) return &space;
  }
  return nullptr;
}

// Returns nullptr when the space has no preset with that ID, so callers can treat a deleted preset
// as absent.
const DisplayPreset* presetOf(const MachineFolder& space, const std::string& id) {
  for (const DisplayPreset& preset : itemsOf(space.Presets)) {
    if (preset.ID == id) return &preset;
  }
  return nullptr;
}

// Whether the displays already stand as the preset puts them: what the
// command would leave is what is there. A switcher's doing cannot be
// foreseen, so a switch command is in effect while it is the last applied.
bool inEffect(Service& service, const PresetsRoot& root, const DisplayPreset& preset,
              const std::vector<ConnectedDisplay>& connected, const MonitorsSeen& seen) {
  // The plan is worked out against the displays connected now, so plan.Result is what the command
  // would leave.
  const PresetPlan plan =
      planPresetCommand(service.platform, preset.Command, connected, buildAliasMap(root), seen);
  if (plan.Switch) return root.LastAppliedPresetID == preset.ID;
  // A planning error, or a result with a different number of displays, counts as not in effect, so
  // the apply goes ahead.
  if (!plan.Errors.empty() || plan.Result.size() != connected.size()) return false;
  for (const ConnectedDisplay& after : plan.Result) {
    const auto before = std::find_if(connected.begin(), connected.end(),
                                     [&](const ConnectedDisplay& d) { return d.ID == after.ID; });
    if (before == connected.end() || before->Enabled != after.Enabled) return false;
    // A display that is off both before and after matches whatever its stored position and size.
    if (!after.Enabled) continue;
    // For example, a preset that puts display B at x=0 while B stands at x=1920 differs here, so
    // the apply goes ahead.
    if (before->OriginX != after.OriginX || before->OriginY != after.OriginY ||
        before->Width != after.Width || before->Height != after.Height ||
        before->IsMain != after.IsMain) {
      return false;
    }
  }
  return true;
}

// What an apply did, in the words of the page's own messages; displays not
// connected by the name the record knows, as the page names them.
std::string applyResultText(const std::string& name, const ApplyOutcome& outcome,
                            const CurrentState& now) {
  // A failure is reported even when some members were also not connected.
  if (!outcome.result.ok()) return "Could not apply " + name + ": " + outcome.result.message();
  if (outcome.notConnected.empty()) return "Applied: " + name;
  std::string missing;
  for (const std::string& member :
       notConnectedNames(outcome.notConnected, buildAliasMap(now.root), *now.monitors)) {
    // The names are joined by ", ", giving for example "Applied Work, but not connected: Desk
    // Monitor, TV".
    missing += (missing.empty() ? "" : ", ") + member;
  }
  return "Applied " + name + ", but not connected: " + missing;
}

}  // namespace

// Duplicates are kept, so two outputs with one code count twice. Sorting makes the comparison in
// displaysChanged ignore the order in which displays were enumerated.
std::vector<std::string> connectedMonitorSet(const std::vector<ConnectedDisplay>& connected) {
  std::vector<std::string> monitors;
  for (const ConnectedDisplay& display : connected) monitors.push_back(monitorKey(display.ID));
  std::sort(monitors.begin(), monitors.end());
  return monitors;
}

std::string plugNotice(const std::vector<ConnectedDisplay>& before,
                       const std::vector<ConnectedDisplay>& after) {
  std::vector<bool> stays(before.size(), false);
  std::vector<std::string> connected;
  for (const ConnectedDisplay& display : after) {
    bool found = false;
    for (std::size_t i = 0; i < before.size() && !found; ++i) {
      // !stays[i] pairs each earlier display with at most one later one. With before [A, A] and
      // after [A], the second A is reported as disconnected.
      found = !stays[i] && monitorKey(before[i].ID) == monitorKey(display.ID);
      if (found) stays[i] = true;
    }
    // A monitor that arrived is named as `after` names it.
    if (!found) connected.push_back(display.Name);
  }
  std::vector<std::string> disconnected;
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (!stays[i]) disconnected.push_back(before[i].Name);
  }
  std::string text;
  if (!connected.empty()) text = namesJoined(connected) + " connected";
  if (!disconnected.empty()) {
    text += (text.empty() ? "" : "; ") + namesJoined(disconnected) + " disconnected";
  }
  return text;
}

DesktopAgent::DesktopAgent(Service& service, Tell tell)
    : service_(service), tell_(std::move(tell)) {
  // Startup only records what is connected, so no switch happens until the first change arrives.
  known_ = readCurrentState(service_).connected;
  monitors_ = connectedMonitorSet(*known_);
}

void DesktopAgent::displaysChanged() {
  const CurrentState now = readCurrentState(service_);
  const std::vector<std::string> monitors = connectedMonitorSet(*now.connected);
  bool same = false;
  ConnectedList before;
  {
    // The comparison and the replacement happen under one lock, so each change of the set counts
    // once.
    std::lock_guard<std::mutex> lock(monitorsMu_);
    same = monitors == monitors_;
    monitors_ = monitors;
    // `before` keeps the old list for the notice, and known_ takes the new one.
    before = std::exchange(known_, now.connected);
  }
  if (!same) tellPlugged(plugNotice(*before, *now.connected));
  // The same set means only the arrangement changed (an apply, an unlock), so nothing switches.
  if (same) {
    tell_(DesktopMessage::kDisplayChange, "the same monitors are connected");
    // Unlocking can come with a change of the displays: no need to wait.
    retryWaitingSwitch();
    return;
  }
  // A new set of monitors drops any owed switch, and the space here now decides afresh.
  waiting_.reset();
  const MachineFolder* space = spaceByID(now.root, hereNowSpaceID(now.root, *now.connected));
  if (!space) {
    tell_(DesktopMessage::kDisplayChange, "no space is here");
    return;
  }
  switchTo(now, {space->ID, space->AutoApply});
}

void DesktopAgent::retryWaitingSwitch() {
  if (!waiting_) return;
  const WaitingSwitch waiting = *waiting_;
  waiting_.reset();
  const CurrentState now = readCurrentState(service_);
  if (*now.connected != waiting.displays ||
      now.root.LastAppliedPresetID != waiting.lastAppliedPresetID) {
    tell_(DesktopMessage::kDisplayChange, "another change came before the session let \"" +
                                              waiting.preset.presetID + "\" be applied");
    return;
  }
  switchTo(now, waiting.preset);
}

void DesktopAgent::switchTo(const CurrentState& now, const PresetRef& ref) {
  const MachineFolder* space = spaceByID(now.root, ref.folderID);
  if (!space) {
    tell_(DesktopMessage::kDisplayChange, "no space is here");
    return;
  }
  // A retried switch applies nothing if the space's AutoApply changed after it was parked.
  const DisplayPreset* preset = space->AutoApply == ref.presetID && !ref.presetID.empty()
                                    ? presetOf(*space, ref.presetID)
                                    : nullptr;
  if (!preset) {
    tell_(DesktopMessage::kDisplayChange, space->Name + " has no preset to apply by itself");
    return;
  }
  // Checked here so the change log can say why nothing was applied.
  if (keepQuestionOpen(service_)) {
    tell_(DesktopMessage::kDisplayChange, "a keep-or-revert question is open");
    return;
  }
  if (inEffect(service_, now.root, *preset, *now.connected, *now.monitors)) {
    tell_(DesktopMessage::kDisplayChange, "\"" + preset->Name + "\" is already in effect");
    return;
  }
  ApplyConditions conditions;
  conditions.unlessQuestionOpen = true;
  // These are copied because the lambda captures them by reference: the notice may be called only
  // while switchTo runs, as it is below.
  const std::string presetName = preset->Name;
  const std::string spaceName = space->Name;
  conditions.notice = [&](const ApplyOutcome& outcome) {
    if (!outcome.result.ok()) {
      return "Could not switch to \"" + presetName + "\" for " + spaceName + ": " +
             outcome.result.message();
    }
    return "Switched to \"" + presetName + "\": the monitors of " + spaceName + " were connected";
  };
  const ApplyOutcome outcome =
      applyRequested(service_, {preset->ID, preset->Command, std::nullopt}, conditions);
  if (sessionCannotChangeDisplays(outcome.result)) {
    // Nothing changed and nothing is recorded: the switch is owed, not failed.
    waiting_ = WaitingSwitch{ref, now.root.LastAppliedPresetID, *now.connected};
    tell_(DesktopMessage::kDisplayChange,
          "\"" + presetName + "\" waits until Windows lets this session change the displays");
    return;
  }
  const std::string notice = conditions.notice(outcome);
  {
    // The apply's own change of the arrangement leaves the monitors as they
    // are; a monitor that came or went meanwhile counts at the next change.
    std::lock_guard<std::mutex> lock(monitorsMu_);
    // known_ and monitors_ are read again after the apply, so its own change of the arrangement is
    // not taken for a plug at the next change.
    known_ = readCurrentState(service_).connected;
    monitors_ = connectedMonitorSet(*known_);
  }
  tell_(DesktopMessage::kDisplayChange,
        outcome.result.ok() ? "switched to " + preset->ID : "the switch failed");
  tell_(DesktopMessage::kNotification, notice);
}

void DesktopAgent::tellPlugged(const std::string& text) {
  if (text.empty()) return;
  {
    std::lock_guard<CountedMutex> lock(service_.noticesMu);
    // The id goes up on each notice, so a repeat of the same text still reads as new.
    service_.plugged = {service_.plugged.id + 1, text};
  }
  ++service_.questionChanges;
  // The change callback is optional and is called only when it is set.
  if (service_.changed) service_.changed();
  tell_(DesktopMessage::kPlugged, text);
}

std::vector<TrayMenuItem> DesktopAgent::menu() {
  const CurrentState now = readCurrentState(service_);
  return trayMenu(now.root, hereNowSpaceID(now.root, *now.connected), keepQuestionOpen(service_));
}

void DesktopAgent::choose(const TrayMenuItem& item) {
  switch (item.action) {
    case TrayAction::kApply: {
      const CurrentState now = readCurrentState(service_);
      // A tray item carries only a preset ID, so the first space holding that ID is the one
      // applied.
      for (const MachineFolder& space : itemsOf(now.root.Folders)) {
        if (presetOf(space, item.presetID)) return applyPreset({space.ID, item.presetID});
      }
      return;
    }
    case TrayAction::kKeep:
      keepRoute(service_, R"({"keep":true})");
      return;
    case TrayAction::kRevert: {
      const std::string answer = keepRoute(service_, R"({"keep":false})");
      // Success is judged from the route's JSON answer containing "ok":true.
      if (answer.find("\"ok\":true") == std::string::npos) {
        tell_(DesktopMessage::kNotification, "Could not revert the arrangement");
      }
      return;
    }
    case TrayAction::kNone:
    // Opening the page and quitting are left to the presence.
    case TrayAction::kOpenPage:
    case TrayAction::kQuit:
      return;
  }
}

std::vector<HotkeyBinding> DesktopAgent::hotkeys() {
  // The document alone: after every apply, enumerating the displays again
  // would cost more than the hotkeys do.
  std::lock_guard<std::mutex> lock(service_.store.mu);
  return hotkeyBindings(service_.store.Root);
}

void DesktopAgent::setTakenHotkeys(const std::set<std::string>& taken) {
  {
    std::lock_guard<CountedMutex> lock(service_.noticesMu);
    // An unchanged set returns without calling `changed`, so the page is not told of a change that
    // did not happen.
    if (service_.takenHotkeys == taken) return;
    service_.takenHotkeys = taken;
  }
  // The callback runs outside noticesMu.
  if (service_.changed) service_.changed();
}

void DesktopAgent::hotkeyPressed(const PresetRef& preset) { applyPreset(preset); }

void DesktopAgent::applyPreset(const PresetRef& ref) {
  // This is the state from before the apply, and applyResultText names missing displays from its
  // monitors.
  const CurrentState now = readCurrentState(service_);
  const MachineFolder* space = spaceByID(now.root, ref.folderID);
  const DisplayPreset* preset = space ? presetOf(*space, ref.presetID) : nullptr;
  // A press for an unknown space or preset does nothing.
  if (!preset) return;
  ApplyRequest request{preset->ID, preset->Command, std::nullopt};
  request.askToKeep = true;
  const ApplyOutcome outcome = applyRequested(service_, request);
  // A command that failed may have changed some displays: they go back at once.
  if (!outcome.result.ok() && outcome.keepAsked) keepRoute(service_, R"({"keep":false})");
  tell_(DesktopMessage::kNotification, applyResultText(preset->Name, outcome, now));
  // The keep question follows only a successful apply that asked it.
  if (outcome.result.ok() && outcome.keepAsked) {
    tell_(DesktopMessage::kKeepQuestion, "Keep this arrangement? It goes back in " +
                                             std::to_string(kKeepQuestionSeconds) +
                                             " s unless you keep it.");
  }
}

}  // namespace tessaview
