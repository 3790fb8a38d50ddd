/*
 * Simulates the Win32 display calls (device and settings enumeration, ChangeDisplaySettingsEx, the
 * display-configuration queries, SetDisplayConfig and EDID reads) over one of two states: a flat
 * list of outputs, or a topology handed to the functions of simulated_config.h. Each Win32 call
 * takes mu_. A state offered by replacedState() is swapped in when an adapter walk starts, on a
 * configuration query, on SetDisplayConfig, and when displayChanges() looks. GDI changes queue in
 * pending_ (outputs) or topologyChanges_ (topology) until a commit, which reports the new state
 * through committed() and notifies displayChanges(). With a settle time, queries keep answering an
 * older arrangement, with moved or unplugged targets unavailable, until that time passes.
 */
#include "src/sim/simulated_displays.h"

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>

#include "src/base/unicode.h"
#include "src/sim/simulated_config.h"
#include "src/sim/simulated_topology_form.h"

namespace tessaview {
namespace {

using nlohmann::ordered_json;

}  // namespace

// Parses once only to pick the form: an object with "targets" is a topology, anything else goes to
// the outputs reader. Text with both keys, or text that isn't JSON, is refused before *state is
// touched.
Status stateFromJson(std::string_view text, SimulatedState* state) {
  bool hasTargets = false;
  try {
    const ordered_json parsed = ordered_json::parse(text);
    hasTargets = parsed.is_object() && parsed.contains("targets");
    if (hasTargets && parsed.contains("outputs")) {
      return Status::InvalidArgument("the state has both outputs and targets");
    }
  } catch (const std::exception& e) {
    return Status::InvalidArgument(e.what());
  }
  *state = SimulatedState();
  if (!hasTargets) return outputsFromJson(text, &state->outputs);
  SimulatedTopology topology;
  const Status read = topologyFromJson(text, &topology);
  if (read.ok()) state->topology = std::move(topology);
  return read;
}

std::string stateToJson(const SimulatedState& state) {
  return state.topology ? topologyToJson(*state.topology) : outputsToJson(state.outputs);
}

SimulatedDisplays::SimulatedDisplays(Env& clock) : clock_(clock) {
  // The callback takes mu_ itself, so it must not run on a thread already holding mu_, because
  // std::mutex isn't recursive.
  displayChanges().setLook([this] {
    std::lock_guard<std::mutex> lock(mu_);
    takeReplacedState();
  });
}

// Callers hold mu_. A waiting replacement overrides everything staged: queued GDI changes and a
// running settle are discarded, and the previous topology is kept only so settleUnplugged can show
// targets that disappeared.
void SimulatedDisplays::takeReplacedState() {
  if (std::optional<SimulatedState> replaced = replacedState()) {
    displayChanges().tell();
    const std::optional<SimulatedTopology> before = std::move(topology);
    outputs = std::move(replaced->outputs);
    topology = std::move(replaced->topology);
    pending_.clear();
    topologyChanges_.drop();
    settling_.reset();
    settleUnplugged(before);
  }
}

// The settle expires lazily, on the first query after its deadline. Without a settle this
// dereferences topology, so callers check that one exists first.
const SimulatedTopology& SimulatedDisplays::answered() {
  if (settling_ && clock_.MonotonicNow() >= settling_->until) settling_.reset();
  return settling_ ? settling_->answered : *topology;
}

namespace {

// The target of `topology` that `target`, of another copy, names.
template <typename Topology>
auto sameTarget(Topology& topology, const TopologyTarget& target)
    -> decltype(&topology.targets[0]) {
  // Targets match on adapter and id rather than position, since a settle copy can hold a different
  // set of targets from the live topology.
  for (auto& t : topology.targets) {
    if (t.adapter == target.adapter && t.id == target.id) return &t;
  }
  return nullptr;
}

std::chrono::milliseconds settleTime(const SimulatedTopology& topology) {
  return std::chrono::milliseconds(topology.settleMs.value_or(0));
}

}  // namespace

void SimulatedDisplays::startSettling(const SimulatedTopology& before) {
  // With no settle time the change is announced at once, and queries see the new arrangement
  // immediately.
  if (settleTime(*topology).count() <= 0) return displayChanges().tell();
  // A change while one settles: the queries keep answering the arrangement
  // they answer now, for the whole time of the newer change.
  SimulatedTopology shown = settling_ ? settling_->answered : before;
  for (const TopologyTarget& now : topology->targets) {
    TopologyTarget* old = sameTarget(shown, now);
    const TopologyTarget* previous = sameTarget(before, now);
    // A target whose path differs between before and now reads as unavailable for the settle.
    // Targets that are new in the current topology are not added to the shown copy.
    if (old && previous && previous->path != now.path) old->available = false;
  }
  // The deadline counts from this change, so a second change mid-settle lengthens how long the
  // older arrangement is answered; tellAt announces the change when the deadline passes.
  settling_ = Settling{std::move(shown), clock_.MonotonicNow() + settleTime(*topology)};
  displayChanges().tellAt(clock_, settling_->until);
}

void SimulatedDisplays::settleUnplugged(const std::optional<SimulatedTopology>& before) {
  // Only a replacement of one topology by another, with a settle time, gets this. A first
  // topology, a switch to outputs, or a zero settle shows the new state at once.
  if (!before || !topology || settleTime(*topology).count() <= 0) return;
  SimulatedTopology shown = *topology;
  bool unplugged = false;
  for (const TopologyTarget& old : before->targets) {
    // Only targets that had a path count. One still present but no longer connected is overwritten
    // with its old record, and one that vanished is appended.
    if (!old.path) continue;
    TopologyTarget* now = sameTarget(shown, old);
    if (now && now->connected) continue;
    unplugged = true;
    TopologyTarget kept = old;
    kept.available = false;
    if (now) {
      *now = kept;
    } else {
      shown.targets.push_back(kept);
    }
  }
  if (!unplugged) return;
  // Appended targets sit at the end, so the copy is re-sorted by adapter, then id. Example: before
  // had (0,3) with a path and the new topology holds (0,1),(0,5); the shown copy becomes (0,1),
  // (0,3) unavailable, (0,5).
  std::stable_sort(shown.targets.begin(), shown.targets.end(),
                   [](const TopologyTarget& a, const TopologyTarget& b) {
                     return a.adapter != b.adapter ? a.adapter < b.adapter : a.id < b.id;
                   });
  settling_ = Settling{std::move(shown), clock_.MonotonicNow() + settleTime(*topology)};
  displayChanges().tellAt(clock_, settling_->until);
}

SimulatedState SimulatedDisplays::state() const {
  SimulatedState s(outputs);
  s.topology = topology;
  return s;
}

BOOL SimulatedDisplays::EnumDisplayDevicesW(const WCHAR* device, DWORD index,
                                            DISPLAY_DEVICEW* record, DWORD flags) {
  std::lock_guard<std::mutex> lock(mu_);
  // A record too small for DISPLAY_DEVICEW is refused before any replacement is taken.
  if (!record || record->cb < sizeof(DISPLAY_DEVICEW)) return 0;
  // A replacement is picked up only when a walk starts (null device, index 0), so the later
  // indices of the same walk read the same state.
  if (!device && index == 0) takeReplacedState();
  if (topology) {
    const SimulatedTopology& shown = answered();
    if (!device) return answerOutput(shown, index, record);
    // The monitor's device name is mapped to a source of the answered arrangement; an unknown name
    // enumerates no monitors.
    const std::optional<std::int64_t> source = sourceOfDevice(shown, fromWide(device, SIZE_MAX));
    return source ? answerMonitor(shown, *source, index, flags, record) : 0;
  }
  if (!device) {
    if (index >= outputs.size()) return 0;
    const SimulatedOutput& o = outputs[index];
    copyToField(record->DeviceName, o.deviceName);
    copyToField(record->DeviceString, o.deviceString);
    record->StateFlags = o.stateFlags;
    return 1;
  }
  // Each output has at most one monitor, at index 0, named after the output with "\Monitor0"
  // appended. It carries only its output's attached flag.
  const SimulatedOutput* o = find(device);
  if (!o || index != 0 || !o->monitor) return 0;
  copyToField(record->DeviceName, o->deviceName + "\\Monitor0");
  copyToField(record->DeviceString, o->monitor->deviceString);
  copyToField(record->DeviceID, o->monitor->deviceID);
  record->StateFlags = o->stateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP;
  return 1;
}

BOOL SimulatedDisplays::EnumDisplaySettingsExW(const WCHAR* device, DWORD modeIndex,
                                               DEVMODEW* record, DWORD) {
  std::lock_guard<std::mutex> lock(mu_);
  if (topology) {
    const SimulatedTopology& shown = answered();
    const std::optional<std::int64_t> source =
        device ? sourceOfDevice(shown, fromWide(device, SIZE_MAX)) : std::nullopt;
    return source && record ? answerSettings(shown, *source, modeIndex, record) : 0;
  }
  const SimulatedOutput* o = device ? find(device) : nullptr;
  if (!o || !record) return 0;
  const std::optional<SimulatedMode>* mode = nullptr;
  // Outputs answer only the current and registry settings. Any other index, or an unset mode,
  // returns 0, so outputs list no modes.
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

LONG SimulatedDisplays::ChangeDisplaySettingsExW(const WCHAR* device, DEVMODEW* mode, DWORD flags) {
  std::lock_guard<std::mutex> lock(mu_);
  // A session that may not change the displays records nothing.
  if (topology && refusesChanges(*topology)) return DISP_CHANGE_FAILED;
  if (topology) {
    // The arrangement is copied before any commit, so startSettling can compare paths across the
    // change.
    const SimulatedTopology before = *topology;
    bool changed = false;
    LONG result = DISP_CHANGE_SUCCESSFUL;
    if (!device && !mode) {
      // A null device and a null mode make the commit call: topology changes staged with
      // CDS_NORESET are applied now.
      result = topologyChanges_.commit(&*topology, &changed);
    } else {
      const std::optional<std::int64_t> source =
          device ? sourceOfDevice(*topology, fromWide(device, SIZE_MAX)) : std::nullopt;
      // An unknown device or a missing mode returns before staging, leaving the topology
      // untouched.
      if (!source || !mode) return DISP_CHANGE_BADPARAM;
      result = topologyChanges_.change(*topology, *source, *mode, flags);
      if (result == DISP_CHANGE_SUCCESSFUL && !(flags & CDS_NORESET)) {
        result = topologyChanges_.commit(&*topology, &changed);
      }
    }
    // Only a commit that changed the arrangement is reported and starts a settle. Staging with
    // CDS_NORESET reports nothing.
    if (changed) {
      committed(state());
      startSettling(before);
    }
    return result;
  }
  if (!device && !mode) {
    commit();
    return DISP_CHANGE_SUCCESSFUL;
  }
  LONG result = DISP_CHANGE_BADPARAM;
  const SimulatedOutput* o = device ? find(device) : nullptr;
  if (o && mode) {
    // Each output carries the answer it gives to a change. Any answer other than
    // DISP_CHANGE_SUCCESSFUL is returned, and the change is not queued.
    result = o->refuse;
    if (result == DISP_CHANGE_SUCCESSFUL) {
      // The output is kept as an index into outputs. It stays valid because outputs is only
      // replaced together with clearing pending_.
      pending_.push_back({static_cast<std::size_t>(o - outputs.data()), *mode, flags});
      if (!(flags & CDS_NORESET)) commit();
    }
  }
  return result;
}

// Copies are taken under mu_; neither this nor stateSnapshot picks up a waiting replacement.
std::vector<SimulatedOutput> SimulatedDisplays::snapshot() {
  std::lock_guard<std::mutex> lock(mu_);
  return outputs;
}

SimulatedState SimulatedDisplays::stateSnapshot() {
  std::lock_guard<std::mutex> lock(mu_);
  return state();
}

// Unlike takeReplacedState, a direct replacement starts no settle: queries see the new state at
// once.
void SimulatedDisplays::setState(SimulatedState replacement) {
  std::lock_guard<std::mutex> lock(mu_);
  outputs = std::move(replacement.outputs);
  topology = std::move(replacement.topology);
  pending_.clear();
  topologyChanges_.drop();
  settling_.reset();
  displayChanges().tell();
}

namespace {

// The one display adapter of the simulated displays.
constexpr LUID kAdapter{1, 0};

// Every output path is reported on kAdapter, and both halves of the LUID must match it.
bool isAdapter(const LUID& id) {
  return id.LowPart == kAdapter.LowPart && id.HighPart == kAdapter.HighPart;
}

}  // namespace

// Only outputs attached to the desktop with a monitor have a path. An output's index becomes both
// its source and target id, in outputs order.
std::vector<std::size_t> SimulatedDisplays::activePaths() const {
  std::vector<std::size_t> active;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    if ((outputs[i].stateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP) && outputs[i].monitor) {
      active.push_back(i);
    }
  }
  return active;
}

namespace {

// Outputs know no inactive paths and no topology: those queries are answered
// as on a system without the display-configuration interface.
LONG unansweredQuery(UINT32 flags) {
  // Flags compare whole: only exactly QDC_ONLY_ACTIVE_PATHS is answered. A combination with other
  // bits, or an unknown value, is an invalid parameter.
  if (flags == QDC_ALL_PATHS || flags == QDC_DATABASE_CURRENT) return ERROR_NOT_SUPPORTED;
  return flags == QDC_ONLY_ACTIVE_PATHS ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
}

}  // namespace

LONG SimulatedDisplays::GetDisplayConfigBufferSizes(UINT32 flags, UINT32* pathCount,
                                                    UINT32* modeCount) {
  std::lock_guard<std::mutex> lock(mu_);
  takeReplacedState();
  if (topology) return answerBufferSizes(answered(), flags, pathCount, modeCount);
  if (const LONG unanswered = unansweredQuery(flags); unanswered != ERROR_SUCCESS) {
    return unanswered;
  }
  // Both counts must be writable. Outputs report no mode entries, so the mode count is 0.
  if (!pathCount || !modeCount) return ERROR_INVALID_PARAMETER;
  *pathCount = static_cast<UINT32>(activePaths().size());
  *modeCount = 0;
  return ERROR_SUCCESS;
}

LONG SimulatedDisplays::QueryDisplayConfig(UINT32 flags, UINT32* pathCount,
                                           DISPLAYCONFIG_PATH_INFO* paths, UINT32* modeCount,
                                           DISPLAYCONFIG_MODE_INFO* modes,
                                           DISPLAYCONFIG_TOPOLOGY_ID* topologyId) {
  std::lock_guard<std::mutex> lock(mu_);
  takeReplacedState();
  if (topology) {
    return answerQuery(answered(), flags, pathCount, paths, modeCount, modes, topologyId);
  }
  if (const LONG unanswered = unansweredQuery(flags); unanswered != ERROR_SUCCESS) {
    return unanswered;
  }
  if (!pathCount || !modeCount) return ERROR_INVALID_PARAMETER;
  const std::vector<std::size_t> active = activePaths();
  // A buffer smaller than the active count fails with nothing written. A null paths array is
  // accepted only when nothing is active.
  if (*pathCount < active.size()) return ERROR_INSUFFICIENT_BUFFER;
  if (!active.empty() && !paths) return ERROR_INVALID_PARAMETER;
  for (std::size_t n = 0; n < active.size(); ++n) {
    const SimulatedOutput& o = outputs[active[n]];
    DISPLAYCONFIG_PATH_INFO& path = paths[n];
    // Each path is zeroed first, so fields the outputs don't model read as 0. Both mode indices
    // are invalid because no modes are listed, and topologyId is never written on this branch.
    path = DISPLAYCONFIG_PATH_INFO{};
    path.sourceInfo.adapterId = kAdapter;
    path.sourceInfo.id = static_cast<UINT32>(active[n]);
    path.sourceInfo.modeInfoIdx = DISPLAYCONFIG_PATH_MODE_IDX_INVALID;
    path.targetInfo.adapterId = kAdapter;
    path.targetInfo.id = static_cast<UINT32>(active[n]);
    path.targetInfo.modeInfoIdx = DISPLAYCONFIG_PATH_MODE_IDX_INVALID;
    path.targetInfo.outputTechnology =
        static_cast<decltype(path.targetInfo.outputTechnology)>(o.monitor->technology);
    path.targetInfo.targetAvailable = 1;
    path.flags = DISPLAYCONFIG_PATH_ACTIVE;
  }
  *pathCount = static_cast<UINT32>(active.size());
  *modeCount = 0;
  return ERROR_SUCCESS;
}

LONG SimulatedDisplays::DisplayConfigGetDeviceInfo(DISPLAYCONFIG_DEVICE_INFO_HEADER* request) {
  std::lock_guard<std::mutex> lock(mu_);
  if (topology) return answerDeviceInfo(answered(), request);
  // The request must name kAdapter and the index of an active output, which also keeps request->id
  // within outputs.
  if (!request || !isAdapter(request->adapterId)) return ERROR_INVALID_PARAMETER;
  const std::vector<std::size_t> active = activePaths();
  if (std::find(active.begin(), active.end(), request->id) == active.end()) {
    return ERROR_INVALID_PARAMETER;
  }
  const SimulatedOutput& o = outputs[request->id];
  if (request->type == DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME) {
    // Each kind checks the caller's size against its full structure before the header is
    // reinterpreted as that structure.
    if (request->size < sizeof(DISPLAYCONFIG_SOURCE_DEVICE_NAME)) return ERROR_INVALID_PARAMETER;
    auto* source = reinterpret_cast<DISPLAYCONFIG_SOURCE_DEVICE_NAME*>(request);
    copyToField(source->viewGdiDeviceName, o.deviceName);
    return ERROR_SUCCESS;
  }
  if (request->type == DISPLAYCONFIG_DEVICE_INFO_GET_TARGET_NAME) {
    if (request->size < sizeof(DISPLAYCONFIG_TARGET_DEVICE_NAME)) return ERROR_INVALID_PARAMETER;
    auto* target = reinterpret_cast<DISPLAYCONFIG_TARGET_DEVICE_NAME*>(request);
    // The flags word is 1 when a friendly name is set, 0 otherwise.
    target->flags.value = o.monitor->friendlyName.empty() ? 0 : 1;
    target->outputTechnology =
        static_cast<decltype(target->outputTechnology)>(o.monitor->technology);
    copyToField(target->monitorFriendlyDeviceName, o.monitor->friendlyName);
    copyToField(target->monitorDevicePath, o.monitor->deviceID);
    return ERROR_SUCCESS;
  }
  return ERROR_NOT_SUPPORTED;
}

LONG SimulatedDisplays::SetDisplayConfig(UINT32 pathCount, DISPLAYCONFIG_PATH_INFO* paths,
                                         UINT32 modeCount, DISPLAYCONFIG_MODE_INFO* modes,
                                         UINT32 flags) {
  std::lock_guard<std::mutex> lock(mu_);
  takeReplacedState();
  // Outputs have no display configuration to set.
  if (!topology) return ERROR_NOT_SUPPORTED;
  const SimulatedTopology before = *topology;
  bool changed = false;
  const LONG result =
      applyDisplayConfig(&*topology, pathCount, paths, modeCount, modes, flags, &changed);
  if (changed) {
    // The whole arrangement is replaced: GDI changes still pending are void.
    topologyChanges_.drop();
    committed(state());
    startSettling(before);
  }
  return result;
}

LONG SimulatedDisplays::GetMonitorEdid(const WCHAR* devicePath, BYTE* block, UINT32* size) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!devicePath) return ERROR_INVALID_PARAMETER;
  if (!topology) return ERROR_FILE_NOT_FOUND;
  // The lookup runs on the answered arrangement, which during a settle is the older one.
  return answerEdid(answered(), fromWide(devicePath, SIZE_MAX), block, size);
}

