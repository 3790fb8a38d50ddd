// The menu of the notification-area icon, as a model the window draws: what
// it lists, which item is checked and what each item does.
#ifndef TESSAVIEW_SERVICE_TRAY_MENU_H_
#define TESSAVIEW_SERVICE_TRAY_MENU_H_

#include <string>
#include <vector>

#include "src/store/presets.h"

namespace tessaview {

enum class TrayAction {
  kNone,      // a title or a separator
  kApply,     // applies the item's preset
  kKeep,      // keeps the arrangement the open question is about
  kRevert,    // brings the arrangement before it back at once
  kOpenPage,  // "Open Tessaview"
  kQuit,      // "Quit"
};

struct TrayMenuItem {
  TrayAction action = TrayAction::kNone;
  std::string label;  // empty with kNone: a separator
  std::string presetID;
  bool checked = false;
  bool enabled = true;

  bool operator==(const TrayMenuItem& other) const {
    return action == other.action && label == other.label && presetID == other.presetID &&
           checked == other.checked && enabled == other.enabled;
  }
};

// The menu: while a keep-or-revert question is open, its two answers first;
// then the name of the space that is here now (`hereNowSpaceID`), else of the
// selected one (else of the first), as a title; its presets, the last applied
// one checked ("No presets" when it has none); then "Open Tessaview" and
// "Quit".
std::vector<TrayMenuItem> trayMenu(const PresetsRoot& root, const std::string& hereNowSpaceID,
                                   bool keepQuestionOpen);

}  // namespace tessaview

#endif  // TESSAVIEW_SERVICE_TRAY_MENU_H_
