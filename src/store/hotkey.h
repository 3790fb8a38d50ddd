// A preset's hotkey: its text ("Ctrl+Alt+1") read into the modifiers and the
// virtual-key code that RegisterHotKey takes, and the hotkeys that more than
// one preset claims.
#ifndef TESSAVIEW_STORE_HOTKEY_H_
#define TESSAVIEW_STORE_HOTKEY_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "src/base/status.h"
#include "src/store/presets.h"

namespace tessaview {

// RegisterHotKey's modifier flags.
enum HotkeyModifier : std::uint32_t {
  kModAlt = 0x0001,
  kModControl = 0x0002,
  kModShift = 0x0004,
  kModWin = 0x0008,
};

struct Hotkey {
  std::uint32_t modifiers = 0;  // HotkeyModifier flags
  std::uint32_t virtualKey = 0;

  bool operator==(const Hotkey& other) const {
    return modifiers == other.modifiers && virtualKey == other.virtualKey;
  }
  bool operator!=(const Hotkey& other) const { return !(*this == other); }
};

// Reads a hotkey text: modifiers and one key joined by "+", in any order
// with the key last, names in any letter case, spaces around names allowed.
// Modifiers: Ctrl (Control), Alt, Shift, Win (Windows). Keys: A-Z, 0-9,
// F1-F24, Num0-Num9, Space, Enter, Tab, Esc, Backspace, Insert, Delete, Home,
// End, PageUp, PageDown, Left, Up, Right, Down. A key other than F1-F24 needs
// at least one modifier, so that a hotkey never takes a key from typing.
Status parseHotkey(std::string_view text, Hotkey* hotkey);

// The hotkey's text in one form: "Ctrl+Alt+Shift+Win+<key>", the modifiers
// present in that order.
std::string hotkeyText(const Hotkey& hotkey);

// A preset by its space's ID and its own.
struct PresetRef {
  std::string folderID;
  std::string presetID;

  bool operator==(const PresetRef& other) const {
    return folderID == other.folderID && presetID == other.presetID;
  }
};

// One hotkey that two or more presets, of any spaces, have.
struct SharedHotkey {
  std::string text;                // hotkeyText
  std::vector<PresetRef> presets;  // in document order
};

// The hotkeys that presets share, in the order of their first preset; a
// hotkey counts whatever form its text has ("alt+ctrl+1" is "Ctrl+Alt+1").
// Presets without a hotkey or with one that cannot be read are left out.
std::vector<SharedHotkey> findSharedHotkeys(const PresetsRoot& root);

}  // namespace tessaview

#endif  // TESSAVIEW_STORE_HOTKEY_H_
