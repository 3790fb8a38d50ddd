/*
 * FakePlatform wraps each SimulatedDisplays call: it records the arguments under mu_, lets the
 * simulated displays answer, then adjusts or overrides the answer from commitResult,
 * displayConfigResult and edidBlocks. Queries are recorded before the simulated call. Changes and
 * SetDisplayConfig calls are recorded after it, with their result, and also become one `events`
 * line each. numberedOutput builds outputs for a test's `outputs` script.
 */
#include "tests/support/fake_platform.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "src/base/unicode.h"

namespace tessaview::testing {
namespace {

// Fields a real current-settings answer carries besides the three the
// display code sets, so a test sees whether they are replaced.
constexpr DWORD kBitsPerPelField = 0x00040000;
constexpr DWORD kDisplayFrequencyField = 0x00400000;

// A null device becomes kNoDevice; any other is converted to UTF-8 by fromWide.
std::string deviceText(const WCHAR* device) {
  if (device == nullptr) return kNoDevice;
  return fromWide(device, SIZE_MAX);
}

// Uppercase hex with a "0x" prefix, such as "0x2A0"; 16 bytes hold "0x", eight digits and the
// terminator.
std::string hex(DWORD value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%X", static_cast<unsigned>(value));
  return buffer;
}

// A commit line shows only its result. A change line lists the mode only when a record was passed,
// otherwise "no mode".
std::string describe(const ChangeCall& call) {
  if (call.isCommit()) return "commit result=" + std::to_string(call.result);
  std::string line = "change " + call.device;
  if (call.hasMode) {
    line += " fields=" + hex(call.fields) + " size=" + std::to_string(call.size) + " " +
            std::to_string(call.width) + "x" + std::to_string(call.height) + " at (" +
            std::to_string(call.x) + "," + std::to_string(call.y) + ")";
  } else {
    line += " no mode";
  }
  return line + " flags=" + hex(call.flags) + " result=" + std::to_string(call.result);
}

}  // namespace

// For n=2 this gives device "\\.\DISPLAY2" and a monitor id containing "MON0002". `registry` is
// always set, but `current` only when the attached flag is in `flags`.
FakeOutput numberedOutput(int n, const std::string& name, DWORD flags, const FakeMode& mode) {
  FakeOutput o;
  o.deviceName = "\\\\.\\DISPLAY" + std::to_string(n);
  o.deviceString = "Test Graphics";
  o.stateFlags = flags;
  o.monitor = FakeMonitor{name, "MONITOR\\MON000" + std::to_string(n) +
                                    "\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0001"};
  if (flags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP) o.current = mode;
  o.registry = mode;
  return o;
}

// Reads record->cb, so `record` must not be null. The lock is released before the simulated call.
BOOL FakePlatform::EnumDisplayDevicesW(const WCHAR* device, DWORD index, DISPLAY_DEVICEW* record,
                                       DWORD flags) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    deviceQueries.push_back({deviceText(device), index, record->cb});
  }
  return SimulatedDisplays::EnumDisplayDevicesW(device, index, record, flags);
}

// Reads dmSize and dmDriverExtra as passed, before the simulated displays fill the record.
BOOL FakePlatform::EnumDisplaySettingsExW(const WCHAR* device, DWORD mode, DEVMODEW* record,
                                          DWORD flags) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    settingsQueries.push_back({deviceText(device), mode, record->dmSize, record->dmDriverExtra});
  }
  // On failure the record is left as the simulated displays left it.
  if (!SimulatedDisplays::EnumDisplaySettingsExW(device, mode, record, flags)) return 0;
  // What a real answer carries besides the mode, so a test sees whether the
  // display code replaces it.
  copyToField(record->dmDeviceName, deviceText(device));
  // Replaces whatever fields the simulated displays set with this fixed set.
  record->dmFields =
      DM_POSITION | DM_PELSWIDTH | DM_PELSHEIGHT | kBitsPerPelField | kDisplayFrequencyField;
  record->dmBitsPerPel = 32;
  return 1;
}

