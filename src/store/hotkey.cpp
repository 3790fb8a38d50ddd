/*
 * Reads and writes hotkey text such as "Ctrl+Alt+F5". parseHotkey splits on '+' and checks each
 * part against the modifier names, then against the key rules and names. hotkeyText writes the
 * modifiers in a fixed order using each one's first listed name, then the key. findSharedHotkeys
 * parses every preset's hotkey and groups the presets that land on the same modifiers and key.
 */
#include "src/store/hotkey.h"

#include <algorithm>
#include <map>
#include <utility>

#include "src/base/unicode.h"

namespace tessaview {
namespace {

// A name with its modifier bit or virtual-key code; names are compared ignoring ASCII case.
struct Name {
  const char* text;
  std::uint32_t code;
};

// Each modifier's names, the one written first.
const Name kModifiers[] = {
    {"Ctrl", kModControl}, {"Control", kModControl}, {"Alt", kModAlt},
    {"Shift", kModShift},  {"Win", kModWin},         {"Windows", kModWin},
};
// The order hotkeyText writes modifiers in, whatever order the text gave them.
const std::uint32_t kModifierOrder[] = {kModControl, kModAlt, kModShift, kModWin};

// The named keys with their virtual-key codes, the name written first;
// letters, digits, F1-F24 and Num0-Num9 are read by rule.
const Name kKeys[] = {
    {"Space", 0x20},  {"Enter", 0x0D},     {"Return", 0x0D}, {"Tab", 0x09},      {"Esc", 0x1B},
    {"Escape", 0x1B}, {"Backspace", 0x08}, {"Insert", 0x2D}, {"Delete", 0x2E},   {"Del", 0x2E},
    {"Home", 0x24},   {"End", 0x23},       {"PageUp", 0x21}, {"PageDown", 0x22}, {"Left", 0x25},
    {"Up", 0x26},     {"Right", 0x27},     {"Down", 0x28},
};

// F-keys and numpad digits run on from these codes, so F5 is kF1 + 4.
constexpr std::uint32_t kF1 = 0x70;
constexpr std::uint32_t kNumpad0 = 0x60;

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// A number from 1 or 2 decimal digits with no leading zero; 0 when not one.
unsigned smallNumber(std::string_view digits) {
  // A leading zero is refused, so "F05" is not read as F5, and "F" alone gives empty digits and 0.
  if (digits.empty() || digits.size() > 2 || digits[0] == '0') return 0;
  unsigned n = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  return n;
}

bool keyCode(std::string_view name, std::uint32_t* code) {
  if (name.size() == 1) {
    const char c = upper(name[0]);
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      *code = static_cast<std::uint32_t>(c);  // the key's code is its character
      return true;
    }
    return false;
  }
  // A name starting with F that is not F1 to F24, such as "F25", goes on to the later rules.
  if (upper(name[0]) == 'F') {
    const unsigned n = smallNumber(name.substr(1));
    if (n >= 1 && n <= 24) {
      *code = kF1 + n - 1;
      return true;
    }
  }
  // "Num" matches in any case and takes exactly one digit, so "Num10" fails.
  if (name.size() == 4 && equalIgnoringAsciiCase(name.substr(0, 3), "Num") && name[3] >= '0' &&
      name[3] <= '9') {
    *code = kNumpad0 + static_cast<std::uint32_t>(name[3] - '0');
    return true;
  }
  for (const Name& key : kKeys) {
    if (equalIgnoringAsciiCase(name, key.text)) {
      *code = key.code;
      return true;
    }
  }
  return false;
}

bool isFunctionKey(std::uint32_t code) { return code >= kF1 && code < kF1 + 24; }

Status invalid(std::string_view text, const std::string& why) {
  return Status::InvalidArgument("\"" + std::string(text) + "\" " + why);
}

}  // namespace

