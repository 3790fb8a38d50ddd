// FakePlatform: a Platform for tests. It answers the display queries from a
// scripted list of outputs, records every call it receives, and keeps one
// ordered event log so a test can check what happened and in which order.
#ifndef TESSAVIEW_TESTS_SUPPORT_FAKE_PLATFORM_H_
#define TESSAVIEW_TESTS_SUPPORT_FAKE_PLATFORM_H_

#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "windows/display/platform.h"

namespace tessaview::testing {

// A display mode as a query answers it.
struct FakeMode {
  DWORD width = 0;
  DWORD height = 0;
  DWORD hz = 0;
  LONG x = 0;
  LONG y = 0;
};

// The first monitor on an output.
struct FakeMonitor {
  std::string deviceString;
  std::string deviceID;
};

// One display output, scripted like the simulated displays' state.
struct FakeOutput {
  std::string deviceName;
  std::string deviceString;
  DWORD stateFlags = 0;
  std::optional<FakeMonitor> monitor;    // none: the monitor query fails
  std::optional<FakeMode> current;       // none: the ENUM_CURRENT_SETTINGS query fails
  std::optional<FakeMode> registry;      // none: the ENUM_REGISTRY_SETTINGS query fails
  LONG refuse = DISP_CHANGE_SUCCESSFUL;  // what every change call for this output answers
};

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

struct ProgramRun {
  std::string program;
  std::string argument;
};

struct DetachedStart {
  std::string path;
  std::vector<std::string> arguments;
};

class FakePlatform : public Platform {
 public:
  // The script. Set before the code under test runs.
  std::vector<FakeOutput> outputs;
  LONG commitResult = DISP_CHANGE_SUCCESSFUL;
  Status runResult;      // what RunAndWait answers
  Status startResult;    // what StartDetached answers
  Status browserResult;  // what OpenInDefaultBrowser answers
  std::set<std::string> existingPaths;

  // The record, in call order.
  std::vector<DeviceQuery> deviceQueries;
  std::vector<SettingsQuery> settingsQueries;
  std::vector<ChangeCall> changes;
  std::vector<ProgramRun> runs;
  std::vector<std::chrono::milliseconds> sleeps;
  std::vector<DetachedStart> starts;
  std::vector<std::string> openedUrls;
  // Runs, sleeps, change calls, commits, starts and browser opens as one line
  // each, in the order they happened, for example:
  //   run DisplaySwitch.exe /extend
  //   sleep 350
  //   change \\.\DISPLAY1 fields=0x180020 size=220 1920x1080 at (0,0) flags=0x10000011 result=0
  //   commit result=0
  std::vector<std::string> events;

  BOOL EnumDisplayDevicesW(const WCHAR* device, DWORD index, DISPLAY_DEVICEW* record,
                           DWORD flags) override;
  BOOL EnumDisplaySettingsExW(const WCHAR* device, DWORD mode, DEVMODEW* record,
                              DWORD flags) override;
  LONG ChangeDisplaySettingsExW(const WCHAR* device, DEVMODEW* mode, DWORD flags) override;
  Status RunAndWait(const std::string& program, const std::string& argument) override;
  Status StartDetached(const std::string& path, const std::vector<std::string>& arguments) override;
  Status OpenInDefaultBrowser(const std::string& url) override;
  bool PathExists(const std::string& path) override;
  void Sleep(std::chrono::milliseconds duration) override;

 private:
  const FakeOutput* findOutput(const std::string& deviceName) const;

  // The service runs requests and the launcher on tasks of their own.
  std::mutex mu_;
};

}  // namespace tessaview::testing

#endif  // TESSAVIEW_TESTS_SUPPORT_FAKE_PLATFORM_H_
