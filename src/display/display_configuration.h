// The displays as Windows' display-configuration interface sees them: every
// connected monitor, on or off, with what an apply needs to address it.
#ifndef TESSAVIEW_DISPLAY_DISPLAY_CONFIGURATION_H_
#define TESSAVIEW_DISPLAY_DISPLAY_CONFIGURATION_H_

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "src/display/arrangement.h"
#include "src/display/connected_display.h"
#include "src/display/monitors_seen.h"
#include "src/display/platform.h"

namespace tessaview {

// A source: one desktop surface, the GDI output of that name.
struct ConfiguredSource {
  LUID adapter{};
  UINT32 id = 0;
  std::string deviceName;  // "\\.\DISPLAY<n>"
};

// How to address one monitor in a configuration handed to Windows.
struct ConfiguredMonitor {
  // The path as queried: the active one, else the first inactive one.
  DISPLAYCONFIG_PATH_INFO path{};
  // The target mode it runs now (none while off) and its preferred one.
  std::optional<DISPLAYCONFIG_MODE_INFO> running;
  std::optional<DISPLAYCONFIG_MODE_INFO> preferred;
  // The source mode of its surface as queried, while on.
  std::optional<DISPLAYCONFIG_MODE_INFO> sourceMode;
  // Every path the query listed for this target, by source index: only
  // sources of its own graphics card.
  std::map<std::size_t, DISPLAYCONFIG_PATH_INFO> pathBySource;
};

struct DisplayConfiguration {
  // Active monitors by source and then target, then those that are off by target.
  Arrangement displays;
  std::vector<ConfiguredMonitor> monitors;  // displays[i]'s
  std::vector<ConfiguredSource> sources;    // ArrangedDisplay::Source indexes these
  // The monitors with a device path as the interface reported them, for the
  // record of monitors seen; LastSeen left empty.
  std::vector<SeenMonitor> reported;
};

// ERROR_ACCESS_DENIED: Windows does not let this session change the displays
// (the lock screen, the secure desktop, a remote session).
inline constexpr LONG kSessionCannotChange = 5;
inline constexpr char kSessionCannotChangeText[] =
    "Windows does not let this session change the displays now (the screen is locked or this "
    "is a remote session)";

// Reads every connected monitor through QueryDisplayConfig (QDC_ALL_PATHS,
// asked again a few times while displays change in between) and the device
// information, with names as enumeration gives them and the Display IDs
// `seen` keeps (see nameMonitors). A monitor that is off and known there
// lists the modes it offered when on and the mode it last ran. The Win32
// error when the interface does not answer: ERROR_NOT_SUPPORTED where it is
// missing; kSessionCannotChange when access is denied, or when it lists no
// path while GDI lists an output (a process outside the user's session).
LONG readDisplayConfiguration(Platform& platform, const AliasMap& aliases, const MonitorsSeen& seen,
                              DisplayConfiguration* configuration);

// The sources' device names, for resolving a command.
std::vector<std::string> sourceNamesOf(const DisplayConfiguration& configuration);

// The rate a preset's "hz:" writes to name the mode `display` runs again:
// its whole number where that names it, else up to three decimals; empty
// while it is off or its rate is not known.
std::string rateNamingRunningMode(const ArrangedDisplay& display);

// The connected list's record of an arranged display.
ConnectedDisplay listedDisplay(const ArrangedDisplay& display, const Arrangement& arrangement);
std::vector<ConnectedDisplay> listedDisplays(const Arrangement& arrangement);

// The paths and modes SetDisplayConfig takes for `wanted` (an arrangement of
// `now`'s displays, in its order). Each monitor's target mode is the one it
// runs now or its preferred one when either is the mode wanted; otherwise
// none (DISPLAYCONFIG_PATH_MODE_IDX_INVALID) with the rate in the path, for
// Windows to choose the signal.
struct SuppliedConfiguration {
  std::vector<DISPLAYCONFIG_PATH_INFO> paths;
  std::vector<DISPLAYCONFIG_MODE_INFO> modes;
};
SuppliedConfiguration supplyArrangement(const DisplayConfiguration& now, const Arrangement& wanted);

// A Win32 error code in words: "error 87, the parameter is incorrect".
std::string win32ErrorText(LONG code);

}  // namespace tessaview

#endif  // TESSAVIEW_DISPLAY_DISPLAY_CONFIGURATION_H_
