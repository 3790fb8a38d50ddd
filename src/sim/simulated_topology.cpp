/*
 * Implements the rules and lookups of the simulated display model. It numbers sources across
 * adapters, works out the mode a path makes its target run, and finds a source's surface and
 * targets. topologyError walks the targets, then every lastSource, then the active sources, and
 * returns the first broken rule as a sentence. Sources are numbered consecutively over the
 * adapters in order, so adapters with 3 and 4 sources own 0-2 and 3-6. The lookups return pointers
 * into topology.targets, valid only while that vector is unchanged.
 */
#include "src/sim/simulated_topology.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <utility>

namespace tessaview {
namespace {

// Accepts seven characters: three capitals, then four hex digits, as in DEL41A8. Lower-case hex
// digits pass too, since isxdigit accepts them.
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

// Only position and size must match between mirrored targets; rate, rotation and scaled mode may
// differ from target to target.
bool sameSurface(const TopologyPath& a, const TopologyPath& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// Allowing at most 12 digits keeps stoll well inside int64, so a longer number is rejected rather
// than overflowing. The empty string is rejected as well.
bool allDigits(const std::string& text) {
  return !text.empty() && text.size() <= 12 && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c));
  });
}

}  // namespace

std::string modeText(const TopologyMode& m) {
  return std::to_string(m.width) + "x" + std::to_string(m.height) + "@" + m.hz.text;
}

TopologyRate TopologyRate::whole(std::int64_t hz) { return {hz, 1, std::to_string(hz), false}; }

// The text is kept as given so it is written back unchanged, while comparisons use the fraction.
// For "59.951" the denominator is 10 to the number of places, 1000, and the numerator is the
// digits joined, 59951. "60000/1001" keeps both parts, and "60" gives 60/1. A slash is looked for
// before a dot, so "1.5/2" fails the digit test. The last check refuses zero, written as "0" or
// "0/1".
std::optional<TopologyRate> rateFromText(const std::string& text, bool quoted) {
  TopologyRate rate;
  rate.text = text;
  rate.quoted = quoted;
  const std::size_t slash = text.find('/');
  const std::size_t dot = text.find('.');
  if (slash != std::string::npos) {
    const std::string n = text.substr(0, slash), d = text.substr(slash + 1);
    if (!allDigits(n) || !allDigits(d)) return std::nullopt;
    rate.numerator = std::stoll(n);
    rate.denominator = std::stoll(d);
  } else if (dot != std::string::npos) {
    const std::string whole = text.substr(0, dot), places = text.substr(dot + 1);
    if (!allDigits(whole) || !allDigits(places) || places.size() > 3) return std::nullopt;
    rate.denominator = 1;
    for (std::size_t i = 0; i < places.size(); ++i) rate.denominator *= 10;
    rate.numerator = std::stoll(whole + places);
  } else {
    if (!allDigits(text)) return std::nullopt;
    rate.numerator = std::stoll(text);
  }
  if (rate.numerator <= 0 || rate.denominator <= 0) return std::nullopt;
  return rate;
}

std::int64_t sourceCount(const SimulatedTopology& topology) {
  std::int64_t n = 0;
  for (const TopologyAdapter& a : topology.adapters) n += a.sources;
  return n;
}

// Sums the sources of the adapters before `adapter`, and an index past the end gives the total.
// With adapters of 3 and 4 sources, adapter 1 starts at 3.
std::int64_t firstSourceOf(const SimulatedTopology& topology, std::size_t adapter) {
  std::int64_t n = 0;
  for (std::size_t i = 0; i < adapter && i < topology.adapters.size(); ++i) {
    n += topology.adapters[i].sources;
  }
  return n;
}

// Returns the first adapter whose running total exceeds the source, so source 4 with adapters of 3
// and 4 lands on adapter 1. Any negative source lands on adapter 0. A source at or past the total
// gives adapters.size(), which matches no existing adapter.
std::size_t adapterOfSource(const SimulatedTopology& topology, std::int64_t source) {
  std::int64_t first = 0;
  for (std::size_t i = 0; i < topology.adapters.size(); ++i) {
    first += topology.adapters[i].sources;
    if (source < first) return i;
  }
  return topology.adapters.size();
}

TopologyMode targetModeOf(const TopologyPath& path) {
  if (path.mode) return *path.mode;
  // At 90 or 270 degrees the target runs the surface's size turned, so a 1080x1920 surface asks
  // the target for 1920x1080 at the path's rate.
  const bool turned = path.rotation == 90 || path.rotation == 270;
  return turned ? TopologyMode{path.height, path.width, path.hz}
                : TopologyMode{path.width, path.height, path.hz};
}

std::optional<TopologyRate> firstRate(const TopologyTarget& target, std::int64_t width,
                                      std::int64_t height) {
  // Modes are searched in the target's own order, preferred first, so this is the rate of the
  // earliest listed mode of that size.
  for (const TopologyMode& m : target.modes) {
    if (m.width == width && m.height == height) return m.hz;
  }
  return std::nullopt;
}

bool offers(const TopologyTarget& target, const TopologyMode& mode) {
  return std::find(target.modes.begin(), target.modes.end(), mode) != target.modes.end();
}

