// FakePlatform: a Platform for tests: the simulated displays, scripted
// through `outputs`, plus a record of every call they receive and one ordered
// event log (which a FakeEnv may share) so a test can check what happened and
// in which order.
#ifndef TESSAVIEW_TESTS_SUPPORT_FAKE_PLATFORM_H_
#define TESSAVIEW_TESTS_SUPPORT_FAKE_PLATFORM_H_

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "src/sim/simulated_displays.h"

namespace tessaview::testing {

// The scripted state, in the simulated displays' terms.
using FakeMode = SimulatedMode;
using FakeMonitor = SimulatedMonitor;
using FakeOutput = SimulatedOutput;

// Output DISPLAY<n> of "Test Graphics" with a monitor named `name` (Display
// ID MON000<n>-DISPLAY<n>): `mode` is its last mode in the registry, and its
// current one where `flags` has it attached to the desktop.
FakeOutput numberedOutput(int n, const std::string& name, DWORD flags, const FakeMode& mode);

// Device texts in the records are UTF-8; a null device is recorded as "none".
inline const char kNoDevice[] = "none";

struct DeviceQuery {
  std::string device;
  DWORD index = 0;
  DWORD recordSize = 0;  // the record's cb as passed
};

struct SettingsQuery {
  std::string device;
  DWORD mode = 0;
  WORD recordSize = 0;  // the record's dmSize as passed
  WORD driverExtra = 0;
};

// One ChangeDisplaySettingsExW call. The mode members are those of the record
// as passed, all 0 when no record was passed.
struct ChangeCall {
  std::string device;
  bool hasMode = false;
  DWORD fields = 0;
  DWORD width = 0;
  DWORD height = 0;
  DWORD hz = 0;
  LONG x = 0;
  LONG y = 0;
  WORD size = 0;
  DWORD flags = 0;
  LONG result = 0;

  bool isCommit() const { return device == kNoDevice && !hasMode; }
};

// One SetDisplayConfig call: its arguments as passed (the arrays copied,
// empty when null) and what it answered.
struct SetConfigCall {
  UINT32 flags = 0;
  std::vector<DISPLAYCONFIG_PATH_INFO> paths;
  std::vector<DISPLAYCONFIG_MODE_INFO> modes;
  LONG result = 0;
};

class FakePlatform : public SimulatedDisplays {
 public:
  // The script besides `outputs`: what the commit call answers.
  LONG commitResult = DISP_CHANGE_SUCCESSFUL;
  // Not ERROR_SUCCESS: every display-configuration call answers this, as
  // on a system that lacks them or cannot answer.
  LONG displayConfigResult = ERROR_SUCCESS;
  // EDID blocks by monitor device path (UTF-8); a path not here is answered
  // by the simulated displays.
  std::map<std::string, std::vector<BYTE>> edidBlocks;

  // The record, in call order.
  std::vector<DeviceQuery> deviceQueries;
  std::vector<SettingsQuery> settingsQueries;
  std::vector<ChangeCall> changes;
  std::vector<SetConfigCall> setConfigs;
  std::vector<std::string> edidQueries;  // the device path of each GetMonitorEdid call
  // Change calls, commits and SetDisplayConfig calls as one line each, with a FakeEnv's runs,
  // sleeps, starts and browser opens when it shares the list, for example:
  //   run DisplaySwitch.exe /extend
  //   sleep 350
  //   change \\.\DISPLAY1 fields=0x180020 size=220 1920x1080 at (0,0) flags=0x10000011 result=0
  //   commit result=0
  //   setconfig flags=0x2A0 paths=2 modes=4 result=0
  std::vector<std::string> events;

  BOOL EnumDisplayDevicesW(const WCHAR* device, DWORD index, DISPLAY_DEVICEW* record,
                           DWORD flags) override;
  BOOL EnumDisplaySettingsExW(const WCHAR* device, DWORD mode, DEVMODEW* record,
                              DWORD flags) override;
  LONG ChangeDisplaySettingsExW(const WCHAR* device, DEVMODEW* mode, DWORD flags) override;
  LONG GetDisplayConfigBufferSizes(UINT32 flags, UINT32* pathCount, UINT32* modeCount) override;
  LONG QueryDisplayConfig(UINT32 flags, UINT32* pathCount, DISPLAYCONFIG_PATH_INFO* paths,
                          UINT32* modeCount, DISPLAYCONFIG_MODE_INFO* modes,
                          DISPLAYCONFIG_TOPOLOGY_ID* topology) override;
  LONG DisplayConfigGetDeviceInfo(DISPLAYCONFIG_DEVICE_INFO_HEADER* request) override;
  LONG SetDisplayConfig(UINT32 pathCount, DISPLAYCONFIG_PATH_INFO* paths, UINT32 modeCount,
                        DISPLAYCONFIG_MODE_INFO* modes, UINT32 flags) override;
  LONG GetMonitorEdid(const WCHAR* devicePath, BYTE* block, UINT32* size) override;

 private:
  // The service runs requests and the launcher on tasks of their own.
  std::mutex mu_;
};

}  // namespace tessaview::testing

#endif  // TESSAVIEW_TESTS_SUPPORT_FAKE_PLATFORM_H_
