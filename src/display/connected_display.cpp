/*
 * Lists the connected displays, from the display-configuration reading when it succeeds and
 * otherwise from GDI's enumeration of adapter outputs. readGdiArrangement asks each output for its
 * monitor and mode, then joins in the friendly name and built-in flag that readMonitorTargets gets
 * from the active paths, matched by GDI device name. friendlyDisplayName picks a name with aliases
 * first and the bare device name last, and displayIdFor derives a display ID from the monitor's
 * device ID. A successful reading also stamps its reported monitors into the record of monitors
 * seen; the GDI route leaves that record alone.
 */
#include "src/display/connected_display.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>
#include <vector>

#include "src/base/unicode.h"
#include "src/display/display_configuration.h"

namespace tessaview {
namespace {

constexpr int kMaxOutputs = 16;

std::string aliasFor(const AliasMap& aliases, const std::string& key) {
  const auto it = aliases.find(key);
  return it == aliases.end() ? std::string() : it->second;
}

bool contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

struct Mode {
  DWORD width = 0;
  DWORD height = 0;
  DWORD hz = 0;
  LONG x = 0;
  LONG y = 0;
};

// The current mode, else the one stored for the output; zeros when neither answers.
Mode readMode(Platform& platform, const WideText& device) {
  DEVMODEW mode;
  std::memset(&mode, 0, sizeof mode);
  // dmSize must be set before the call so the system knows the size of the record it fills;
  // dmDriverExtra of 0 asks for no driver-private bytes after it.
  mode.dmSize = sizeof mode;
  mode.dmDriverExtra = 0;
  if (!platform.EnumDisplaySettingsExW(device.c_str(), ENUM_CURRENT_SETTINGS, &mode, 0)) {
    platform.EnumDisplaySettingsExW(device.c_str(), ENUM_REGISTRY_SETTINGS, &mode, 0);
  }
  return {mode.dmPelsWidth, mode.dmPelsHeight, mode.dmDisplayFrequency, mode.dmPosition.x,
          mode.dmPosition.y};
}

// x 1920, y 0 gives "1920,0"; outputs with one key are taken to share a desktop surface.
std::string positionKey(std::int64_t x, std::int64_t y) {
  return std::to_string(x) + "," + std::to_string(y);
}

}  // namespace

bool isBuiltInTechnology(UINT32 technology) {
  // The Windows headers make these an enumeration of their own.
  constexpr UINT32 kBuiltIn[] = {
      static_cast<UINT32>(DISPLAYCONFIG_OUTPUT_TECHNOLOGY_INTERNAL),
      static_cast<UINT32>(DISPLAYCONFIG_OUTPUT_TECHNOLOGY_DISPLAYPORT_EMBEDDED),
      static_cast<UINT32>(DISPLAYCONFIG_OUTPUT_TECHNOLOGY_UDI_EMBEDDED),
  };
  return std::find(std::begin(kBuiltIn), std::end(kBuiltIn), technology) != std::end(kBuiltIn);
}

std::string friendlyDisplayName(const AliasMap& aliases, const std::string& id,
                                const std::string& deviceName, const std::string& monitorString,
                                const std::string& edidName, bool hasOwnDescription,
                                std::size_t number) {
  // The first non-empty of: the alias by Display ID, the alias by device name, the monitor string
  // unless it is "Generic PnP Monitor", the EDID name, a numbered name, and last the device name
  // without its prefix. An alias mapped to an empty string counts as none.
  std::string name = aliasFor(aliases, id);
  if (name.empty()) name = aliasFor(aliases, deviceName);
  if (name.empty() && monitorString != "Generic PnP Monitor") name = monitorString;
  if (name.empty()) name = edidName;
  // With no alias, a generic monitor string, no EDID name and number 2, the name is "Display 2 ("
  // plus the stripped device name plus ")".
  if (name.empty() && hasOwnDescription) {
    name = "Display " + std::to_string(number) + " (" + withoutDevicePrefix(deviceName) + ")";
  }
  if (name.empty()) name = withoutDevicePrefix(deviceName);
  return name;
}

// Uses the first record with this Display ID: its alias, else its monitor string unless generic,
// else its EDID name. Empty when no record has the ID, even if an alias exists for it, and empty
// when the record holds no name at all.
std::string seenMonitorName(const AliasMap& aliases, const MonitorsSeen& seen,
                            const std::string& id) {
  for (const SeenMonitor& monitor : seen.Monitors) {
    if (monitor.DisplayID != id) continue;
    std::string name = aliasFor(aliases, id);
    if (name.empty() && monitor.MonitorString != "Generic PnP Monitor") {
      name = monitor.MonitorString;
    }
    if (name.empty()) name = monitor.EdidName;
    return name;
  }
  return "";
}

std::vector<std::string> notConnectedNames(const std::vector<std::string>& members,
                                           const AliasMap& aliases, const MonitorsSeen& seen) {
  std::vector<std::string> names;
  for (const std::string& member : members) {
    const std::string name = seenMonitorName(aliases, seen, member);
    names.push_back(name.empty() ? member : name);
  }
  return names;
}

// A guess from text: "internal" or "integrated" anywhere in the monitor string in any letter case,
// or "laptop" in the chosen name of the first output only. That name may be an alias, so an alias
// alone can make the first output count as built in.
bool looksBuiltIn(const std::string& monitorString, const std::string& name, bool firstOutput) {
  const std::string monitorLower = toLowerSimple(monitorString);
  return contains(monitorLower, "internal") || contains(monitorLower, "integrated") ||
         (firstOutput && contains(toLowerSimple(name), "laptop"));
}

// Maps each active path's GDI source name to its monitor's friendly name and built-in flag. Empty
// when a size query or the last query fails, or when all three attempts find the buffers too
// small.
std::map<std::string, MonitorTarget> readMonitorTargets(Platform& platform) {
  std::vector<DISPLAYCONFIG_PATH_INFO> paths;
  std::vector<DISPLAYCONFIG_MODE_INFO> modes;
  LONG result = ERROR_INSUFFICIENT_BUFFER;
  // A display change between the two calls makes the buffers too small; the
  // sizes are then asked again.
  for (int attempt = 0; attempt < 3 && result == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
    UINT32 pathCount = 0;
    UINT32 modeCount = 0;
    if (platform.GetDisplayConfigBufferSizes(QDC_ONLY_ACTIVE_PATHS, &pathCount, &modeCount) !=
        ERROR_SUCCESS) {
      return {};
    }
    paths.assign(pathCount, DISPLAYCONFIG_PATH_INFO{});
    modes.assign(modeCount, DISPLAYCONFIG_MODE_INFO{});
    result = platform.QueryDisplayConfig(QDC_ONLY_ACTIVE_PATHS, &pathCount, paths.data(),
                                         &modeCount, modes.data(), nullptr);
    // The query writes back how many paths it filled, possibly fewer than asked for; only those
    // are walked.
    if (result == ERROR_SUCCESS) paths.resize(std::min<std::size_t>(pathCount, paths.size()));
  }
  if (result != ERROR_SUCCESS) return {};

  std::map<std::string, MonitorTarget> targets;
  for (const DISPLAYCONFIG_PATH_INFO& path : paths) {
    DISPLAYCONFIG_SOURCE_DEVICE_NAME source{};
    source.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME;
    source.header.size = sizeof source;
    source.header.adapterId = path.sourceInfo.adapterId;
    source.header.id = path.sourceInfo.id;
    if (platform.DisplayConfigGetDeviceInfo(&source.header) != ERROR_SUCCESS) continue;
    DISPLAYCONFIG_TARGET_DEVICE_NAME target{};
    target.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_TARGET_NAME;
    target.header.size = sizeof target;
    target.header.adapterId = path.targetInfo.adapterId;
    target.header.id = path.targetInfo.id;
    if (platform.DisplayConfigGetDeviceInfo(&target.header) != ERROR_SUCCESS) continue;
    // emplace never overwrites, so when several paths share one source name the first path's
    // target is the one kept.
    targets.emplace(
        fromWide(source.viewGdiDeviceName, std::size(source.viewGdiDeviceName)),
        MonitorTarget{
            fromWide(target.monitorFriendlyDeviceName, std::size(target.monitorFriendlyDeviceName)),
            isBuiltInTechnology(static_cast<UINT32>(target.outputTechnology))});
  }
  return targets;
}

// Field by field; a field added to ConnectedDisplay but not here would let two displays differing
// only in it compare equal.
bool ConnectedDisplay::operator==(const ConnectedDisplay& o) const {
  return ID == o.ID && DeviceName == o.DeviceName && Name == o.Name && Resolution == o.Resolution &&
         Width == o.Width && Height == o.Height && Hz == o.Hz && OriginX == o.OriginX &&
         OriginY == o.OriginY && Enabled == o.Enabled && IsMain == o.IsMain &&
         IsMirrored == o.IsMirrored && IsBuiltIn == o.IsBuiltIn && Modes == o.Modes &&
         Degrees == o.Degrees && Identity == o.Identity && RateText == o.RateText &&
         Adapter == o.Adapter;
}

// Takes the text between the first and second backslash of the monitor's device ID and joins it to
// the device name without its prefix: "MONITOR\XYZ0001\rest" gives "XYZ0001-" plus the stripped
// name, and without a second backslash everything after the first is taken. A missing or empty
// device ID, or one with no backslash, leaves the device name as the ID.
std::string displayIdFor(const std::string& deviceName, const std::string* monitorDeviceId) {
  if (monitorDeviceId && !monitorDeviceId->empty()) {
    const auto first = monitorDeviceId->find('\\');
    if (first != std::string::npos) {
      const auto second = monitorDeviceId->find('\\', first + 1);
      const std::string code = monitorDeviceId->substr(
          first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
      return code + "-" + withoutDevicePrefix(deviceName);
    }
  }
  return deviceName;
}

// Reads with a throwaway record of monitors seen and no date, so nothing is remembered from one
// call to the next.
std::vector<ConnectedDisplay> enumerateWindowsDisplays(Platform& platform,
                                                       const AliasMap& aliases) {
  MonitorsSeen none;
  return enumerateWindowsDisplays(platform, aliases, none, "");
}

std::vector<ConnectedDisplay> enumerateWindowsDisplays(Platform& platform, const AliasMap& aliases,
                                                       MonitorsSeen& seen, const std::string& today,
                                                       bool* sessionCannotChange) {
  DisplayConfiguration configuration;
  const LONG read = readDisplayConfiguration(platform, aliases, seen, &configuration);
  return connectedFromReading(platform, aliases, read, configuration, seen, today,
                              sessionCannotChange);
}

// When given, sessionCannotChange is written on every call, so a true from an earlier call never
// lingers.
std::vector<ConnectedDisplay> connectedFromReading(Platform& platform, const AliasMap& aliases,
                                                   LONG read,
                                                   const DisplayConfiguration& configuration,
                                                   MonitorsSeen& seen, const std::string& today,
                                                   bool* sessionCannotChange) {
  // Where the display-configuration interface answers, it lists every
  // connected monitor, those that are off included.
  if (sessionCannotChange != nullptr) *sessionCannotChange = read == kSessionCannotChange;
  // Only a successful reading is used; its reported monitors are copied, stamped with today and
  // noted in seen before the displays are listed.
  if (read == ERROR_SUCCESS) {
    std::vector<SeenMonitor> reported = configuration.reported;
    for (SeenMonitor& monitor : reported) monitor.LastSeen = today;
    noteMonitors(seen, reported);
    return listedDisplays(configuration.displays);
  }
  return listedDisplays(readGdiArrangement(platform, aliases));
}

Arrangement readGdiArrangement(Platform& platform, const AliasMap& aliases) {
  Arrangement displays;
  // GDI shows a mirror as outputs at one place: they share a surface.
  std::map<std::string, std::int64_t> surfaceAt;
  const std::map<std::string, MonitorTarget> targets = readMonitorTargets(platform);

  for (DWORD index = 0; index < kMaxOutputs; ++index) {
    DISPLAY_DEVICEW output;
    std::memset(&output, 0, sizeof output);
    output.cb = sizeof output;
    if (!platform.EnumDisplayDevicesW(nullptr, index, &output, 0)) break;
    if (output.StateFlags & DISPLAY_DEVICE_MIRRORING_DRIVER) continue;

    const std::string deviceName = fromWide(output.DeviceName, std::size(output.DeviceName));
    const bool hasOwnDescription = output.DeviceString[0] != 0;
    const bool attached = output.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP;
    const bool primary = output.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE;

    // The name as the system gave it, cut at its NUL, for the queries below.
    const WideText device(output.DeviceName,
                          std::find(std::begin(output.DeviceName), std::end(output.DeviceName), 0));

    std::string monitorString;
    std::string monitorDeviceId;
    bool monitorAnswered = false;
    DISPLAY_DEVICEW monitor;
    std::memset(&monitor, 0, sizeof monitor);
    monitor.cb = sizeof monitor;
    if (platform.EnumDisplayDevicesW(device.c_str(), 0, &monitor, 0)) {
      monitorAnswered = true;
      monitorString = fromWide(monitor.DeviceString, std::size(monitor.DeviceString));
      monitorDeviceId = fromWide(monitor.DeviceID, std::size(monitor.DeviceID));
    }
    const std::string id = displayIdFor(deviceName, monitorAnswered ? &monitorDeviceId : nullptr);

    // An output off the desktop whose monitor gave no description is taken as having nothing
    // connected and is dropped.
    if (!attached && monitorString.empty()) continue;

    const Mode mode = readMode(platform, device);
    ArrangedDisplay display;
    display.ID = id;
    display.DeviceName = deviceName;
    display.Monitor = deviceName;
    display.Surface = DisplayMode(mode.width, mode.height, mode.hz);
    display.X = mode.x;
    display.Y = mode.y;
    display.On = attached;
    display.Main = primary;
    // Attached outputs at one position share the Source of the first index found there: with
    // outputs 0 and 1 both at (0,0), the emplace for 1 finds the key taken and returns 0, so the
    // two read as a mirror. Outputs off the desktop keep their default Source.
    if (attached) {
      display.Source =
          surfaceAt.emplace(positionKey(mode.x, mode.y), static_cast<std::int64_t>(index))
              .first->second;
    }

    const auto target = targets.find(deviceName);
    const MonitorTarget noTarget;
    const MonitorTarget& monitorTarget = target == targets.end() ? noTarget : target->second;
    // The number is the display's 1-based place among the outputs kept so far, not its GDI index.
    display.Name =
        friendlyDisplayName(aliases, id, deviceName, monitorString, monitorTarget.friendlyName,
                            hasOwnDescription, displays.size() + 1);
    display.BuiltIn =
        looksBuiltIn(monitorString, display.Name, index == 0) || monitorTarget.builtIn;
    displays.push_back(std::move(display));
  }
  return displays;
}

}  // namespace tessaview
