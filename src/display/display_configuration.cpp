/*
 * Translates between Windows' display-configuration paths and the program's Arrangement.
 * readDisplayConfiguration queries every path and mode and collapses them into sorted sources and
 * one record per connected target. It then names each monitor and merges GDI's modes and monitor
 * strings with what the seen-monitor record kept, returning displays and monitors aligned index
 * for index, plus reports for the record. listedDisplays turns an arrangement into
 * ConnectedDisplay rows. supplyArrangement goes the other way: from a configuration read earlier
 * and a wanted arrangement in the same display order, it builds the path and mode arrays to hand
 * back to Windows.
 */
#include "src/display/display_configuration.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "src/base/unicode.h"

namespace tessaview {
namespace {

// A display change between the size query and the query itself makes the
// buffers too small; the sizes are then asked again, a few times.
constexpr int kQueryAttempts = 5;
// Bounds the GDI indexes scanned, both for outputs and for the monitors under one output; scanning
// stops sooner at the first index GDI does not answer.
constexpr DWORD kMaxOutputs = 16;
// Drivers list many copies of a mode (one per colour depth and scaling);
// reading stops after this many records.
constexpr DWORD kMaxModeRecords = 4096;

// LUID has no equality operator, so both halves are compared.
bool sameAdapter(const LUID& a, const LUID& b) {
  return a.LowPart == b.LowPart && a.HighPart == b.HighPart;
}

// "0000000100011e50": the adapter's LUID, high part first, as a name for its card.
std::string adapterText(const LUID& adapter) {
  char text[17];
  // Casting through DWORD keeps a negative HighPart to its 32 bits; 16 hex digits plus the
  // terminator fill the buffer exactly.
  std::snprintf(text, sizeof(text), "%08lx%08lx",
                static_cast<unsigned long>(static_cast<DWORD>(adapter.HighPart)),
                static_cast<unsigned long>(adapter.LowPart));
  return text;
}

bool sameSource(const ConfiguredSource& source, const DISPLAYCONFIG_PATH_INFO& path) {
  return sameAdapter(source.adapter, path.sourceInfo.adapterId) && source.id == path.sourceInfo.id;
}

Rate rateOf(const DISPLAYCONFIG_RATIONAL& rate) { return {rate.Numerator, rate.Denominator}; }

// The identity rotation and any rotation not listed here read as 0.
std::int64_t degreesOf(UINT32 rotation) {
  switch (rotation) {
    case DISPLAYCONFIG_ROTATION_ROTATE90:
      return 90;
    case DISPLAYCONFIG_ROTATION_ROTATE180:
      return 180;
    case DISPLAYCONFIG_ROTATION_ROTATE270:
      return 270;
    default:
      return 0;
  }
}

// Any other number, such as 45, is sent as no turn.
DISPLAYCONFIG_ROTATION rotationOf(std::int64_t degrees) {
  switch (degrees) {
    case 90:
      return DISPLAYCONFIG_ROTATION_ROTATE90;
    case 180:
      return DISPLAYCONFIG_ROTATION_ROTATE180;
    case 270:
      return DISPLAYCONFIG_ROTATION_ROTATE270;
    default:
      return DISPLAYCONFIG_ROTATION_IDENTITY;
  }
}

// The signal the monitor runs, whose size differs from the source surface's under a scaled
// desktop; the rate keeps its exact fraction.
DisplayMode modeOfTarget(const DISPLAYCONFIG_MODE_INFO& mode) {
  const DISPLAYCONFIG_VIDEO_SIGNAL_INFO& signal = mode.targetMode.targetVideoSignalInfo;
  return DisplayMode::exactly(signal.activeSize.cx, signal.activeSize.cy, rateOf(signal.vSyncFreq));
}

// Whether GDI shows any output on the desktop.
bool anyOutput(Platform& platform) {
  for (DWORD index = 0; index < kMaxOutputs; ++index) {
    DISPLAY_DEVICEW output;
    std::memset(&output, 0, sizeof output);
    output.cb = sizeof output;
    if (!platform.EnumDisplayDevicesW(nullptr, index, &output, 0)) return false;
    if (output.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP) return true;
  }
  return false;
}

LONG queryAllPaths(Platform& platform, std::vector<DISPLAYCONFIG_PATH_INFO>* paths,
                   std::vector<DISPLAYCONFIG_MODE_INFO>* modes) {
  // Starting at ERROR_INSUFFICIENT_BUFFER enters the loop; if every attempt races a display
  // change, that error is what is returned.
  LONG result = ERROR_INSUFFICIENT_BUFFER;
  for (int attempt = 0; attempt < kQueryAttempts && result == ERROR_INSUFFICIENT_BUFFER;
       ++attempt) {
    UINT32 pathCount = 0;
    UINT32 modeCount = 0;
    result = platform.GetDisplayConfigBufferSizes(QDC_ALL_PATHS, &pathCount, &modeCount);
    if (result != ERROR_SUCCESS) return result;
    // No paths while GDI still shows a desktop output is taken as a session that may not change
    // the displays, rather than as no displays at all.
    if (pathCount == 0 && anyOutput(platform)) return kSessionCannotChange;
    paths->assign(pathCount, DISPLAYCONFIG_PATH_INFO{});
    modes->assign(modeCount, DISPLAYCONFIG_MODE_INFO{});
    result = platform.QueryDisplayConfig(QDC_ALL_PATHS, &pathCount, paths->data(), &modeCount,
                                         modes->data(), nullptr);
    if (result == ERROR_SUCCESS) {
      // The query lowers the counts to the records it filled, so the zero-initialised tail is cut
      // off.
      paths->resize(std::min<std::size_t>(pathCount, paths->size()));
      modes->resize(std::min<std::size_t>(modeCount, modes->size()));
    }
  }
  return result;
}

// Zeroes the whole request and fills its header, whose size must be that of the full request
// struct, so one template serves each DISPLAYCONFIG_* request type.
template <typename Request>
void prepare(Request& request, UINT32 type, const LUID& adapter, UINT32 id) {
  std::memset(&request, 0, sizeof request);
  request.header.type = static_cast<decltype(request.header.type)>(type);
  request.header.size = sizeof request;
  request.header.adapterId = adapter;
  request.header.id = id;
}

// What the device information says of one target.
struct TargetFacts {
  std::string edidName;
  std::string devicePath;
  // The monitor's EDID identity (see edidIdentity); empty when its EDID
  // block cannot be read.
  std::string edid;
  UINT32 technology = 0;
  std::optional<std::int64_t> manufacturerId;
  std::optional<std::int64_t> productCodeId;
  std::int64_t connectorInstance = 0;
  std::optional<DISPLAYCONFIG_MODE_INFO> preferred;
};

// A cached identity comes first. Otherwise the EDID is read into 256 bytes, retried once at the
// size Windows asks for when that is at most 32768 bytes. A device path that does not convert to
// UTF-16 gives empty.
std::string edidIdentityOf(Platform& platform, const std::string& devicePath) {
  if (std::optional<std::string> known = platform.knownEdid(devicePath)) return *known;
  const std::optional<WideText> path = toWide(devicePath);
  if (!path) return "";
  std::vector<BYTE> block(256);
  UINT32 size = static_cast<UINT32>(block.size());
  LONG result = platform.GetMonitorEdid(path->c_str(), block.data(), &size);
  if (result == ERROR_INSUFFICIENT_BUFFER && size > block.size() && size <= 32768) {
    block.resize(size);
    result = platform.GetMonitorEdid(path->c_str(), block.data(), &size);
  }
  // A block that could not be read is asked for again next time.
  if (result != ERROR_SUCCESS) return "";
  block.resize(std::min<std::size_t>(size, block.size()));
  std::string identity = edidIdentity(block);
  platform.rememberEdid(devicePath, identity);
  return identity;
}

// The technology from the path is a fallback, replaced by the target-name query's when that query
// answers. The same query gives the EDID name, the device path and the connector instance, which
// otherwise stay empty or zero.
TargetFacts targetFacts(Platform& platform, const DISPLAYCONFIG_PATH_INFO& path) {
  TargetFacts facts;
  const LUID adapter = path.targetInfo.adapterId;
  const UINT32 target = path.targetInfo.id;
  facts.technology = static_cast<UINT32>(path.targetInfo.outputTechnology);
  DISPLAYCONFIG_TARGET_DEVICE_NAME name;
  prepare(name, DISPLAYCONFIG_DEVICE_INFO_GET_TARGET_NAME, adapter, target);
  if (platform.DisplayConfigGetDeviceInfo(&name.header) == ERROR_SUCCESS) {
    facts.edidName =
        fromWide(name.monitorFriendlyDeviceName, std::size(name.monitorFriendlyDeviceName));
    facts.devicePath = fromWide(name.monitorDevicePath, std::size(name.monitorDevicePath));
    facts.technology = static_cast<UINT32>(name.outputTechnology);
    if (name.flags.edidIdsValid) {
      // Windows answers EDID bytes 8-9 as a little-endian number; the EDID
      // itself packs the three letters big-endian.
      const UINT16 swapped = name.edidManufactureId;
      // Example: Windows answers 0x3412, which becomes 0x1234; the UINT16 cast drops the bits
      // shifted past 16.
      facts.manufacturerId = static_cast<UINT16>((swapped >> 8) | (swapped << 8));
      facts.productCodeId = name.edidProductCodeId;
    }
    facts.connectorInstance = name.connectorInstance;
  }
  if (!facts.devicePath.empty()) facts.edid = edidIdentityOf(platform, facts.devicePath);
  DISPLAYCONFIG_TARGET_PREFERRED_MODE preferred;
  prepare(preferred, DISPLAYCONFIG_DEVICE_INFO_GET_TARGET_PREFERRED_MODE, adapter, target);
  if (platform.DisplayConfigGetDeviceInfo(&preferred.header) == ERROR_SUCCESS) {
    // The preferred mode is wrapped as a full target-mode record for this adapter and target, so
    // that supplyArrangement can send it to Windows unchanged.
    DISPLAYCONFIG_MODE_INFO mode{};
    mode.infoType = DISPLAYCONFIG_MODE_INFO_TYPE_TARGET;
    mode.id = target;
    mode.adapterId = adapter;
    mode.targetMode = preferred.targetMode;
    facts.preferred = mode;
  }
  return facts;
}

// What GDI says of one output: its description, its place in the system's
// numbering, the monitor strings of its monitors and the modes of its first.
struct OutputFacts {
  bool hasOwnDescription = false;
  bool first = false;
  std::vector<std::string> monitorStrings;
  std::vector<DisplayMode> modes;
};

// Gives empty facts when the device name is empty or does not convert. GDI's modes carry
// whole-number rates only, so each is built with no exact rate, for withExactRate to fill later;
// copies across colour depths collapse into one entry.
OutputFacts outputFacts(Platform& platform, const std::string& deviceName) {
  OutputFacts facts;
  const std::optional<WideText> device = toWide(deviceName);
  if (!device || device->empty()) return facts;
  for (DWORD index = 0; index < kMaxOutputs; ++index) {
    DISPLAY_DEVICEW output;
    std::memset(&output, 0, sizeof output);
    output.cb = sizeof output;
    if (!platform.EnumDisplayDevicesW(nullptr, index, &output, 0)) break;
    if (fromWide(output.DeviceName, std::size(output.DeviceName)) != deviceName) continue;
    facts.hasOwnDescription = output.DeviceString[0] != 0;
    // first is true only for the system's output index 0, which looksBuiltIn treats apart.
    facts.first = index == 0;
    break;
  }
  for (DWORD index = 0; index < kMaxOutputs; ++index) {
    DISPLAY_DEVICEW monitor;
    std::memset(&monitor, 0, sizeof monitor);
    monitor.cb = sizeof monitor;
    if (!platform.EnumDisplayDevicesW(device->c_str(), index, &monitor, 0)) break;
    facts.monitorStrings.push_back(fromWide(monitor.DeviceString, std::size(monitor.DeviceString)));
  }
  for (DWORD index = 0; index < kMaxModeRecords; ++index) {
    DEVMODEW mode;
    std::memset(&mode, 0, sizeof mode);
    mode.dmSize = sizeof mode;
    if (!platform.EnumDisplaySettingsExW(device->c_str(), index, &mode, 0)) break;
    const DisplayMode offered{mode.dmPelsWidth, mode.dmPelsHeight, mode.dmDisplayFrequency, {}};
    if (std::find(facts.modes.begin(), facts.modes.end(), offered) == facts.modes.end()) {
      facts.modes.push_back(offered);
    }
  }
  return facts;
}

// One connected target as read, before it is named.
struct ReadTarget {
  DISPLAYCONFIG_PATH_INFO path{};
  bool on = false;
  std::size_t source = 0;  // while on
  std::optional<DISPLAYCONFIG_MODE_INFO> running;
  std::optional<DISPLAYCONFIG_MODE_INFO> sourceMode;
  TargetFacts facts;
  // Holds every available path of this target, keyed by index into the sorted sources; the first
  // path listed for each source is kept.
  std::map<std::size_t, DISPLAYCONFIG_PATH_INFO> pathBySource;
};

// GDI's mode at a whole part f and a known exact rate whose whole part is f
// are one mode, listed with the exact rate.
DisplayMode withExactRate(const DisplayMode& listed, const std::vector<DisplayMode>& exact) {
  // Example: GDI lists 1920x1080 at 59 and a known exact rate is 60000/1001; integer division
  // gives 59, so the exact mode replaces the listed one. A listed mode that already has an exact
  // rate is returned unchanged.
  if (listed.Exact.known()) return listed;
  for (const DisplayMode& mode : exact) {
    if (mode.Width == listed.Width && mode.Height == listed.Height &&
        static_cast<std::int64_t>(mode.Exact.Numerator / mode.Exact.Denominator) == listed.Hz) {
      return mode;
    }
  }
  return listed;
}

std::vector<ConfiguredSource> readSources(Platform& platform,
                                          const std::vector<DISPLAYCONFIG_PATH_INFO>& paths) {
  // Makes one entry per distinct adapter and source id, named by the source-name query or left
  // unnamed when that query fails. After sorting, an entry's position is the source index used
  // everywhere else: ReadTarget::source, the pathBySource keys and ArrangedDisplay::Source.
  std::vector<ConfiguredSource> sources;
  for (const DISPLAYCONFIG_PATH_INFO& path : paths) {
    if (std::any_of(sources.begin(), sources.end(),
                    [&](const ConfiguredSource& s) { return sameSource(s, path); })) {
      continue;
    }
    ConfiguredSource source{path.sourceInfo.adapterId, path.sourceInfo.id, ""};
    DISPLAYCONFIG_SOURCE_DEVICE_NAME name;
    prepare(name, DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME, source.adapter, source.id);
    if (platform.DisplayConfigGetDeviceInfo(&name.header) == ERROR_SUCCESS) {
      source.deviceName = fromWide(name.viewGdiDeviceName, std::size(name.viewGdiDeviceName));
    }
    sources.push_back(std::move(source));
  }
  std::sort(sources.begin(), sources.end(),
            [](const ConfiguredSource& a, const ConfiguredSource& b) {
              return std::make_tuple(a.adapter.HighPart, a.adapter.LowPart, a.id) <
                     std::make_tuple(b.adapter.HighPart, b.adapter.LowPart, b.id);
            });
  return sources;
}

// The connected targets: the active path of each, else its first path.
std::vector<ReadTarget> readTargets(Platform& platform,
                                    const std::vector<DISPLAYCONFIG_PATH_INFO>& paths,
                                    const std::vector<DISPLAYCONFIG_MODE_INFO>& modes,
                                    const std::vector<ConfiguredSource>& sources) {
  // Gives the mode at a path's index only when the index is valid, lies within the list and has
  // the expected type.
  const auto modeAt = [&](UINT32 index, UINT32 type) -> std::optional<DISPLAYCONFIG_MODE_INFO> {
    if (index == DISPLAYCONFIG_PATH_MODE_IDX_INVALID || index >= modes.size()) return std::nullopt;
    if (static_cast<UINT32>(modes[index].infoType) != type) return std::nullopt;
    return modes[index];
  };
  // Gives the position of the path's source in the sorted list; every path's source is there,
  // since readSources took the sources from the same paths.
  const auto sourceOf = [&](const DISPLAYCONFIG_PATH_INFO& path) {
    return static_cast<std::size_t>(
        std::find_if(sources.begin(), sources.end(),
                     [&](const ConfiguredSource& s) { return sameSource(s, path); }) -
        sources.begin());
  };
  std::vector<ReadTarget> targets;
  // Every path the query listed for each target, by source: the ones a
  // monitor can be switched on with.
  std::map<std::pair<std::tuple<DWORD, LONG>, UINT32>,
           std::map<std::size_t, DISPLAYCONFIG_PATH_INFO>>
      pathsOf;
  // Identifies a target by its adapter and target id, whichever source its path goes through.
  const auto keyOf = [](const DISPLAYCONFIG_PATH_INFO& path) {
    return std::make_pair(
        std::make_tuple(path.targetInfo.adapterId.LowPart, path.targetInfo.adapterId.HighPart),
        path.targetInfo.id);
  };
  for (const DISPLAYCONFIG_PATH_INFO& path : paths) {
    // Targets with nothing connected are left out entirely.
    if (!path.targetInfo.targetAvailable) continue;
    pathsOf[keyOf(path)].emplace(sourceOf(path), path);
    const bool active = (path.flags & DISPLAYCONFIG_PATH_ACTIVE) != 0;
    auto known = std::find_if(targets.begin(), targets.end(), [&](const ReadTarget& t) {
      return sameAdapter(t.path.targetInfo.adapterId, path.targetInfo.adapterId) &&
             t.path.targetInfo.id == path.targetInfo.id;
    });
    // A target's first path is kept until an active one appears, and once the target is on, later
    // paths are ignored. Example: target 3 listed inactive through source 0, then active through
    // source 1, ends with the source-1 path, while pathsOf keeps both.
    if (known != targets.end() && (known->on || !active)) continue;
    ReadTarget target;
    target.path = path;
    target.on = active;
    if (active) {
      target.source = sourceOf(path);
      target.running = modeAt(path.targetInfo.modeInfoIdx, DISPLAYCONFIG_MODE_INFO_TYPE_TARGET);
      target.sourceMode = modeAt(path.sourceInfo.modeInfoIdx, DISPLAYCONFIG_MODE_INFO_TYPE_SOURCE);
    }
    if (known != targets.end()) {
      *known = std::move(target);
    } else {
      targets.push_back(std::move(target));
    }
  }
  // Device information, which may read an EDID, is asked for once per target, after duplicate
  // paths are collapsed.
  for (ReadTarget& target : targets) {
    target.facts = targetFacts(platform, target.path);
    target.pathBySource = pathsOf[keyOf(target.path)];
  }
  // Active ones by source and then target, then those that are off by
  // adapter and target.
  const auto order = [](const ReadTarget& t) {
    const LUID& adapter = t.path.targetInfo.adapterId;
    return std::make_tuple(!t.on, t.on ? t.source : 0, t.on ? 0 : adapter.HighPart,
                           t.on ? 0 : adapter.LowPart, t.path.targetInfo.id);
  };
  // Mirrored targets on one source end up side by side, lowest target id first, so the naming step
  // below gives the source's device name to that one.
  std::stable_sort(targets.begin(), targets.end(),
                   [&](const ReadTarget& a, const ReadTarget& b) { return order(a) < order(b); });
  return targets;
}

}  // namespace

LONG readDisplayConfiguration(Platform& platform, const AliasMap& aliases, const MonitorsSeen& seen,
                              DisplayConfiguration* configuration) {
  std::vector<DISPLAYCONFIG_PATH_INFO> paths;
  std::vector<DISPLAYCONFIG_MODE_INFO> modes;
  if (const LONG result = queryAllPaths(platform, &paths, &modes); result != ERROR_SUCCESS) {
    return result;
  }
  DisplayConfiguration read;
  read.sources = readSources(platform, paths);
  const std::vector<ReadTarget> targets = readTargets(platform, paths, modes, read.sources);

  // A monitor is known by its EDID where no other connected or recorded
  // monitor has the same one, else by its device path (which names the
  // connector).
  std::vector<std::string> identities(targets.size());
  // Example: two identical monitors share one EDID, so connected is 2 and both fall back to their
  // device paths. So does a monitor whose EDID the record already holds for two monitors. An empty
  // EDID also falls back, and an empty device path then leaves the identity empty.
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const std::string& edid = targets[i].facts.edid;
    const auto connected = std::count_if(targets.begin(), targets.end(),
                                         [&](const ReadTarget& t) { return t.facts.edid == edid; });
    const auto recorded = std::count_if(seen.Monitors.begin(), seen.Monitors.end(),
                                        [&](const SeenMonitor& m) { return m.Edid == edid; });
    identities[i] =
        !edid.empty() && connected == 1 && recorded <= 1 ? edid : targets[i].facts.devicePath;
  }

