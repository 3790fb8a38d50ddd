// Platform: the display operations of the operating system, Win32-shaped so
// that tests can pin the exact calls. The Windows build's platform_windows.cpp
// calls user32.dll; other builds take theirs from the `sim` library, which
// stands in for it with simulated displays. Tests substitute a recording fake.
// Everything else the program asks of the system is in Env.
#ifndef TESSAVIEW_DISPLAY_PLATFORM_H_
#define TESSAVIEW_DISPLAY_PLATFORM_H_

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "src/display/display_changes.h"
#include "src/display/win32_types.h"

namespace tessaview {

class Platform {
 public:
  Platform() = default;
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;
  virtual ~Platform() = default;

  // The process's platform: created on first use and never destroyed.
  static Platform& Default();

  // The GDI display operations of user32.dll, with their Win32 arguments and
  // results. Device names are NUL-terminated UTF-16; a null device has the
  // Win32 meaning (all outputs; for a change with a null mode, the commit).
  virtual BOOL EnumDisplayDevicesW(const WCHAR* device, DWORD index, DISPLAY_DEVICEW* record,
                                   DWORD flags) = 0;
  virtual BOOL EnumDisplaySettingsExW(const WCHAR* device, DWORD mode, DEVMODEW* record,
                                      DWORD flags) = 0;
  // The window and parameter arguments are always null and so not passed.
  virtual LONG ChangeDisplaySettingsExW(const WCHAR* device, DEVMODEW* mode, DWORD flags) = 0;

  // The display-configuration interface: paths from sources (the desktop
  // surfaces) to targets (the monitors), their modes, the monitors' own names,
  // and SetDisplayConfig, which changes the whole arrangement in one call.
  // `topology` may be null; it is answered for QDC_DATABASE_CURRENT. Results
  // are Win32 error codes (ERROR_SUCCESS, ERROR_INSUFFICIENT_BUFFER, ...).
  virtual LONG GetDisplayConfigBufferSizes(UINT32 flags, UINT32* pathCount, UINT32* modeCount) = 0;
  virtual LONG QueryDisplayConfig(UINT32 flags, UINT32* pathCount, DISPLAYCONFIG_PATH_INFO* paths,
                                  UINT32* modeCount, DISPLAYCONFIG_MODE_INFO* modes,
                                  DISPLAYCONFIG_TOPOLOGY_ID* topology) = 0;
  virtual LONG DisplayConfigGetDeviceInfo(DISPLAYCONFIG_DEVICE_INFO_HEADER* request) = 0;
  virtual LONG SetDisplayConfig(UINT32 pathCount, DISPLAYCONFIG_PATH_INFO* paths, UINT32 modeCount,
                                DISPLAYCONFIG_MODE_INFO* modes, UINT32 flags) = 0;

  // The monitor's EDID block, found by its device path (a target's
  // monitorDevicePath). `*size` is the buffer's size on entry and the block's
  // size on return. ERROR_SUCCESS; ERROR_INSUFFICIENT_BUFFER with `*size` set
  // when the buffer is too small; ERROR_FILE_NOT_FOUND for an unknown path.
  virtual LONG GetMonitorEdid(const WCHAR* devicePath, BYTE* block, UINT32* size) = 0;

  // Word of display changes, told by whatever hears of them.
  DisplayChanges& displayChanges() { return changes_; }

  // What was read of a monitor's EDID block, by its device path: read once,
  // since a device path names one monitor on one connector.
  std::optional<std::string> knownEdid(const std::string& devicePath);
  void rememberEdid(const std::string& devicePath, const std::string& identity);

 private:
  DisplayChanges changes_;
  std::mutex edidMu_;
  std::map<std::string, std::string> edids_;  // under edidMu_
};

}  // namespace tessaview

#endif  // TESSAVIEW_DISPLAY_PLATFORM_H_
