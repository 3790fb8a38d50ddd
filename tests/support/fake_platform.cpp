#include "tests/support/fake_platform.h"

#include <algorithm>
#include <cstdio>

#include "windows/display/unicode.h"

namespace tessaview::testing {
namespace {

// Fields a real current-settings answer carries besides the three the
// display code sets, so a test sees whether they are replaced.
constexpr DWORD kBitsPerPelField = 0x00040000;
constexpr DWORD kDisplayFrequencyField = 0x00400000;
// A monitor record's StateFlags on Windows: active and attached.
constexpr DWORD kMonitorStateFlags = 0x3;

std::string deviceText(const WCHAR* device) {
  if (device == nullptr) return kNoDevice;
  std::size_t length = 0;
  while (device[length] != 0) ++length;
  return fromWide(device, length);
}

// Copies `text` into a fixed Win32 text field, cut to fit with its NUL.
template <std::size_t N>
void copyText(WCHAR (&field)[N], const std::string& text) {
  const WideText wide = toWide(text).value_or(WideText());
  const std::size_t length = std::min(wide.size(), N - 1);
  std::copy_n(wide.data(), length, field);
  field[length] = 0;
}

std::string hex(DWORD value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%X", static_cast<unsigned>(value));
  return buffer;
}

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

const FakeOutput* FakePlatform::findOutput(const std::string& deviceName) const {
  for (const FakeOutput& output : outputs) {
    if (output.deviceName == deviceName) return &output;
  }
  return nullptr;
}

BOOL FakePlatform::EnumDisplayDevicesW(const WCHAR* device, DWORD index, DISPLAY_DEVICEW* record,
                                       DWORD) {
  std::lock_guard<std::mutex> lock(mu_);
  const std::string name = deviceText(device);
  deviceQueries.push_back({name, index, record->cb});
  if (device == nullptr) {
    if (index >= outputs.size()) return 0;
    const FakeOutput& output = outputs[index];
    copyText(record->DeviceName, output.deviceName);
    copyText(record->DeviceString, output.deviceString);
    record->StateFlags = output.stateFlags;
    return 1;
  }
  const FakeOutput* output = findOutput(name);
  if (output == nullptr || index != 0 || !output->monitor) return 0;
  copyText(record->DeviceName, output->deviceName + "\\Monitor0");
  copyText(record->DeviceString, output->monitor->deviceString);
  copyText(record->DeviceID, output->monitor->deviceID);
  record->StateFlags = kMonitorStateFlags;
  return 1;
}

BOOL FakePlatform::EnumDisplaySettingsExW(const WCHAR* device, DWORD mode, DEVMODEW* record,
                                          DWORD) {
  std::lock_guard<std::mutex> lock(mu_);
  const std::string name = deviceText(device);
  settingsQueries.push_back({name, mode, record->dmSize, record->dmDriverExtra});
  const FakeOutput* output = device == nullptr ? nullptr : findOutput(name);
  if (output == nullptr) return 0;
  const std::optional<FakeMode>& answer = mode == ENUM_CURRENT_SETTINGS ? output->current
                                          : mode == ENUM_REGISTRY_SETTINGS
                                              ? output->registry
                                              : std::optional<FakeMode>();
  if (!answer) return 0;
  copyText(record->dmDeviceName, output->deviceName);
  record->dmFields =
      DM_POSITION | DM_PELSWIDTH | DM_PELSHEIGHT | kBitsPerPelField | kDisplayFrequencyField;
  record->dmBitsPerPel = 32;
  record->dmPelsWidth = answer->width;
  record->dmPelsHeight = answer->height;
  record->dmDisplayFrequency = answer->hz;
  record->dmPosition = {answer->x, answer->y};
  return 1;
}

LONG FakePlatform::ChangeDisplaySettingsExW(const WCHAR* device, DEVMODEW* mode, DWORD flags) {
  std::lock_guard<std::mutex> lock(mu_);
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
  if (call.isCommit()) {
    call.result = commitResult;
  } else if (const FakeOutput* output = device == nullptr ? nullptr : findOutput(call.device)) {
    call.result = output->refuse;
  } else {
    call.result = DISP_CHANGE_BADPARAM;
  }
  changes.push_back(call);
  events.push_back(describe(call));
  return call.result;
}

Status FakePlatform::RunAndWait(const std::string& program, const std::string& argument) {
  std::lock_guard<std::mutex> lock(mu_);
  runs.push_back({program, argument});
  events.push_back("run " + program + " " + argument);
  return runResult;
}

Status FakePlatform::StartDetached(const std::string& path,
                                   const std::vector<std::string>& arguments) {
  std::lock_guard<std::mutex> lock(mu_);
  starts.push_back({path, arguments});
  std::string line = "start " + path;
  for (const std::string& argument : arguments) line += " " + argument;
  events.push_back(line);
  return startResult;
}

Status FakePlatform::OpenInDefaultBrowser(const std::string& url) {
  std::lock_guard<std::mutex> lock(mu_);
  openedUrls.push_back(url);
  events.push_back("browse " + url);
  return browserResult;
}

bool FakePlatform::PathExists(const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  return existingPaths.count(path) != 0;
}

void FakePlatform::Sleep(std::chrono::milliseconds duration) {
  std::lock_guard<std::mutex> lock(mu_);
  sleeps.push_back(duration);
  events.push_back("sleep " + std::to_string(duration.count()));
}

}  // namespace tessaview::testing
