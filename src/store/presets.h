// The presets document: everything the program remembers.
#ifndef TESSAVIEW_STORE_PRESETS_H_
#define TESSAVIEW_STORE_PRESETS_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tessaview {

// A list or map that is either null or a value (possibly empty). Null and
// empty are written differently and read back as they were; everywhere else a
// null list behaves as an empty one.
template <typename T>
using NullableList = std::optional<std::vector<T>>;
using NullableMap = std::optional<std::map<std::string, std::string>>;

template <typename T>
const std::vector<T>& itemsOf(const NullableList<T>& list) {
  static const std::vector<T> kEmpty;
  return list ? *list : kEmpty;
}

// One monitor remembered in a space.
struct MonitorRecord {
  std::string ID;
  std::string Label;
  std::string Note;
  std::string Icon;
  bool IgnoredInSpace = false;

  bool operator==(const MonitorRecord& other) const;
};

// One named arrangement.
struct DisplayPreset {
  std::string ID;
  std::string Name;
  std::string Subtitle;
  std::string Icon;
  std::string Command;
  // Pressed anywhere, applies the preset: "Ctrl+Alt+1" (see hotkey.h). Left
  // out of the written form when empty, so documents without hotkeys keep
  // their form.
  std::string Hotkey = {};

  bool operator==(const DisplayPreset& other) const;
};

// One space: a room or a desk.
struct MachineFolder {
  std::string ID;
  std::string Name;
  std::string Description;
  NullableList<std::string> SignatureUUIDs;
  NullableMap DisplayAliases;  // keys are written in byte order
  NullableList<MonitorRecord> Monitors;
  NullableList<DisplayPreset> Presets;
  // The ID of the preset to apply when this space's monitors are connected.
  // Left out of the written form when empty.
  std::string AutoApply = {};

  bool operator==(const MachineFolder& other) const;
};

// The document.
struct PresetsRoot {
  std::int64_t Version = 0;
  std::string SelectedFolderID;
  std::string LastAppliedPresetID;  // left out of the written form when empty
  NullableList<MachineFolder> Folders;

  bool operator==(const PresetsRoot& other) const;
};

// A new starter document: version 3, one space with three aliases, three
// monitors and four presets.
PresetsRoot defaultVelmoSeed();

}  // namespace tessaview

#endif  // TESSAVIEW_STORE_PRESETS_H_
