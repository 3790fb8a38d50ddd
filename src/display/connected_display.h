// ConnectedDisplay and the enumeration of the displays attached right now.
#ifndef TESSAVIEW_DISPLAY_CONNECTED_DISPLAY_H_
#define TESSAVIEW_DISPLAY_CONNECTED_DISPLAY_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "src/display/arrangement.h"
#include "src/display/monitors_seen.h"
#include "src/display/platform.h"

namespace tessaview {

struct DisplayConfiguration;

// One display output as seen at enumeration time.
struct ConnectedDisplay {
  std::string ID;          // the Display ID, e.g. "ABC1234-DISPLAY2"
  std::string DeviceName;  // as the system reports it, "\\.\" prefix included
  std::string Name;        // friendly name
  std::string Resolution;  // "<Width>x<Height>"
  std::int64_t Width = 0;
  std::int64_t Height = 0;
  std::int64_t Hz = 0;
  std::int64_t OriginX = 0;
  std::int64_t OriginY = 0;
  bool Enabled = false;     // attached to the desktop
  bool IsMain = false;      // the primary display
  bool IsMirrored = false;  // enabled and sharing its origin with another enabled display
  bool IsBuiltIn = false;   // judged to be a laptop panel
  // The modes the monitor offers, "<width>x<height>@<hz>", its preferred
  // first; only that one when the system tells no more; empty where the
  // display-configuration interface is missing. Never null.
  std::optional<std::vector<std::string>> Modes = std::vector<std::string>();
  // How far the surface is turned (0, 90, 180, 270); Width and Height are
  // the surface's, as the desktop sees it.
  std::int64_t Degrees = 0;
  // The monitor's device path as the display-configuration interface reports
  // it: what stays the same wherever the monitor is plugged. Empty where the
  // interface is missing.
  std::string Identity;
  // What a preset's "hz:" writes to bring the running mode back ("60",
  // "59.94"); empty where the rate is not known exactly.
  std::string RateText;
  // The graphics card it is on, a name for the adapter: displays of one card
  // can show one picture, those of two cannot. Empty where the display-
  // configuration interface is missing.
  std::string Adapter;

  bool operator==(const ConnectedDisplay& other) const;
};

// Display ID or device name to friendly name.
using AliasMap = std::map<std::string, std::string>;

// The Display ID of an output: the monitor DeviceID's hardware code, "-", and
// the device name without its "\\.\" prefix; the device name itself when the
// DeviceID has no such code (`monitorDeviceId` null: no monitor answered).
std::string displayIdFor(const std::string& deviceName, const std::string* monitorDeviceId);

// The friendly name: the alias of the Display ID, else of the device name,
// else the monitor's own description unless it is the generic one, else the
// monitor's name from its EDID, else "Display <number> (<device>)" for an
// output with a description of its own, else the device name without its
// prefix.
std::string friendlyDisplayName(const AliasMap& aliases, const std::string& id,
                                const std::string& deviceName, const std::string& monitorString,
                                const std::string& edidName, bool hasOwnDescription,
                                std::size_t number);

// Whether a monitor string or a name marks a laptop's own panel: the monitor
// string says "internal" or "integrated", or, for the system's first output
// only, the name says "laptop".
// The name a monitor the record knows by the Display ID `id` reads as while
// it is not connected: its alias, else its own description (not "Generic PnP
// Monitor"), else its EDID name; empty when the record knows no monitor by
// that ID or no name for it.
std::string seenMonitorName(const AliasMap& aliases, const MonitorsSeen& seen,
                            const std::string& id);

// Each member as a list of displays not connected names it: the name the
// record knows for it (seenMonitorName), else as written.
std::vector<std::string> notConnectedNames(const std::vector<std::string>& members,
                                           const AliasMap& aliases, const MonitorsSeen& seen);

bool looksBuiltIn(const std::string& monitorString, const std::string& name, bool firstOutput);

// A DISPLAYCONFIG_VIDEO_OUTPUT_TECHNOLOGY of a laptop's own panel.
bool isBuiltInTechnology(UINT32 technology);

// What the display-configuration queries say about the monitor on an output.
struct MonitorTarget {
  std::string friendlyName;  // the monitor's own name from its EDID; may be empty
  bool builtIn = false;      // connected the way a laptop's own panel is
};

// The active outputs' monitors by the output's device name (the source's GDI
// device name); empty when the queries are missing or fail, so that names and
// built-in flags then come from the display-device records alone. Of a
// mirrored output's monitors the first path's counts.
std::map<std::string, MonitorTarget> readMonitorTargets(Platform& platform);

// The displays connected now, in the order the system numbers its outputs,
// named with the help of `aliases`. Never fails; may be empty.
std::vector<ConnectedDisplay> enumerateWindowsDisplays(Platform& platform, const AliasMap& aliases);

// The same, with the Display IDs `seen` keeps; where the display-
// configuration interface answers, the monitors connected now are noted in
// `seen` as seen on `today` ("YYYY-MM-DD"), and nothing is noted where it is
// missing or the session may not change the displays (a remote session's
// display is no monitor of this PC). `sessionCannotChange`, when given, is
// set to whether the session may not change the displays now; the list is
// then GDI's, for the caller to keep what it knew before.
std::vector<ConnectedDisplay> enumerateWindowsDisplays(Platform& platform, const AliasMap& aliases,
                                                       MonitorsSeen& seen, const std::string& today,
                                                       bool* sessionCannotChange = nullptr);

// The displays as GDI's display-device records tell them (no monitor
// identities, no modes), named with the help of `aliases`; what enumeration
// lists where the display-configuration interface does not answer.
Arrangement readGdiArrangement(Platform& platform, const AliasMap& aliases);

// The same from a reading of the display-configuration interface already
// made (`read` its answer, `configuration` what it read, with `aliases` and
// `seen`): GDI is asked only where the interface did not answer.
std::vector<ConnectedDisplay> connectedFromReading(Platform& platform, const AliasMap& aliases,
                                                   LONG read,
                                                   const DisplayConfiguration& configuration,
                                                   MonitorsSeen& seen, const std::string& today,
                                                   bool* sessionCannotChange = nullptr);

}  // namespace tessaview

#endif  // TESSAVIEW_DISPLAY_CONNECTED_DISPLAY_H_
