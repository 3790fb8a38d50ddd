// The display-configuration view of a simulated topology: the paths and modes
// QueryDisplayConfig answers, the device information of sources and targets,
// and SetDisplayConfig with Windows' checks and refusals.
#ifndef TESSAVIEW_SIM_SIMULATED_CONFIG_H_
#define TESSAVIEW_SIM_SIMULATED_CONFIG_H_

#include <cstdint>
#include <string>
#include <vector>

#include "src/sim/simulated_topology.h"

namespace tessaview {

// The signal of a target mode, as the display-configuration calls answer it.
DISPLAYCONFIG_VIDEO_SIGNAL_INFO signalOf(std::int64_t width, std::int64_t height,
                                         const TopologyRate& hz);

LONG answerBufferSizes(const SimulatedTopology& topology, UINT32 flags, UINT32* pathCount,
                       UINT32* modeCount);
LONG answerQuery(const SimulatedTopology& topology, UINT32 flags, UINT32* pathCount,
                 DISPLAYCONFIG_PATH_INFO* paths, UINT32* modeCount, DISPLAYCONFIG_MODE_INFO* modes,
                 DISPLAYCONFIG_TOPOLOGY_ID* topologyId);
LONG answerDeviceInfo(const SimulatedTopology& topology, DISPLAYCONFIG_DEVICE_INFO_HEADER* request);

// The monitor device path of a target, as the target name answers it: it
// names the adapter and the connector (`port`).
std::string devicePathOf(const SimulatedTopology& topology, const TopologyTarget& target);
// The EDID block of the connected target with that device path (Platform's
// GetMonitorEdid).
LONG answerEdid(const SimulatedTopology& topology, const std::string& devicePath, BYTE* block,
                UINT32* size);

// An active path of a SetDisplayConfig call as supplied: its source (on its
// adapter) and target, the surface of its source mode, and the size and rate
// of its target mode (the surface's size, turned, and the path's refresh
// rate where the index names no target mode).
struct SuppliedPath {
  std::int64_t source = 0, target = 0, x = 0, y = 0, width = 0, height = 0;
  std::size_t adapter = 0;  // the source's; past the last for an unknown LUID
  std::int64_t modeWidth = 0, modeHeight = 0;
  DISPLAYCONFIG_RATIONAL rate{};
  int rotation = 0;  // degrees; 0 for a rotation outside 1-4
};
std::vector<SuppliedPath> suppliedPaths(const SimulatedTopology& topology, UINT32 pathCount,
                                        const DISPLAYCONFIG_PATH_INFO* paths, UINT32 modeCount,
                                        const DISPLAYCONFIG_MODE_INFO* modes);

// Records the topology's arrangement in its database under the connected
// targets and the arrangement's kind, replacing the entry there before.
void recordInDatabase(SimulatedTopology* topology);

// SetDisplayConfig on `topology`: the Win32 answer; `topology` is changed
// only by an apply that answers ERROR_SUCCESS, and `changed` tells whether it was.
LONG applyDisplayConfig(SimulatedTopology* topology, UINT32 pathCount,
                        const DISPLAYCONFIG_PATH_INFO* paths, UINT32 modeCount,
                        const DISPLAYCONFIG_MODE_INFO* modes, UINT32 flags, bool* changed);

}  // namespace tessaview

#endif  // TESSAVIEW_SIM_SIMULATED_CONFIG_H_