  // The first monitor on a source holds the source's device name; the
  // others, and those that are off, are given one with their ID.
  std::vector<MonitorToName> toName(targets.size());
  std::set<std::size_t> sourcesNamed;
  // sourcesNamed lets only the first on target of each source take the source's device name.
  // OwnDeviceNames lists, in source-index order, the device name of every source the target could
  // be shown through.
  for (std::size_t i = 0; i < targets.size(); ++i) {
    toName[i].Identity = identities[i];
    toName[i].DevicePath = targets[i].facts.devicePath;
    for (const auto& [source, path] : targets[i].pathBySource) {
      toName[i].OwnDeviceNames.push_back(read.sources[source].deviceName);
    }
    if (!targets[i].on || !sourcesNamed.insert(targets[i].source).second) continue;
    toName[i].DeviceName = read.sources[targets[i].source].deviceName;
  }
  const MonitorNames names = nameMonitors(toName, seen);

  // outputFacts is asked once per source. seenOnSource counts the targets of a source handled so
  // far, so k is a target's place among them and picks GDI's k-th monitor string. Example: two
  // targets mirrored on source 0 take monitorStrings[0] and monitorStrings[1].
  std::map<std::size_t, OutputFacts> outputs;  // by source, for the sources that are on
  std::map<std::size_t, std::size_t> seenOnSource;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const ReadTarget& target = targets[i];
    const SeenMonitor* known =
        identities[i].empty() ? nullptr : seen.find(identities[i], target.facts.devicePath);
    ArrangedDisplay display;
    // nameMonitors' answers are taken by the target's index, in the order toName was built.
    display.DeviceName = names.DeviceNames[i];
    display.ID = names.IDs[i];
    // Without any identity, the display is still told apart by its target id, for example "target
    // 4".
    display.Monitor = identities[i].empty() ? "target " + std::to_string(target.path.targetInfo.id)
                                            : identities[i];
    display.DevicePath = target.facts.devicePath;
    display.Adapter = adapterText(target.path.targetInfo.adapterId);
    std::string monitorString;
    bool hasOwnDescription = false;
    bool firstOutput = false;
    const std::optional<DisplayMode> preferred =
        target.facts.preferred ? std::optional<DisplayMode>(modeOfTarget(*target.facts.preferred))
                               : std::nullopt;
    // The exact rates known for this monitor: its preferred and running
    // modes, and those the record kept from earlier sightings.
    std::vector<DisplayMode> exact;
    if (preferred) exact.push_back(*preferred);
    if (target.running) exact.push_back(modeOfTarget(*target.running));
    if (known != nullptr) {
      for (const DisplayMode& mode : known->Modes) {
        if (mode.Exact.known()) exact.push_back(mode);
      }
    }
    // The preferred mode leads the list. addModes appends the rest, each upgraded to a known exact
    // rate and skipped when already present.
    if (preferred) display.Modes.push_back(*preferred);
    const auto addModes = [&](const std::vector<DisplayMode>& more) {
      for (const DisplayMode& listed : more) {
        const DisplayMode mode = withExactRate(listed, exact);
        if (std::find(display.Modes.begin(), display.Modes.end(), mode) == display.Modes.end()) {
          display.Modes.push_back(mode);
        }
      }
    };
    if (target.on) {
      if (!outputs.count(target.source)) {
        outputs[target.source] = outputFacts(platform, read.sources[target.source].deviceName);
      }
      const OutputFacts& output = outputs[target.source];
      const std::size_t k = seenOnSource[target.source]++;
      if (k < output.monitorStrings.size()) monitorString = output.monitorStrings[k];
      hasOwnDescription = output.hasOwnDescription;
      firstOutput = output.first && k == 0;
      // The output's modes are its first monitor's.
      if (k == 0 && !output.modes.empty()) {
        addModes(output.modes);
        display.AllModesKnown = true;
      }
      // The running mode is added even when GDI did not list it.
      if (target.running) addModes({modeOfTarget(*target.running)});
      display.On = true;
      display.Source = static_cast<std::int64_t>(target.source);
      display.Degrees = degreesOf(static_cast<UINT32>(target.path.targetInfo.rotation));
      if (target.sourceMode) {
        const DISPLAYCONFIG_SOURCE_MODE& surface = target.sourceMode->sourceMode;
        display.X = surface.position.x;
        display.Y = surface.position.y;
        display.Surface.Width = surface.width;
        display.Surface.Height = surface.height;
      }
      // The rate comes from the path, not from the mode record, and Hz is its rounded form.
      const Rate rate = rateOf(target.path.targetInfo.refreshRate);
      display.Surface.Exact = rate;
      display.Surface.Hz = roundedHz(rate);
      // Main marks the display whose surface sits at the desktop origin, where Windows places the
      // primary display.
      display.Main = display.X == 0 && display.Y == 0;
    } else {
      // A monitor that is off has no surface: its preferred mode stands in, and its modes and last
      // mode come from the record.
      if (preferred) display.Surface = *preferred;
      // What the monitor offered when it was last on is what it offers.
      if (known != nullptr && !known->Modes.empty()) {
        addModes(known->Modes);
        display.AllModesKnown = true;
      }
      if (known != nullptr) display.LastMode = known->LastMode;
    }
    // A monitor that is off tells no monitor string and may not tell its
    // EDID name: the ones it had when on keep its name.
    const std::string edidName = !target.facts.edidName.empty() || known == nullptr
                                     ? target.facts.edidName
                                     : known->EdidName;
    // reportedString keeps what GDI said now (empty for a target that is off), so the string taken
    // from the record on the next line is not reported back to it.
    const std::string reportedString = monitorString;
    if (!target.on && known != nullptr) monitorString = known->MonitorString;
    display.Name = friendlyDisplayName(aliases, display.ID, display.DeviceName, monitorString,
                                       edidName, hasOwnDescription, read.displays.size() + 1);
    display.BuiltIn = looksBuiltIn(monitorString, display.Name, firstOutput) ||
                      isBuiltInTechnology(target.facts.technology);

