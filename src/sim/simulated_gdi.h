// The GDI view of a simulated topology: the outputs (one per source), their
// monitors (the targets on the source's path), their settings and modes, and
// change calls recorded and committed with the rules Windows applies.
#ifndef TESSAVIEW_SIM_SIMULATED_GDI_H_
#define TESSAVIEW_SIM_SIMULATED_GDI_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/sim/simulated_topology.h"

namespace tessaview {

// The source of a GDI device name \\.\DISPLAY<n>; none when there is no such output.
std::optional<std::int64_t> sourceOfDevice(const SimulatedTopology& topology,
                                           const std::string& device);

// The answers of EnumDisplayDevicesW for output `index` and for monitor
// `index` of a source (with EDD_GET_DEVICE_INTERFACE_NAME in `flags`, its
// DeviceID is the monitor's device path), and of EnumDisplaySettingsExW for
// a source.
BOOL answerOutput(const SimulatedTopology& topology, DWORD index, DISPLAY_DEVICEW* record);
BOOL answerMonitor(const SimulatedTopology& topology, std::int64_t source, DWORD index, DWORD flags,
                   DISPLAY_DEVICEW* record);
BOOL answerSettings(const SimulatedTopology& topology, std::int64_t source, DWORD mode,
                    DEVMODEW* record);

// The change calls made since the last commit: each is checked against the
// arrangement as the earlier ones leave it, and the commit applies them all
// at once or none.
class GdiChanges {
 public:
  // Checks and records a change of `source`; answers a DISP_CHANGE_* code.
  LONG change(const SimulatedTopology& topology, std::int64_t source, const DEVMODEW& mode,
              DWORD flags);
  // Applies the recorded changes to `topology` and forgets them; answers
  // DISP_CHANGE_SUCCESSFUL, or the failure with `topology` as it was.
  // `changed` tells whether the topology differs now.
  LONG commit(SimulatedTopology* topology, bool* changed);
  void drop();

 private:
  std::optional<SimulatedTopology> working_;  // the arrangement the changes make
  std::optional<std::int64_t> newPrimary_;
  std::vector<std::int64_t> keptInRegistry_;  // sources changed with CDS_UPDATEREGISTRY
};

}  // namespace tessaview

#endif  // TESSAVIEW_SIM_SIMULATED_GDI_H_
