/*
 * Gives each connected monitor a device name and a Display ID, keeps the record of monitors seen,
 * and maps a command member back to a connected display. nameMonitors works in passes over one
 * list: it keeps enumerated device names and hands recorded IDs to their first claimant. It then
 * fills missing device names from an ID's number or the lowest free DISPLAY<n>, and builds the
 * remaining IDs from hardware code and device name. noteMonitors merges fresh readings into the
 * record, and monitorMeant resolves a member through the record first, then by hardware code.
 */
#include "windows/display/monitors_seen.h"

#include <algorithm>
#include <set>

namespace tessaview {
namespace {

constexpr char kDevicePrefix[] = "\\\\.\\";
constexpr char kDisplayWord[] = "DISPLAY";
constexpr char kIdDisplayPart[] = "-DISPLAY";

// At most four digits, so the std::stoi calls on it cannot overflow.
bool allDigits(const std::string& text) {
  return !text.empty() && text.size() <= 4 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The n of an ID "<code>-DISPLAY<n>", or nothing.
std::optional<int> idNumber(const std::string& id) {
  const std::size_t at = id.rfind(kIdDisplayPart);
  // The last "-DISPLAY" counts, and one at the start is rejected since no code precedes it; e.g.
  // "ABC1234-DISPLAY2" gives 2.
  if (at == std::string::npos || at == 0) return std::nullopt;
  const std::string digits = id.substr(at + sizeof kIdDisplayPart - 1);
  if (!allDigits(digits)) return std::nullopt;
  return std::stoi(digits);
}

std::string deviceNameNumbered(int n) {
  return std::string(kDevicePrefix) + kDisplayWord + std::to_string(n);
}

std::string withoutDevicePrefix(const std::string& deviceName) {
  const std::string prefix = kDevicePrefix;
  return deviceName.compare(0, prefix.size(), prefix) == 0 ? deviceName.substr(prefix.size())
                                                           : deviceName;
}

}  // namespace

bool SeenMonitor::operator==(const SeenMonitor& o) const {
  return Identity == o.Identity && ManufacturerId == o.ManufacturerId &&
         ProductCodeId == o.ProductCodeId && ConnectorInstance == o.ConnectorInstance &&
         DisplayID == o.DisplayID && EdidName == o.EdidName && MonitorString == o.MonitorString &&
         Modes == o.Modes && LastMode == o.LastMode && LastSeen == o.LastSeen;
}

const SeenMonitor* MonitorsSeen::find(const std::string& identity) const {
  for (const SeenMonitor& monitor : Monitors) {
    if (monitor.Identity == identity) return &monitor;
  }
  return nullptr;
}

// The text between the first two '#', e.g. "DISPLAY#ABC1234#5&1" gives "ABC1234"; empty when there
// are fewer than two.
std::string hardwareCodeOf(const std::string& devicePath) {
  const std::size_t first = devicePath.find('#');
  if (first == std::string::npos) return "";
  const std::size_t second = devicePath.find('#', first + 1);
  if (second == std::string::npos) return "";
  return devicePath.substr(first + 1, second - first - 1);
}

std::optional<int> displayNumber(const std::string& deviceName) {
  const std::string prefix = std::string(kDevicePrefix) + kDisplayWord;
  if (deviceName.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  const std::string digits = deviceName.substr(prefix.size());
  if (!allDigits(digits)) return std::nullopt;
  return std::stoi(digits);
}

MonitorNames nameMonitors(const std::vector<MonitorToName>& monitors, const MonitorsSeen& seen) {
  const std::size_t count = monitors.size();
  MonitorNames names;
  names.DeviceNames.resize(count);
  names.IDs.resize(count);
  std::set<std::string> idsGiven;
  std::set<int> namesHeld;  // the DISPLAY<n> of the device names given
  for (std::size_t i = 0; i < count; ++i) {
    names.DeviceNames[i] = monitors[i].DeviceName;
    if (const std::optional<int> n = displayNumber(monitors[i].DeviceName)) namesHeld.insert(*n);
    const SeenMonitor* known =
        monitors[i].Identity.empty() ? nullptr : seen.find(monitors[i].Identity);
    // insert's second flags a new ID, so when two monitors carry the same recorded ID only the
    // first gets it and the other is given one later.
    if (known != nullptr && !known->DisplayID.empty() && idsGiven.insert(known->DisplayID).second) {
      names.IDs[i] = known->DisplayID;
    }
  }

  // Device names for the monitors without one: a known monitor first takes
  // the DISPLAY<n> its ID names, so that switching it on picks that source.
  const auto giveDeviceName = [&](std::size_t i, int n) {
    namesHeld.insert(n);
    names.DeviceNames[i] = deviceNameNumbered(n);
  };
  for (std::size_t i = 0; i < count; ++i) {
    if (!names.DeviceNames[i].empty() || names.IDs[i].empty()) continue;
    // E.g. ID "ABC1234-DISPLAY3" gives \\.\DISPLAY3 when no monitor holds DISPLAY3 yet.
    const std::optional<int> n = idNumber(names.IDs[i]);
    if (n && !namesHeld.count(*n)) giveDeviceName(i, *n);
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (!names.DeviceNames[i].empty()) continue;
    // The lowest n no device name holds yet; giveDeviceName marks it held, so later monitors skip
    // it.
    int n = 1;
    while (namesHeld.count(n)) ++n;
    giveDeviceName(i, n);
  }

  std::set<std::string> idsRecorded;
  for (const SeenMonitor& monitor : seen.Monitors) idsRecorded.insert(monitor.DisplayID);
  // A number counts as held when a device name or an ID already given uses it.
  const auto numberHeld = [&](int n) {
    if (namesHeld.count(n)) return true;
    return std::any_of(idsGiven.begin(), idsGiven.end(),
                       [&](const std::string& id) { return idNumber(id) == n; });
  };
  for (std::size_t i = 0; i < count; ++i) {
    if (!names.IDs[i].empty()) continue;
    const std::string code = hardwareCodeOf(monitors[i].Identity);
    if (code.empty()) {
      // Without a hardware code the device name itself serves as the ID.
      names.IDs[i] = names.DeviceNames[i];
      idsGiven.insert(names.IDs[i]);
      continue;
    }
    // E.g. code "ABC1234" and device \\.\DISPLAY2 give "ABC1234-DISPLAY2".
    std::string id = code + "-" + withoutDevicePrefix(names.DeviceNames[i]);
    // The text is another monitor's for good: this one takes a number no
    // connected display holds and the record gives no one, so that the two
    // never share an ID when both are connected.
    for (int n = 1; idsRecorded.count(id) || idsGiven.count(id); ++n) {
      // A held n leaves id unchanged and the loop moves on; e.g. with DISPLAY1 and DISPLAY2 held
      // and "ABC1234-DISPLAY2" recorded, id becomes "ABC1234-DISPLAY3" at n 3, and the search goes
      // on only if that is taken too.
      if (!numberHeld(n)) id = code + kIdDisplayPart + std::to_string(n);
    }
    idsGiven.insert(id);
    names.IDs[i] = id;
  }
  return names;
}

// The whole record is copied first, so the result says whether this call changed anything,
// compared field by field with operator==.
bool noteMonitors(MonitorsSeen& seen, const std::vector<SeenMonitor>& connected) {
  const MonitorsSeen before = seen;
  for (const SeenMonitor& now : connected) {
    // Monitors without an identity are neither added nor matched.
    if (now.Identity.empty()) continue;
    auto known = std::find_if(seen.Monitors.begin(), seen.Monitors.end(),
                              [&](const SeenMonitor& m) { return m.Identity == now.Identity; });
    if (known == seen.Monitors.end()) {
      seen.Monitors.push_back(now);
      continue;
    }
    known->ManufacturerId = now.ManufacturerId;
    known->ProductCodeId = now.ProductCodeId;
    known->ConnectorInstance = now.ConnectorInstance;
    // Names, modes and last mode are only replaced by non-empty readings, so a partial reading
    // keeps what was known; the codes and LastSeen are always taken.
    if (!now.EdidName.empty()) known->EdidName = now.EdidName;
    if (!now.MonitorString.empty()) known->MonitorString = now.MonitorString;
    if (!now.Modes.empty()) known->Modes = now.Modes;
    if (now.LastMode) known->LastMode = now.LastMode;
    known->LastSeen = now.LastSeen;
  }
  return seen != before;
}

std::optional<std::size_t> monitorMeant(const std::string& member, const Arrangement& now,
                                        const MonitorsSeen& seen) {
  // A recorded ID wins when its monitor is connected; a record whose monitor is absent lets the
  // search go on.
  for (const SeenMonitor& monitor : seen.Monitors) {
    if (monitor.DisplayID != member) continue;
    for (std::size_t i = 0; i < now.size(); ++i) {
      if (now[i].Monitor == monitor.Identity) return i;
    }
  }
  if (!idNumber(member)) return std::nullopt;
  // The hardware code is the text before the last "-DISPLAY"; its number plays no part here.
  const std::string code = member.substr(0, member.rfind(kIdDisplayPart));
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < now.size(); ++i) {
    if (hardwareCodeOf(now[i].Monitor) != code) continue;
    // Two connected displays with that code make the member ambiguous, so nothing is returned.
    if (found) return std::nullopt;
    found = i;
  }
  return found;
}

}  // namespace tessaview
