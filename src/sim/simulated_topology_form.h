// The topology form of the simulated displays' state file: an adapter, a
// number of sources and the targets with their paths, read under the model's
// rules and written back with every member present.
#ifndef TESSAVIEW_SIM_SIMULATED_TOPOLOGY_FORM_H_
#define TESSAVIEW_SIM_SIMULATED_TOPOLOGY_FORM_H_

#include <string>
#include <string_view>

#include "src/base/status.h"
#include "src/sim/simulated_topology.h"

namespace tessaview {

// The topology of a state file's text; InvalidArgument, with the reason,
// when it is not one or breaks a rule of the model.
Status topologyFromJson(std::string_view text, SimulatedTopology* topology);

// The state file's text for the topology, targets in ID order, ending in a
// line feed.
std::string topologyToJson(const SimulatedTopology& topology);

}  // namespace tessaview

#endif  // TESSAVIEW_SIM_SIMULATED_TOPOLOGY_FORM_H_