Status parseHotkey(std::string_view text, Hotkey* hotkey) {
  if (trimOptionalSpace(text).empty()) return Status::InvalidArgument("the hotkey is empty");
  Hotkey read;
  bool haveKey = false;
  std::size_t start = 0;
  // The `<=` lets the part after the last '+' be read: with no '+' left, find's npos is clamped to
  // the size, start becomes size + 1 and the loop ends. A trailing '+' leaves an empty last part,
  // so "Ctrl+" fails.
  while (start <= text.size()) {
    const std::size_t plus = std::min(text.find('+', start), text.size());
    const std::string_view name = trimOptionalSpace(text.substr(start, plus - start));
    start = plus + 1;
    if (name.empty()) return invalid(text, "has an empty part");
    // The key must come last, so "A+Ctrl" fails.
    if (haveKey) return invalid(text, "has more after its key");
    std::uint32_t modifier = 0;
    for (const Name& m : kModifiers) {
      if (equalIgnoringAsciiCase(name, m.text)) modifier = m.code;
    }
    if (modifier != 0) {
      // "Ctrl+Control+A" fails, since both names set the same bit.
      if (read.modifiers & modifier) return invalid(text, "names a modifier twice");
      read.modifiers |= modifier;
      continue;
    }
    if (!keyCode(name, &read.virtualKey)) {
      return invalid(text, "names no key or modifier called \"" + std::string(name) + "\"");
    }
    haveKey = true;
  }
  if (!haveKey) return invalid(text, "names no key");
  // Only F1 to F24 may stand alone: "F5" passes and "A" fails.
  if (read.modifiers == 0 && !isFunctionKey(read.virtualKey)) {
    return invalid(text, "needs Ctrl, Alt, Shift or Win with its key");
  }
  *hotkey = read;
  return Status::OK();
}

std::string hotkeyText(const Hotkey& hotkey) {
  std::string text;
  for (const std::uint32_t modifier : kModifierOrder) {
    if (!(hotkey.modifiers & modifier)) continue;
    for (const Name& m : kModifiers) {
      if (m.code == modifier) {
        text += std::string(m.text) + "+";
        break;
      }
    }
  }
  const std::uint32_t code = hotkey.virtualKey;
  // Letters and digits are written as their own uppercase character.
  if ((code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9')) {
    text += static_cast<char>(code);
  } else if (isFunctionKey(code)) {
    text += "F" + std::to_string(code - kF1 + 1);
  } else if (code >= kNumpad0 && code < kNumpad0 + 10) {
    text += "Num" + std::to_string(code - kNumpad0);
  } else {
    // A code that no rule or table covers adds no key name.
    for (const Name& key : kKeys) {
      if (key.code == code) {
        text += key.text;
        break;
      }
    }
  }
  return text;
}

std::vector<SharedHotkey> findSharedHotkeys(const PresetsRoot& root) {
  std::vector<SharedHotkey> all;  // every hotkey, in the order first seen
  // Keyed by modifiers and key, so "ctrl+a" and "Control+A" fall together; the value is the index
  // into `all`.
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::size_t> index;
  for (const MachineFolder& folder : itemsOf(root.Folders)) {
    for (const DisplayPreset& preset : itemsOf(folder.Presets)) {
      Hotkey hotkey;
      // Empty or unreadable hotkeys are skipped, not reported.
      if (preset.Hotkey.empty() || !parseHotkey(preset.Hotkey, &hotkey).ok()) continue;
      const auto [at, added] =
          index.emplace(std::make_pair(hotkey.modifiers, hotkey.virtualKey), all.size());
      if (added) all.push_back({hotkeyText(hotkey), {}});
      all[at->second].presets.push_back({folder.ID, preset.ID});
    }
  }
  std::vector<SharedHotkey> shared;
  for (SharedHotkey& hotkey : all) {
    // Only hotkeys used by more than one preset are returned, in the order first seen.
    if (hotkey.presets.size() > 1) shared.push_back(std::move(hotkey));
  }
  return shared;
}

}  // namespace tessaview