    // Only targets with a device path are reported, so read.reported is not index-aligned with
    // read.displays.
    if (!target.facts.devicePath.empty()) {
      SeenMonitor reported;
      reported.Identity = identities[i];
      reported.DevicePath = target.facts.devicePath;
      reported.Edid = target.facts.edid;
      reported.ManufacturerId = target.facts.manufacturerId;
      reported.ProductCodeId = target.facts.productCodeId;
      reported.ConnectorInstance = target.facts.connectorInstance;
      reported.DisplayID = display.ID;
      reported.EdidName = edidName;
      reported.MonitorString = reportedString;
      // Modes are reported only from a complete list read while on, so an off monitor's list,
      // which came from the record, is not reported back.
      if (target.on && display.AllModesKnown) reported.Modes = display.Modes;
      // A scaled desktop's monitor runs another size than its surface.
      if (target.on) {
        // LastMode prefers the running signal; without one, monitorMode derives it from the
        // surface and the turn.
        reported.LastMode = target.running ? modeOfTarget(*target.running)
                                           : monitorMode(display.Surface, display.Degrees);
      }
      read.reported.push_back(std::move(reported));
    }
    for (const auto& [source, path] : target.pathBySource) {
      display.Sources.push_back(static_cast<std::int64_t>(source));
    }
    read.displays.push_back(std::move(display));
    // monitors is filled in the same step as displays, so index i names the same monitor in both;
    // supplyArrangement depends on that.
    read.monitors.push_back(ConfiguredMonitor{target.path, target.running, target.facts.preferred,
                                              target.sourceMode, target.pathBySource});
  }
  *configuration = std::move(read);
  return ERROR_SUCCESS;
}

