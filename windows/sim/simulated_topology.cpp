/*
 * Models a display setup as a count of sources plus targets. Each target lists the modes it offers
 * and may hold a path placing it on a source with a surface position, size, refresh rate and
 * rotation. builtInTopologyDesk builds a sample with a panel and a monitor extended side by side
 * and a TV without a path. The helpers convert surfaces to target modes, look up rates and
 * built-in status, and find the source at (0,0). topologyError returns the first broken rule as
 * text, or an empty string when none is broken. It requires lastSource to match each path's
 * source, which is why settleLastSources runs first, while rememberSurfaces keeps a per-source
 * registry of surfaces.
 */
#include "windows/sim/simulated_topology.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>

namespace tessaview {
namespace {

// Sets only the ID, edid, technology and modes; the first mode listed is the one treated as
// preferred.
TopologyTarget deskTarget(UINT32 id, const std::string& edid, UINT32 technology,
                          std::vector<TopologyMode> modes) {
  TopologyTarget t;
  t.id = id;
  t.edid = edid;
  t.technology = technology;
  t.modes = std::move(modes);
  return t;
}

// Three capital letters then four hex digits, such as "DEL41A8"; answerDeviceInfo parses the last
// four as hex.
bool validEdid(const std::string& edid) {
  if (edid.size() != 7) return false;
  for (std::size_t i = 0; i < 3; ++i) {
    if (edid[i] < 'A' || edid[i] > 'Z') return false;
  }
  for (std::size_t i = 3; i < 7; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(edid[i]))) return false;
  }
  return true;
}

std::string text(const TopologyPath& p) {
  return std::to_string(p.width) + "x" + std::to_string(p.height) + " at (" + std::to_string(p.x) +
         "," + std::to_string(p.y) + ")";
}

// Rate and rotation are not compared, so clones on one source may run at different rates.
bool sameSurface(const TopologyPath& a, const TopologyPath& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

}  // namespace

SimulatedTopology builtInTopologyDesk() {
  SimulatedTopology t;
  t.sources = 3;
  TopologyTarget panel = deskTarget(1, "SIM0001", DISPLAYCONFIG_OUTPUT_TECHNOLOGY_INTERNAL,
                                    {{2560, 1600, 60}, {1920, 1200, 60}, {1920, 1080, 60}});
  panel.monitorString = "Internal Display";
  panel.path = TopologyPath{0, 0, 0, 2560, 1600, 60, 0};
  TopologyTarget desk =
      deskTarget(2, "DEL41A8", DISPLAYCONFIG_OUTPUT_TECHNOLOGY_DISPLAYPORT_EXTERNAL,
                 {{2560, 1440, 144}, {2560, 1440, 60}, {1920, 1080, 60}});
  desk.name = "Desk Monitor";
  desk.path = TopologyPath{1, 2560, 0, 2560, 1440, 144, 0};
  TopologyTarget tv = deskTarget(3, "SAM0F9E", DISPLAYCONFIG_OUTPUT_TECHNOLOGY_HDMI,
                                 {{3840, 2160, 60}, {1920, 1080, 60}});
  tv.name = "Living Room TV";
  tv.lastSource = 2;
  t.targets = {panel, desk, tv};
  // Sets lastSource 0 for the panel and 1 for the monitor before their surfaces are recorded; the
  // TV keeps lastSource 2.
  settleLastSources(&t);
  rememberSurfaces(&t);
  return t;
}

// A turned path swaps the sides: a 1440x2560 surface at 90 degrees needs the 2560x1440 mode.
TopologyMode targetModeOf(const TopologyPath& path) {
  const bool turned = path.rotation == 90 || path.rotation == 270;
  return turned ? TopologyMode{path.height, path.width, path.hz}
                : TopologyMode{path.width, path.height, path.hz};
}

// List order matters: the first match wins, so 2560x1440 on the sample monitor gives 144.
std::optional<std::int64_t> firstRate(const TopologyTarget& target, std::int64_t width,
                                      std::int64_t height) {
  for (const TopologyMode& m : target.modes) {
    if (m.width == width && m.height == height) return m.hz;
  }
  return std::nullopt;
}

// The match includes the rate, not just the size.
bool offers(const TopologyTarget& target, const TopologyMode& mode) {
  return std::find(target.modes.begin(), target.modes.end(), mode) != target.modes.end();
}

bool isBuiltIn(const TopologyTarget& target) {
  // Windows' enumeration is signed, the file's technology is not.
  for (const auto builtIn : {DISPLAYCONFIG_OUTPUT_TECHNOLOGY_INTERNAL,
                             DISPLAYCONFIG_OUTPUT_TECHNOLOGY_DISPLAYPORT_EMBEDDED,
                             DISPLAYCONFIG_OUTPUT_TECHNOLOGY_UDI_EMBEDDED}) {
    if (target.technology == static_cast<UINT32>(builtIn)) return true;
  }
  return false;
}

