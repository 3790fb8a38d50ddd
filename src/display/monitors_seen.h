// The record of the monitors this machine has seen, and what it decides: the
// Display ID each monitor keeps wherever it is plugged, and which connected
// monitor a preset's member means.
#ifndef TESSAVIEW_DISPLAY_MONITORS_SEEN_H_
#define TESSAVIEW_DISPLAY_MONITORS_SEEN_H_

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/display/arrangement.h"

namespace tessaview {

// One monitor as the display-configuration interface reported it.
struct SeenMonitor {
  // What makes two monitors the same: its EDID identity (see edidIdentity)
  // where no other monitor connected or recorded has it, else its device
  // path, which names the connector.
  std::string Identity;
  std::string DevicePath;  // as last seen
  std::string Edid;        // its EDID identity; empty when not read
  // The EDID codes and connector instance reported beside it; none when the
  // interface said the EDID codes are not valid.
  std::optional<std::int64_t> ManufacturerId;
  std::optional<std::int64_t> ProductCodeId;
  std::int64_t ConnectorInstance = 0;
  std::string DisplayID;  // the one it was first given, kept for good
  std::string EdidName;
  // The monitor string GDI gave while it was on, which may name it too.
  std::string MonitorString;
  std::vector<DisplayMode> Modes;       // preferred first
  std::optional<DisplayMode> LastMode;  // the mode it last ran, unturned
  std::string LastSeen;                 // UTC date, "YYYY-MM-DD"

  bool operator==(const SeenMonitor& other) const;
  bool operator!=(const SeenMonitor& other) const { return !(*this == other); }
};

struct MonitorsSeen {
  std::vector<SeenMonitor> Monitors;

  const SeenMonitor* find(const std::string& identity) const;
  // The same, else a record keyed by `devicePath` (one written before
  // monitors were known by their EDID, or the monitor's as a twin).
  const SeenMonitor* find(const std::string& identity, const std::string& devicePath) const;
  bool operator==(const MonitorsSeen& other) const { return Monitors == other.Monitors; }
  bool operator!=(const MonitorsSeen& other) const { return !(*this == other); }
};

// A monitor's EDID identity from its EDID block: "EDID#<code>#<serial>",
// the hardware code (manufacturer letters and product code, "DEL41A8") and
// the serial (the serial-number descriptor's text, else the serial number
// when not 0, else empty); empty for a block that is no EDID.
std::string edidIdentity(const std::vector<unsigned char>& block);

// The hardware code in a monitor's device path or EDID identity, "\\?\DISPLAY#<code>#...";
// empty when it has none.
std::string hardwareCodeOf(const std::string& devicePath);

// The device name without its "\\.\" ("DISPLAY<n>" of "\\.\DISPLAY<n>"); any
// other text as it is.
std::string withoutDevicePrefix(const std::string& deviceName);

// "DISPLAY<n>" of a device name "\\.\DISPLAY<n>", or nothing.
std::optional<int> displayNumber(const std::string& deviceName);

// The hardware code of a Display ID "<code>-DISPLAY<n>"; empty for another
// text.
std::string displayIdCode(const std::string& id);

// The device name a Display ID names: "\\.\DISPLAY<n>" of
// "<code>-DISPLAY<n>", else the ID itself (one that is a device name).
std::string deviceNameNamedBy(const std::string& id);

// One connected monitor to be named.
struct MonitorToName {
  MonitorToName() = default;
  MonitorToName(std::string identity, std::string deviceName, std::string devicePath = "")
      : Identity(std::move(identity)),
        DeviceName(std::move(deviceName)),
        DevicePath(std::move(devicePath)) {}

  std::string Identity;  // as SeenMonitor's; empty when the interface gave none
  // The device name of the source it shows first; empty for one that is off
  // or is a later monitor mirrored on its source, which is given one.
  std::string DeviceName;
  std::string DevicePath;
  // The device names of the sources its own graphics card has, the ones it
  // can be switched on with; empty when not known (any).
  std::vector<std::string> OwnDeviceNames;
};

struct MonitorNames {
  std::vector<std::string> DeviceNames;
  std::vector<std::string> IDs;
};

// The device names and Display IDs of the connected monitors, in their order:
//  - a monitor the record knows keeps the ID the record gives it (a second
//    connected monitor the record gives the same ID is named as if unknown);
//  - any other takes "<hardware code>-DISPLAY<n>" of its device name, or its
//    device name when its path has no code; when a monitor the record knows
//    holds that text, the lowest DISPLAY<n> that no connected display holds
//    and the record gives no one;
//  - a monitor without a device name takes the DISPLAY<n> its known ID names
//    when it is one of its own card's and no listed display holds it, else
//    the lowest of its own card's that none holds (else the lowest none holds).
MonitorNames nameMonitors(const std::vector<MonitorToName>& monitors, const MonitorsSeen& seen);

// Notes the connected monitors in the record: a new one is added as given;
// a known one (a record keyed by its device path included, which then takes
// its identity) keeps its Display ID and takes the rest as given, its modes
// and last mode only where `connected` has them. Returns whether the record
// changed.
bool noteMonitors(MonitorsSeen& seen, const std::vector<SeenMonitor>& connected);

// The display of `now` a member means when it is no display's Display ID or
// device name: the connected monitor the record knows under that ID; else,
// for a member "<code>-DISPLAY<n>", the one connected monitor with that
// hardware code when exactly one has it.
std::optional<std::size_t> monitorMeant(const std::string& member, const Arrangement& now,
                                        const MonitorsSeen& seen);

}  // namespace tessaview

#endif  // TESSAVIEW_DISPLAY_MONITORS_SEEN_H_
