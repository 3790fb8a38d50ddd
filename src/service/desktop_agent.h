// What serve mode does on the desktop besides the page, whatever the system:
// the tray menu's choices, hotkeys, and switching by itself when the set of
// connected monitors changes. It acts only through the calls the HTTP routes
// use, so the tray, the hotkeys, the page and the command line all go the
// same way. DesktopPresence gives it its events.
#ifndef TESSAVIEW_SERVICE_DESKTOP_AGENT_H_
#define TESSAVIEW_SERVICE_DESKTOP_AGENT_H_

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "src/display/connected_display.h"
#include "src/display/plan.h"
#include "src/service/handlers.h"
#include "src/service/hotkey_bindings.h"
#include "src/service/tray_menu.h"

namespace tessaview {

// What the agent tells the desktop.
enum class DesktopMessage {
  kNotification,   // the result of an apply or of an automatic switch
  kKeepQuestion,   // asks to keep the arrangement just applied
  kDisplayChange,  // what a gathered change of the displays led to; not shown
  kPlugged,        // a monitor plugged in or removed; never in place of a keep question
};

// The monitors connected, one entry per monitor by its hardware code (the
// Display ID where it has none), sorted: what tells a monitor plugged in or
// out from a change of the arrangement, which renumbers outputs and switches
// them off but leaves the monitors connected.
std::vector<std::string> connectedMonitorSet(const std::vector<ConnectedDisplay>& connected);

// What changed between two connected lists in monitors, matched as
// connectedMonitorSet matches them: "Portable Monitor connected", "Desk
// Monitor and TV disconnected", both parted by "; "; empty when the same
// monitors are connected. A monitor removed is named as `before` named it.
std::string plugNotice(const std::vector<ConnectedDisplay>& before,
                       const std::vector<ConnectedDisplay>& after);

// How often a switch that waits for the session is tried again: a locked
// screen's end need not change the displays, so nothing tells of it.
constexpr std::chrono::seconds kSwitchRetryInterval{2};

class DesktopAgent {
 public:
  using Tell = std::function<void(DesktopMessage, const std::string& text)>;

  // Takes the monitors connected now as those known.
  DesktopAgent(Service& service, Tell tell);
  DesktopAgent(const DesktopAgent&) = delete;
  DesktopAgent& operator=(const DesktopAgent&) = delete;

  // After a gathered change of the displays: when the set of connected
  // monitors differs from the one known, the space here now, if it has an
  // automatic preset that is not already in effect, gets it applied,
  // recorded and said, unless a keep-or-revert question is open. The set
  // seen becomes the one known, so a change counts once and an apply's own
  // change of the arrangement never triggers another. The monitors plugged
  // in or removed are told first (plugNotice), on the desktop and in the
  // state answer. A switch that the
  // session refused (the screen is locked) changes and records nothing and
  // waits for the session (switchWaits); a change that leaves the monitors
  // as they are tries it again at once.
  void displaysChanged();

  // Whether a switch waits for the session to let it change the displays.
  bool switchWaits() const { return waiting_.has_value(); }
  // Tries the waiting switch again; it no longer waits once it is applied,
  // is in effect, or another apply or a change of the monitors came first
  // (then the usual rule decides).
  void retryWaitingSwitch();

  // The tray menu as things stand now.
  std::vector<TrayMenuItem> menu();
  // Carries out an item's apply, keep or revert; the presence handles
  // opening the page and quitting.
  void choose(const TrayMenuItem& item);

  // The hotkeys to register, from the document as it stands.
  std::vector<HotkeyBinding> hotkeys();
  // Records which hotkeys another program holds, for the state answer.
  void setTakenHotkeys(const std::set<std::string>& taken);
  // Applies the preset of a pressed hotkey, as the tray menu does.
  void hotkeyPressed(const PresetRef& preset);

 private:
  // Applies a preset of the document, asking to keep the result when it can
  // leave a screen unreadable; tells the result.
  void applyPreset(const PresetRef& ref);

  // The switch to a space's automatic preset the session refused, and what
  // stood then, by which another apply or a change of the monitors is told.
  struct WaitingSwitch {
    PresetRef preset;
    std::string lastAppliedPresetID;
    std::vector<ConnectedDisplay> displays;
  };

  // Tells a plug notice on the desktop and in the state answer; nothing for
  // an empty one.
  void tellPlugged(const std::string& text);

  // Applies the automatic preset of `ref`'s space unless a keep question is
  // open or it is in effect; records and tells the result, or waits for the
  // session when it refuses.
  void switchTo(const CurrentState& now, const PresetRef& ref);

  Service& service_;
  Tell tell_;
  std::mutex monitorsMu_;
  std::vector<std::string> monitors_;  // under monitorsMu_
  ConnectedList known_;                // the list monitors_ was taken from; under monitorsMu_
  // Only on the thread that calls displaysChanged and retryWaitingSwitch.
  std::optional<WaitingSwitch> waiting_;
};

}  // namespace tessaview

#endif  // TESSAVIEW_SERVICE_DESKTOP_AGENT_H_