// After conversion from UTF-16, names compare exactly, and the first output with that name wins.
SimulatedOutput* SimulatedDisplays::find(const WCHAR* device) {
  const std::string name = fromWide(device, SIZE_MAX);
  for (SimulatedOutput& o : outputs) {
    if (o.deviceName == name) return &o;
  }
  return nullptr;
}

void SimulatedDisplays::commit() {
  // An empty queue commits nothing and announces nothing.
  if (pending_.empty()) return;
  // Changes apply in queue order, so a later change to the same output overrides an earlier one.
  for (const PendingChange& change : pending_) apply(change);
  pending_.clear();
  committed(state());
  displayChanges().tell();
}

void SimulatedDisplays::apply(const PendingChange& change) {
  SimulatedOutput& o = outputs[change.output];
  // An ignored output drops the change silently, though ChangeDisplaySettingsExW already answered
  // success.
  if (o.ignore) return;
  const DEVMODEW& m = change.mode;
  // A 0x0 mode detaches the output and clears primary. The registry mode stays, even with
  // CDS_UPDATEREGISTRY.
  if (m.dmPelsWidth == 0 && m.dmPelsHeight == 0) {
    o.stateFlags &= ~(DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | DISPLAY_DEVICE_PRIMARY_DEVICE);
    o.current.reset();
    return;
  }
  // The DEVMODE's rate is not read: the current rate is kept, else the registry rate, else 60.
  // Example: a detached output with a 75 Hz registry mode, set to 1920x1080 at (-1920, 0), gets
  // {1920, 1080, 75, -1920, 0}.
  const std::int64_t hz = o.current ? o.current->hz : o.registry ? o.registry->hz : 60;
  o.stateFlags |= DISPLAY_DEVICE_ATTACHED_TO_DESKTOP;
  o.current = SimulatedMode{m.dmPelsWidth, m.dmPelsHeight, hz, m.dmPosition.x, m.dmPosition.y};
  if (change.flags & CDS_SET_PRIMARY) {
    // Primary moves rather than adds: every output loses the flag before this one gets it.
    for (SimulatedOutput& other : outputs) other.stateFlags &= ~DISPLAY_DEVICE_PRIMARY_DEVICE;
    o.stateFlags |= DISPLAY_DEVICE_PRIMARY_DEVICE;
  }
  if (change.flags & CDS_UPDATEREGISTRY) o.registry = o.current;
}

}  // namespace tessaview