std::vector<std::string> sourceNamesOf(const DisplayConfiguration& configuration) {
  std::vector<std::string> names;
  for (const ConfiguredSource& source : configuration.sources) names.push_back(source.deviceName);
  return names;
}

std::string rateNamingRunningMode(const ArrangedDisplay& display) {
  // Empty when off or without a rate. The whole number suffices when there is no exact rate, or
  // when modeNamedByRate, asked with that whole rate, picks a mode of the same exact rate;
  // otherwise decimalHz writes the exact rate.
  if (!display.On || display.Surface.Hz == 0) return "";
  const DisplayMode running = monitorMode(display.Surface, display.Degrees);
  const std::optional<DisplayMode> named = modeNamedByRate(
      display, running.Width, running.Height, Rate{static_cast<std::uint32_t>(running.Hz), 1});
  if (!running.Exact.known() || (named && sameRate(named->Exact, running.Exact))) {
    return std::to_string(running.Hz);
  }
  return decimalHz(running.Exact);
}

ConnectedDisplay listedDisplay(const ArrangedDisplay& display, const Arrangement& arrangement) {
  // An unknown size is listed as 1920x1080 and an unknown rate as 60. IsMirrored counts the on
  // displays sharing this display's source, itself included, so it needs more than one. Identity
  // is the device path, not the Monitor identity.
  ConnectedDisplay listed;
  listed.ID = display.ID;
  listed.DeviceName = display.DeviceName;
  listed.Name = display.Name;
  listed.Width = display.Surface.Width;
  listed.Height = display.Surface.Height;
  if (listed.Width == 0) {
    listed.Width = 1920;
    listed.Height = 1080;
  }
  listed.Hz = display.Surface.Hz == 0 ? 60 : display.Surface.Hz;
  listed.Resolution = std::to_string(listed.Width) + "x" + std::to_string(listed.Height);
  listed.OriginX = display.X;
  listed.OriginY = display.Y;
  listed.Enabled = display.On;
  listed.IsMain = display.Main;
  listed.IsMirrored =
      display.On &&
      std::count_if(arrangement.begin(), arrangement.end(), [&](const ArrangedDisplay& other) {
        return other.On && other.Source == display.Source;
      }) > 1;
  listed.IsBuiltIn = display.BuiltIn;
  *listed.Modes = listedModeTexts(display.Modes);
  // A rate GDI told is no exact one: "hz:" cannot name it better than the list.
  if (display.Surface.Exact.known()) listed.RateText = rateNamingRunningMode(display);
  listed.Degrees = display.Degrees;
  listed.Identity = display.DevicePath;
  listed.Adapter = display.Adapter;
  return listed;
}

