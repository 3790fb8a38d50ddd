// What serve mode does on the desktop besides the page, whatever the system:
// the tray menu's choices, hotkeys, and switching by itself when the set of
// connected monitors changes. It acts only through the calls the HTTP routes
// use, so the tray, the hotkeys, the page and the command line all go the
// same way. DesktopPresence gives it its events.
#ifndef TESSAVIEW_SERVICE_DESKTOP_AGENT_H_
#define TESSAVIEW_SERVICE_DESKTOP_AGENT_H_

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "windows/display/connected_display.h"
#include "windows/display/plan.h"
#include "windows/service/handlers.h"
#include "windows/service/hotkey_bindings.h"
#include "windows/service/tray_menu.h"

namespace tessaview {

// What the agent tells the desktop.
enum class DesktopMessage {
  kNotification,   // the result of an apply or of an automatic switch
  kKeepQuestion,   // asks to keep the arrangement just applied
  kDisplayChange,  // what a gathered change of the displays led to; not shown
};

// The monitors connected, one entry per monitor by its hardware code (the
// Display ID where it has none), sorted: what tells a monitor plugged in or
// out from a change of the arrangement, which renumbers outputs and switches
// them off but leaves the monitors connected.
std::vector<std::string> connectedMonitorSet(const std::vector<ConnectedDisplay>& connected);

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
  // change of the arrangement never triggers another.
  void displaysChanged();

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

  Service& service_;
  Tell tell_;
  std::mutex monitorsMu_;
  std::vector<std::string> monitors_;  // under monitorsMu_
};

}  // namespace tessaview

#endif  // TESSAVIEW_SERVICE_DESKTOP_AGENT_H_
