// Serve mode's presence on the desktop, on a thread of its own: on Windows a
// hidden window with its message loop, the notification-area icon and its
// menu, the registered hotkeys and the display-change notifications; on the
// simulated build a watch of the simulated state file and a test hook for
// hotkeys and the menu. Both hand their events to a DesktopAgent.
#ifndef TESSAVIEW_SERVICE_DESKTOP_PRESENCE_H_
#define TESSAVIEW_SERVICE_DESKTOP_PRESENCE_H_

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "src/base/env.h"
#include "src/service/handlers.h"

namespace tessaview {

// A dock or a cable brings a burst of display changes: those within this
// time of the first count as one.
constexpr std::chrono::seconds kGatherDisplayChanges{2};

constexpr std::chrono::seconds kIdentifySeconds{3};

struct PresenceOptions {
  bool tray = true;            // the notification-area icon; the simulated build has none
  std::string pageUrl;         // what "Open Tessaview" opens
  std::function<void()> quit;  // ends serve mode
};

class DesktopPresence {
 public:
  // Starts the thread. What cannot be set up (no tray without a desktop, a
  // hotkey another program holds) is reported and left out; serve mode goes
  // on without it.
  DesktopPresence(Service& service, Env& env, PresenceOptions options);
  DesktopPresence(const DesktopPresence&) = delete;
  DesktopPresence& operator=(const DesktopPresence&) = delete;
  // Ends the thread, removing the icon and the hotkeys.
  ~DesktopPresence();

  // The document changed: the hotkeys are registered again.
  void documentChanged();
  // Tells the user `text` as a notification (a balloon), from any task.
  void tell(const std::string& text);
  // Shows each mark's number and name on its display for kIdentifySeconds,
  // from any task; a later call replaces what an earlier one shows. False
  // when there is no desktop to show them on.
  bool identify(const std::vector<DisplayMark>& marks);

  struct Running;

 private:
  std::unique_ptr<Running> running_;
};

}  // namespace tessaview

#endif  // TESSAVIEW_SERVICE_DESKTOP_PRESENCE_H_
