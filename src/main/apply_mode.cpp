/*
 * Looks up a preset by ID or name fragment and runs its command against the store's connected
 * displays, collecting the members that found no display. Output, error text and exit code are
 * returned, not written, and the last-applied ID is set and saved only after the command returned
 * ok.
 */
#include "src/main/apply_mode.h"

#include "src/base/unicode.h"
#include "src/display/executor.h"

namespace tessaview {

const DisplayPreset* findPreset(const PresetsRoot& root, std::string_view query) {
  const std::string wanted = toLowerSimple(query);
  for (const MachineFolder& space : itemsOf(root.Folders)) {
    for (const DisplayPreset& preset : itemsOf(space.Presets)) {
      // The first preset passing either test wins, so an earlier preset whose name contains "work"
      // beats a later one whose ID is exactly "work"; an empty query is found in every name and
      // picks the first preset.
      if (toLowerSimple(preset.ID) == wanted ||
          toLowerSimple(preset.Name).find(wanted) != std::string::npos) {
        return &preset;
      }
    }
  }
  return nullptr;
}

ApplyResult runApplyMode(Store& store, Env& env, Platform& platform, std::string_view query) {
  ApplyResult result;
  const DisplayPreset* preset = findPreset(store.Root, query);
  if (preset == nullptr) {
    result.Error = "no preset matches \"" + std::string(query) + "\"\n";
    result.ExitCode = 1;
    return result;
  }
  const std::string name = preset->Name;
  const std::string id = preset->ID;

  ExecuteOptions options;
  options.aliases = buildAliasMap(store.Root);
  options.monitors = *store.Monitors;
  std::vector<std::string> notConnected;
  // The executor adds to notConnected through this pointer while the command runs.
  options.unmatched = &notConnected;
  const Status applied =
      executeWindowsPresetCommand(env, platform, preset->Command, *store.Connected, options);
  if (!applied.ok()) {
    // Only a change that happened is recorded: the earlier record stays.
    result.Error = "Could not apply " + name + ": " + applied.message() + "\n";
    result.ExitCode = 3;
    return result;
  }
  store.Root.LastAppliedPresetID = id;
  result.Output = "Applied: " + name;
  // Part of the command was carried out; the rest names displays not here.
  const std::vector<std::string> names =
      notConnectedNames(notConnected, options.aliases, options.monitors);
  // Names "A" and "B" give "Applied: Desk (not connected: A, B)"; with none the line is "Applied:
  // Desk".
  for (std::size_t i = 0; i < names.size(); ++i) {
    result.Output += (i == 0 ? " (not connected: " : ", ") + names[i];
  }
  result.Output += notConnected.empty() ? "\n" : ")\n";
  // Output is built before saving, so a failed save leaves "Applied: ..." in place beside the
  // error and exit code 3.
  if (const Status saved = Save(store); !saved.ok()) {
    result.Error =
        "Could not write the presets file " + store.ConfigPath + ": " + saved.message() + "\n";
    result.ExitCode = 3;
  }
  return result;
}

}  // namespace tessaview
