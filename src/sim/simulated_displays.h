// SimulatedDisplays: the user32.dll display operations answered from an
// in-memory state in one of two forms. The outputs form
// (simulated_outputs_form.h) answers each output as written and takes
// whatever is asked, here; the topology form answers both display interfaces
// from Windows' display model and its rules (simulated_topology.h), through
// its GDI view (simulated_gdi.h) and its configuration view
// (simulated_config.h). Change calls are recorded as pending and applied by
// the commit.
#ifndef TESSAVIEW_SIM_SIMULATED_DISPLAYS_H_
#define TESSAVIEW_SIM_SIMULATED_DISPLAYS_H_

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/base/env.h"
#include "src/base/status.h"
#include "src/display/platform.h"
#include "src/sim/simulated_gdi.h"
#include "src/sim/simulated_outputs_form.h"
#include "src/sim/simulated_topology.h"

namespace tessaview {

// A whole state, as a state file holds it.
struct SimulatedState {
  SimulatedState() = default;
  SimulatedState(std::vector<SimulatedOutput> outputs) : outputs(std::move(outputs)) {}
  SimulatedState(SimulatedTopology topology) : topology(std::move(topology)) {}

  std::vector<SimulatedOutput> outputs;       // the outputs form
  std::optional<SimulatedTopology> topology;  // set: the topology form, and no outputs
};

// The state of a state file's text in either form; InvalidArgument, with the
// reason, when it is neither or breaks a rule of its form.
Status stateFromJson(std::string_view text, SimulatedState* state);
// The state file's text in the state's own form.
std::string stateToJson(const SimulatedState& state);

class SimulatedDisplays : public Platform {
 public:
  // `clock`'s monotonic clock times the settling of a change.
  // Its changes are told to displayChanges(): a replaced state file when the
  // displays are looked at, a change that settles when it settles.
  explicit SimulatedDisplays(Env& clock = Env::Default());

  // The state: `topology` when set, else `outputs`. Set before the displays
  // are used from more than one task.
  std::vector<SimulatedOutput> outputs;
  std::optional<SimulatedTopology> topology;

  BOOL EnumDisplayDevicesW(const WCHAR* device, DWORD index, DISPLAY_DEVICEW* record,
                           DWORD flags) override;
  BOOL EnumDisplaySettingsExW(const WCHAR* device, DWORD mode, DEVMODEW* record,
                              DWORD flags) override;
  LONG ChangeDisplaySettingsExW(const WCHAR* device, DEVMODEW* mode, DWORD flags) override;
  // Outputs: one active path per output that is attached and has a monitor,
  // and no modes; only QDC_ONLY_ACTIVE_PATHS is answered.
  LONG GetDisplayConfigBufferSizes(UINT32 flags, UINT32* pathCount, UINT32* modeCount) override;
  LONG QueryDisplayConfig(UINT32 flags, UINT32* pathCount, DISPLAYCONFIG_PATH_INFO* paths,
                          UINT32* modeCount, DISPLAYCONFIG_MODE_INFO* modes,
                          DISPLAYCONFIG_TOPOLOGY_ID* topology) override;
  // Outputs: a source's GDI device name and a target's name; other requests
  // are not supported.
  LONG DisplayConfigGetDeviceInfo(DISPLAYCONFIG_DEVICE_INFO_HEADER* request) override;
  // Outputs: not supported, a program falls back to GDI.
  LONG SetDisplayConfig(UINT32 pathCount, DISPLAYCONFIG_PATH_INFO* paths, UINT32 modeCount,
                        DISPLAYCONFIG_MODE_INFO* modes, UINT32 flags) override;
  // Outputs: no monitor has an EDID block here.
  LONG GetMonitorEdid(const WCHAR* devicePath, BYTE* block, UINT32* size) override;

  // A copy of the outputs or the whole state, taken while no call is under
  // way; changes still pending are not part of it.
  std::vector<SimulatedOutput> snapshot();
  SimulatedState stateSnapshot();
  void setState(SimulatedState state);

 protected:
  // Called with the state after a change that took effect, under the lock.
  virtual void committed(const SimulatedState&) {}
  // Called at the start of each enumeration pass (the output query at index
  // 0), each display-configuration query and each SetDisplayConfig call,
  // under the lock: a state that replaced the one held, as a display plugged
  // in or out while the program runs would; nothing when it is unchanged.
  // Changes still pending are dropped with the old state.
  virtual std::optional<SimulatedState> replacedState() { return std::nullopt; }

 private:
  struct PendingChange {
    std::size_t output;
    DEVMODEW mode;
    DWORD flags;
  };

  // Takes a state that replaced the one held; tells of it.
  void takeReplacedState();
  SimulatedState state() const;
  SimulatedOutput* find(const WCHAR* device);
  // The outputs with an active path, by index.
  std::vector<std::size_t> activePaths() const;
  void commit();
  void apply(const PendingChange& change);

  // What the queries answer: the arrangement before the last change while it
  // settles, else the topology.
  const SimulatedTopology& answered();
  // After a change of the topology from `before` that took effect.
  void startSettling(const SimulatedTopology& before);
  // After a re-read: active targets no longer connected stay on, unavailable,
  // while the unplugging settles.
  void settleUnplugged(const std::optional<SimulatedTopology>& before);

  struct Settling {
    SimulatedTopology answered;
    std::chrono::steady_clock::time_point until;
  };

  Env& clock_;
  std::mutex mu_;
  std::vector<PendingChange> pending_;
  GdiChanges topologyChanges_;
  std::optional<Settling> settling_;
};

}  // namespace tessaview

#endif  // TESSAVIEW_SIM_SIMULATED_DISPLAYS_H_
