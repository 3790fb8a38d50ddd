// Asks Wine's user32.dll the display-configuration calls through the Windows
// platform and prints each answer as one JSON object, so that the Wine test
// sees that SetDisplayConfig loads and that the records' sizes are accepted.
#include <cstdio>
#include <vector>

#include "windows/display/platform.h"

int main() {
  tessaview::Platform& platform = tessaview::Platform::Default();
  UINT32 pathCount = 0, modeCount = 0;
  const LONG sizes = platform.GetDisplayConfigBufferSizes(QDC_ALL_PATHS, &pathCount, &modeCount);
  std::vector<DISPLAYCONFIG_PATH_INFO> paths(pathCount);
  std::vector<DISPLAYCONFIG_MODE_INFO> modes(modeCount);
  const LONG query = platform.QueryDisplayConfig(QDC_ALL_PATHS, &pathCount, paths.data(),
                                                 &modeCount, modes.data(), nullptr);
  LONG preferred = -1;
  if (query == ERROR_SUCCESS && pathCount > 0) {
    DISPLAYCONFIG_TARGET_PREFERRED_MODE mode{};
    mode.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_TARGET_PREFERRED_MODE;
    mode.header.size = sizeof mode;
    mode.header.adapterId = paths[0].targetInfo.adapterId;
    mode.header.id = paths[0].targetInfo.id;
    preferred = platform.DisplayConfigGetDeviceInfo(&mode.header);
  }
  const LONG validate =
      platform.SetDisplayConfig(0, nullptr, 0, nullptr, SDC_VALIDATE | SDC_TOPOLOGY_EXTEND);
  std::printf(
      "{\"sizes\":%ld,\"query\":%ld,\"paths\":%u,\"modes\":%u,\"preferred\":%ld,"
      "\"setconfig\":%ld}\n",
      static_cast<long>(sizes), static_cast<long>(query), static_cast<unsigned>(pathCount),
      static_cast<unsigned>(modeCount), static_cast<long>(preferred),
      static_cast<long>(validate));
  return 0;
}