// Edges are exclusive, so a surface at x 2560 beside one 2560 wide starting at 0 does not overlap
// it.
bool overlaps(const TopologyPath& a, const TopologyPath& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// Returns the first target's path on that source; topologyError requires all others on it to
// match.
const TopologyPath* surfaceOf(const SimulatedTopology& topology, std::int64_t source) {
  for (const TopologyTarget& t : topology.targets) {
    if (t.path && t.path->source == source) return &*t.path;
  }
  return nullptr;
}

std::vector<const TopologyTarget*> targetsOn(const SimulatedTopology& topology,
                                             std::int64_t source) {
  std::vector<const TopologyTarget*> on;
  for (const TopologyTarget& t : topology.targets) {
    if (t.path && t.path->source == source) on.push_back(&t);
  }
  return on;
}

// The lowest-numbered source whose surface is at (0,0).
std::optional<std::int64_t> primarySource(const SimulatedTopology& topology) {
  for (std::int64_t s = 0; s < topology.sources; ++s) {
    const TopologyPath* surface = surfaceOf(topology, s);
    if (surface && surface->x == 0 && surface->y == 0) return s;
  }
  return std::nullopt;
}

void settleLastSources(SimulatedTopology* topology) {
  for (TopologyTarget& t : topology->targets) {
    if (t.path) t.lastSource = t.path->source;
  }
}

void rememberSurfaces(SimulatedTopology* topology) {
  // A negative source count gives an empty registry. resize keeps older entries, so sources that
  // are off keep their last recorded surface.
  topology->registry.resize(static_cast<std::size_t>(std::max<std::int64_t>(topology->sources, 0)));
  for (std::int64_t s = 0; s < topology->sources; ++s) {
    if (const TopologyPath* surface = surfaceOf(*topology, s)) {
      topology->registry[static_cast<std::size_t>(s)] = *surface;
    }
  }
}

// The checks run in order and return the first failure, so fixing one problem may uncover another.
std::string topologyError(const SimulatedTopology& topology) {
  std::set<UINT32> ids;
  for (const TopologyTarget& t : topology.targets) {
    const std::string target = "target " + std::to_string(t.id);
    if (!ids.insert(t.id).second) return "two targets have the ID " + std::to_string(t.id);
    if (!validEdid(t.edid)) return target + " has the bad edid \"" + t.edid + "\"";
    if (!t.path) continue;
    const TopologyPath& p = *t.path;
    if (p.rotation != 0 && p.rotation != 90 && p.rotation != 180 && p.rotation != 270) {
      return target + " has the bad rotation " + std::to_string(p.rotation);
    }
    if (!t.connected) return target + " is not connected but has a path";
    if (p.source < 0 || p.source >= topology.sources) {
      return target + " is on source " + std::to_string(p.source) + ", which does not exist";
    }
    const TopologyMode mode = targetModeOf(p);
    if (!offers(t, mode)) {
      return target + " does not offer the mode " + std::to_string(mode.width) + "x" +
             std::to_string(mode.height) + "@" + std::to_string(mode.hz);
    }
    if (t.lastSource != p.source) {
      return target + " is on source " + std::to_string(p.source) + " but names " +
             std::to_string(t.lastSource) + " as its lastSource";
    }
    // Never null here, since t itself is on this source.
    const TopologyPath* first = surfaceOf(topology, p.source);
    if (!sameSurface(*first, p)) {
      return "the targets on source " + std::to_string(p.source) + " have different surfaces";
    }
  }
  // Checked for every target, including those without a path.
  for (const TopologyTarget& t : topology.targets) {
    if (t.lastSource < 0 || t.lastSource >= topology.sources) {
      return "target " + std::to_string(t.id) + " names source " + std::to_string(t.lastSource) +
             ", which does not exist";
    }
  }
  bool anyOn = false;
  for (std::int64_t a = 0; a < topology.sources; ++a) {
    const TopologyPath* first = surfaceOf(topology, a);
    if (!first) continue;
    anyOn = true;
    for (std::int64_t b = a + 1; b < topology.sources; ++b) {
      const TopologyPath* second = surfaceOf(topology, b);
      if (second && overlaps(*first, *second)) {
        return "sources " + std::to_string(a) + " (" + text(*first) + ") and " + std::to_string(b) +
               " (" + text(*second) + ") overlap";
      }
    }
  }
  // Any layout with a source on needs one at (0,0).
  if (anyOn && !primarySource(topology)) return "no source is at (0,0)";
  return "";
}

std::string fourHex(UINT32 value) {
  char buffer[16];
  // Uppercase, at least four digits: 2 gives "0002", while larger values keep every digit.
  std::snprintf(buffer, sizeof buffer, "%04X", static_cast<unsigned>(value));
  return buffer;
}

}  // namespace tessaview