bool scalesTo(const TopologyTarget& target, std::int64_t width, std::int64_t height) {
  return std::find(target.desktopSizes.begin(), target.desktopSizes.end(),
                   TopologySize{width, height}) != target.desktopSizes.end();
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

bool overlaps(const TopologyPath& a, const TopologyPath& b) {
  // Edges are half-open: a surface at x 0 with width 1920 and one at x 1920 do not overlap, since
  // 1920 < 0 + 1920 fails.
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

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

std::optional<std::int64_t> primarySource(const SimulatedTopology& topology) {
  // Scans sources upward from 0, so the lowest-numbered active source at (0,0) is the one
  // answered.
  for (std::int64_t s = 0; s < sourceCount(topology); ++s) {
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
  // resize keeps the entries already there. A source that is off now keeps the surface it last
  // had, and new sources start with none.
  topology->registry.resize(static_cast<std::size_t>(sourceCount(*topology)));
  for (std::int64_t s = 0; s < sourceCount(*topology); ++s) {
    if (const TopologyPath* surface = surfaceOf(*topology, s)) {
      topology->registry[static_cast<std::size_t>(s)] = *surface;
    }
  }
}

std::string topologyError(const SimulatedTopology& topology) {
  // Holds pairs of adapter and ID, since an ID only has to be unique on its own adapter.
  std::set<std::pair<std::size_t, UINT32>> ids;
  for (const TopologyTarget& t : topology.targets) {
    const std::string target = "target " + std::to_string(t.id);
    if (t.adapter >= topology.adapters.size()) {
      return target + " is on adapter " + std::to_string(t.adapter) + ", which does not exist";
    }
    if (!ids.insert({t.adapter, t.id}).second) {
      return "two targets have the ID " + std::to_string(t.id);
    }
    if (!validEdid(t.edid)) return target + " has the bad edid \"" + t.edid + "\"";
    if (!t.path) continue;
    const TopologyPath& p = *t.path;
    if (p.rotation != 0 && p.rotation != 90 && p.rotation != 180 && p.rotation != 270) {
      return target + " has the bad rotation " + std::to_string(p.rotation);
    }
    if (!t.connected) return target + " is not connected but has a path";
    // A negative source is checked on its own because adapterOfSource would place it on adapter 0.
    // The message gives the source relative to the target's adapter, as the state file writes it.
    if (p.source < 0 || adapterOfSource(topology, p.source) != t.adapter) {
      return target + " is on source " +
             std::to_string(p.source - firstSourceOf(topology, t.adapter)) +
             ", which its adapter does not have";
    }
    const TopologyMode mode = targetModeOf(p);
    if (!offers(t, mode)) return target + " does not offer the mode " + modeText(mode);
    if (p.mode) {
      const TopologyMode& preferred = t.modes.front();
      if (!scalesTo(t, p.width, p.height) || mode.width != preferred.width ||
          mode.height != preferred.height) {
        return target + " cannot show " + std::to_string(p.width) + "x" + std::to_string(p.height) +
               " scaled to " + modeText(mode);
      }
    }
    if (t.lastSource != p.source) {
      return target + " is on source " + std::to_string(p.source) + " but names " +
             std::to_string(t.lastSource) + " as its lastSource";
    }
    // Never null here, since t itself is on p.source; each mirrored target is compared with the
    // first one on that source.
    const TopologyPath* first = surfaceOf(topology, p.source);
    if (!sameSurface(*first, p)) {
      return "the targets on source " + std::to_string(p.source) + " have different surfaces";
    }
  }
  // A second pass also covers the targets that are off, whose lastSource was not checked above.
  for (const TopologyTarget& t : topology.targets) {
    if (t.lastSource < 0 || adapterOfSource(topology, t.lastSource) != t.adapter) {
      return "target " + std::to_string(t.id) + " names a source its adapter does not have";
    }
  }
  bool anyOn = false;
  // Each active source is checked once against its adapter's cloneLimit, and then against every
  // higher-numbered active source for overlap.
  for (std::int64_t a = 0; a < sourceCount(topology); ++a) {
    const TopologyPath* first = surfaceOf(topology, a);
    if (!first) continue;
    anyOn = true;
    const std::vector<const TopologyTarget*> on = targetsOn(topology, a);
    if (static_cast<std::int64_t>(on.size()) >
        topology.adapters[adapterOfSource(topology, a)].cloneLimit) {
      return "source " + std::to_string(a) + " shows more targets than its adapter allows";
    }
    for (std::int64_t b = a + 1; b < sourceCount(topology); ++b) {
      const TopologyPath* second = surfaceOf(topology, b);
      if (second && overlaps(*first, *second)) {
        return "sources " + std::to_string(a) + " (" + text(*first) + ") and " + std::to_string(b) +
               " (" + text(*second) + ") overlap";
      }
    }
  }
  // An arrangement with every source off needs no primary. Otherwise one surface must sit at
  // (0,0).
  if (anyOn && !primarySource(topology)) return "no source is at (0,0)";
  return "";
}

bool showsRemoteDisplay(const SimulatedTopology& topology) {
  return topology.session == Session::kRemote || topology.session == Session::kService;
}

bool refusesChanges(const SimulatedTopology& topology) {
  // Every session but the console refuses, the locked one included.
  return topology.session != Session::kConsole;
}

std::string fourHex(UINT32 value) {
  char buffer[16];
  // %04X pads to at least four digits: 1 gives 0001 and 0x1A2B3 gives 1A2B3. 16 bytes hold the
  // eight digits of any 32-bit value.
  std::snprintf(buffer, sizeof buffer, "%04X", static_cast<unsigned>(value));
  return buffer;
}

}  // namespace tessaview
