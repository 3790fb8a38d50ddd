/*
 * Builds the tray menu as a flat list of items. First come the keep and revert answers while that
 * question is open. Then one space's name as a disabled title, with its presets as apply items,
 * the last applied one checked. "Open Tessaview" and "Quit" always end the list. The space is
 * found by ID with two fallbacks, and each block except the last is closed by a separator item.
 */
#include "src/service/tray_menu.h"

namespace tessaview {
namespace {

const MachineFolder* spaceByID(const PresetsRoot& root, const std::string& id) {
  for (const MachineFolder& space : itemsOf(root.Folders)) {
    // A linear search in folder order, so among duplicate IDs the first one wins.
    if (space.ID == id) return &space;
  }
  return nullptr;
}

// A default item has action kNone and an empty label, which the menu model treats as a separator.
TrayMenuItem separator() { return {}; }

}  // namespace

std::vector<TrayMenuItem> trayMenu(const PresetsRoot& root, const std::string& hereNowSpaceID,
                                   bool keepQuestionOpen) {
  std::vector<TrayMenuItem> menu;
  if (keepQuestionOpen) {
    menu.push_back({TrayAction::kKeep, "Keep this arrangement", "", false, true});
    menu.push_back({TrayAction::kRevert, "Revert now", "", false, true});
    menu.push_back(separator());
  }
  const MachineFolder* space = spaceByID(root, hereNowSpaceID);
  // If the here-now ID matches no space, the selected one is tried, then the first space. With no
  // spaces at all, the title and preset block is left out.
  if (!space) space = spaceByID(root, root.SelectedFolderID);
  if (!space && !itemsOf(root.Folders).empty()) space = &itemsOf(root.Folders).front();
  if (space) {
    // The title is disabled, so it cannot be chosen.
    menu.push_back({TrayAction::kNone, space->Name, "", false, false});
    for (const DisplayPreset& preset : itemsOf(space->Presets)) {
      // An empty LastAppliedPresetID checks nothing, not even a preset whose own ID is empty.
      const bool last = !root.LastAppliedPresetID.empty() && preset.ID == root.LastAppliedPresetID;
      menu.push_back({TrayAction::kApply, preset.Name, preset.ID, last, true});
    }
    // The placeholder is disabled, so an empty space still shows its title and a line that does
    // nothing.
    if (itemsOf(space->Presets).empty()) {
      menu.push_back({TrayAction::kNone, "No presets", "", false, false});
    }
    menu.push_back(separator());
  }
  menu.push_back({TrayAction::kOpenPage, "Open Tessaview", "", false, true});
  menu.push_back({TrayAction::kQuit, "Quit", "", false, true});
  return menu;
}

}  // namespace tessaview
