// SimulatedTopology: Windows' display model for the simulated displays.
// Targets (the monitors on the connectors) are kept apart from sources (the
// desktop surfaces \\.\DISPLAY1, \\.\DISPLAY2, ...); a path joins a source to
// a target of the same adapter (graphics card). One source with several
// targets is a mirror, a source with none is off. Both display interfaces are
// answered from this one model, and every arrangement it holds keeps the
// rules of a real WDDM system (topologyError).
#ifndef TESSAVIEW_SIM_SIMULATED_TOPOLOGY_H_
#define TESSAVIEW_SIM_SIMULATED_TOPOLOGY_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/display/win32_types.h"

namespace tessaview {

// A refresh rate: its exact fraction, and how the state file wrote it so
// that it is written back the same.
struct TopologyRate {
  std::int64_t numerator = 0;
  std::int64_t denominator = 1;
  std::string text;     // "60", "59.951", "60000/1001"
  bool quoted = false;  // written as a JSON string

  static TopologyRate whole(std::int64_t hz);
  // The whole part, rounded down, as GDI answers it.
  std::int64_t wholePart() const { return denominator == 0 ? 0 : numerator / denominator; }
  bool operator==(const TopologyRate& o) const {
    return numerator * o.denominator == o.numerator * denominator;
  }
  bool operator!=(const TopologyRate& o) const { return !(*this == o); }
};

// A rate as a state file writes it: a whole number, a decimal of 1-3
// places or "n/d"; none when it is neither or not above 0.
std::optional<TopologyRate> rateFromText(const std::string& text, bool quoted);

// A mode a monitor accepts: "<width>x<height>@<rate>".
struct TopologyMode {
  std::int64_t width = 0, height = 0;
  TopologyRate hz;
  bool operator==(const TopologyMode& o) const {
    return width == o.width && height == o.height && hz == o.hz;
  }
  bool operator!=(const TopologyMode& o) const { return !(*this == o); }
};

// "<width>x<height>@<rate>".
std::string modeText(const TopologyMode& mode);

struct TopologySize {
  std::int64_t width = 0, height = 0;
  bool operator==(const TopologySize& o) const { return width == o.width && height == o.height; }
};

// An active path: the source's desktop surface and how the target shows it.
struct TopologyPath {
  std::int64_t source = 0;  // numbered across the adapters, as GDI numbers them
  std::int64_t x = 0, y = 0, width = 0, height = 0;  // the surface
  TopologyRate hz;
  int rotation = 0;  // degrees: 0, 90, 180 or 270
  // The mode the target runs when the surface is scaled to it; none: the
  // surface's own size (turned by the rotation) at `hz`.
  std::optional<TopologyMode> mode;
  bool operator==(const TopologyPath& o) const {
    return source == o.source && x == o.x && y == o.y && width == o.width && height == o.height &&
           hz == o.hz && rotation == o.rotation && mode == o.mode;
  }
  bool operator!=(const TopologyPath& o) const { return !(*this == o); }
};

struct TopologyTarget {
  std::size_t adapter = 0;
  UINT32 id = 0;                    // unique on its adapter
  std::string edid;                 // three capital letters and four hex digits
  std::optional<UINT32> connector;  // none: computed (connectorInstanceOf)
  std::string name;                 // the monitor's own name from its EDID; "" for none
  std::string monitorString = "Generic PnP Monitor";
  UINT32 technology = DISPLAYCONFIG_OUTPUT_TECHNOLOGY_HDMI;
  std::vector<TopologyMode> modes;  // the first is the preferred mode
  std::vector<TopologySize> desktopSizes;
  bool connected = true;
  std::optional<TopologyPath> path;  // none: off
  std::int64_t lastSource = 0;       // while on, path->source
  std::optional<std::string> serial;
  std::optional<std::string> port;
  LONG refuse = 0;        // a DISP_CHANGE_* code for changes through GDI
  LONG refuseConfig = 0;  // a Win32 error code for SetDisplayConfig
  bool ignore = false;    // changes are answered as made but not made
  // Answered as targetAvailable; false while a change of its path settles.
  // The state file does not keep it.
  bool available = true;
};

struct TopologyAdapter {
  std::string name = "Simulated Graphics";
  std::int64_t sources = 0;
  std::int64_t cloneLimit = 4;
  LUID luid{0, 0};
  std::string instance;
};

// An arrangement Windows remembers: for the connected targets (their device
// paths, sorted by their UTF-8 bytes) and a kind of topology ("internal",
// "external", "clone" or "extend"), the active paths.
struct DatabasePath {
  std::size_t adapter = 0;
  UINT32 target = 0;
  TopologyPath path;
};
struct DatabaseEntry {
  std::vector<std::string> targets;
  std::string kind;
  std::vector<DatabasePath> paths;
};

enum class SetDisplayConfigSupport { kWorks, kStub, kMissing };

// The session the program runs in: the user's console, its lock screen (or
// secure desktop), a remote session, or a process outside the user's session.
enum class Session { kConsole, kLocked, kRemote, kService };

struct SimulatedTopology {
  std::vector<TopologyAdapter> adapters;  // at least one
  bool adaptersGiven = false;             // the file lists `adapters`
  std::vector<TopologyTarget> targets;    // by adapter, then ID
  SetDisplayConfigSupport setDisplayConfig = SetDisplayConfigSupport::kWorks;
  Session session = Session::kConsole;
  bool sessionGiven = false;  // the file names its `session`
  // How long a change takes to settle; none: the file does not give it (0).
  std::optional<std::int64_t> settleMs;
  std::vector<DatabaseEntry> database;  // the last recorded last
  bool databaseGiven = false;
  // Each source's last surface, as ENUM_REGISTRY_SETTINGS answers it; none
  // before the source ever had one. The state file does not keep it.
  std::vector<std::optional<TopologyPath>> registry;
};

// The built-in desk: a laptop with two graphics cards. On the first its
// panel, scaled; on the second a desk monitor to the panel's right and a TV
// that is connected but switched off; changes settle in 300 ms, and Windows
// remembers the arrangement.
SimulatedTopology builtInTopologyDesk();

// The first rule of the model that the arrangement breaks, as a reason for a
// person; "" when it keeps them all.
std::string topologyError(const SimulatedTopology& topology);

// How many sources all adapters have; the first source of an adapter; the
// adapter of a source.
std::int64_t sourceCount(const SimulatedTopology& topology);
std::int64_t firstSourceOf(const SimulatedTopology& topology, std::size_t adapter);
std::size_t adapterOfSource(const SimulatedTopology& topology, std::int64_t source);

// The mode the target runs for a path.
TopologyMode targetModeOf(const TopologyPath& path);
// The first rate the target offers at that size; none when it offers none.
std::optional<TopologyRate> firstRate(const TopologyTarget& target, std::int64_t width,
                                      std::int64_t height);
bool offers(const TopologyTarget& target, const TopologyMode& mode);
// Whether the target can show a surface of that size scaled.
bool scalesTo(const TopologyTarget& target, std::int64_t width, std::int64_t height);
bool isBuiltIn(const TopologyTarget& target);
bool overlaps(const TopologyPath& a, const TopologyPath& b);

// The first target (by adapter and ID) on the source's active path; null when it is off.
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

// Whether GDI shows the remote session's one display in place of the desk.
bool showsRemoteDisplay(const SimulatedTopology& topology);
// Whether the session refuses every change of the displays.
bool refusesChanges(const SimulatedTopology& topology);

// `value` as four upper-case hex digits, as device IDs carry a target ID.
std::string fourHex(UINT32 value);

}  // namespace tessaview

#endif  // TESSAVIEW_SIM_SIMULATED_TOPOLOGY_H_
