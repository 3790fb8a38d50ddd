// SimulatedTopology: Windows' display model for the simulated displays.
// Targets (the monitors on the connectors) are kept apart from sources (the
// desktop surfaces \\.\DISPLAY1, \\.\DISPLAY2, ...); a path joins a source to
// a target. One source with several targets is a mirror, a source with none
// is off. Both display interfaces are answered from this one model, and every
// arrangement it holds keeps the rules of a real WDDM system (topologyError).
#ifndef TESSAVIEW_SIM_SIMULATED_TOPOLOGY_H_
#define TESSAVIEW_SIM_SIMULATED_TOPOLOGY_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "windows/display/win32_types.h"

namespace tessaview {

// A mode a monitor accepts: "<width>x<height>@<hz>".
struct TopologyMode {
  std::int64_t width = 0, height = 0, hz = 0;
  bool operator==(const TopologyMode& o) const {
    return width == o.width && height == o.height && hz == o.hz;
  }
};

// An active path: the source's desktop surface and how the target shows it.
struct TopologyPath {
  std::int64_t source = 0;
  std::int64_t x = 0, y = 0, width = 0, height = 0;  // the surface
  std::int64_t hz = 0;
  int rotation = 0;  // degrees: 0, 90, 180 or 270
  bool operator==(const TopologyPath& o) const {
    return source == o.source && x == o.x && y == o.y && width == o.width && height == o.height &&
           hz == o.hz && rotation == o.rotation;
  }
  bool operator!=(const TopologyPath& o) const { return !(*this == o); }
};

struct TopologyTarget {
  UINT32 id = 0;
  std::string edid;  // three capital letters and four hex digits
  UINT32 connector = 0;
  std::string name;  // the monitor's own name from its EDID; "" for none
  std::string monitorString = "Generic PnP Monitor";
  UINT32 technology = DISPLAYCONFIG_OUTPUT_TECHNOLOGY_HDMI;
  std::vector<TopologyMode> modes;  // the first is the preferred mode
  bool connected = true;
  std::optional<TopologyPath> path;  // none: off
  std::int64_t lastSource = 0;       // while on, path->source
  LONG refuse = 0;                   // a DISP_CHANGE_* code for changes through GDI
  LONG refuseConfig = 0;             // a Win32 error code for SetDisplayConfig
  bool ignore = false;               // changes are answered as made but not made
};

enum class SetDisplayConfigSupport { kWorks, kStub, kMissing };

struct SimulatedTopology {
  std::string adapter = "Simulated Graphics";
  std::int64_t sources = 0;
  std::vector<TopologyTarget> targets;  // by ID
  SetDisplayConfigSupport setDisplayConfig = SetDisplayConfigSupport::kWorks;
  // Each source's last surface, as ENUM_REGISTRY_SETTINGS answers it; none
  // before the source ever had one. The state file does not keep it.
  std::vector<std::optional<TopologyPath>> registry;
};

// The contract's topology desk: a laptop panel, a desk monitor to its right
// and a TV that is connected but switched off.
SimulatedTopology builtInTopologyDesk();

// The first rule of the model that the arrangement breaks, as a reason for a
// person; "" when it keeps them all.
std::string topologyError(const SimulatedTopology& topology);

// The mode the target runs for a path: the surface, turned by the rotation.
TopologyMode targetModeOf(const TopologyPath& path);
// The first rate the target offers at that size; none when it offers none.
std::optional<std::int64_t> firstRate(const TopologyTarget& target, std::int64_t width,
                                      std::int64_t height);
bool offers(const TopologyTarget& target, const TopologyMode& mode);
bool isBuiltIn(const TopologyTarget& target);
bool overlaps(const TopologyPath& a, const TopologyPath& b);

// The first target (by ID) on the source's active path; null when it is off.
const TopologyPath* surfaceOf(const SimulatedTopology& topology, std::int64_t source);
// The targets on the source's active path, by ID.
std::vector<const TopologyTarget*> targetsOn(const SimulatedTopology& topology,
                                             std::int64_t source);
// The active source at (0,0).
std::optional<std::int64_t> primarySource(const SimulatedTopology& topology);
// Sets the lastSource of every target that is on to its path's source.
void settleLastSources(SimulatedTopology* topology);
// Keeps each active source's surface as its registry surface.
void rememberSurfaces(SimulatedTopology* topology);

// `value` as four upper-case hex digits, as device IDs carry a target ID.
std::string fourHex(UINT32 value);

}  // namespace tessaview

#endif  // TESSAVIEW_SIM_SIMULATED_TOPOLOGY_H_
