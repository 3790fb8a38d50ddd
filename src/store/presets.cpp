/*
 * Defines member-by-member equality for the document's records and builds the starter document.
 * Each operator== compares every member its struct declares, so two documents are equal only when
 * their spaces, monitors and presets match in the same order; a null list and an empty one differ,
 * because std::optional compares whether it holds a value. defaultVelmoSeed fills one space with
 * aggregate initializers.
 */
#include "src/store/presets.h"

namespace tessaview {

bool MonitorRecord::operator==(const MonitorRecord& other) const {
  return ID == other.ID && Label == other.Label && Note == other.Note && Icon == other.Icon &&
         IgnoredInSpace == other.IgnoredInSpace;
}

bool DisplayPreset::operator==(const DisplayPreset& other) const {
  // Hotkey is compared as text, so "alt+ctrl+1" and "Ctrl+Alt+1" differ here although
  // findSharedHotkeys treats them as one hotkey.
  return ID == other.ID && Name == other.Name && Subtitle == other.Subtitle && Icon == other.Icon &&
         Command == other.Command && Hotkey == other.Hotkey;
}

bool MachineFolder::operator==(const MachineFolder& other) const {
  return ID == other.ID && Name == other.Name && Description == other.Description &&
         SignatureUUIDs == other.SignatureUUIDs && DisplayAliases == other.DisplayAliases &&
         Monitors == other.Monitors && Presets == other.Presets && AutoApply == other.AutoApply;
}

bool PresetsRoot::operator==(const PresetsRoot& other) const {
  return Version == other.Version && SelectedFolderID == other.SelectedFolderID &&
         LastAppliedPresetID == other.LastAppliedPresetID && Folders == other.Folders;
}

PresetsRoot defaultVelmoSeed() {
  MachineFolder home;
  home.ID = "velmo-home";
  home.Name = "Velmo Home";
  home.Description =
      "Velmo Home \u00b7 Desk Monitor + Samsung TV (via KVM Switch) + PC / Laptop Display";
  // emplace makes an empty list rather than null, so it is written as [] and read back as empty.
  home.SignatureUUIDs.emplace();
  // Each alias key is one of the monitor IDs listed below.
  home.DisplayAliases = std::map<std::string, std::string>{
      {"VELMO-DESK-MONITOR", "Desk Monitor"},
      {"VELMO-KVM-TV", "Samsung TV (KVM)"},
      {"VELMO-PC-SCREEN", "PC / Laptop"},
  };
  // Fields are filled in declaration order: ID, Label, Note, Icon, IgnoredInSpace.
  home.Monitors = std::vector<MonitorRecord>{
      {"VELMO-DESK-MONITOR", "Desk Monitor", "Velmo Desk", "display", false},
      {"VELMO-KVM-TV", "Samsung TV (KVM)", "Room TV via KVM", "tv.fill", false},
      {"VELMO-PC-SCREEN", "PC / Laptop", "Nearby on Desk", "laptopcomputer", false},
  };
  // Each preset fills ID, Name, Subtitle, Icon and Command in that order; Hotkey stays empty and
  // is left out of the written form, as is the space's empty AutoApply.
  home.Presets = std::vector<DisplayPreset>{
      {"velmo-extend-all-3", "All Displays Extended \u00b7 Desk Monitor + PC + TV (KVM)",
       "Uses Desk Monitor as Main with PC screen and KVM Samsung TV as separate extended "
       "desktops",
       "rectangle.split.3x1.fill",
       "displayplacer \"id:VELMO-DESK-MONITOR res:1920x1080 origin:(0,0)\" "
       "\"id:VELMO-PC-SCREEN res:1920x1080 origin:(-1920,0)\" "
       "\"id:VELMO-KVM-TV res:1920x1080 origin:(1920,0)\""},
      {"velmo-mirror-desk-tv", "Mirror Desk Monitor + TV (KVM)",
       "Desk Monitor and Samsung TV (via KVM) show the exact same 1080p screen",
       "rectangle.on.rectangle.circle.fill",
       "displayplacer \"id:VELMO-DESK-MONITOR+VELMO-KVM-TV+VELMO-PC-SCREEN res:1920x1080 "
       "origin:(0,0)\""},
      {"velmo-desk-only-tv-off", "Desk Monitor + PC Only \u00b7 Mute TV (KVM)",
       "Keeps Desk Monitor and PC screen active; turns off KVM TV output", "eye.slash.fill",
       "displayplacer \"id:VELMO-DESK-MONITOR res:1920x1080 origin:(0,0)\" "
       "\"id:VELMO-PC-SCREEN res:1920x1080 origin:(1920,0)\" "
       "\"id:VELMO-KVM-TV enabled:false\""},
      {"velmo-tv-main", "Samsung TV (KVM) Only \u00b7 Big Screen Watch Mode",
       "Routes picture exclusively to Samsung TV via KVM", "tv.and.mediabox", "@win:external"},
  };

  PresetsRoot root;
  root.Version = 3;
  // Names the only space; LastAppliedPresetID stays empty and is left out when written.
  root.SelectedFolderID = "velmo-home";
  root.Folders = std::vector<MachineFolder>{std::move(home)};
  return root;
}

}  // namespace tessaview
