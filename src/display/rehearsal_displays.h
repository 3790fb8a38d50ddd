// RehearsalDisplays: a platform's GDI outputs, read once through its queries,
// that take change calls and commits as the system would without passing
// anything on. A plan carries a command out on them to show what the apply
// would do. A change the system would refuse is refused only by the system:
// here every change is taken.
#ifndef TESSAVIEW_DISPLAY_REHEARSAL_DISPLAYS_H_
#define TESSAVIEW_DISPLAY_REHEARSAL_DISPLAYS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/display/platform.h"

namespace tessaview {

class RehearsalDisplays final : public Platform {
 public:
  // One change call as made, in call order.
  struct Change {
    std::string device;
    DEVMODEW mode;
    DWORD flags;
  };

  // Reads `platform`'s outputs, their first monitors, current and registry
  // modes, and the monitors' names and connections where the
  // display-configuration queries answer.
  explicit RehearsalDisplays(Platform& platform);

  std::vector<Change> changes;
  bool committed = false;  // a commit call was made

  BOOL EnumDisplayDevicesW(const WCHAR* device, DWORD index, DISPLAY_DEVICEW* record,
                           DWORD flags) override;
  BOOL EnumDisplaySettingsExW(const WCHAR* device, DWORD mode, DEVMODEW* record,
                              DWORD flags) override;
  LONG ChangeDisplaySettingsExW(const WCHAR* device, DEVMODEW* mode, DWORD flags) override;
  // One active path per output attached with a monitor, and no modes; only
  // QDC_ONLY_ACTIVE_PATHS, source names and target names are answered, so
  // that the executor works through GDI here as on the system.
  LONG GetDisplayConfigBufferSizes(UINT32 flags, UINT32* pathCount, UINT32* modeCount) override;
  LONG QueryDisplayConfig(UINT32 flags, UINT32* pathCount, DISPLAYCONFIG_PATH_INFO* paths,
                          UINT32* modeCount, DISPLAYCONFIG_MODE_INFO* modes,
                          DISPLAYCONFIG_TOPOLOGY_ID* topology) override;
  LONG DisplayConfigGetDeviceInfo(DISPLAYCONFIG_DEVICE_INFO_HEADER* request) override;
  LONG SetDisplayConfig(UINT32 pathCount, DISPLAYCONFIG_PATH_INFO* paths, UINT32 modeCount,
                        DISPLAYCONFIG_MODE_INFO* modes, UINT32 flags) override;
  // Asked of the platform read.
  LONG GetMonitorEdid(const WCHAR* devicePath, BYTE* block, UINT32* size) override;

 private:
  struct Mode {
    std::int64_t width = 0, height = 0, hz = 0, x = 0, y = 0;
  };
  struct Monitor {
    std::string deviceString;
    std::string deviceID;
    std::string friendlyName;
    UINT32 technology = DISPLAYCONFIG_OUTPUT_TECHNOLOGY_HDMI;
  };
  struct Output {
    std::string deviceName;
    std::string deviceString;
    DWORD stateFlags = 0;
    std::optional<Monitor> monitor;
    std::optional<Mode> current;
    std::optional<Mode> registry;
  };

  Output* find(const WCHAR* device);
  std::vector<std::size_t> activePaths() const;
  void commit();

  Platform& platform_;
  std::vector<Output> outputs_;
  std::vector<Change> pending_;
};

}  // namespace tessaview

#endif  // TESSAVIEW_DISPLAY_REHEARSAL_DISPLAYS_H_
