// The hotkeys serve mode registers, and what keeps a preset's hotkey from
// working, as the page shows it beside the preset.
#ifndef TESSAVIEW_SERVICE_HOTKEY_BINDINGS_H_
#define TESSAVIEW_SERVICE_HOTKEY_BINDINGS_H_

#include <set>
#include <string>
#include <vector>

#include "src/store/hotkey.h"
#include "src/store/presets.h"

namespace tessaview {

// One hotkey to register and the preset it applies.
struct HotkeyBinding {
  Hotkey hotkey;
  std::string text;  // hotkeyText
  PresetRef preset;
};

// Every hotkey of every space that can be read, once each, in document
// order; a hotkey that presets share applies the first of them.
std::vector<HotkeyBinding> hotkeyBindings(const PresetsRoot& root);

struct HotkeyIssue {
  std::string spaceID;
  std::string presetID;
  std::string hotkey;  // as the preset has it
  std::string message;
};

// The presets whose hotkey does not work as written, in document order: one
// that cannot be read (the reason), one that another preset also has ("Ctrl+Alt+1
// is also the hotkey of <the other preset's name>"), one that another program
// holds, `taken` naming those by hotkeyText ("Ctrl+Alt+1 is taken by another
// program").
std::vector<HotkeyIssue> findHotkeyIssues(const PresetsRoot& root,
                                          const std::set<std::string>& taken);

}  // namespace tessaview

#endif  // TESSAVIEW_SERVICE_HOTKEY_BINDINGS_H_
