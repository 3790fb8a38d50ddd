// Asks Wine's user32.dll the display-configuration calls through the Windows
// platform and prints each answer as one JSON object, so that the Wine test
// sees that SetDisplayConfig loads and that Wine fills the records as declared.
#include <cstdio>
#include <vector>

#include "src/display/platform.h"

int main() {
  tessaview::Platform& platform = tessaview::Platform::Default();
  UINT32 pathCount = 0, modeCount = 0;
  const LONG sizes = platform.GetDisplayConfigBufferSizes(QDC_ALL_PATHS, &pathCount, &modeCount);
  std::vector<DISPLAYCONFIG_PATH_INFO> paths(pathCount);
  std::vector<DISPLAYCONFIG_MODE_INFO> modes(modeCount);
  const LONG query = platform.QueryDisplayConfig(QDC_ALL_PATHS, &pathCount, paths.data(),
                                                 &modeCount, modes.data(), nullptr);
  // The first path's source and target modes, read through the union members.
  UINT32 sourceWidth = 0, targetWidth = 0, targetHz = 0;
  if (query == ERROR_SUCCESS && pathCount > 0) {
    const UINT32 source = paths[0].sourceInfo.modeInfoIdx;
    const UINT32 target = paths[0].targetInfo.modeInfoIdx;
    if (source < modeCount && modes[source].infoType == DISPLAYCONFIG_MODE_INFO_TYPE_SOURCE) {
      sourceWidth = modes[source].sourceMode.width;
    }
    if (target < modeCount && modes[target].infoType == DISPLAYCONFIG_MODE_INFO_TYPE_TARGET) {
      const DISPLAYCONFIG_VIDEO_SIGNAL_INFO& signal =
          modes[target].targetMode.targetVideoSignalInfo;
      targetWidth = signal.activeSize.cx;
      if (signal.vSyncFreq.Denominator != 0) {
        targetHz = signal.vSyncFreq.Numerator / signal.vSyncFreq.Denominator;
      }
    }
  }
  const LONG validate =
      platform.SetDisplayConfig(0, nullptr, 0, nullptr, SDC_VALIDATE | SDC_TOPOLOGY_EXTEND);
  std::printf(
      "{\"sizes\":%ld,\"query\":%ld,\"paths\":%u,\"modes\":%u,\"sourceWidth\":%u,"
      "\"targetWidth\":%u,\"targetHz\":%u,\"setconfig\":%ld}\n",
      static_cast<long>(sizes), static_cast<long>(query), static_cast<unsigned>(pathCount),
      static_cast<unsigned>(modeCount), static_cast<unsigned>(sourceWidth),
      static_cast<unsigned>(targetWidth), static_cast<unsigned>(targetHz),
      static_cast<long>(validate));
  return 0;
}