// The record's members are copied before the simulated call, so they show what the caller passed.
LONG FakePlatform::ChangeDisplaySettingsExW(const WCHAR* device, DEVMODEW* mode, DWORD flags) {
  ChangeCall call;
  call.device = deviceText(device);
  call.flags = flags;
  if (mode != nullptr) {
    call.hasMode = true;
    call.fields = mode->dmFields;
    call.width = mode->dmPelsWidth;
    call.height = mode->dmPelsHeight;
    call.hz = mode->dmDisplayFrequency;
    call.x = mode->dmPosition.x;
    call.y = mode->dmPosition.y;
    call.size = mode->dmSize;
  }
  call.result = SimulatedDisplays::ChangeDisplaySettingsExW(device, mode, flags);
  // The simulated displays still see the commit; only its answer is replaced by commitResult.
  if (call.isCommit()) call.result = commitResult;
  std::lock_guard<std::mutex> lock(mu_);
  changes.push_back(call);
  events.push_back(describe(call));
  return call.result;
}

LONG FakePlatform::GetDisplayConfigBufferSizes(UINT32 flags, UINT32* pathCount, UINT32* modeCount) {
  // Short-circuits without reaching the simulated displays or the record, like the two calls
  // below.
  if (displayConfigResult != ERROR_SUCCESS) return displayConfigResult;
  return SimulatedDisplays::GetDisplayConfigBufferSizes(flags, pathCount, modeCount);
}

LONG FakePlatform::QueryDisplayConfig(UINT32 flags, UINT32* pathCount,
                                      DISPLAYCONFIG_PATH_INFO* paths, UINT32* modeCount,
                                      DISPLAYCONFIG_MODE_INFO* modes,
                                      DISPLAYCONFIG_TOPOLOGY_ID* topology) {
  if (displayConfigResult != ERROR_SUCCESS) return displayConfigResult;
  return SimulatedDisplays::QueryDisplayConfig(flags, pathCount, paths, modeCount, modes, topology);
}

LONG FakePlatform::DisplayConfigGetDeviceInfo(DISPLAYCONFIG_DEVICE_INFO_HEADER* request) {
  if (displayConfigResult != ERROR_SUCCESS) return displayConfigResult;
  return SimulatedDisplays::DisplayConfigGetDeviceInfo(request);
}

// Unlike the query calls, SetDisplayConfig is recorded and logged even when displayConfigResult
// overrides its answer.
LONG FakePlatform::SetDisplayConfig(UINT32 pathCount, DISPLAYCONFIG_PATH_INFO* paths,
                                    UINT32 modeCount, DISPLAYCONFIG_MODE_INFO* modes,
                                    UINT32 flags) {
  SetConfigCall call;
  call.flags = flags;
  // A null array is recorded as empty whatever its count.
  if (paths) call.paths.assign(paths, paths + pathCount);
  if (modes) call.modes.assign(modes, modes + modeCount);
  const LONG result =
      displayConfigResult != ERROR_SUCCESS
          ? displayConfigResult
          : SimulatedDisplays::SetDisplayConfig(pathCount, paths, modeCount, modes, flags);
  call.result = result;
  std::lock_guard<std::mutex> lock(mu_);
  events.push_back("setconfig flags=" + hex(flags) + " paths=" + std::to_string(pathCount) +
                   " modes=" + std::to_string(modeCount) + " result=" + std::to_string(result));
  setConfigs.push_back(std::move(call));
  return result;
}

// The scripted block is copied under the lock and used after it is released. A path with no entry,
// or with an empty vector, goes to the simulated displays.
LONG FakePlatform::GetMonitorEdid(const WCHAR* devicePath, BYTE* block, UINT32* size) {
  const std::string path = deviceText(devicePath);
  std::vector<BYTE> scripted;
  {
    std::lock_guard<std::mutex> lock(mu_);
    edidQueries.push_back(path);
    if (const auto found = edidBlocks.find(path); found != edidBlocks.end()) {
      scripted = found->second;
    }
  }
  if (scripted.empty()) return SimulatedDisplays::GetMonitorEdid(devicePath, block, size);
  if (!size || (*size > 0 && !block)) return ERROR_INVALID_PARAMETER;
  // *size is set to the needed size before the buffer check. A caller passing 0 with a 128-byte
  // block scripted gets ERROR_INSUFFICIENT_BUFFER and *size 128.
  const UINT32 given = *size;
  *size = static_cast<UINT32>(scripted.size());
  if (given < scripted.size()) return ERROR_INSUFFICIENT_BUFFER;
  std::copy(scripted.begin(), scripted.end(), block);
  return ERROR_SUCCESS;
}

}  // namespace tessaview::testing
