/*
 * Builds, from a presets document, the hotkeys to register and the per-preset hotkey problems.
 * Both walk folders, then presets, in document order. Bindings keep the first preset for each
 * parsed hotkey. Issues compare each hotkey's text with the groups findSharedHotkeys reports and
 * with the texts other programs hold.
 */
#include "src/service/hotkey_bindings.h"

namespace tessaview {
namespace {

// Matches the folder ID first, then the preset ID inside it; null when either is absent.
const DisplayPreset* presetByRef(const PresetsRoot& root, const PresetRef& ref) {
  for (const MachineFolder& space : itemsOf(root.Folders)) {
    if (space.ID != ref.folderID) continue;
    for (const DisplayPreset& preset : itemsOf(space.Presets)) {
      if (preset.ID == ref.presetID) return &preset;
    }
  }
  return nullptr;
}

// The name of the first preset other than `self` that shares `hotkey`.
std::string otherPresetName(const PresetsRoot& root, const SharedHotkey& hotkey,
                            const PresetRef& self) {
  for (const PresetRef& ref : hotkey.presets) {
    if (ref == self) continue;
    // A reference that does not resolve is skipped, so the result is "" when none of the others
    // resolves.
    if (const DisplayPreset* other = presetByRef(root, ref)) return other->Name;
  }
  return "";
}

}  // namespace

std::vector<HotkeyBinding> hotkeyBindings(const PresetsRoot& root) {
  std::vector<HotkeyBinding> bindings;
  for (const MachineFolder& space : itemsOf(root.Folders)) {
    for (const DisplayPreset& preset : itemsOf(space.Presets)) {
      Hotkey hotkey;
      // Empty or unreadable hotkeys get no binding; findHotkeyIssues reports the unreadable ones.
      if (preset.Hotkey.empty() || !parseHotkey(preset.Hotkey, &hotkey).ok()) continue;
      bool bound = false;
      // Compares parsed Hotkey values, not the written text, so two spellings of the same keys
      // bind once.
      for (const HotkeyBinding& binding : bindings) bound = bound || binding.hotkey == hotkey;
      if (!bound) bindings.push_back({hotkey, hotkeyText(hotkey), {space.ID, preset.ID}});
    }
  }
  return bindings;
}

std::vector<HotkeyIssue> findHotkeyIssues(const PresetsRoot& root,
                                          const std::set<std::string>& taken) {
  const std::vector<SharedHotkey> shared = findSharedHotkeys(root);
  std::vector<HotkeyIssue> issues;
  for (const MachineFolder& space : itemsOf(root.Folders)) {
    for (const DisplayPreset& preset : itemsOf(space.Presets)) {
      if (preset.Hotkey.empty()) continue;
      HotkeyIssue issue{space.ID, preset.ID, preset.Hotkey, ""};
      Hotkey hotkey;
      if (const Status read = parseHotkey(preset.Hotkey, &hotkey); !read.ok()) {
        issue.message = read.message();
        issues.push_back(std::move(issue));
        continue;
      }
      const std::string text = hotkeyText(hotkey);
      const PresetRef self{space.ID, preset.ID};
      for (const SharedHotkey& group : shared) {
        if (group.text == text) {
          issue.message = text + " is also the hotkey of " + otherPresetName(root, group, self);
        }
      }
      // Being shared outranks being taken by another program: only one message per preset.
      if (issue.message.empty() && taken.count(text) > 0) {
        issue.message = text + " is taken by another program";
      }
      if (!issue.message.empty()) issues.push_back(std::move(issue));
    }
  }
  return issues;
}

}  // namespace tessaview
