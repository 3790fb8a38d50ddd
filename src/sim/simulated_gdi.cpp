/*
 * The GDI view of a simulated topology: it fills DISPLAY_DEVICEW and DEVMODEW records from the
 * topology and stages display-settings changes against it. Sources are named \\.\DISPLAYn with n
 * one more than the source index, and a topology that shows a remote display answers a single
 * fixed output at source 0. GdiChanges::change builds each request on a working copy, and commit
 * turns that copy into the topology. Commit picks the primary, moves clashing surfaces, puts the
 * primary at the origin and records registry requests. A caller issues any number of change calls
 * and then commit or drop; either one clears the staged state.
 */
#include "src/sim/simulated_gdi.h"

#include <algorithm>

#include "src/base/unicode.h"
#include "src/sim/simulated_config.h"

namespace tessaview {
namespace {

constexpr char kMonitorClass[] = "{4d36e96e-e325-11ce-bfc1-08002be10318}";

// Source 0 becomes \\.\DISPLAY1; sourceOfDevice relies on this same naming to map a device name
// back to its source.
std::string deviceName(std::int64_t source) {
  return "\\\\.\\DISPLAY" + std::to_string(source + 1);
}

// Rotation in degrees to the DMDO value: 0, 90, 180 and 270 give 0, 1, 2 and 3.
DWORD orientation(int rotation) { return static_cast<DWORD>(rotation / 90); }

void fillSurface(const TopologyPath& surface, DEVMODEW* record) {
  record->dmFields =
      DM_POSITION | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY | DM_DISPLAYORIENTATION;
  record->dmPosition.x = static_cast<LONG>(surface.x);
  record->dmPosition.y = static_cast<LONG>(surface.y);
  record->dmPelsWidth = static_cast<DWORD>(surface.width);
  record->dmPelsHeight = static_cast<DWORD>(surface.height);
  // GDI carries only the whole part of the path's rate.
  record->dmDisplayFrequency = static_cast<DWORD>(surface.hz.wholePart());
  record->dmDisplayOrientation = orientation(surface.rotation);
}

// The target a pointer into another copy of the topology names.
TopologyTarget* sameTarget(SimulatedTopology& topology, const TopologyTarget* target) {
  // Targets are matched by adapter and id, never by address; the result is null when no target
  // matches.
  for (TopologyTarget& t : topology.targets) {
    if (t.adapter == target->adapter && t.id == target->id) return &t;
  }
  return nullptr;
}

// The modes GDI lists for a target: its own, then each desktop size at
// every whole-number rate of its preferred size.
std::vector<TopologyMode> gdiModes(const TopologyTarget& target) {
  std::vector<TopologyMode> modes = target.modes;
  // The first of the target's modes is taken as its preferred mode, so a target needs at least
  // one.
  const TopologyMode& preferred = target.modes.front();
  for (const TopologySize& size : target.desktopSizes) {
    std::vector<std::int64_t> rates;
    for (const TopologyMode& m : target.modes) {
      if (m.width != preferred.width || m.height != preferred.height) continue;
      // Rates are kept apart by whole part only, so two preferred-size modes with the same whole
      // part add each desktop size once, at the first mode's exact rate.
      if (std::find(rates.begin(), rates.end(), m.hz.wholePart()) == rates.end()) {
        rates.push_back(m.hz.wholePart());
        modes.push_back(TopologyMode{size.width, size.height, m.hz});
      }
    }
  }
  return modes;
}

// The mode a GDI change has the target run for a surface of that size
// (turned): a rate asked is matched by its whole part, else the target keeps
// `keep` where the size offers it, else the first rate of the size. A
// desktop size runs the preferred size. None: the target cannot show it.
std::optional<TopologyMode> gdiMode(const TopologyTarget& target, std::int64_t width,
                                    std::int64_t height, bool askedRate, std::int64_t asked,
                                    const std::optional<TopologyRate>& keep) {
  std::int64_t w = width, h = height;
  // A size the target has no mode for is accepted only when it scales to it, and then runs the
  // preferred size; for example, a 1280x720 desktop size on a target whose preferred mode is
  // 1920x1080 runs 1920x1080.
  if (!firstRate(target, w, h)) {
    if (!scalesTo(target, width, height)) return std::nullopt;
    w = target.modes.front().width;
    h = target.modes.front().height;
  }
  for (const TopologyMode& m : target.modes) {
    if (m.width != w || m.height != h) continue;
    // With a rate asked, the first mode of that size whose whole part matches wins; without one,
    // only a mode exactly equal to `keep` does.
    if (askedRate ? m.hz.wholePart() == asked : keep && m.hz == *keep) return m;
  }
  // A rate asked that the size lacks is not replaced by another rate.
  if (askedRate) return std::nullopt;
  // firstRate has a value here because w and h either passed it above or are the preferred mode's
  // own size.
  return TopologyMode{w, h, *firstRate(target, w, h)};
}

// The path for a surface that the target shows running `mode`.
void runMode(TopologyPath* path, const TopologyMode& mode) {
  path->hz = mode.hz;
  path->mode.reset();
  // The explicit mode is stored only when it differs from the one the path implies, so a path
  // running its default carries none.
  if (targetModeOf(*path) != mode) path->mode = mode;
}

// The target a source that is off is switched on with: the connected target
// that is off and names it as lastSource, else the first connected one off.
TopologyTarget* targetToSwitchOn(SimulatedTopology& topology, std::int64_t source) {
  TopologyTarget* first = nullptr;
  for (TopologyTarget& t : topology.targets) {
    // Only connected targets without a path, on the same adapter as the source, qualify.
    if (!t.connected || t.path || t.adapter != adapterOfSource(topology, source)) continue;
    if (t.lastSource == source) return &t;
    if (!first) first = &t;
  }
  return first;
}

// The first refusal among the targets the change would change; 0 for none.
LONG refusalOf(const SimulatedTopology& before, const SimulatedTopology& after) {
  for (std::size_t i = 0; i < after.targets.size(); ++i) {
    // Targets are compared by index; after is a copy of before, so both hold the same targets in
    // the same order.
    if (after.targets[i].path != before.targets[i].path && after.targets[i].refuse != 0) {
      return after.targets[i].refuse;
    }
  }
  return DISP_CHANGE_SUCCESSFUL;
}

bool sameArrangement(const SimulatedTopology& a, const SimulatedTopology& b) {
  for (std::size_t i = 0; i < a.targets.size(); ++i) {
    // A change to lastSource alone also counts as a different arrangement.
    if (a.targets[i].path != b.targets[i].path ||
        a.targets[i].lastSource != b.targets[i].lastSource) {
      return false;
    }
  }
  return true;
}

// The one display of a remote session, as GDI answers it.
constexpr std::int64_t kRemoteWidth = 1920;
constexpr std::int64_t kRemoteHeight = 1080;
constexpr std::int64_t kRemoteHz = 60;

// placed is false for mode index 0, which lists a mode and so does not flag position or
// orientation.
void fillRemote(DEVMODEW* record, bool placed) {
  record->dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
  if (placed) record->dmFields |= DM_POSITION | DM_DISPLAYORIENTATION;
  record->dmPosition = {0, 0};
  record->dmPelsWidth = kRemoteWidth;
  record->dmPelsHeight = kRemoteHeight;
  record->dmDisplayFrequency = kRemoteHz;
  record->dmDisplayOrientation = DMDO_DEFAULT;
}

}  // namespace

std::optional<std::int64_t> sourceOfDevice(const SimulatedTopology& topology,
                                           const std::string& device) {
  // In a remote session only DISPLAY1 names a source.
  const std::int64_t sources = showsRemoteDisplay(topology) ? 1 : sourceCount(topology);
  for (std::int64_t s = 0; s < sources; ++s) {
    if (deviceName(s) == device) return s;
  }
  return std::nullopt;
}

BOOL answerOutput(const SimulatedTopology& topology, DWORD index, DISPLAY_DEVICEW* record) {
  if (showsRemoteDisplay(topology)) {
    if (index != 0) return 0;
    copyToField(record->DeviceName, deviceName(0));
    copyToField(record->DeviceString, "Microsoft Remote Display Adapter");
    record->StateFlags = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | DISPLAY_DEVICE_PRIMARY_DEVICE;
    return 1;
  }
  // An index past the last source ends the enumeration with 0.
  if (index >= sourceCount(topology)) return 0;
  copyToField(record->DeviceName, deviceName(index));
  copyToField(record->DeviceString, topology.adapters[adapterOfSource(topology, index)].name);
  record->StateFlags = 0;
  // The attached flag is set only when the source has a surface; primarySource decides the primary
  // flag.
  if (surfaceOf(topology, index)) record->StateFlags |= DISPLAY_DEVICE_ATTACHED_TO_DESKTOP;
  if (primarySource(topology) == std::int64_t{index}) {
    record->StateFlags |= DISPLAY_DEVICE_PRIMARY_DEVICE;
  }
  return 1;
}

BOOL answerMonitor(const SimulatedTopology& topology, std::int64_t source, DWORD index, DWORD flags,
                   DISPLAY_DEVICEW* record) {
  if (showsRemoteDisplay(topology)) {
    if (source != 0 || index != 0) return 0;
    copyToField(record->DeviceName, deviceName(0) + "\\Monitor0");
    copyToField(record->DeviceString, "Remote Display");
    copyToField(record->DeviceID, "");
    record->StateFlags = DISPLAY_DEVICE_ACTIVE | DISPLAY_DEVICE_ATTACHED;
    return 1;
  }
  const std::vector<const TopologyTarget*> on = targetsOn(topology, source);
  // The monitors of a source are its active targets in targetsOn's order, so a source that is off
  // has none.
  if (index >= on.size()) return 0;
  const TopologyTarget& t = *on[index];
  copyToField(record->DeviceName, deviceName(source) + "\\Monitor" + std::to_string(index));
  copyToField(record->DeviceString, t.monitorString);
  // The interface-name flag selects the device path; otherwise an ID is built from the EDID code,
  // the monitor class string and the target id in four hex digits.
  copyToField(record->DeviceID,
              (flags & EDD_GET_DEVICE_INTERFACE_NAME)
                  ? devicePathOf(topology, t)
                  : "MONITOR\\" + t.edid + "\\" + kMonitorClass + "\\" + fourHex(t.id));
  record->StateFlags = DISPLAY_DEVICE_ACTIVE | DISPLAY_DEVICE_ATTACHED;
  return 1;
}

BOOL answerSettings(const SimulatedTopology& topology, std::int64_t source, DWORD mode,
                    DEVMODEW* record) {
  if (showsRemoteDisplay(topology)) {
    if (source != 0 ||
        (mode != ENUM_CURRENT_SETTINGS && mode != ENUM_REGISTRY_SETTINGS && mode != 0)) {
      return 0;
    }
    fillRemote(record, mode != 0);
    return 1;
  }
  if (mode == ENUM_REGISTRY_SETTINGS) {
    // Registry settings are answered even for a source that is off now, from whatever its last
    // recorded entry is.
    const auto index = static_cast<std::size_t>(source);
    if (index >= topology.registry.size() || !topology.registry[index]) return 0;
    fillSurface(*topology.registry[index], record);
    return 1;
  }
  const TopologyPath* surface = surfaceOf(topology, source);
  if (!surface) return 0;
  if (mode == ENUM_CURRENT_SETTINGS) {
    fillSurface(*surface, record);
    return 1;
  }
  // The mode list comes from the first target on the source; a source with a surface has at least
  // one target.
  const std::vector<TopologyMode> modes = gdiModes(*targetsOn(topology, source).front());
  if (mode >= modes.size()) return 0;
  const TopologyMode& m = modes[mode];
  record->dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
  record->dmPelsWidth = static_cast<DWORD>(m.width);
  record->dmPelsHeight = static_cast<DWORD>(m.height);
  record->dmDisplayFrequency = static_cast<DWORD>(m.hz.wholePart());
  return 1;
}

LONG GdiChanges::change(const SimulatedTopology& topology, std::int64_t source,
                        const DEVMODEW& mode, DWORD flags) {
  // Changes accumulate: each builds on the copy the previous change staged, and nothing reaches
  // the topology until commit.
  const SimulatedTopology& before = working_ ? *working_ : topology;
  SimulatedTopology after = before;
  const std::int64_t width = mode.dmPelsWidth;
  const std::int64_t height = mode.dmPelsHeight;
  const bool askedRate = (mode.dmFields & DM_DISPLAYFREQUENCY) != 0;
  const std::int64_t asked = mode.dmDisplayFrequency;
  std::vector<const TopologyTarget*> onSource = targetsOn(after, source);

  // Zero width and height switch the source off by clearing the path of every target on it.
  if (width == 0 && height == 0) {
    for (const TopologyTarget* t : onSource) sameTarget(after, t)->path.reset();
  } else if (onSource.empty()) {
    TopologyTarget* target = targetToSwitchOn(after, source);
    if (!target) return DISP_CHANGE_FAILED;
    const std::optional<TopologyMode> runs =
        gdiMode(*target, width, height, askedRate, asked, std::nullopt);
    if (!runs) return DISP_CHANGE_BADMODE;
    // A newly switched-on surface starts unrotated, with no explicit mode.
    TopologyPath path{source, mode.dmPosition.x, mode.dmPosition.y, width, height, runs->hz,
                      0,      std::nullopt};
    runMode(&path, *runs);
    target->path = path;
    target->lastSource = source;
  } else {
    for (const TopologyTarget* on : onSource) {
      TopologyTarget& target = *sameTarget(after, on);
      TopologyPath path = *target.path;
      path.x = mode.dmPosition.x;
      path.y = mode.dmPosition.y;
      path.width = width;
      path.height = height;
      path.mode.reset();
      // With the explicit mode cleared, targetModeOf gives the target size the new surface needs,
      // rotation included.
      const TopologyMode size = targetModeOf(path);
      const std::optional<TopologyMode> runs =
          gdiMode(target, size.width, size.height, askedRate, asked, target.path->hz);
      // One target failing fails the whole request; `after` is discarded and the staged copy stays
      // as it was.
      if (!runs) return DISP_CHANGE_BADMODE;
      runMode(&path, *runs);
      target.path = path;
    }
  }
  // A target that refuses makes the whole request return its code, and nothing is staged.
  if (const LONG refused = refusalOf(before, after); refused != DISP_CHANGE_SUCCESSFUL) {
    return refused;
  }
  working_ = std::move(after);
  if (flags & CDS_SET_PRIMARY) newPrimary_ = source;
  if (flags & CDS_UPDATEREGISTRY) keptInRegistry_.push_back(source);
  return DISP_CHANGE_SUCCESSFUL;
}

LONG GdiChanges::commit(SimulatedTopology* topology, bool* changed) {
  *changed = false;
  // With nothing staged, commit succeeds and leaves changed false.
  if (!working_) return DISP_CHANGE_SUCCESSFUL;
  SimulatedTopology after = std::move(*working_);
  const std::optional<std::int64_t> named = newPrimary_;
  const std::vector<std::int64_t> kept = std::move(keptInRegistry_);
  // The staged state is cleared before any check, so a commit that fails also discards every
  // change in it.
  drop();

  std::vector<std::int64_t> active;
  for (std::int64_t s = 0; s < sourceCount(after); ++s) {
    if (surfaceOf(after, s)) active.push_back(s);
  }
  // A batch that would switch every source off fails.
  if (active.empty()) return DISP_CHANGE_FAILED;
  const auto isActive = [&](std::optional<std::int64_t> s) {
    return s && std::find(active.begin(), active.end(), *s) != active.end();
  };
  // The primary is the named source if it is active, else the current primary if it is still
  // active, else the lowest active source.
  std::int64_t primary = active.front();
  if (isActive(named)) {
    primary = *named;
  } else if (const std::optional<std::int64_t> old = primarySource(*topology); isActive(old)) {
    primary = *old;
  }

  // The primary stays; every other surface that would overlap one already
  // placed moves, in source order, to just right of the rightmost one.
  const auto moveSource = [&](std::int64_t source, std::int64_t x, std::int64_t y) {
    for (TopologyTarget& t : after.targets) {
      if (t.path && t.path->source == source) {
        t.path->x = x;
        t.path->y = y;
      }
    }
  };
  // Example: with the primary at (0,0) and 1920 wide, a source at (0,0) that overlaps it moves to
  // x=1920 and keeps its y.
  std::vector<TopologyPath> placed{*surfaceOf(after, primary)};
  for (std::int64_t s : active) {
    if (s == primary) continue;
    TopologyPath surface = *surfaceOf(after, s);
    const bool clash = std::any_of(placed.begin(), placed.end(),
                                   [&](const TopologyPath& p) { return overlaps(p, surface); });
    if (clash) {
      std::int64_t right = placed.front().x + placed.front().width;
      for (const TopologyPath& p : placed) right = std::max(right, p.x + p.width);
      surface.x = right;
      moveSource(s, surface.x, surface.y);
    }
    placed.push_back(surface);
  }
  // Every surface shifts by the primary's position; a primary at (1920,0) moves to (0,0) and all
  // others move 1920 left.
  const TopologyPath origin = *surfaceOf(after, primary);
  for (std::int64_t s : active) {
    const TopologyPath& surface = *surfaceOf(after, s);
    moveSource(s, surface.x - origin.x, surface.y - origin.y);
  }
  settleLastSources(&after);

  const bool same = sameArrangement(after, *topology);
  for (std::size_t i = 0; i < after.targets.size(); ++i) {
    const bool differs = after.targets[i].path != topology->targets[i].path;
    // If a target marked ignore would change, commit reports success but the topology is untouched
    // and changed stays false.
    if (differs && after.targets[i].ignore) return DISP_CHANGE_SUCCESSFUL;
  }
  // CDS_UPDATEREGISTRY keeps the arrangement in Windows' database too.
  if (!kept.empty()) {
    recordInDatabase(&after);
  } else if (same) {
    return DISP_CHANGE_SUCCESSFUL;
  }
  // The registry gets one entry per source; each source kept is recorded only if it still has a
  // surface, and every other entry stays as it was.
  after.registry.resize(static_cast<std::size_t>(sourceCount(after)));
  for (std::int64_t s : kept) {
    if (const TopologyPath* surface = surfaceOf(after, s)) {
      after.registry[static_cast<std::size_t>(s)] = *surface;
    }
  }
  *topology = std::move(after);
  *changed = true;
  return DISP_CHANGE_SUCCESSFUL;
}

void GdiChanges::drop() {
  working_.reset();
  newPrimary_.reset();
  keptInRegistry_.clear();
}

}  // namespace tessaview
