/*
 * Simulates the Windows display-configuration calls (buffer sizes, queries, device info, EDID and
 * SetDisplayConfig) over a SimulatedTopology of adapters, targets and their paths. Queries rebuild
 * path and mode records from the topology each time, numbering sources per adapter although the
 * model numbers them across all adapters. applyDisplayConfig builds a proposed arrangement in one
 * of three ways: a supplied configuration checked path by path, a supplied topology matched
 * against the database, or a named kind taken from the database or laid out as extend or clone. It
 * then compares the proposal with the current arrangement and replaces the topology only when
 * applying. Database entries are keyed by the sorted device paths of connected targets, and the
 * most recent matching entry wins.
 */
#include "src/sim/simulated_config.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>

#include "src/base/unicode.h"
#include "src/sim/simulated_edid.h"

namespace tessaview {
namespace {

// Appended as the last part of every device path that devicePathOf builds.
constexpr char kMonitorInterface[] = "{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}";

// The adapter with that LUID; none when no adapter has it.
std::optional<std::size_t> adapterWithLuid(const SimulatedTopology& topology, const LUID& id) {
  // A linear scan, so the first adapter with a matching LUID wins. Both halves of the LUID must
  // match.
  for (std::size_t i = 0; i < topology.adapters.size(); ++i) {
    const LUID& luid = topology.adapters[i].luid;
    if (luid.LowPart == id.LowPart && luid.HighPart == id.HighPart) return i;
  }
  return std::nullopt;
}

DISPLAYCONFIG_ROTATION rotationOf(int degrees) {
  // 0, 90, 180 and 270 degrees map to consecutive enum values after IDENTITY; for example, 270
  // gives IDENTITY + 3. degreesOf is the inverse.
  return static_cast<DISPLAYCONFIG_ROTATION>(DISPLAYCONFIG_ROTATION_IDENTITY + degrees / 90);
}

const TopologyTarget* targetWithId(const SimulatedTopology& topology, std::size_t adapter,
                                   UINT32 id) {
  for (const TopologyTarget& t : topology.targets) {
    // Target IDs are matched together with the adapter index, because the same ID may occur on
    // different adapters.
    if (t.adapter == adapter && t.id == id) return &t;
  }
  return nullptr;
}

DISPLAYCONFIG_RATIONAL rationalOf(const TopologyRate& rate) {
  return {static_cast<UINT32>(rate.numerator), static_cast<UINT32>(rate.denominator)};
}

DISPLAYCONFIG_MODE_INFO targetModeRecord(const LUID& adapter, UINT32 id, const TopologyMode& mode) {
  // Value-initialised, so every field not set below stays zero.
  DISPLAYCONFIG_MODE_INFO record{};
  record.infoType = DISPLAYCONFIG_MODE_INFO_TYPE_TARGET;
  record.id = id;
  record.adapterId = adapter;
  // The signal is computed from the mode by signalOf rather than stored. Queries therefore report
  // the same timings that suppliedMode compares against.
  record.targetMode.targetVideoSignalInfo = signalOf(mode.width, mode.height, mode.hz);
  return record;
}

// Path and mode records in the order QueryDisplayConfig fills them; each path refers to mode
// records by index into `modes`.
struct Answer {
  std::vector<DISPLAYCONFIG_PATH_INFO> paths;
  std::vector<DISPLAYCONFIG_MODE_INFO> modes;
};

// The answer for QDC_ONLY_ACTIVE_PATHS, with QDC_ALL_PATHS's inactive paths
// when `all`.
Answer answerOf(const SimulatedTopology& topology, bool all) {
  Answer answer;
  std::vector<const TopologyTarget*> active;
  for (const TopologyTarget& t : topology.targets) {
    // Only connected targets with a path are active; a path on a disconnected target is not
    // reported.
    if (t.connected && t.path) active.push_back(&t);
  }
  // Sources are numbered by adapter: this orders by adapter, source and ID.
  std::stable_sort(active.begin(), active.end(),
                   [](const TopologyTarget* a, const TopologyTarget* b) {
                     return a->path->source < b->path->source;
                   });
  // Global source number mapped to the index of its source mode record, so all paths on a cloned
  // source share one record.
  std::map<std::int64_t, UINT32> sourceModes;
  for (const TopologyTarget* t : active) {
    const TopologyPath& p = *t->path;
    const LUID luid = topology.adapters[t->adapter].luid;
    // Global source numbers become adapter-local IDs. For example, on an adapter whose first
    // source is 2, global source 3 is reported as source 1.
    const auto local = static_cast<UINT32>(p.source - firstSourceOf(topology, t->adapter));
    if (!sourceModes.count(p.source)) {
      DISPLAYCONFIG_MODE_INFO record{};
      record.infoType = DISPLAYCONFIG_MODE_INFO_TYPE_SOURCE;
      record.id = local;
      record.adapterId = luid;
      record.sourceMode.width = static_cast<UINT32>(p.width);
      record.sourceMode.height = static_cast<UINT32>(p.height);
      record.sourceMode.pixelFormat = DISPLAYCONFIG_PIXELFORMAT_32BPP;
      record.sourceMode.position = {static_cast<LONG>(p.x), static_cast<LONG>(p.y)};
      // The index is taken before push_back, so it equals the record's position.
      sourceModes[p.source] = static_cast<UINT32>(answer.modes.size());
      answer.modes.push_back(record);
    }
    DISPLAYCONFIG_PATH_INFO path{};
    path.sourceInfo.adapterId = luid;
    path.sourceInfo.id = local;
    path.sourceInfo.modeInfoIdx = sourceModes[p.source];
    path.sourceInfo.statusFlags = DISPLAYCONFIG_SOURCE_IN_USE;
    path.targetInfo.adapterId = luid;
    path.targetInfo.id = t->id;
    // The target mode is appended after this path, so its index is the current size. If a source
    // record was added just above, the size already counts it.
    path.targetInfo.modeInfoIdx = static_cast<UINT32>(answer.modes.size());
    path.targetInfo.outputTechnology =
        static_cast<DISPLAYCONFIG_VIDEO_OUTPUT_TECHNOLOGY>(t->technology);
    path.targetInfo.rotation = rotationOf(p.rotation);
    // A path with its own mode shows a surface scaled onto a different target mode, so it reports
    // centred aspect-ratio scaling.
    path.targetInfo.scaling =
        p.mode ? DISPLAYCONFIG_SCALING_ASPECTRATIOCENTEREDMAX : DISPLAYCONFIG_SCALING_IDENTITY;
    path.targetInfo.refreshRate = rationalOf(p.hz);
    path.targetInfo.scanLineOrdering = DISPLAYCONFIG_SCANLINE_ORDERING_PROGRESSIVE;
    path.targetInfo.targetAvailable = t->available ? 1 : 0;
    path.targetInfo.statusFlags = DISPLAYCONFIG_TARGET_IN_USE;
    path.flags = DISPLAYCONFIG_PATH_ACTIVE;
    answer.paths.push_back(path);
    answer.modes.push_back(targetModeRecord(luid, t->id, targetModeOf(p)));
  }
  // QDC_ALL_PATHS also lists inactive pairings, which carry no mode records.
  if (!all) return answer;
  for (const TopologyTarget& t : topology.targets) {
    if (!t.connected) continue;
    const LUID luid = topology.adapters[t.adapter].luid;
    const std::int64_t first = firstSourceOf(topology, t.adapter);
    // Each connected target gets one inactive path per source of its adapter other than the one it
    // is on. On an adapter with 4 sources, an active target adds 3 and an inactive one adds 4.
    for (std::int64_t s = first; s < first + topology.adapters[t.adapter].sources; ++s) {
      if (t.path && t.path->source == s) continue;
      DISPLAYCONFIG_PATH_INFO path{};
      path.sourceInfo.adapterId = luid;
      path.sourceInfo.id = static_cast<UINT32>(s - first);
      path.sourceInfo.modeInfoIdx = DISPLAYCONFIG_PATH_MODE_IDX_INVALID;
      path.targetInfo.adapterId = luid;
      path.targetInfo.id = t.id;
      path.targetInfo.modeInfoIdx = DISPLAYCONFIG_PATH_MODE_IDX_INVALID;
      path.targetInfo.outputTechnology =
          static_cast<DISPLAYCONFIG_VIDEO_OUTPUT_TECHNOLOGY>(t.technology);
      path.targetInfo.rotation = DISPLAYCONFIG_ROTATION_IDENTITY;
      path.targetInfo.scaling = DISPLAYCONFIG_SCALING_PREFERRED;
      path.targetInfo.scanLineOrdering = DISPLAYCONFIG_SCANLINE_ORDERING_UNSPECIFIED;
      // Inactive paths always report the target as available, whatever the target's own flag says.
      path.targetInfo.targetAvailable = 1;
      answer.paths.push_back(path);
    }
  }
  return answer;
}

// Precedence is internal, then clone, then external, then extend. Internal means some targets are
// on and all of them are built-in. Clone means at least two are on and they share one source.
// External means a connected built-in is off. For example, with the panel off and two monitors on
// separate sources, the result is external. With nothing on and no connected built-in, the result
// is extend.
DISPLAYCONFIG_TOPOLOGY_ID topologyIdOf(const SimulatedTopology& topology) {
  std::set<std::int64_t> sources;
  std::size_t on = 0;
  bool onlyBuiltIn = true;
  bool builtInOff = false;
  for (const TopologyTarget& t : topology.targets) {
    if (t.path) {
      ++on;
      sources.insert(t.path->source);
      onlyBuiltIn = onlyBuiltIn && isBuiltIn(t);
    } else if (t.connected && isBuiltIn(t)) {
      builtInOff = true;
    }
  }
  if (on > 0 && onlyBuiltIn) return DISPLAYCONFIG_TOPOLOGY_INTERNAL;
  if (on >= 2 && sources.size() == 1) return DISPLAYCONFIG_TOPOLOGY_CLONE;
  if (builtInOff) return DISPLAYCONFIG_TOPOLOGY_EXTERNAL;
  return DISPLAYCONFIG_TOPOLOGY_EXTEND;
}

bool answeredQuery(UINT32 flags) {
  // Only these exact values are accepted; any other flag value, alone or combined with these, is
  // refused.
  return flags == QDC_ALL_PATHS || flags == QDC_ONLY_ACTIVE_PATHS || flags == QDC_DATABASE_CURRENT;
}

bool sameSignal(const DISPLAYCONFIG_VIDEO_SIGNAL_INFO& a,
                const DISPLAYCONFIG_VIDEO_SIGNAL_INFO& b) {
  // Compares every field that signalOf fills, so a mode record differs from the synthesised one if
  // any timing value was changed.
  return a.pixelRate == b.pixelRate && a.hSyncFreq.Numerator == b.hSyncFreq.Numerator &&
         a.hSyncFreq.Denominator == b.hSyncFreq.Denominator &&
         a.vSyncFreq.Numerator == b.vSyncFreq.Numerator &&
         a.vSyncFreq.Denominator == b.vSyncFreq.Denominator && a.activeSize.cx == b.activeSize.cx &&
         a.activeSize.cy == b.activeSize.cy && a.totalSize.cx == b.totalSize.cx &&
         a.totalSize.cy == b.totalSize.cy && a.videoStandard == b.videoStandard &&
         a.scanLineOrdering == b.scanLineOrdering;
}

int degreesOf(UINT32 rotation) {
  // Values 1 to 4 map to 0 to 270 degrees and anything else to -1. suppliedArrangement refuses -1,
  // and suppliedPaths turns it into 0.
  return rotation >= 1 && rotation <= 4 ? static_cast<int>(rotation - 1) * 90 : -1;
}

// The target's mode of that size whose rate is nearest to `asked` (the
// higher on a tie); none when it has no mode of that size.
std::optional<TopologyMode> nearestMode(const TopologyTarget& target, std::int64_t width,
                                        std::int64_t height, const TopologyRate& asked) {
  // Stays empty only when no mode of that size exists; otherwise the first such mode starts as the
  // best and is replaced only by a strictly nearer one or an equally near higher one.
  std::optional<TopologyMode> best;
  using Wide = __int128;
  // |n/d - N/D| is |n·D - N·d| / (d·D); D is common to all, so two rates
  // compare by |n·D - N·d| · d' against the other's, in exact integers.
  const auto gap = [&](const TopologyRate& r) {
    const Wide g = Wide{r.numerator} * asked.denominator - Wide{asked.numerator} * r.denominator;
    return g < 0 ? -g : g;
  };
  for (const TopologyMode& m : target.modes) {
    if (m.width != width || m.height != height) continue;
    if (!best) {
      best = m;
      continue;
    }
    // Cross-multiplying by the other mode's denominator puts both gaps over one denominator. For
    // example, with 60/1 asked, 5994/100 gives gap 6 and 60/1 gives gap 0, so 60/1 stays the best.
    const Wide mine = gap(m.hz) * best->hz.denominator;
    const Wide theirs = gap(best->hz) * m.hz.denominator;
    const bool higher =
        Wide{m.hz.numerator} * best->hz.denominator > Wide{best->hz.numerator} * m.hz.denominator;
    // On a tie the higher rate wins. For example, with 60 asked, 59/1 and 61/1 both have gap 1,
    // and 61 is kept.
    if (mine < theirs || (mine == theirs && higher)) best = m;
  }
  return best;
}

std::optional<TopologyMode> offeredMode(const TopologyTarget& target, const TopologyMode& mode) {
  for (const TopologyMode& m : target.modes) {
    // The first offered mode equal to the one asked, so the result carries the target's own
    // record.
    if (m == mode) return m;
  }
  return std::nullopt;
}

// The mode a supplied path has the target run, by the rules of rates and
// scaling: ERROR_SUCCESS with `mode` set, 87, or 1610 (a rate or signal of
// an offered size that matches none of its modes, without SDC_ALLOW_CHANGES).
LONG suppliedMode(const TopologyTarget& target, const DISPLAYCONFIG_PATH_INFO& p,
                  const TopologyPath& surface, UINT32 modeCount,
                  const DISPLAYCONFIG_MODE_INFO* modes, bool allowChanges, TopologyMode* mode) {
  // The mode the target runs when showing the surface unscaled, with width and height swapped for
  // 90 and 270 degrees.
  const TopologyMode turned = targetModeOf(surface);
  // Every target is taken to offer at least one mode; the first one counts as its preferred mode.
  const TopologyMode& preferred = target.modes.front();
  std::int64_t width = turned.width, height = turned.height;
  std::optional<TopologyRate> asked;  // none: the first rate of the size
  bool signalDiffers = false;
  // Without a target mode record, the rate comes from the path itself and the size comes from the
  // surface.
  const UINT32 targetIndex = p.targetInfo.modeInfoIdx;
  if (targetIndex == DISPLAYCONFIG_PATH_MODE_IDX_INVALID) {
    const DISPLAYCONFIG_RATIONAL rate = p.targetInfo.refreshRate;
    const bool noRate = rate.Numerator == 0 && rate.Denominator == 0;
    const bool unspecified =
        p.targetInfo.scanLineOrdering == DISPLAYCONFIG_SCANLINE_ORDERING_UNSPECIFIED;
    // A rate and a scan-line ordering must both be given or both be absent. For example, 0/0 with
    // progressive ordering gives 87.
    if (noRate != unspecified) return ERROR_INVALID_PARAMETER;
    if (!noRate) {
      // A half-given rate such as 60/0 or 0/1 gives 87.
      if (rate.Numerator == 0 || rate.Denominator == 0) return ERROR_INVALID_PARAMETER;
      asked = TopologyRate{rate.Numerator, rate.Denominator, "", false};
    }
    // A surface size the target does not offer is allowed only when the target can scale that
    // surface. The mode then becomes the preferred size, and the rate rule below still applies.
    if (!firstRate(target, width, height)) {
      // A surface the target shows scaled runs a mode of its preferred size.
      if (!scalesTo(target, surface.width, surface.height)) return ERROR_INVALID_PARAMETER;
      width = preferred.width;
      height = preferred.height;
    }
  } else {
    // The record must exist, be a target record, and name this path's target on this path's
    // adapter.
    if (targetIndex >= modeCount ||
        modes[targetIndex].infoType != DISPLAYCONFIG_MODE_INFO_TYPE_TARGET ||
        modes[targetIndex].id != target.id ||
        modes[targetIndex].adapterId.LowPart != p.targetInfo.adapterId.LowPart ||
        modes[targetIndex].adapterId.HighPart != p.targetInfo.adapterId.HighPart) {
      return ERROR_INVALID_PARAMETER;
    }
    const DISPLAYCONFIG_VIDEO_SIGNAL_INFO& signal =
        modes[targetIndex].targetMode.targetVideoSignalInfo;
    const DISPLAYCONFIG_RATIONAL v = signal.vSyncFreq;
    if (v.Numerator == 0 || v.Denominator == 0) return ERROR_INVALID_PARAMETER;
    width = signal.activeSize.cx;
    height = signal.activeSize.cy;
    asked = TopologyRate{v.Numerator, v.Denominator, "", false};
    // The size in the record must be one the target offers at some rate.
    if (!firstRate(target, width, height)) return ERROR_INVALID_PARAMETER;
    // A signal with any timing different from the synthesised one for this size and rate cannot
    // match exactly. It then follows the allow-changes rule below even if the rate is offered.
    signalDiffers = !sameSignal(signal, signalOf(width, height, *asked));
  }
  // A mode of another size than the surface's is valid only as scaling onto the preferred size,
  // with one of these two scaling values.
  if (width != turned.width || height != turned.height) {
    const auto scaling = p.targetInfo.scaling;
    if (!scalesTo(target, surface.width, surface.height) || width != preferred.width ||
        height != preferred.height ||
        (scaling != DISPLAYCONFIG_SCALING_ASPECTRATIOCENTEREDMAX &&
         scaling != DISPLAYCONFIG_SCALING_PREFERRED)) {
      return ERROR_INVALID_PARAMETER;
    }
  }
  // With no rate asked, the first offered rate of the chosen size is used and no exact match is
  // needed.
  if (!asked) {
    *mode = TopologyMode{width, height, *firstRate(target, width, height)};
    return ERROR_SUCCESS;
  }
  const std::optional<TopologyMode> exact = offeredMode(target, {width, height, *asked});
  if (exact && !signalDiffers) {
    *mode = *exact;
    return ERROR_SUCCESS;
  }
  // A mismatch fails with 1610 unless changes are allowed; if they are, the nearest offered rate
  // at that size is used.
  if (!allowChanges) return ERROR_BAD_CONFIGURATION;
  *mode = *nearestMode(target, width, height, *asked);
  return ERROR_SUCCESS;
}

// The arrangement a supplied configuration asks for; the Win32 error code
// when it cannot be made.
LONG suppliedArrangement(const SimulatedTopology& topology, UINT32 pathCount,
                         const DISPLAYCONFIG_PATH_INFO* paths, UINT32 modeCount,
                         const DISPLAYCONFIG_MODE_INFO* modes, bool allowChanges,
                         SimulatedTopology* after) {
  // The path array is required; the mode array may be null only when the count is 0.
  if (!paths || (modeCount > 0 && !modes)) return ERROR_INVALID_PARAMETER;
  // Every mode record must name a known adapter, even a record no path refers to.
  for (UINT32 i = 0; i < modeCount; ++i) {
    if (!adapterWithLuid(topology, modes[i].adapterId)) return ERROR_INVALID_PARAMETER;
  }
  std::vector<const DISPLAYCONFIG_PATH_INFO*> active;
  for (UINT32 i = 0; i < pathCount; ++i) {
    // Paths without the active flag are ignored entirely; they do not turn anything off by
    // themselves.
    if (paths[i].flags & DISPLAYCONFIG_PATH_ACTIVE) active.push_back(&paths[i]);
  }
  if (active.empty()) return ERROR_INVALID_PARAMETER;
  std::set<const TopologyTarget*> targetsSeen;
  for (const DISPLAYCONFIG_PATH_INFO* p : active) {
    const std::optional<std::size_t> sourceAdapter =
        adapterWithLuid(topology, p->sourceInfo.adapterId);
    const std::optional<std::size_t> targetAdapter =
        adapterWithLuid(topology, p->targetInfo.adapterId);
    // The source ID is adapter-local and must be below the adapter's source count.
    if (!sourceAdapter || !targetAdapter ||
        p->sourceInfo.id >= topology.adapters[*sourceAdapter].sources) {
      return ERROR_INVALID_PARAMETER;
    }
    const TopologyTarget* target = targetWithId(topology, *targetAdapter, p->targetInfo.id);
    // A path joins a target only to a source of its own adapter.
    if (!target || *sourceAdapter != *targetAdapter || !targetsSeen.insert(target).second) {
      return ERROR_INVALID_PARAMETER;
    }
  }
  // Disconnection is checked only after every path is well formed, so a malformed call answers 87
  // rather than 31.
  for (const TopologyTarget* t : targetsSeen) {
    if (!t->connected) return ERROR_GEN_FAILURE;
  }
  *after = topology;
  // Every path is cleared, so any target not named by an active path is off in the result.
  for (TopologyTarget& t : after->targets) t.path.reset();
  std::map<std::int64_t, UINT32> sourceModeOf;  // source -> its source mode index
  LONG badConfiguration = ERROR_SUCCESS;
  for (const DISPLAYCONFIG_PATH_INFO* p : active) {
    // The target's adapter equals the source's, as checked above.
    const std::size_t adapter = *adapterWithLuid(topology, p->targetInfo.adapterId);
    const std::int64_t source = firstSourceOf(topology, adapter) + p->sourceInfo.id;
    const UINT32 sourceIndex = p->sourceInfo.modeInfoIdx;
    // The source mode record must be a source record with this path's local source ID on this
    // adapter.
    if (sourceIndex >= modeCount ||
        modes[sourceIndex].infoType != DISPLAYCONFIG_MODE_INFO_TYPE_SOURCE ||
        modes[sourceIndex].id != p->sourceInfo.id ||
        adapterWithLuid(topology, modes[sourceIndex].adapterId) != adapter) {
      return ERROR_INVALID_PARAMETER;
    }
    // Paths sharing a source (clones) must point to the same source record. For example, two paths
    // on source 0 with indices 0 and 2 give 87.
    if (!sourceModeOf.emplace(source, sourceIndex).second && sourceModeOf[source] != sourceIndex) {
      return ERROR_INVALID_PARAMETER;
    }
    const int rotation = degreesOf(p->targetInfo.rotation);
    // Rotation values outside 1 to 4 give 87.
    if (rotation < 0) return ERROR_INVALID_PARAMETER;
    const DISPLAYCONFIG_SOURCE_MODE& surface = modes[sourceIndex].sourceMode;
    TopologyTarget& target =
        *const_cast<TopologyTarget*>(targetWithId(*after, adapter, p->targetInfo.id));
    // The rate is a placeholder until suppliedMode picks a mode; the last field stays empty unless
    // the mode differs.
    TopologyPath path{source,         surface.position.x, surface.position.y, surface.width,
                      surface.height, TopologyRate{},     rotation,           std::nullopt};
    TopologyMode mode;
    const LONG chosen = suppliedMode(target, *p, path, modeCount, modes, allowChanges, &mode);
    // A 1610 is held while the remaining paths are still checked, so a later 87 or other error
    // takes precedence over it.
    if (chosen == ERROR_BAD_CONFIGURATION) {
      badConfiguration = chosen;
      continue;
    }
    if (chosen != ERROR_SUCCESS) return chosen;
    path.hz = mode.hz;
    // A separate mode is stored only when it differs from what the surface implies, so unscaled
    // paths compare equal to unchanged ones.
    if (mode != targetModeOf(path)) path.mode = mode;
    target.path = path;
  }
  if (badConfiguration != ERROR_SUCCESS) return badConfiguration;
  settleLastSources(after);
  // Any rule of the model broken by the whole arrangement gives 87.
  if (!topologyError(*after).empty()) return ERROR_INVALID_PARAMETER;
  return ERROR_SUCCESS;
}

const char* kindName(DISPLAYCONFIG_TOPOLOGY_ID id) {
  // Uses the same names as kindOfCall, so an entry recorded after a change matches later calls for
  // that kind.
  switch (id) {
    case DISPLAYCONFIG_TOPOLOGY_INTERNAL:
      return "internal";
    case DISPLAYCONFIG_TOPOLOGY_CLONE:
      return "clone";
    case DISPLAYCONFIG_TOPOLOGY_EXTERNAL:
      return "external";
    default:
      return "extend";
  }
}

const char* kindOfCall(UINT32 how) {
  // Any other value, including SDC_TOPOLOGY_EXTEND, maps to "extend".
  switch (how) {
    case SDC_TOPOLOGY_INTERNAL:
      return "internal";
    case SDC_TOPOLOGY_CLONE:
      return "clone";
    case SDC_TOPOLOGY_EXTERNAL:
      return "external";
    default:
      return "extend";
  }
}

// The device paths of the connected targets, sorted by their bytes: the key
// of the database.
std::vector<std::string> connectedPaths(const SimulatedTopology& topology) {
  std::vector<std::string> paths;
  for (const TopologyTarget& t : topology.targets) {
    if (t.connected) paths.push_back(devicePathOf(topology, t));
  }
  // Sorting makes the key independent of the targets' order in the topology.
  std::sort(paths.begin(), paths.end());
  return paths;
}

// The last entry recorded for the connected targets, of that kind when one
// is given.
const DatabaseEntry* entryFor(const SimulatedTopology& topology, const char* kind) {
  const std::vector<std::string> key = connectedPaths(topology);
  // Searched newest first, so the latest entry wins. A null kind matches an entry of any kind.
  for (auto e = topology.database.rbegin(); e != topology.database.rend(); ++e) {
    if (e->targets == key && (!kind || e->kind == kind)) return &*e;
  }
  return nullptr;
}

// The arrangement an entry records; none when it breaks a rule of the
// model (such an entry is ignored).
std::optional<SimulatedTopology> restored(const SimulatedTopology& topology,
                                          const DatabaseEntry& entry) {
  SimulatedTopology after = topology;
  // The entry alone decides which targets are on; any target it does not list is off.
  for (TopologyTarget& t : after.targets) t.path.reset();
  for (const DatabasePath& p : entry.paths) {
    TopologyTarget* target = const_cast<TopologyTarget*>(targetWithId(after, p.adapter, p.target));
    // An entry naming an unknown, disconnected or repeated target is rejected as a whole.
    if (!target || !target->connected || target->path) return std::nullopt;
    target->path = p.path;
  }
  settleLastSources(&after);
  // An entry with no paths is also rejected, so it never turns every display off.
  if (entry.paths.empty() || !topologyError(after).empty()) return std::nullopt;
  return after;
}

// SDC_TOPOLOGY_SUPPLIED: the supplied paths' sources and targets, each with
// the surface and mode of the entry recorded for those targets.
LONG suppliedTopology(const SimulatedTopology& topology, UINT32 pathCount,
                      const DISPLAYCONFIG_PATH_INFO* paths, SimulatedTopology* after) {
  std::vector<std::pair<const TopologyTarget*, std::int64_t>> chosen;
  std::vector<std::string> key;
  for (UINT32 i = 0; i < pathCount; ++i) {
    const DISPLAYCONFIG_PATH_INFO& p = paths[i];
    if (!(p.flags & DISPLAYCONFIG_PATH_ACTIVE)) continue;
    const std::optional<std::size_t> sourceAdapter =
        adapterWithLuid(topology, p.sourceInfo.adapterId);
    const std::optional<std::size_t> targetAdapter =
        adapterWithLuid(topology, p.targetInfo.adapterId);
    // When the target's adapter is unknown, it differs from a known source adapter and is refused
    // here too.
    if (!sourceAdapter || sourceAdapter != targetAdapter ||
        p.sourceInfo.id >= topology.adapters[*sourceAdapter].sources) {
      return ERROR_INVALID_PARAMETER;
    }
    const TopologyTarget* target = targetWithId(topology, *targetAdapter, p.targetInfo.id);
    if (!target) return ERROR_INVALID_PARAMETER;
    if (!target->connected) return ERROR_GEN_FAILURE;
    // Pairs each target with the caller's source, converted to the global source number.
    chosen.emplace_back(target, firstSourceOf(topology, *sourceAdapter) + p.sourceInfo.id);
    key.push_back(devicePathOf(topology, *target));
  }
  if (chosen.empty()) return ERROR_INVALID_PARAMETER;
  // The last entry for the connected targets whose paths are those targets'.
  std::sort(key.begin(), key.end());
  const std::vector<std::string> connected = connectedPaths(topology);
  const DatabaseEntry* entry = nullptr;
  // An entry matches when its connected set equals the current one and its active targets equal
  // the supplied ones.
  for (auto e = topology.database.rbegin(); e != topology.database.rend() && !entry; ++e) {
    std::vector<std::string> recorded;
    for (const DatabasePath& p : e->paths) {
      // Recorded paths naming a target that is no longer in the topology are left out of the
      // comparison.
      if (const TopologyTarget* t = targetWithId(topology, p.adapter, p.target)) {
        recorded.push_back(devicePathOf(topology, *t));
      }
    }
    std::sort(recorded.begin(), recorded.end());
    if (e->targets == connected && recorded == key) entry = &*e;
  }
  if (!entry) return ERROR_BAD_CONFIGURATION;
  *after = topology;
  for (TopologyTarget& t : after->targets) t.path.reset();
  for (const auto& [target, source] : chosen) {
    const DatabasePath* recorded = nullptr;
    for (const DatabasePath& p : entry->paths) {
      // The last path for that target in the entry is used.
      if (p.adapter == target->adapter && p.target == target->id) recorded = &p;
    }
    if (!recorded) return ERROR_BAD_CONFIGURATION;
    // Surface, mode and rotation come from the entry, while the source comes from the caller's
    // path.
    TopologyPath path = recorded->path;
    path.source = source;
    const_cast<TopologyTarget*>(targetWithId(*after, target->adapter, target->id))->path = path;
  }
  settleLastSources(after);
  return topologyError(*after).empty() ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
}

// Puts each target on in turn, left to right at y 0, each at its preferred
// mode on a source of its own adapter.
LONG extendArrangement(const SimulatedTopology& topology, std::vector<const TopologyTarget*> on,
                       SimulatedTopology* after) {
  if (on.empty()) return ERROR_GEN_FAILURE;
  // Built-in targets move to the front, and the rest keep their order, so a built-in panel sits
  // leftmost.
  std::stable_sort(on.begin(), on.end(), [](const TopologyTarget* a, const TopologyTarget* b) {
    return isBuiltIn(*a) && !isBuiltIn(*b);
  });
  *after = topology;
  for (TopologyTarget& t : after->targets) t.path.reset();
  std::set<std::int64_t> taken;
  std::vector<std::int64_t> sourceOf(on.size(), -1);
  for (std::size_t i = 0; i < on.size(); ++i) {
    // A target keeps its current source if no earlier target took it. Of two targets cloned on one
    // source, only the first keeps it.
    if (on[i]->path && taken.insert(on[i]->path->source).second) sourceOf[i] = on[i]->path->source;
  }
  for (std::size_t i = 0; i < on.size(); ++i) {
    if (sourceOf[i] >= 0) continue;
    const std::int64_t first = firstSourceOf(topology, on[i]->adapter);
    const std::int64_t end = first + topology.adapters[on[i]->adapter].sources;
    const std::int64_t last = on[i]->lastSource;
    // Next choice is the source the target last used, if it belongs to the target's adapter and is
    // free.
    if (last >= first && last < end && taken.insert(last).second) {
      sourceOf[i] = last;
      continue;
    }
    // Otherwise the lowest free source of the adapter is taken. If the adapter has none left, the
    // call fails with 31.
    for (std::int64_t s = first; s < end && sourceOf[i] < 0; ++s) {
      if (taken.insert(s).second) sourceOf[i] = s;
    }
    if (sourceOf[i] < 0) return ERROR_GEN_FAILURE;
  }
  std::int64_t x = 0;
  for (std::size_t i = 0; i < on.size(); ++i) {
    const TopologyMode preferred = on[i]->modes.front();
    TopologyTarget& target =
        *const_cast<TopologyTarget*>(targetWithId(*after, on[i]->adapter, on[i]->id));
    target.path = TopologyPath{sourceOf[i],  x, 0,           preferred.width, preferred.height,
                               preferred.hz, 0, std::nullopt};
    // Targets are placed edge to edge. For example, preferred widths 1920 and 2560 put them at x 0
    // and x 1920.
    x += preferred.width;
  }
  settleLastSources(after);
  return ERROR_SUCCESS;
}

// One picture on the primary's source: its adapter's connected targets up
// to the adapter's clone limit, built-in ones first; every other goes off.
LONG cloneArrangement(const SimulatedTopology& topology, std::vector<const TopologyTarget*> on,
                      SimulatedTopology* after) {
  if (on.empty()) return ERROR_GEN_FAILURE;
  std::optional<std::int64_t> source = primarySource(topology);
  // The clone is built on the primary's adapter, or on the first target's adapter when there is no
  // primary. Targets on other adapters go off.
  const std::size_t adapter = source ? adapterOfSource(topology, *source) : on.front()->adapter;
  std::vector<const TopologyTarget*> shown;
  for (const TopologyTarget* t : on) {
    if (t->adapter == adapter) shown.push_back(t);
  }
  std::stable_sort(shown.begin(), shown.end(),
                   [](const TopologyTarget* a, const TopologyTarget* b) {
                     return isBuiltIn(*a) && !isBuiltIn(*b);
                   });
  const auto limit = static_cast<std::size_t>(topology.adapters[adapter].cloneLimit);
  // Built-ins come first, so those are the ones kept within the clone limit.
  if (shown.size() > limit) shown.resize(limit);
  std::optional<TopologyMode> largest;
  for (const TopologyMode& m : shown.front()->modes) {
    const bool common = std::all_of(shown.begin(), shown.end(), [&](const TopologyTarget* t) {
      return firstRate(*t, m.width, m.height).has_value();
    });
    // The chosen mode is the largest area among the first target's modes that every shown target
    // offers at some rate. For example, modes 1920x1080 and 1280x720, where a second target offers
    // only 1280x720, give 1280x720.
    if (common && (!largest || m.width * m.height > largest->width * largest->height)) largest = m;
  }
  if (!largest) return ERROR_GEN_FAILURE;
  // With no primary source, a one-target extend layout picks the source the clone will use.
  if (!source) {
    SimulatedTopology single;
    if (const LONG result = extendArrangement(topology, {shown.front()}, &single); result != 0) {
      return result;
    }
    source = targetWithId(single, shown.front()->adapter, shown.front()->id)->path->source;
  }
  *after = topology;
  for (TopologyTarget& t : after->targets) t.path.reset();
  for (const TopologyTarget* t : shown) {
    TopologyTarget& target = *const_cast<TopologyTarget*>(targetWithId(*after, t->adapter, t->id));
    // All clones share one source at 0,0 with no rotation, and each runs its own first rate at the
    // common size.
    target.path = TopologyPath{*source,
                               0,
                               0,
                               largest->width,
                               largest->height,
                               *firstRate(target, largest->width, largest->height),
                               0,
                               std::nullopt};
  }
  settleLastSources(after);
  return ERROR_SUCCESS;
}

LONG topologyArrangement(const SimulatedTopology& topology, UINT32 which,
                         SimulatedTopology* after) {
  // What the database recorded for the connected targets comes first.
  const DatabaseEntry* entry =
      entryFor(topology, which == SDC_USE_DATABASE_CURRENT ? nullptr : kindOfCall(which));
  if (entry) {
    if (std::optional<SimulatedTopology> recorded = restored(topology, *entry)) {
      *after = std::move(*recorded);
      return ERROR_SUCCESS;
    }
  }
  // Without a usable entry, the database-current request falls back to an extend layout of every
  // connected target.
  if (which == SDC_USE_DATABASE_CURRENT) which = SDC_TOPOLOGY_EXTEND;
  std::vector<const TopologyTarget*> on;
  for (const TopologyTarget& t : topology.targets) {
    if (!t.connected) continue;
    // Internal keeps only built-in targets and external keeps only the others; clone and extend
    // keep all connected targets.
    if (which == SDC_TOPOLOGY_INTERNAL && !isBuiltIn(t)) continue;
    if (which == SDC_TOPOLOGY_EXTERNAL && isBuiltIn(t)) continue;
    on.push_back(&t);
  }
  if (which == SDC_TOPOLOGY_CLONE) return cloneArrangement(topology, on, after);
  return extendArrangement(topology, on, after);
}

// The target's connector instance: 1-based among its adapter's connected
// targets of the same technology when there are several, else 0.
UINT32 connectorInstanceOf(const SimulatedTopology& topology, const TopologyTarget& target) {
  // An explicitly set connector number wins over counting.
  if (target.connector) return *target.connector;
  UINT32 place = 0, count = 0;
  for (const TopologyTarget& t : topology.targets) {
    if (t.adapter != target.adapter || !t.connected || t.technology != target.technology) continue;
    ++count;
    if (&t == &target) place = count;
  }
  // For example, the second of three connected HDMI targets on one adapter gets 2, while a single
  // target of its technology gets 0.
  return count > 1 ? place : 0;
}

}  // namespace

DISPLAYCONFIG_VIDEO_SIGNAL_INFO signalOf(std::int64_t width, std::int64_t height,
                                         const TopologyRate& hz) {
  // Synthesised timings add 160 blank pixels per line and 45 blank lines. For example, 1920x1080
  // at 60/1 gives a total of 2080x1125, a horizontal rate of 67500 and a pixel rate of 140400000.
  DISPLAYCONFIG_VIDEO_SIGNAL_INFO signal{};
  const auto w = static_cast<UINT64>(width);
  const auto h = static_cast<UINT64>(height);
  const auto n = static_cast<UINT64>(hz.numerator);
  // A zero denominator is divided as 1 so the sums below never divide by zero, while vSyncFreq
  // keeps the 0 it was given.
  const auto d = static_cast<UINT64>(hz.denominator == 0 ? 1 : hz.denominator);
  signal.activeSize = {static_cast<UINT32>(w), static_cast<UINT32>(h)};
  signal.totalSize = {static_cast<UINT32>(w + 160), static_cast<UINT32>(h + 45)};
  signal.vSyncFreq = {static_cast<UINT32>(hz.numerator), static_cast<UINT32>(hz.denominator)};
  signal.hSyncFreq = {static_cast<UINT32>((h + 45) * n / d), 1};
  signal.pixelRate = (w + 160) * (h + 45) * n / d;
  signal.videoStandard = 255;
  signal.scanLineOrdering = DISPLAYCONFIG_SCANLINE_ORDERING_PROGRESSIVE;
  return signal;
}

LONG answerBufferSizes(const SimulatedTopology& topology, UINT32 flags, UINT32* pathCount,
                       UINT32* modeCount) {
  // Checks run in order: a missing API, then a remote session, then a service session. A service
  // session gets zero counts, while answerQuery refuses it with 87.
  if (topology.setDisplayConfig == SetDisplayConfigSupport::kMissing) return ERROR_NOT_SUPPORTED;
  if (topology.session == Session::kRemote) return ERROR_ACCESS_DENIED;
  if (topology.session == Session::kService) {
    if (!answeredQuery(flags) || !pathCount || !modeCount) return ERROR_INVALID_PARAMETER;
    *pathCount = 0;
    *modeCount = 0;
    return ERROR_SUCCESS;
  }
  if (!answeredQuery(flags) || !pathCount || !modeCount) return ERROR_INVALID_PARAMETER;
  // Builds the full answer just to count it, so the counts always match what answerQuery copies
  // for the same topology and flags.
  const Answer answer = answerOf(topology, flags == QDC_ALL_PATHS);
  *pathCount = static_cast<UINT32>(answer.paths.size());
  *modeCount = static_cast<UINT32>(answer.modes.size());
  return ERROR_SUCCESS;
}

LONG answerQuery(const SimulatedTopology& topology, UINT32 flags, UINT32* pathCount,
                 DISPLAYCONFIG_PATH_INFO* paths, UINT32* modeCount, DISPLAYCONFIG_MODE_INFO* modes,
                 DISPLAYCONFIG_TOPOLOGY_ID* topologyId) {
  if (topology.setDisplayConfig == SetDisplayConfigSupport::kMissing) return ERROR_NOT_SUPPORTED;
  if (topology.session == Session::kRemote) return ERROR_ACCESS_DENIED;
  if (topology.session == Session::kService) return ERROR_INVALID_PARAMETER;
  if (!answeredQuery(flags) || !pathCount || !modeCount) return ERROR_INVALID_PARAMETER;
  const Answer answer = answerOf(topology, flags == QDC_ALL_PATHS);
  // If either buffer is too small, nothing is copied and the counts are left as given.
  if (*pathCount < answer.paths.size() || *modeCount < answer.modes.size()) {
    return ERROR_INSUFFICIENT_BUFFER;
  }
  // Null arrays are accepted only when there is nothing to copy into them.
  if ((!answer.paths.empty() && !paths) || (!answer.modes.empty() && !modes)) {
    return ERROR_INVALID_PARAMETER;
  }
  std::copy(answer.paths.begin(), answer.paths.end(), paths);
  std::copy(answer.modes.begin(), answer.modes.end(), modes);
  *pathCount = static_cast<UINT32>(answer.paths.size());
  *modeCount = static_cast<UINT32>(answer.modes.size());
  // The topology ID is written only for QDC_DATABASE_CURRENT and only when a pointer is given.
  if (flags == QDC_DATABASE_CURRENT && topologyId) *topologyId = topologyIdOf(topology);
  return ERROR_SUCCESS;
}

LONG answerDeviceInfo(const SimulatedTopology& topology,
                      DISPLAYCONFIG_DEVICE_INFO_HEADER* request) {
  if (topology.setDisplayConfig == SetDisplayConfigSupport::kMissing) return ERROR_NOT_SUPPORTED;
  // A remote session's display refuses all device information, unlike the session check the
  // queries make.
  if (showsRemoteDisplay(topology)) return ERROR_ACCESS_DENIED;
  if (!request) return ERROR_INVALID_PARAMETER;
  const std::optional<std::size_t> adapter = adapterWithLuid(topology, request->adapterId);
  if (!adapter) return ERROR_INVALID_PARAMETER;
  if (request->type == DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME) {
    // The size in the header must cover the whole structure, because the name is written past the
    // header.
    if (request->size < sizeof(DISPLAYCONFIG_SOURCE_DEVICE_NAME)) return ERROR_INVALID_PARAMETER;
    if (request->id >= topology.adapters[*adapter].sources) return ERROR_GEN_FAILURE;
    auto* source = reinterpret_cast<DISPLAYCONFIG_SOURCE_DEVICE_NAME*>(request);
    copyToField(
        source->viewGdiDeviceName,
        "\\\\.\\DISPLAY" + std::to_string(firstSourceOf(topology, *adapter) + request->id + 1));
    return ERROR_SUCCESS;
  }
  const bool named = request->type == DISPLAYCONFIG_DEVICE_INFO_GET_TARGET_NAME;
  const bool preferred = request->type == DISPLAYCONFIG_DEVICE_INFO_GET_TARGET_PREFERRED_MODE;
  // Any other request type gives 50.
  if (!named && !preferred) return ERROR_NOT_SUPPORTED;
  if (request->size < (named ? sizeof(DISPLAYCONFIG_TARGET_DEVICE_NAME)
                             : sizeof(DISPLAYCONFIG_TARGET_PREFERRED_MODE))) {
    return ERROR_INVALID_PARAMETER;
  }
  const TopologyTarget* t = targetWithId(topology, *adapter, request->id);
  if (!t || !t->connected) return ERROR_GEN_FAILURE;
  if (preferred) {
    auto* answer = reinterpret_cast<DISPLAYCONFIG_TARGET_PREFERRED_MODE*>(request);
    const TopologyMode& mode = t->modes.front();
    answer->width = static_cast<UINT32>(mode.width);
    answer->height = static_cast<UINT32>(mode.height);
    answer->targetMode.targetVideoSignalInfo = signalOf(mode.width, mode.height, mode.hz);
    return ERROR_SUCCESS;
  }
  auto* answer = reinterpret_cast<DISPLAYCONFIG_TARGET_DEVICE_NAME*>(request);
  answer->flags.value = 0;
  // The friendly-name flag is set only when the target has a name; the EDID IDs are always
  // reported as valid.
  answer->flags.friendlyNameFromEdid = t->name.empty() ? 0 : 1;
  answer->flags.edidIdsValid = 1;
  answer->outputTechnology = static_cast<DISPLAYCONFIG_VIDEO_OUTPUT_TECHNOLOGY>(t->technology);
  // EDID bytes 8-9 and 10-11, each read as a little-endian number.
  const std::uint16_t maker = packedManufacturer(t->edid);
  // The two bytes of the packed manufacturer value are swapped before storing.
  answer->edidManufactureId = static_cast<UINT16>((maker >> 8) | ((maker & 0xFF) << 8));
  // The product code is read as hexadecimal from the EDID identifier's characters after the first
  // three.
  answer->edidProductCodeId = static_cast<UINT16>(std::stoul(t->edid.substr(3), nullptr, 16));
  answer->connectorInstance = connectorInstanceOf(topology, *t);
  copyToField(answer->monitorFriendlyDeviceName, t->name);
  copyToField(answer->monitorDevicePath, devicePathOf(topology, *t));
  return ERROR_SUCCESS;
}

std::string devicePathOf(const SimulatedTopology& topology, const TopologyTarget& target) {
  // An explicit port string wins; otherwise one is built from the target ID.
  const std::string port = target.port.value_or("UID" + std::to_string(4352 + target.id));
  return "\\\\?\\DISPLAY#" + target.edid + "#5&" + topology.adapters[target.adapter].instance +
         "&0&" + port + "#" + kMonitorInterface;
}

LONG answerEdid(const SimulatedTopology& topology, const std::string& devicePath, BYTE* block,
                UINT32* size) {
  // A size is always required; the block may be null only when the size given is 0.
  if (!size || (*size > 0 && !block)) return ERROR_INVALID_PARAMETER;
  // A remote session's display is no monitor of this PC.
  if (showsRemoteDisplay(topology)) return ERROR_FILE_NOT_FOUND;
  for (const TopologyTarget& t : topology.targets) {
    if (!t.connected || devicePathOf(topology, t) != devicePath) continue;
    const TopologyMode& preferred = t.modes.front();
    // The 128-byte block is built from the target's identity, name and preferred mode, with that
    // mode's synthesised pixel rate.
    const std::array<BYTE, 128> edid =
        edidBlock({t.edid, t.serial.value_or(""), t.name, preferred.width, preferred.height,
                   signalOf(preferred.width, preferred.height, preferred.hz).pixelRate});
    const UINT32 given = *size;
    *size = static_cast<UINT32>(edid.size());
    if (given < edid.size()) return ERROR_INSUFFICIENT_BUFFER;
    std::copy(edid.begin(), edid.end(), block);
    return ERROR_SUCCESS;
  }
  // Also returned when the path names a disconnected target.
  return ERROR_FILE_NOT_FOUND;
}

std::vector<SuppliedPath> suppliedPaths(const SimulatedTopology& topology, UINT32 pathCount,
                                        const DISPLAYCONFIG_PATH_INFO* paths, UINT32 modeCount,
                                        const DISPLAYCONFIG_MODE_INFO* modes) {
  std::vector<SuppliedPath> supplied;
  // Unlike the checks above, this never refuses input: it records whatever it can read from each
  // active path for the call log.
  for (UINT32 i = 0; paths && i < pathCount; ++i) {
    const DISPLAYCONFIG_PATH_INFO& p = paths[i];
    if (!(p.flags & DISPLAYCONFIG_PATH_ACTIVE)) continue;
    SuppliedPath s;
    s.source = p.sourceInfo.id;
    s.adapter =
        adapterWithLuid(topology, p.sourceInfo.adapterId).value_or(topology.adapters.size());
    s.target = p.targetInfo.id;
    // An invalid rotation is recorded as 0.
    s.rotation = std::max(degreesOf(p.targetInfo.rotation), 0);
    const UINT32 sourceIndex = p.sourceInfo.modeInfoIdx;
    // Without a valid source record, position and size stay at their defaults.
    if (modes && sourceIndex < modeCount &&
        modes[sourceIndex].infoType == DISPLAYCONFIG_MODE_INFO_TYPE_SOURCE) {
      const DISPLAYCONFIG_SOURCE_MODE& m = modes[sourceIndex].sourceMode;
      s.x = m.position.x;
      s.y = m.position.y;
      s.width = m.width;
      s.height = m.height;
    }
    // The target runs the surface's size unless its mode says otherwise.
    const bool turned = s.rotation == 90 || s.rotation == 270;
    s.modeWidth = turned ? s.height : s.width;
    s.modeHeight = turned ? s.width : s.height;
    const UINT32 targetIndex = p.targetInfo.modeInfoIdx;
    s.rate = p.targetInfo.refreshRate;
    // A valid target record overrides both the path's rate and the size derived from the surface.
    if (modes && targetIndex < modeCount &&
        modes[targetIndex].infoType == DISPLAYCONFIG_MODE_INFO_TYPE_TARGET) {
      const DISPLAYCONFIG_VIDEO_SIGNAL_INFO& signal =
          modes[targetIndex].targetMode.targetVideoSignalInfo;
      s.rate = signal.vSyncFreq;
      s.modeWidth = signal.activeSize.cx;
      s.modeHeight = signal.activeSize.cy;
    }
    supplied.push_back(s);
  }
  return supplied;
}

void recordInDatabase(SimulatedTopology* topology) {
  DatabaseEntry entry;
  // Keyed by the connected targets and named by the kind the new arrangement has, both computed
  // from it.
  entry.targets = connectedPaths(*topology);
  entry.kind = kindName(topologyIdOf(*topology));
  for (const TopologyTarget& t : topology->targets) {
    if (t.path) entry.paths.push_back({t.adapter, t.id, *t.path});
  }
  auto& database = topology->database;
  // An older entry with the same targets and kind is replaced, and the new one goes to the end,
  // where newest-first searches find it first.
  database.erase(std::remove_if(database.begin(), database.end(),
                                [&](const DatabaseEntry& e) {
                                  return e.targets == entry.targets && e.kind == entry.kind;
                                }),
                 database.end());
  database.push_back(std::move(entry));
}

LONG applyDisplayConfig(SimulatedTopology* topology, UINT32 pathCount,
                        const DISPLAYCONFIG_PATH_INFO* paths, UINT32 modeCount,
                        const DISPLAYCONFIG_MODE_INFO* modes, UINT32 flags, bool* changed) {
  *changed = false;
  if (topology->setDisplayConfig == SetDisplayConfigSupport::kMissing) return ERROR_NOT_SUPPORTED;
  if (refusesChanges(*topology)) return ERROR_ACCESS_DENIED;
  // The stub support level accepts every call after the access check without looking at the
  // arguments or changing anything.
  if (topology->setDisplayConfig == SetDisplayConfigSupport::kStub) return ERROR_SUCCESS;
  const bool validate = (flags & SDC_VALIDATE) != 0;
  // Exactly one of SDC_VALIDATE and SDC_APPLY must be set; both or neither give 87.
  if (validate == ((flags & SDC_APPLY) != 0)) return ERROR_INVALID_PARAMETER;
  // What remains after removing the modifier flags picks how the arrangement is built.
  const UINT32 how = flags & ~(SDC_VALIDATE | SDC_APPLY | SDC_SAVE_TO_DATABASE | SDC_ALLOW_CHANGES);
  SimulatedTopology after;
  LONG result = ERROR_INVALID_PARAMETER;
  if (how == SDC_USE_SUPPLIED_DISPLAY_CONFIG) {
    result = suppliedArrangement(*topology, pathCount, paths, modeCount, modes,
                                 (flags & SDC_ALLOW_CHANGES) != 0, &after);
  } else if (how == SDC_TOPOLOGY_SUPPLIED) {
    // A supplied topology takes paths without modes and cannot be saved to the database.
    if (!paths || modes || modeCount || (flags & SDC_SAVE_TO_DATABASE)) {
      return ERROR_INVALID_PARAMETER;
    }
    result = suppliedTopology(*topology, pathCount, paths, &after);
  } else {
    const bool known = how == SDC_TOPOLOGY_INTERNAL || how == SDC_TOPOLOGY_CLONE ||
                       how == SDC_TOPOLOGY_EXTEND || how == SDC_TOPOLOGY_EXTERNAL ||
                       how == SDC_USE_DATABASE_CURRENT;
    // Named kinds take no arrays and no counts, and they cannot be saved either.
    if (!known || (flags & SDC_SAVE_TO_DATABASE) || paths || modes || pathCount || modeCount) {
      return ERROR_INVALID_PARAMETER;
    }
    result = topologyArrangement(*topology, how, &after);
  }
  if (result != ERROR_SUCCESS) return result;
  bool differs = false;
  for (std::size_t i = 0; i < after.targets.size(); ++i) {
    // `after` is a copy of the topology, so targets at the same index are the same target.
    if (after.targets[i].path == topology->targets[i].path) continue;
    differs = true;
    // A target that changed and is set to refuse configuration returns its own code, even when
    // only validating.
    if (after.targets[i].refuseConfig != 0) return after.targets[i].refuseConfig;
  }
  for (std::size_t i = 0; i < after.targets.size(); ++i) {
    if (after.targets[i].path != topology->targets[i].path && after.targets[i].ignore) {
      // If a changed target is marked to ignore changes, the call reports success and the topology
      // stays as it was.
      return ERROR_SUCCESS;
    }
  }
  // Validation stops after every check, so it reports the same errors as applying but changes
  // nothing.
  if (validate) return ERROR_SUCCESS;
  if (flags & SDC_SAVE_TO_DATABASE) {
    recordInDatabase(&after);
    // Saving counts as a change even when the arrangement is the same, so the new database entry
    // is stored.
    differs = true;
  }
  if (!differs) return ERROR_SUCCESS;
  rememberSurfaces(&after);
  *topology = std::move(after);
  *changed = true;
  return ERROR_SUCCESS;
}

}  // namespace tessaview
