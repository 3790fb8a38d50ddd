#include "src/main/list_mode.h"

namespace tessaview {

std::string formatListing(const PresetsRoot& root) {
  // Texts are appended rather than formatted so that none is cut at a NUL.
  std::string out;
  for (const MachineFolder& space : itemsOf(root.Folders)) {
    out.append("Space: ").append(space.Name).append(" (").append(space.Description).append(")\n");
    std::size_t number = 0;
    for (const DisplayPreset& preset : itemsOf(space.Presets)) {
      out.append("  [").append(std::to_string(++number)).append("] ");
      out.append(preset.Name).append(" (").append(preset.ID).append(")\n");
      out.append("      ").append(preset.Subtitle).append("\n");
    }
  }
  return out;
}

}  // namespace tessaview