std::vector<ConnectedDisplay> listedDisplays(const Arrangement& arrangement) {
  std::vector<ConnectedDisplay> listed;
  for (const ArrangedDisplay& display : arrangement) {
    listed.push_back(listedDisplay(display, arrangement));
  }
  return listed;
}

SuppliedConfiguration supplyArrangement(const DisplayConfiguration& now,
                                        const Arrangement& wanted) {
  // wanted must list the displays in the order of now.displays and now.monitors, index for index,
  // and only those that are on become paths. Each source gets one source mode, recorded in
  // sourceModes, which every path on it shares.
  SuppliedConfiguration supplied;
  std::map<std::int64_t, UINT32> sourceModes;  // by source
  // Paths by source and then as listed, so that a clone group's paths stand together.
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (wanted[i].On) order.push_back(i);
  }
  // The sort is stable by source. Example: wanted displays 0, 1 and 2 on sources 1, 0 and 1 are
  // sent in the order 1, 0, 2.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return wanted[a].Source < wanted[b].Source;
  });
  for (std::size_t i : order) {
    const ArrangedDisplay& display = wanted[i];
    const ArrangedDisplay& before = now.displays[i];
    const ConfiguredMonitor& monitor = now.monitors[i];
    // A display that keeps its surface and turn is sent with its modes and
    // scaling exactly as queried (a scaled desktop runs another mode than
    // its surface's size, which only the query knows); it may still move.
    const bool keepsItsModes = before.On && monitor.sourceMode && monitor.running &&
                               display.Surface == before.Surface &&
                               display.Degrees == before.Degrees;
    const std::size_t sourceIndex = static_cast<std::size_t>(display.Source);
    ConfiguredSource source;
    if (sourceIndex < now.sources.size()) {
      source = now.sources[sourceIndex];
    } else {
      // More surfaces than sources: a source that does not exist, which
      // Windows refuses by name.
      source.adapter = monitor.path.sourceInfo.adapterId;
      source.id = static_cast<UINT32>(display.Source);
    }
    if (!sourceModes.count(display.Source)) {
      DISPLAYCONFIG_MODE_INFO mode{};
      // A kept source mode carries its queried pixel format, while a new one is zeroed and set to
      // 32 bits per pixel. Size and position are written either way, which lets a kept display
      // move.
      if (keepsItsModes) mode = *monitor.sourceMode;
      mode.infoType = DISPLAYCONFIG_MODE_INFO_TYPE_SOURCE;
      mode.id = source.id;
      mode.adapterId = source.adapter;
      mode.sourceMode.width = static_cast<UINT32>(display.Surface.Width);
      mode.sourceMode.height = static_cast<UINT32>(display.Surface.Height);
      if (!keepsItsModes) mode.sourceMode.pixelFormat = DISPLAYCONFIG_PIXELFORMAT_32BPP;
      mode.sourceMode.position = {static_cast<LONG>(display.X), static_cast<LONG>(display.Y)};
      // Records the index this source's mode takes in supplied.modes, for later paths on the same
      // source to reuse.
      sourceModes[display.Source] = static_cast<UINT32>(supplied.modes.size());
      supplied.modes.push_back(mode);
    }

    // The path the query listed for this target and source, as listed.
    const auto listed = monitor.pathBySource.find(sourceIndex);
    // A kept display reuses its current active path. Otherwise the path Windows listed for the
    // wanted source is used, falling back to the current path when none was listed.
    DISPLAYCONFIG_PATH_INFO path =
        listed != monitor.pathBySource.end() && !keepsItsModes ? listed->second : monitor.path;
    path.flags = DISPLAYCONFIG_PATH_ACTIVE;
    path.sourceInfo.adapterId = source.adapter;
    path.sourceInfo.id = source.id;
    path.sourceInfo.modeInfoIdx = sourceModes[display.Source];
    // The queried status flags are cleared, and only the active flag is set.
    path.sourceInfo.statusFlags = 0;
    path.targetInfo.statusFlags = 0;
    // A kept display's rotation, scaling and rate stay as queried, and its running mode is copied
    // into supplied.modes.
    if (keepsItsModes) {
      path.targetInfo.modeInfoIdx = static_cast<UINT32>(supplied.modes.size());
      supplied.modes.push_back(*monitor.running);
      supplied.paths.push_back(path);
      continue;
    }
    path.targetInfo.rotation = rotationOf(display.Degrees);

    // The monitor's own mode for the wanted surface and turn; the search below looks for a queried
    // mode that fits this, not the surface.
    const DisplayMode running = monitorMode(display.Surface, display.Degrees);
    // A mode Windows gave with its exact signal is sent with it.
    const auto fits = [&](const std::optional<DISPLAYCONFIG_MODE_INFO>& mode) {
      return mode && modeMatches(running, modeOfTarget(*mode), ModeComparison::kSameSignal);
    };
    // The running mode is taken when it fits, otherwise the preferred one; when neither fits, the
    // branch below sends no mode.
    const std::optional<DISPLAYCONFIG_MODE_INFO>& chosen =
        fits(monitor.running) ? monitor.running : monitor.preferred;
    if (fits(chosen)) {
      const DISPLAYCONFIG_VIDEO_SIGNAL_INFO& signal = chosen->targetMode.targetVideoSignalInfo;
      path.targetInfo.modeInfoIdx = static_cast<UINT32>(supplied.modes.size());
      path.targetInfo.refreshRate = signal.vSyncFreq;
      path.targetInfo.scanLineOrdering = signal.scanLineOrdering;
      supplied.modes.push_back(*chosen);
    } else {
      // No signal to send: the exact rate where known, else the whole
      // number; no rate leaves the choice, and the scan-line ordering, to Windows.
      path.targetInfo.modeInfoIdx = DISPLAYCONFIG_PATH_MODE_IDX_INVALID;
      // The size may be one the monitor shows scaled (a laptop's desktop
      // sizes): the scaling is Windows' choice too.
      path.targetInfo.scaling = DISPLAYCONFIG_SCALING_PREFERRED;
      if (running.Exact.known()) {
        path.targetInfo.refreshRate = {running.Exact.Numerator, running.Exact.Denominator};
      } else {
        // Example: 60 Hz with no exact rate is sent as 60/1, and Hz 0 as 0/0 with unspecified
        // ordering.
        path.targetInfo.refreshRate = {static_cast<UINT32>(running.Hz), running.Hz == 0 ? 0u : 1u};
      }
      path.targetInfo.scanLineOrdering = running.Hz == 0
                                             ? DISPLAYCONFIG_SCANLINE_ORDERING_UNSPECIFIED
                                             : DISPLAYCONFIG_SCANLINE_ORDERING_PROGRESSIVE;
    }
    supplied.paths.push_back(path);
  }
  return supplied;
}

std::string win32ErrorText(LONG code) {
  // Example: code 5 gives "error 5, access is denied", and an unlisted code gives only "error
  // <code>".
  static const std::map<LONG, const char*> kWords = {
      {5, "access is denied"},
      {31, "a device attached to the system is not functioning"},
      {50, "the request is not supported"},
      {87, "the parameter is incorrect"},
      {122, "the data area passed to a system call is too small"},
      {1004, "invalid flags"},
      {1168, "element not found"},
      {1610, "Windows found no mode that fits what was asked"},
  };
  const auto words = kWords.find(code);
  return "error " + std::to_string(code) +
         (words == kWords.end() ? std::string() : std::string(", ") + words->second);
}

}  // namespace tessaview
