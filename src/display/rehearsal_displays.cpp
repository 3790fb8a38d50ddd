/*
 * Copies the platform's display outputs, their monitors and their current and registry modes once
 * at construction, then answers the same Win32 calls from that copy. ChangeDisplaySettingsExW
 * records every call in changes and queues it in pending_. The queue is applied to the copy by a
 * call without CDS_NORESET or by the null-device, null-mode commit. Configuration queries list
 * only attached outputs that have a monitor, one path each on a fixed adapter with no modes, and
 * SetDisplayConfig is refused. EDID reads go to the real platform.
 */
#include "src/display/rehearsal_displays.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <utility>

#include "src/base/unicode.h"
#include "src/display/connected_display.h"

namespace tessaview {
namespace {

// At most 16 outputs are copied. Enumeration stops earlier at the first index the platform
// refuses.
constexpr DWORD kMaxOutputs = 16;

// The adapter the rehearsal's paths name: the executor only hands it back.
constexpr LUID kAdapter{1, 0};

// The record is zeroed and dmSize set before asking, as EnumDisplaySettingsExW expects. Returns
// nullopt when the platform refuses.
std::optional<DEVMODEW> readMode(Platform& platform, const WideText& device, DWORD which) {
  DEVMODEW mode;
  std::memset(&mode, 0, sizeof mode);
  mode.dmSize = sizeof mode;
  if (!platform.EnumDisplaySettingsExW(device.c_str(), which, &mode, 0)) return std::nullopt;
  return mode;
}

}  // namespace

RehearsalDisplays::RehearsalDisplays(Platform& platform) : platform_(platform) {
  for (DWORD index = 0; index < kMaxOutputs; ++index) {
    DISPLAY_DEVICEW device;
    std::memset(&device, 0, sizeof device);
    device.cb = sizeof device;
    if (!platform.EnumDisplayDevicesW(nullptr, index, &device, 0)) break;
    Output output;
    // Bounded by the field's size, so a name that fills the array is still read safely.
    output.deviceName = fromWide(device.DeviceName, std::size(device.DeviceName));
    output.deviceString = fromWide(device.DeviceString, std::size(device.DeviceString));
    output.stateFlags = device.StateFlags;
    // A name that fails to convert becomes empty, which skips the monitor and mode reads for that
    // output.
    const WideText name = toWide(output.deviceName).value_or(WideText());
    DISPLAY_DEVICEW monitor;
    std::memset(&monitor, 0, sizeof monitor);
    monitor.cb = sizeof monitor;
    // Only monitor index 0 is read. An output without a monitor never becomes an active path.
    if (!name.empty() && platform.EnumDisplayDevicesW(name.c_str(), 0, &monitor, 0)) {
      Monitor m;
      m.deviceString = fromWide(monitor.DeviceString, std::size(monitor.DeviceString));
      m.deviceID = fromWide(monitor.DeviceID, std::size(monitor.DeviceID));
      output.monitor = std::move(m);
    }
    if (!name.empty()) {
      // Both modes are kept: the settings query answers with either, and commit falls back on
      // their rates.
      for (const DWORD which : {ENUM_CURRENT_SETTINGS, ENUM_REGISTRY_SETTINGS}) {
        if (const std::optional<DEVMODEW> mode = readMode(platform, name, which)) {
          (which == ENUM_CURRENT_SETTINGS ? output.current : output.registry) =
              Mode{mode->dmPelsWidth, mode->dmPelsHeight, mode->dmDisplayFrequency,
                   mode->dmPosition.x, mode->dmPosition.y};
        }
      }
    }
    outputs_.push_back(std::move(output));
  }
  // The monitors' own names and how they are connected, so that the
  // rehearsed list is named as the real one.
  const std::map<std::string, MonitorTarget> targets = readMonitorTargets(platform);
  for (Output& output : outputs_) {
    const auto target = targets.find(output.deviceName);
    if (!output.monitor || target == targets.end()) continue;
    output.monitor->friendlyName = target->second.friendlyName;
    // Only internal or HDMI is recorded. Any monitor not built in is reported as HDMI.
    output.monitor->technology = target->second.builtIn ? DISPLAYCONFIG_OUTPUT_TECHNOLOGY_INTERNAL
                                                        : DISPLAYCONFIG_OUTPUT_TECHNOLOGY_HDMI;
  }
}

// Linear search by device name. fromWide with SIZE_MAX reads up to the NUL. Returns nullptr for an
// unknown name.
RehearsalDisplays::Output* RehearsalDisplays::find(const WCHAR* device) {
  const std::string name = fromWide(device, SIZE_MAX);
  for (Output& o : outputs_) {
    if (o.deviceName == name) return &o;
  }
  return nullptr;
}

// Active paths are indexes into outputs_, used as both source and target ids, so
// DisplayConfigGetDeviceInfo can map an id straight back to its output.
std::vector<std::size_t> RehearsalDisplays::activePaths() const {
  std::vector<std::size_t> active;
  for (std::size_t i = 0; i < outputs_.size(); ++i) {
    if ((outputs_[i].stateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP) && outputs_[i].monitor) {
      active.push_back(i);
    }
  }
  return active;
}

BOOL RehearsalDisplays::EnumDisplayDevicesW(const WCHAR* device, DWORD index,
                                            DISPLAY_DEVICEW* record, DWORD) {
  // The caller's record must cover the whole structure.
  if (!record || record->cb < sizeof(DISPLAY_DEVICEW)) return 0;
  if (!device) {
    if (index >= outputs_.size()) return 0;
    const Output& o = outputs_[index];
    copyToField(record->DeviceName, o.deviceName);
    copyToField(record->DeviceString, o.deviceString);
    record->StateFlags = o.stateFlags;
    return 1;
  }
  // A monitor query answers only index 0. The monitor is named after its output plus "\\Monitor0",
  // and its state keeps only the attached bit.
  const Output* o = find(device);
  if (!o || index != 0 || !o->monitor) return 0;
  copyToField(record->DeviceName, o->deviceName + "\\Monitor0");
  copyToField(record->DeviceString, o->monitor->deviceString);
  copyToField(record->DeviceID, o->monitor->deviceID);
  record->StateFlags = o->stateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP;
  return 1;
}

BOOL RehearsalDisplays::EnumDisplaySettingsExW(const WCHAR* device, DWORD modeIndex,
                                               DEVMODEW* record, DWORD) {
  // Only the current and registry settings are answered, and only these five fields are written.
  // Any other mode number fails.
  const Output* o = device ? find(device) : nullptr;
  if (!o || !record) return 0;
  const std::optional<Mode>* mode = nullptr;
  if (modeIndex == ENUM_CURRENT_SETTINGS) mode = &o->current;
  if (modeIndex == ENUM_REGISTRY_SETTINGS) mode = &o->registry;
  if (!mode || !*mode) return 0;
  record->dmPelsWidth = static_cast<DWORD>((*mode)->width);
  record->dmPelsHeight = static_cast<DWORD>((*mode)->height);
  record->dmDisplayFrequency = static_cast<DWORD>((*mode)->hz);
  record->dmPosition.x = static_cast<LONG>((*mode)->x);
  record->dmPosition.y = static_cast<LONG>((*mode)->y);
  return 1;
}

LONG RehearsalDisplays::ChangeDisplaySettingsExW(const WCHAR* device, DEVMODEW* mode, DWORD flags) {
  // A null device and null mode is the commit: it applies the queue and sets committed for
  // planPrepared.
  if (!device && !mode) {
    committed = true;
    commit();
    return DISP_CHANGE_SUCCESSFUL;
  }
  // A missing argument or unknown device records nothing.
  if (!device || !mode || !find(device)) return DISP_CHANGE_BADPARAM;
  // changes keeps every call in order for the plan, while pending_ holds only those not yet
  // committed.
  changes.push_back({fromWide(device, SIZE_MAX), *mode, flags});
  pending_.push_back(changes.back());
  // Without CDS_NORESET the change takes effect at once.
  if (!(flags & CDS_NORESET)) commit();
  return DISP_CHANGE_SUCCESSFUL;
}

// The pending changes in call order, as the system's commit makes them.
void RehearsalDisplays::commit() {
  for (const Change& change : pending_) {
    // Each queued device was found when recorded, and outputs_ never shrinks, so this lookup does
    // not fail.
    Output& o = *find(toWide(change.device).value_or(WideText()).c_str());
    const DEVMODEW& m = change.mode;
    // A 0×0 mode detaches the output, drops its primary flag and clears its current mode.
    if (m.dmPelsWidth == 0 && m.dmPelsHeight == 0) {
      o.stateFlags &= ~(DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | DISPLAY_DEVICE_PRIMARY_DEVICE);
      o.current.reset();
      continue;
    }
    // A change that names no rate keeps the output's own.
    const std::int64_t hz = (m.dmFields & DM_DISPLAYFREQUENCY) ? m.dmDisplayFrequency
                            : o.current                        ? o.current->hz
                            : o.registry                       ? o.registry->hz
                                                               : 60;
    o.stateFlags |= DISPLAY_DEVICE_ATTACHED_TO_DESKTOP;
    o.current = Mode{m.dmPelsWidth, m.dmPelsHeight, hz, m.dmPosition.x, m.dmPosition.y};
    // Primary moves: it is cleared on every output before being set here.
    if (change.flags & CDS_SET_PRIMARY) {
      for (Output& other : outputs_) other.stateFlags &= ~DISPLAY_DEVICE_PRIMARY_DEVICE;
      o.stateFlags |= DISPLAY_DEVICE_PRIMARY_DEVICE;
    }
    // Without CDS_UPDATEREGISTRY the registry mode keeps its old value.
    if (change.flags & CDS_UPDATEREGISTRY) o.registry = o.current;
  }
  pending_.clear();
}

LONG RehearsalDisplays::GetDisplayConfigBufferSizes(UINT32 flags, UINT32* pathCount,
                                                    UINT32* modeCount) {
  // Only active-path queries are answered. The mode count is 0 because paths carry no mode
  // indexes.
  if (flags != QDC_ONLY_ACTIVE_PATHS) return ERROR_NOT_SUPPORTED;
  if (!pathCount || !modeCount) return ERROR_INVALID_PARAMETER;
  *pathCount = static_cast<UINT32>(activePaths().size());
  *modeCount = 0;
  return ERROR_SUCCESS;
}

LONG RehearsalDisplays::QueryDisplayConfig(UINT32 flags, UINT32* pathCount,
                                           DISPLAYCONFIG_PATH_INFO* paths, UINT32* modeCount,
                                           DISPLAYCONFIG_MODE_INFO*, DISPLAYCONFIG_TOPOLOGY_ID*) {
  if (flags != QDC_ONLY_ACTIVE_PATHS) return ERROR_NOT_SUPPORTED;
  if (!pathCount || !modeCount) return ERROR_INVALID_PARAMETER;
  const std::vector<std::size_t> active = activePaths();
  // A too-small buffer returns before anything is written or counted.
  if (*pathCount < active.size()) return ERROR_INSUFFICIENT_BUFFER;
  if (!active.empty() && !paths) return ERROR_INVALID_PARAMETER;
  for (std::size_t n = 0; n < active.size(); ++n) {
    DISPLAYCONFIG_PATH_INFO& path = paths[n];
    // Each path is zeroed, then filled with the output index as both source and target id.
    path = DISPLAYCONFIG_PATH_INFO{};
    path.sourceInfo.adapterId = kAdapter;
    path.sourceInfo.id = static_cast<UINT32>(active[n]);
    path.sourceInfo.modeInfoIdx = DISPLAYCONFIG_PATH_MODE_IDX_INVALID;
    path.targetInfo.adapterId = kAdapter;
    path.targetInfo.id = static_cast<UINT32>(active[n]);
    path.targetInfo.modeInfoIdx = DISPLAYCONFIG_PATH_MODE_IDX_INVALID;
    path.targetInfo.outputTechnology = static_cast<decltype(path.targetInfo.outputTechnology)>(
        outputs_[active[n]].monitor->technology);
    path.targetInfo.targetAvailable = 1;
    path.flags = DISPLAYCONFIG_PATH_ACTIVE;
  }
  *pathCount = static_cast<UINT32>(active.size());
  *modeCount = 0;
  return ERROR_SUCCESS;
}

// The id must name an active output on the rehearsal adapter.
LONG RehearsalDisplays::DisplayConfigGetDeviceInfo(DISPLAYCONFIG_DEVICE_INFO_HEADER* request) {
  if (!request || request->adapterId.LowPart != kAdapter.LowPart ||
      request->adapterId.HighPart != kAdapter.HighPart) {
    return ERROR_INVALID_PARAMETER;
  }
  const std::vector<std::size_t> active = activePaths();
  if (std::find(active.begin(), active.end(), request->id) == active.end()) {
    return ERROR_INVALID_PARAMETER;
  }
  // The id is an active output, so its monitor is present for the target query.
  const Output& o = outputs_[request->id];
  if (request->type == DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME) {
    if (request->size < sizeof(DISPLAYCONFIG_SOURCE_DEVICE_NAME)) return ERROR_INVALID_PARAMETER;
    auto* source = reinterpret_cast<DISPLAYCONFIG_SOURCE_DEVICE_NAME*>(request);
    copyToField(source->viewGdiDeviceName, o.deviceName);
    return ERROR_SUCCESS;
  }
  if (request->type == DISPLAYCONFIG_DEVICE_INFO_GET_TARGET_NAME) {
    if (request->size < sizeof(DISPLAYCONFIG_TARGET_DEVICE_NAME)) return ERROR_INVALID_PARAMETER;
    auto* target = reinterpret_cast<DISPLAYCONFIG_TARGET_DEVICE_NAME*>(request);
    // Flag value 1 is set only when a friendly name is known.
    target->flags.value = o.monitor->friendlyName.empty() ? 0 : 1;
    target->outputTechnology =
        static_cast<decltype(target->outputTechnology)>(o.monitor->technology);
    copyToField(target->monitorFriendlyDeviceName, o.monitor->friendlyName);
    // The monitor's DeviceID serves as its device path, which a later GetMonitorEdid passes on to
    // the real platform.
    copyToField(target->monitorDevicePath, o.monitor->deviceID);
    return ERROR_SUCCESS;
  }
  return ERROR_NOT_SUPPORTED;
}

LONG RehearsalDisplays::SetDisplayConfig(UINT32, DISPLAYCONFIG_PATH_INFO*, UINT32,
                                         DISPLAYCONFIG_MODE_INFO*, UINT32) {
  // Always unsupported, so a rehearsed apply cannot change displays through the configuration
  // interface.
  return ERROR_NOT_SUPPORTED;
}

LONG RehearsalDisplays::GetMonitorEdid(const WCHAR* devicePath, BYTE* block, UINT32* size) {
  // Reading an EDID changes no display, so the real platform answers it.
  return platform_.GetMonitorEdid(devicePath, block, size);
}

}  // namespace tessaview
