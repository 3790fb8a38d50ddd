/*
 * Answers Windows display-configuration calls (buffer sizes, path and mode queries, device
 * information, EDID blocks and configuration changes) from an in-memory SimulatedTopology,
 * returning Win32 error codes the way those calls do. Queries go through answerOf, which lists
 * active paths grouped by source: one source mode per source, then one target mode per path, and
 * with QDC_ALL_PATHS an inactive path for each pairing of an idle connected target with a source.
 * applyDisplayConfig builds a candidate topology from either a supplied configuration or a
 * topology request, then checks it against each changed target's refuseConfig and ignore settings.
 * It replaces the caller's topology and sets *changed only when applying a result that differs.
 * Every record names the single adapter kAdapter, and signalOf derives the timing used both to
 * build target modes and to check supplied ones.
 */
#include "windows/sim/simulated_config.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "windows/base/unicode.h"
#include "windows/sim/simulated_edid.h"

namespace tessaview {
namespace {

// The one display adapter.
constexpr LUID kAdapter{1, 0};
// Appended as the final part of every device path built by devicePathOf; answerEdid matches whole
// paths, so the two must agree.
constexpr char kMonitorInterface[] = "{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}";

// True only for the single simulated adapter; both halves of the LUID must match. Callers refuse
// any other adapter with ERROR_INVALID_PARAMETER.
bool isAdapter(const LUID& id) {
  return id.LowPart == kAdapter.LowPart && id.HighPart == kAdapter.HighPart;
}

// Relies on the rotation enumerators being consecutive, starting at IDENTITY: 0 gives IDENTITY and
// 270 gives IDENTITY + 3. degreesOf is its inverse.
DISPLAYCONFIG_ROTATION rotationOf(int degrees) {
  return static_cast<DISPLAYCONFIG_ROTATION>(DISPLAYCONFIG_ROTATION_IDENTITY + degrees / 90);
}

// Returns a pointer into the topology's own vector, or null when no target has the ID. Callers
// that change the target const_cast the result, which is only done on their own copy `after`.
const TopologyTarget* targetWithId(const SimulatedTopology& topology, UINT32 id) {
  for (const TopologyTarget& t : topology.targets) {
    if (t.id == id) return &t;
  }
  return nullptr;
}

// `mode` must already be in the target's orientation (see targetModeOf); the signal comes from
// signalOf, so suppliedArrangement's sameSignal check accepts this record when it is handed back.
DISPLAYCONFIG_MODE_INFO targetModeRecord(UINT32 id, const TopologyMode& mode) {
  DISPLAYCONFIG_MODE_INFO record{};
  record.infoType = DISPLAYCONFIG_MODE_INFO_TYPE_TARGET;
  record.id = id;
  record.adapterId = kAdapter;
  record.targetMode.targetVideoSignalInfo = signalOf(mode.width, mode.height, mode.hz);
  return record;
}

// The arrays a query returns. Each path's modeInfoIdx fields index into `modes`.
struct Answer {
  std::vector<DISPLAYCONFIG_PATH_INFO> paths;
  std::vector<DISPLAYCONFIG_MODE_INFO> modes;
};

// The answer for QDC_ONLY_ACTIVE_PATHS, with QDC_ALL_PATHS's inactive paths
// when `all`.
Answer answerOf(const SimulatedTopology& topology, bool all) {
  // A target counts as active only when it is connected and has a path; a path on a disconnected
  // target appears in neither part of the answer.
  Answer answer;
  std::vector<const TopologyTarget*> active;
  for (const TopologyTarget& t : topology.targets) {
    if (t.connected && t.path) active.push_back(&t);
  }
  // The stable sort groups targets sharing a source together while keeping topology order within
  // each source, so each source mode is emitted just before that source's first path.
  std::stable_sort(active.begin(), active.end(),
                   [](const TopologyTarget* a, const TopologyTarget* b) {
                     return a->path->source < b->path->source;
                   });
  // Maps a source to the index of its single source mode, so every clone of a source points at the
  // same record.
  std::map<std::int64_t, UINT32> sourceModes;
  for (const TopologyTarget* t : active) {
    const TopologyPath& p = *t->path;
    if (!sourceModes.count(p.source)) {
      DISPLAYCONFIG_MODE_INFO record{};
      record.infoType = DISPLAYCONFIG_MODE_INFO_TYPE_SOURCE;
      record.id = static_cast<UINT32>(p.source);
      record.adapterId = kAdapter;
      record.sourceMode.width = static_cast<UINT32>(p.width);
      record.sourceMode.height = static_cast<UINT32>(p.height);
      record.sourceMode.pixelFormat = DISPLAYCONFIG_PIXELFORMAT_32BPP;
      record.sourceMode.position = {static_cast<LONG>(p.x), static_cast<LONG>(p.y)};
      sourceModes[p.source] = static_cast<UINT32>(answer.modes.size());
      answer.modes.push_back(record);
    }
    DISPLAYCONFIG_PATH_INFO path{};
    path.sourceInfo.adapterId = kAdapter;
    path.sourceInfo.id = static_cast<UINT32>(p.source);
    path.sourceInfo.modeInfoIdx = sourceModes[p.source];
    path.sourceInfo.statusFlags = DISPLAYCONFIG_SOURCE_IN_USE;
    path.targetInfo.adapterId = kAdapter;
    path.targetInfo.id = t->id;
    // The index is taken before the target mode is pushed at the end of the loop, so it names that
    // record. For example, two targets on source 0 give modes [source 0, target A, target B], with
    // A's index 1 and B's index 2.
    path.targetInfo.modeInfoIdx = static_cast<UINT32>(answer.modes.size());
    path.targetInfo.outputTechnology =
        static_cast<DISPLAYCONFIG_VIDEO_OUTPUT_TECHNOLOGY>(t->technology);
    path.targetInfo.rotation = rotationOf(p.rotation);
    path.targetInfo.scaling = DISPLAYCONFIG_SCALING_IDENTITY;
    path.targetInfo.refreshRate = {static_cast<UINT32>(p.hz), 1};
    path.targetInfo.scanLineOrdering = DISPLAYCONFIG_SCANLINE_ORDERING_PROGRESSIVE;
    path.targetInfo.targetAvailable = 1;
    path.targetInfo.statusFlags = DISPLAYCONFIG_TARGET_IN_USE;
    path.flags = DISPLAYCONFIG_PATH_ACTIVE;
    answer.paths.push_back(path);
    answer.modes.push_back(targetModeRecord(t->id, targetModeOf(p)));
  }
  // Inactive paths pair each connected target that has no path with every source, with no mode
  // indexes and no ACTIVE flag. For example, 3 sources and one idle target add 3 paths.
  if (!all) return answer;
  for (const TopologyTarget& t : topology.targets) {
    if (!t.connected || t.path) continue;
    for (std::int64_t s = 0; s < topology.sources; ++s) {
      DISPLAYCONFIG_PATH_INFO path{};
      path.sourceInfo.adapterId = kAdapter;
      path.sourceInfo.id = static_cast<UINT32>(s);
      path.sourceInfo.modeInfoIdx = DISPLAYCONFIG_PATH_MODE_IDX_INVALID;
      path.targetInfo.adapterId = kAdapter;
      path.targetInfo.id = t.id;
      path.targetInfo.modeInfoIdx = DISPLAYCONFIG_PATH_MODE_IDX_INVALID;
      path.targetInfo.outputTechnology =
          static_cast<DISPLAYCONFIG_VIDEO_OUTPUT_TECHNOLOGY>(t.technology);
      path.targetInfo.rotation = DISPLAYCONFIG_ROTATION_IDENTITY;
      path.targetInfo.scaling = DISPLAYCONFIG_SCALING_PREFERRED;
      path.targetInfo.scanLineOrdering = DISPLAYCONFIG_SCANLINE_ORDERING_UNSPECIFIED;
      path.targetInfo.targetAvailable = 1;
      answer.paths.push_back(path);
    }
  }
  return answer;
}

// Counts every target with a path, even a disconnected one. The checks are ordered: all-built-in
// wins first, so panel plus monitor on one source is CLONE, not INTERNAL. A connected built-in
// that is off gives EXTERNAL, and that includes the case where nothing is on; otherwise the result
// is EXTEND.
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

// Only these three exact values are accepted; any extra bit makes the query invalid.
bool answeredQuery(UINT32 flags) {
  return flags == QDC_ALL_PATHS || flags == QDC_ONLY_ACTIVE_PATHS || flags == QDC_DATABASE_CURRENT;
}

// Compares every timing field, so a supplied target mode is accepted only when it is exactly what
// signalOf would produce.
bool sameSignal(const DISPLAYCONFIG_VIDEO_SIGNAL_INFO& a,
                const DISPLAYCONFIG_VIDEO_SIGNAL_INFO& b) {
  return a.pixelRate == b.pixelRate && a.hSyncFreq.Numerator == b.hSyncFreq.Numerator &&
         a.hSyncFreq.Denominator == b.hSyncFreq.Denominator &&
         a.vSyncFreq.Numerator == b.vSyncFreq.Numerator &&
         a.vSyncFreq.Denominator == b.vSyncFreq.Denominator && a.activeSize.cx == b.activeSize.cx &&
         a.activeSize.cy == b.activeSize.cy && a.totalSize.cx == b.totalSize.cx &&
         a.totalSize.cy == b.totalSize.cy && a.videoStandard == b.videoStandard &&
         a.scanLineOrdering == b.scanLineOrdering;
}

// Inverse of rotationOf over enumerator values 1 to 4: 1 gives 0 and 3 gives 180. Any other value
// gives -1, which callers treat as invalid or as 0.
int degreesOf(UINT32 rotation) {
  return rotation >= 1 && rotation <= 4 ? static_cast<int>(rotation - 1) * 90 : -1;
}

// The arrangement a supplied configuration asks for; the Win32 error code
// when it cannot be made.
LONG suppliedArrangement(const SimulatedTopology& topology, UINT32 pathCount,
                         const DISPLAYCONFIG_PATH_INFO* paths, UINT32 modeCount,
                         const DISPLAYCONFIG_MODE_INFO* modes, SimulatedTopology* after) {
  // A null path array is refused even when pathCount is 0. Every mode record is checked for the
  // adapter, including records no path uses.
  if (!paths || (modeCount > 0 && !modes)) return ERROR_INVALID_PARAMETER;
  for (UINT32 i = 0; i < modeCount; ++i) {
    if (!isAdapter(modes[i].adapterId)) return ERROR_INVALID_PARAMETER;
  }
  std::vector<const DISPLAYCONFIG_PATH_INFO*> active;
  for (UINT32 i = 0; i < pathCount; ++i) {
    if (paths[i].flags & DISPLAYCONFIG_PATH_ACTIVE) active.push_back(&paths[i]);
  }
  // At least one active path is required; inactive paths are otherwise ignored.
  if (active.empty()) return ERROR_INVALID_PARAMETER;
  std::set<UINT32> targetsSeen;
  for (const DISPLAYCONFIG_PATH_INFO* p : active) {
    // Adapters, source range, target existence and duplicate targets are checked for every path
    // before any connection check, so a malformed request reports ERROR_INVALID_PARAMETER rather
    // than ERROR_GEN_FAILURE.
    if (!isAdapter(p->sourceInfo.adapterId) || !isAdapter(p->targetInfo.adapterId) ||
        p->sourceInfo.id >= topology.sources || !targetWithId(topology, p->targetInfo.id) ||
        !targetsSeen.insert(p->targetInfo.id).second) {
      return ERROR_INVALID_PARAMETER;
    }
  }
  for (const DISPLAYCONFIG_PATH_INFO* p : active) {
    if (!targetWithId(topology, p->targetInfo.id)->connected) return ERROR_GEN_FAILURE;
  }
  *after = topology;
  // Starting from a copy with every path cleared means any target not named by an active path ends
  // up off.
  for (TopologyTarget& t : after->targets) t.path.reset();
  std::map<UINT32, UINT32> sourceModeOf;  // source -> its source mode index
  for (const DISPLAYCONFIG_PATH_INFO* p : active) {
    const UINT32 source = p->sourceInfo.id;
    const UINT32 sourceIndex = p->sourceInfo.modeInfoIdx;
    if (sourceIndex >= modeCount ||
        modes[sourceIndex].infoType != DISPLAYCONFIG_MODE_INFO_TYPE_SOURCE ||
        modes[sourceIndex].id != source) {
      return ERROR_INVALID_PARAMETER;
    }
    // All paths on one source must share one source-mode index; two records for the same source
    // are refused even when their contents are identical.
    if (!sourceModeOf.emplace(source, sourceIndex).second && sourceModeOf[source] != sourceIndex) {
      return ERROR_INVALID_PARAMETER;
    }
    const int rotation = degreesOf(p->targetInfo.rotation);
    if (rotation < 0) return ERROR_INVALID_PARAMETER;
    const DISPLAYCONFIG_SOURCE_MODE& surface = modes[sourceIndex].sourceMode;
    TopologyTarget& target = *const_cast<TopologyTarget*>(targetWithId(*after, p->targetInfo.id));
    // The surface position and size come from the source mode; hz starts at 0 and is filled in
    // below.
    TopologyPath path{
        source, surface.position.x, surface.position.y, surface.width, surface.height, 0, rotation};
    // The target-side size, with width and height swapped when the path is turned. For example, a
    // 1600x2560 surface at 90 degrees needs a 2560x1600 target mode.
    const TopologyMode size = targetModeOf(path);
    const UINT32 targetIndex = p->targetInfo.modeInfoIdx;
    // Without a target mode, the target must still offer the size at some rate. A rate of 0/0
    // takes the first listed rate, a whole rate such as 144/1 gives 144, and a fractional one such
    // as 60000/1001 is refused.
    if (targetIndex == DISPLAYCONFIG_PATH_MODE_IDX_INVALID) {
      const DISPLAYCONFIG_RATIONAL rate = p->targetInfo.refreshRate;
      const std::optional<std::int64_t> first = firstRate(target, size.width, size.height);
      if (!first) return ERROR_INVALID_PARAMETER;
      if (rate.Numerator == 0 && rate.Denominator == 0) {
        path.hz = *first;
      } else if (rate.Denominator != 0 && rate.Numerator % rate.Denominator == 0) {
        path.hz = rate.Numerator / rate.Denominator;
      } else {
        return ERROR_INVALID_PARAMETER;
      }
    } else {
      // A target mode must be a target record for this same target, with a whole vertical rate,
      // and its timing must match signalOf at its own size and rate.
      if (targetIndex >= modeCount ||
          modes[targetIndex].infoType != DISPLAYCONFIG_MODE_INFO_TYPE_TARGET ||
          modes[targetIndex].id != target.id) {
        return ERROR_INVALID_PARAMETER;
      }
      const DISPLAYCONFIG_VIDEO_SIGNAL_INFO& signal =
          modes[targetIndex].targetMode.targetVideoSignalInfo;
      const DISPLAYCONFIG_RATIONAL v = signal.vSyncFreq;
      if (v.Denominator == 0 || v.Numerator % v.Denominator != 0) return ERROR_INVALID_PARAMETER;
      path.hz = v.Numerator / v.Denominator;
      if (!sameSignal(signal, signalOf(signal.activeSize.cx, signal.activeSize.cy, path.hz))) {
        return ERROR_INVALID_PARAMETER;
      }
      // The surface always has the target mode's size.
      if (signal.activeSize.cx != size.width || signal.activeSize.cy != size.height) {
        return ERROR_INVALID_PARAMETER;
      }
    }
    // The exact size and rate must be listed for the target. For example, 2560x1440@120 is refused
    // on a target offering only 144 and 60 at that size.
    if (!offers(target, targetModeOf(path))) return ERROR_INVALID_PARAMETER;
    target.path = path;
  }
  // lastSource is updated first because topologyError requires it to equal each path's source.
  // topologyError then rejects overlaps, mixed surfaces on a source, and layouts with no source at
  // (0,0).
  settleLastSources(after);
  if (!topologyError(*after).empty()) return ERROR_INVALID_PARAMETER;
  return ERROR_SUCCESS;
}

// Puts each target on in turn, left to right at y 0, each at its preferred
// mode on a source of its own.
LONG extendArrangement(const SimulatedTopology& topology, std::vector<const TopologyTarget*> on,
                       SimulatedTopology* after) {
  // An empty target list fails with ERROR_GEN_FAILURE, for instance SDC_TOPOLOGY_INTERNAL with no
  // connected built-in.
  if (on.empty()) return ERROR_GEN_FAILURE;
  // Built-in targets go first, so they land at x 0; the others keep their topology order.
  std::stable_sort(on.begin(), on.end(), [](const TopologyTarget* a, const TopologyTarget* b) {
    return isBuiltIn(*a) && !isBuiltIn(*b);
  });
  *after = topology;
  for (TopologyTarget& t : after->targets) t.path.reset();
  std::set<std::int64_t> taken;
  std::vector<std::int64_t> sourceOf(on.size(), -1);
  for (std::size_t i = 0; i < on.size(); ++i) {
    // First pass: a target that is on keeps its current source unless an earlier target already
    // took it. Of two clones, only the first keeps the shared source.
    if (on[i]->path && taken.insert(on[i]->path->source).second) sourceOf[i] = on[i]->path->source;
  }
  // Second pass: the target's lastSource if it is in range and free, otherwise the lowest free
  // source. When targets outnumber sources, the call fails.
  for (std::size_t i = 0; i < on.size(); ++i) {
    if (sourceOf[i] >= 0) continue;
    const std::int64_t last = on[i]->lastSource;
    if (last >= 0 && last < topology.sources && taken.insert(last).second) {
      sourceOf[i] = last;
      continue;
    }
    for (std::int64_t s = 0; s < topology.sources && sourceOf[i] < 0; ++s) {
      if (taken.insert(s).second) sourceOf[i] = s;
    }
    if (sourceOf[i] < 0) return ERROR_GEN_FAILURE;
  }
  // Targets sit edge to edge at each one's first listed mode, unrotated. For example, 2560, 2560
  // and 3840 wide targets start at x 0, 2560 and 5120.
  std::int64_t x = 0;
  for (std::size_t i = 0; i < on.size(); ++i) {
    const TopologyMode preferred = on[i]->modes.front();
    TopologyTarget& target = *const_cast<TopologyTarget*>(targetWithId(*after, on[i]->id));
    target.path =
        TopologyPath{sourceOf[i], x, 0, preferred.width, preferred.height, preferred.hz, 0};
    x += preferred.width;
  }
  settleLastSources(after);
  return ERROR_SUCCESS;
}

// Chooses the largest size in the first target's list that every target offers at some rate,
// comparing area; ties keep the earlier mode. A 2560x1440/1920x1080 monitor and a
// 3840x2160/1920x1080 TV share only 1920x1080.
LONG cloneArrangement(const SimulatedTopology& topology, std::vector<const TopologyTarget*> on,
                      SimulatedTopology* after) {
  if (on.empty()) return ERROR_GEN_FAILURE;
  std::optional<TopologyMode> largest;
  for (const TopologyMode& m : on.front()->modes) {
    const bool common = std::all_of(on.begin(), on.end(), [&](const TopologyTarget* t) {
      return firstRate(*t, m.width, m.height).has_value();
    });
    if (common && (!largest || m.width * m.height > largest->width * largest->height)) largest = m;
  }
  if (!largest) return ERROR_GEN_FAILURE;
  // The clone reuses the source currently at (0,0). When none is on, it uses the source
  // extendArrangement would give the first target alone.
  std::optional<std::int64_t> source = primarySource(topology);
  if (!source) {
    SimulatedTopology single;
    if (const LONG result = extendArrangement(topology, {on.front()}, &single); result != 0) {
      return result;
    }
    source = targetWithId(single, on.front()->id)->path->source;
  }
  *after = topology;
  for (TopologyTarget& t : after->targets) t.path.reset();
  for (const TopologyTarget* t : on) {
    TopologyTarget& target = *const_cast<TopologyTarget*>(targetWithId(*after, t->id));
    // All targets share the surface at (0,0) unrotated, but each gets its own first listed rate at
    // that size, so rates may differ on one source.
    target.path = TopologyPath{*source,
                               0,
                               0,
                               largest->width,
                               largest->height,
                               *firstRate(target, largest->width, largest->height),
                               0};
  }
  settleLastSources(after);
  return ERROR_SUCCESS;
}

// Only connected targets are considered. INTERNAL keeps just built-ins and EXTERNAL just the
// others; every request except CLONE is laid out by extendArrangement.
LONG topologyArrangement(const SimulatedTopology& topology, UINT32 which,
                         SimulatedTopology* after) {
  std::vector<const TopologyTarget*> on;
  for (const TopologyTarget& t : topology.targets) {
    if (!t.connected) continue;
    if (which == SDC_TOPOLOGY_INTERNAL && !isBuiltIn(t)) continue;
    if (which == SDC_TOPOLOGY_EXTERNAL && isBuiltIn(t)) continue;
    on.push_back(&t);
  }
  if (which == SDC_TOPOLOGY_CLONE) return cloneArrangement(topology, on, after);
  return extendArrangement(topology, on, after);
}

}  // namespace

// Fixed blanking of 160 columns and 45 lines, computed in 64 bits; only pixelRate stays 64-bit.
// For 2560x1440@144: total 2720x1485, hSync 213840, pixel rate 581644800.
DISPLAYCONFIG_VIDEO_SIGNAL_INFO signalOf(std::int64_t width, std::int64_t height, std::int64_t hz) {
  DISPLAYCONFIG_VIDEO_SIGNAL_INFO signal{};
  const auto w = static_cast<UINT64>(width);
  const auto h = static_cast<UINT64>(height);
  const auto rate = static_cast<UINT64>(hz);
  signal.activeSize = {static_cast<UINT32>(w), static_cast<UINT32>(h)};
  signal.totalSize = {static_cast<UINT32>(w + 160), static_cast<UINT32>(h + 45)};
  signal.vSyncFreq = {static_cast<UINT32>(rate), 1};
  signal.hSyncFreq = {static_cast<UINT32>((h + 45) * rate), 1};
  signal.pixelRate = (w + 160) * (h + 45) * rate;
  signal.videoStandard = 255;
  signal.scanLineOrdering = DISPLAYCONFIG_SCANLINE_ORDERING_PROGRESSIVE;
  return signal;
}

// Reports the same counts answerQuery would fill for these flags. QDC_DATABASE_CURRENT counts only
// active paths, like QDC_ONLY_ACTIVE_PATHS.
LONG answerBufferSizes(const SimulatedTopology& topology, UINT32 flags, UINT32* pathCount,
                       UINT32* modeCount) {
  if (topology.setDisplayConfig == SetDisplayConfigSupport::kMissing) return ERROR_NOT_SUPPORTED;
  if (!answeredQuery(flags) || !pathCount || !modeCount) return ERROR_INVALID_PARAMETER;
  const Answer answer = answerOf(topology, flags == QDC_ALL_PATHS);
  *pathCount = static_cast<UINT32>(answer.paths.size());
  *modeCount = static_cast<UINT32>(answer.modes.size());
  return ERROR_SUCCESS;
}

LONG answerQuery(const SimulatedTopology& topology, UINT32 flags, UINT32* pathCount,
                 DISPLAYCONFIG_PATH_INFO* paths, UINT32* modeCount, DISPLAYCONFIG_MODE_INFO* modes,
                 DISPLAYCONFIG_TOPOLOGY_ID* topologyId) {
  // An unsupported call is refused before the flags or pointers are looked at.
  if (topology.setDisplayConfig == SetDisplayConfigSupport::kMissing) return ERROR_NOT_SUPPORTED;
  if (!answeredQuery(flags) || !pathCount || !modeCount) return ERROR_INVALID_PARAMETER;
  const Answer answer = answerOf(topology, flags == QDC_ALL_PATHS);
  // The counts are capacities on entry and written counts on return. Capacity is checked before
  // the array pointers, so too small a count reports ERROR_INSUFFICIENT_BUFFER even when the
  // arrays are null.
  if (*pathCount < answer.paths.size() || *modeCount < answer.modes.size()) {
    return ERROR_INSUFFICIENT_BUFFER;
  }
  if ((!answer.paths.empty() && !paths) || (!answer.modes.empty() && !modes)) {
    return ERROR_INVALID_PARAMETER;
  }
  std::copy(answer.paths.begin(), answer.paths.end(), paths);
  std::copy(answer.modes.begin(), answer.modes.end(), modes);
  *pathCount = static_cast<UINT32>(answer.paths.size());
  *modeCount = static_cast<UINT32>(answer.modes.size());
  // The topology ID is written only for QDC_DATABASE_CURRENT and only when a pointer is given; the
  // other flags leave it untouched.
  if (flags == QDC_DATABASE_CURRENT && topologyId) *topologyId = topologyIdOf(topology);
  return ERROR_SUCCESS;
}

LONG answerDeviceInfo(const SimulatedTopology& topology,
                      DISPLAYCONFIG_DEVICE_INFO_HEADER* request) {
  if (topology.setDisplayConfig == SetDisplayConfigSupport::kMissing) return ERROR_NOT_SUPPORTED;
  if (!request || !isAdapter(request->adapterId)) return ERROR_INVALID_PARAMETER;
  if (request->type == DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME) {
    // The declared size is checked against the struct before the header is cast to it.
    if (request->size < sizeof(DISPLAYCONFIG_SOURCE_DEVICE_NAME)) return ERROR_INVALID_PARAMETER;
    if (request->id >= topology.sources) return ERROR_GEN_FAILURE;
    auto* source = reinterpret_cast<DISPLAYCONFIG_SOURCE_DEVICE_NAME*>(request);
    // GDI names count from 1: source 0 becomes \\.\DISPLAY1.
    copyToField(source->viewGdiDeviceName, "\\\\.\\DISPLAY" + std::to_string(request->id + 1));
    return ERROR_SUCCESS;
  }
  const bool named = request->type == DISPLAYCONFIG_DEVICE_INFO_GET_TARGET_NAME;
  const bool preferred = request->type == DISPLAYCONFIG_DEVICE_INFO_GET_TARGET_PREFERRED_MODE;
  if (!named && !preferred) return ERROR_NOT_SUPPORTED;
  if (request->size < (named ? sizeof(DISPLAYCONFIG_TARGET_DEVICE_NAME)
                             : sizeof(DISPLAYCONFIG_TARGET_PREFERRED_MODE))) {
    return ERROR_INVALID_PARAMETER;
  }
  const TopologyTarget* t = targetWithId(topology, request->id);
  // An unknown or disconnected target gives ERROR_GEN_FAILURE, not ERROR_INVALID_PARAMETER.
  if (!t || !t->connected) return ERROR_GEN_FAILURE;
  if (preferred) {
    auto* answer = reinterpret_cast<DISPLAYCONFIG_TARGET_PREFERRED_MODE*>(request);
    // The first listed mode counts as preferred, matching extendArrangement and answerEdid.
    const TopologyMode& mode = t->modes.front();
    answer->width = static_cast<UINT32>(mode.width);
    answer->height = static_cast<UINT32>(mode.height);
    answer->targetMode.targetVideoSignalInfo = signalOf(mode.width, mode.height, mode.hz);
    return ERROR_SUCCESS;
  }
  auto* answer = reinterpret_cast<DISPLAYCONFIG_TARGET_DEVICE_NAME*>(request);
  // All flag bits are cleared before the two that are set. The friendly-name flag is set only when
  // the target has a name.
  answer->flags.value = 0;
  answer->flags.friendlyNameFromEdid = t->name.empty() ? 0 : 1;
  answer->flags.edidIdsValid = 1;
  answer->outputTechnology = static_cast<DISPLAYCONFIG_VIDEO_OUTPUT_TECHNOLOGY>(t->technology);
  answer->edidManufactureId = packedManufacturer(t->edid);
  // The product code is the hex after the three-letter manufacturer; "DEL41A8" gives 0x41A8.
  // validEdid in the topology check guarantees this form.
  answer->edidProductCodeId = static_cast<UINT16>(std::stoul(t->edid.substr(3), nullptr, 16));
  answer->connectorInstance = t->connector;
  copyToField(answer->monitorFriendlyDeviceName, t->name);
  copyToField(answer->monitorDevicePath, devicePathOf(*t));
  return ERROR_SUCCESS;
}

// For example, target 2 with edid DEL41A8 gives \\?\DISPLAY#DEL41A8#0002# followed by
// kMonitorInterface.
std::string devicePathOf(const TopologyTarget& target) {
  return "\\\\?\\DISPLAY#" + target.edid + "#" + fourHex(target.id) + "#" + kMonitorInterface;
}

LONG answerEdid(const SimulatedTopology& topology, const std::string& devicePath, BYTE* block,
                UINT32* size) {
  // *size is in/out. A null block is allowed only with a size of 0, which then reports
  // ERROR_INSUFFICIENT_BUFFER and the needed 128.
  if (!size || (*size > 0 && !block)) return ERROR_INVALID_PARAMETER;
  for (const TopologyTarget& t : topology.targets) {
    if (!t.connected || devicePathOf(t) != devicePath) continue;
    const TopologyMode& preferred = t.modes.front();
    const std::array<BYTE, 128> edid =
        edidBlock({t.edid, "", t.name, preferred.width, preferred.height,
                   signalOf(preferred.width, preferred.height, preferred.hz).pixelRate});
    const UINT32 given = *size;
    *size = static_cast<UINT32>(edid.size());
    if (given < edid.size()) return ERROR_INSUFFICIENT_BUFFER;
    std::copy(edid.begin(), edid.end(), block);
    return ERROR_SUCCESS;
  }
  // Also returned for a path naming a disconnected target.
  return ERROR_FILE_NOT_FOUND;
}

// Reads the active paths leniently, without validation. Missing or wrong-type mode indexes leave
// fields as SuppliedPath initialises them, and an unknown rotation reads as 0.
std::vector<SuppliedPath> suppliedPaths(UINT32 pathCount, const DISPLAYCONFIG_PATH_INFO* paths,
                                        UINT32 modeCount, const DISPLAYCONFIG_MODE_INFO* modes) {
  std::vector<SuppliedPath> supplied;
  for (UINT32 i = 0; paths && i < pathCount; ++i) {
    const DISPLAYCONFIG_PATH_INFO& p = paths[i];
    if (!(p.flags & DISPLAYCONFIG_PATH_ACTIVE)) continue;
    SuppliedPath s;
    s.source = p.sourceInfo.id;
    s.target = p.targetInfo.id;
    s.rotation = std::max(degreesOf(p.targetInfo.rotation), 0);
    const UINT32 sourceIndex = p.sourceInfo.modeInfoIdx;
    if (modes && sourceIndex < modeCount &&
        modes[sourceIndex].infoType == DISPLAYCONFIG_MODE_INFO_TYPE_SOURCE) {
      const DISPLAYCONFIG_SOURCE_MODE& m = modes[sourceIndex].sourceMode;
      s.x = m.position.x;
      s.y = m.position.y;
      s.width = m.width;
      s.height = m.height;
    }
    const UINT32 targetIndex = p.targetInfo.modeInfoIdx;
    // A target mode's vertical rate overrides the path's refresh rate. Division truncates:
    // 60000/1001 gives 59, and a zero denominator leaves hz unset.
    DISPLAYCONFIG_RATIONAL rate = p.targetInfo.refreshRate;
    if (modes && targetIndex < modeCount &&
        modes[targetIndex].infoType == DISPLAYCONFIG_MODE_INFO_TYPE_TARGET) {
      rate = modes[targetIndex].targetMode.targetVideoSignalInfo.vSyncFreq;
    }
    if (rate.Denominator != 0) s.hz = rate.Numerator / rate.Denominator;
    supplied.push_back(s);
  }
  return supplied;
}

LONG applyDisplayConfig(SimulatedTopology* topology, UINT32 pathCount,
                        const DISPLAYCONFIG_PATH_INFO* paths, UINT32 modeCount,
                        const DISPLAYCONFIG_MODE_INFO* modes, UINT32 flags, bool* changed) {
  *changed = false;
  if (topology->setDisplayConfig == SetDisplayConfigSupport::kMissing) return ERROR_NOT_SUPPORTED;
  // A stub accepts every call without checking it or changing anything.
  if (topology->setDisplayConfig == SetDisplayConfigSupport::kStub) return ERROR_SUCCESS;
  const bool validate = (flags & SDC_VALIDATE) != 0;
  // Exactly one of VALIDATE and APPLY must be set.
  if (validate == ((flags & SDC_APPLY) != 0)) return ERROR_INVALID_PARAMETER;
  // What remains must be exactly one request. For example, SDC_APPLY | SDC_TOPOLOGY_EXTEND leaves
  // SDC_TOPOLOGY_EXTEND; two request bits together match nothing and are refused.
  const UINT32 how = flags & ~(SDC_VALIDATE | SDC_APPLY | SDC_SAVE_TO_DATABASE | SDC_ALLOW_CHANGES);
  SimulatedTopology after;
  LONG result = ERROR_INVALID_PARAMETER;
  if (how == SDC_USE_SUPPLIED_DISPLAY_CONFIG) {
    result = suppliedArrangement(*topology, pathCount, paths, modeCount, modes, &after);
  } else {
    const bool known = how == SDC_TOPOLOGY_INTERNAL || how == SDC_TOPOLOGY_CLONE ||
                       how == SDC_TOPOLOGY_EXTEND || how == SDC_TOPOLOGY_EXTERNAL ||
                       how == SDC_USE_DATABASE_CURRENT;
    // Topology requests take no arrays or counts and cannot be saved.
    if (!known || (flags & SDC_SAVE_TO_DATABASE) || paths || modes || pathCount || modeCount) {
      return ERROR_INVALID_PARAMETER;
    }
    // There is no database: it gives the extended arrangement.
    result = topologyArrangement(
        *topology, how == SDC_USE_DATABASE_CURRENT ? SDC_TOPOLOGY_EXTEND : how, &after);
  }
  if (result != ERROR_SUCCESS) return result;
  // `after` is a copy of the topology, so targets line up by index. The first changed target with
  // a refusal code returns it, even when only validating.
  bool differs = false;
  for (std::size_t i = 0; i < after.targets.size(); ++i) {
    if (after.targets[i].path == topology->targets[i].path) continue;
    differs = true;
    if (after.targets[i].refuseConfig != 0) return after.targets[i].refuseConfig;
  }
  // Runs after every refusal check, so a refusal wins over ignore. A changed ignored target makes
  // the whole call succeed without a change.
  for (std::size_t i = 0; i < after.targets.size(); ++i) {
    if (after.targets[i].path != topology->targets[i].path && after.targets[i].ignore) {
      return ERROR_SUCCESS;
    }
  }
  if (validate || !differs) return ERROR_SUCCESS;
  // New surfaces are recorded in the registry before the topology is replaced.
  rememberSurfaces(&after);
  *topology = std::move(after);
  *changed = true;
  return ERROR_SUCCESS;
}

}  // namespace tessaview
