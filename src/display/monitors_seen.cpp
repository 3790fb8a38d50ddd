/*
 * Gives each connected monitor a device name and a lasting Display ID, keeps the record of seen
 * monitors current, and resolves a preset member to a connected monitor. edidIdentity and
 * hardwareCodeOf turn an EDID block or a device path into the identity and hardware code that the
 * record and the IDs are keyed by. nameMonitors reads the record through MonitorsSeen::find,
 * reuses recorded IDs, then fills in missing device names and builds fresh IDs that cannot clash
 * with recorded ones. noteMonitors merges a read into the record, and monitorMeant looks a member
 * up in the record first, then by hardware code.
 */
#include "src/display/monitors_seen.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <set>

namespace tessaview {
namespace {

// kDevicePrefix and kDisplayWord together begin a device name "\\.\DISPLAY<n>"; kIdDisplayPart
// separates the hardware code from the number inside a Display ID.
constexpr char kDevicePrefix[] = "\\\\.\\";
constexpr char kDisplayWord[] = "DISPLAY";
constexpr char kIdDisplayPart[] = "-DISPLAY";

// At most four digits, so std::stoi below cannot overflow, and an empty text is never a number.
bool allDigits(const std::string& text) {
  return !text.empty() && text.size() <= 4 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The n of an ID "<code>-DISPLAY<n>", or nothing.
std::optional<int> idNumber(const std::string& id) {
  // The last "-DISPLAY" is taken; a match at 0 means there is no code before it.
  const std::size_t at = id.rfind(kIdDisplayPart);
  if (at == std::string::npos || at == 0) return std::nullopt;
  // sizeof counts the terminating zero, hence the -1; for "DEL41A8-DISPLAY2", at is 7 and the
  // digits start at 15, giving "2".
  const std::string digits = id.substr(at + sizeof kIdDisplayPart - 1);
  if (!allDigits(digits)) return std::nullopt;
  return std::stoi(digits);
}

std::string deviceNameNumbered(int n) {
  return std::string(kDevicePrefix) + kDisplayWord + std::to_string(n);
}

}  // namespace

std::string withoutDevicePrefix(const std::string& deviceName) {
  const std::string prefix = kDevicePrefix;
  return deviceName.compare(0, prefix.size(), prefix) == 0 ? deviceName.substr(prefix.size())
                                                           : deviceName;
}

std::string displayIdCode(const std::string& id) {
  const std::size_t at = id.rfind(kIdDisplayPart);
  // Unlike idNumber, any count of digits is accepted here, but at least one: "DEL41A8-DISPLAY12"
  // gives "DEL41A8", while "DEL41A8-DISPLAY" and "DEL41A8-DISPLAYx" give "".
  if (at == std::string::npos || at == 0) return "";
  const std::size_t digits = at + sizeof kIdDisplayPart - 1;
  if (digits == id.size() || id.find_first_not_of("0123456789", digits) != std::string::npos) {
    return "";
  }
  return id.substr(0, at);
}

bool SeenMonitor::operator==(const SeenMonitor& o) const {
  return Identity == o.Identity && DevicePath == o.DevicePath && Edid == o.Edid &&
         ManufacturerId == o.ManufacturerId && ProductCodeId == o.ProductCodeId &&
         ConnectorInstance == o.ConnectorInstance && DisplayID == o.DisplayID &&
         EdidName == o.EdidName && MonitorString == o.MonitorString && Modes == o.Modes &&
         LastMode == o.LastMode && LastSeen == o.LastSeen;
}

const SeenMonitor* MonitorsSeen::find(const std::string& identity) const {
  for (const SeenMonitor& monitor : Monitors) {
    if (monitor.Identity == identity) return &monitor;
  }
  return nullptr;
}

const SeenMonitor* MonitorsSeen::find(const std::string& identity,
                                      const std::string& devicePath) const {
  // The identity is tried first, then the device path as an identity, then any record whose last
  // device path matches; an empty path stops after the first step, so it cannot match records
  // whose path is empty.
  if (const SeenMonitor* known = find(identity)) return known;
  if (devicePath.empty()) return nullptr;
  if (const SeenMonitor* known = find(devicePath)) return known;
  // Known by its EDID until a twin came: its connector tells it apart now.
  for (const SeenMonitor& monitor : Monitors) {
    if (monitor.DevicePath == devicePath) return &monitor;
  }
  return nullptr;
}

std::string edidIdentity(const std::vector<unsigned char>& block) {
  static const unsigned char kHeader[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  // A block shorter than 128 bytes or without the fixed eight-byte header yields "".
  if (block.size() < 128 || !std::equal(std::begin(kHeader), std::end(kHeader), block.begin())) {
    return "";
  }
  // Three letters of five bits each, big-endian; the product code little-endian.
  const unsigned packed = (block[8] << 8) | block[9];
  std::string code;
  for (int shift : {10, 5, 0}) {
    const unsigned letter = (packed >> shift) & 0x1F;
    // A five-bit value outside 1..26 is no letter, so the whole block is refused rather than given
    // a partial code.
    if (letter < 1 || letter > 26) return "";
    code += static_cast<char>('A' + letter - 1);
  }
  static const char kHex[] = "0123456789ABCDEF";
  // The product code is printed as four upper-case hex digits, zero-padded.
  const unsigned product = block[10] | (block[11] << 8);
  for (int shift : {12, 8, 4, 0}) code += kHex[(product >> shift) & 0xF];

  std::string serial;
  for (std::size_t at = 54; at + 18 <= 126; at += 18) {
    // Only descriptors whose first two bytes are zero and whose fourth is 0xFF are read; their
    // text runs from the sixth byte to a 0x0A or the descriptor's end, keeping printable ASCII and
    // dropping trailing spaces.
    if (block[at] != 0 || block[at + 1] != 0 || block[at + 3] != 0xFF) continue;
    for (std::size_t i = at + 5; i < at + 18 && block[i] != 0x0A; ++i) {
      if (block[i] >= 0x20 && block[i] < 0x7F) serial += static_cast<char>(block[i]);
    }
    while (!serial.empty() && serial.back() == ' ') serial.pop_back();
  }
  // Byte 15 is widened before its shift so that the top bit never shifts into int's sign bit.
  const std::uint32_t number = block[12] | (block[13] << 8) | (block[14] << 16) |
                               (static_cast<std::uint32_t>(block[15]) << 24);
  // The numeric serial is used only when no descriptor text was found and it is not 0; otherwise
  // the identity ends in "#", as in "EDID#DEL41A8#".
  if (serial.empty() && number != 0) serial = std::to_string(number);
  return "EDID#" + code + "#" + serial;
}

// The text between the first two '#', so "\\?\DISPLAY#DEL41A8#..." and "EDID#DEL41A8#123" both
// give "DEL41A8"; fewer than two '#' give "".
std::string hardwareCodeOf(const std::string& devicePath) {
  const std::size_t first = devicePath.find('#');
  if (first == std::string::npos) return "";
  const std::size_t second = devicePath.find('#', first + 1);
  if (second == std::string::npos) return "";
  return devicePath.substr(first + 1, second - first - 1);
}

std::string deviceNameNamedBy(const std::string& id) {
  const std::optional<int> n = idNumber(id);
  return n ? deviceNameNumbered(*n) : id;
}

std::optional<int> displayNumber(const std::string& deviceName) {
  const std::string prefix = std::string(kDevicePrefix) + kDisplayWord;
  // "\\.\DISPLAY3" gives 3; a bare "\\.\DISPLAY", non-digits or more than four digits give
  // nothing.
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
    const SeenMonitor* known = monitors[i].Identity.empty()
                                   ? nullptr
                                   : seen.find(monitors[i].Identity, monitors[i].DevicePath);
    // A recorded ID is given once only: the first connected monitor in order that has it keeps it,
    // and a later one is left without an ID for the last pass.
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
  // A source of another graphics card is one the monitor cannot show.
  const auto ownCard = [&](std::size_t i, int n) {
    const std::vector<std::string>& own = monitors[i].OwnDeviceNames;
    return own.empty() || std::any_of(own.begin(), own.end(), [&](const std::string& name) {
             return displayNumber(name) == n;
           });
  };
  // Second pass: a monitor without a device name takes the number its recorded ID names, unless a
  // listed display holds it or its card lacks it.
  for (std::size_t i = 0; i < count; ++i) {
    if (!names.DeviceNames[i].empty() || names.IDs[i].empty()) continue;
    const std::optional<int> n = idNumber(names.IDs[i]);
    if (n && !namesHeld.count(*n) && ownCard(i, *n)) giveDeviceName(i, *n);
  }
  // Third pass, in order: the lowest free number of the monitor's own card, else the lowest number
  // free at all; giveDeviceName marks it held, so no two monitors share one.
  for (std::size_t i = 0; i < count; ++i) {
    if (!names.DeviceNames[i].empty()) continue;
    std::optional<int> lowest;
    for (const std::string& name : monitors[i].OwnDeviceNames) {
      const std::optional<int> n = displayNumber(name);
      if (n && !namesHeld.count(*n) && (!lowest || *n < *lowest)) lowest = n;
    }
    int n = 1;
    while (namesHeld.count(n)) ++n;
    giveDeviceName(i, lowest.value_or(n));
  }

  std::set<std::string> idsRecorded;
  // Every recorded ID counts here, even one belonging to no connected monitor.
  for (const SeenMonitor& monitor : seen.Monitors) idsRecorded.insert(monitor.DisplayID);
  // A number counts as held when a device name holds it or an ID already given names it.
  const auto numberHeld = [&](int n) {
    if (namesHeld.count(n)) return true;
    return std::any_of(idsGiven.begin(), idsGiven.end(),
                       [&](const std::string& id) { return idNumber(id) == n; });
  };
  for (std::size_t i = 0; i < count; ++i) {
    if (!names.IDs[i].empty()) continue;
    const std::string code = hardwareCodeOf(monitors[i].Identity);
    if (code.empty()) {
      names.IDs[i] = names.DeviceNames[i];
      idsGiven.insert(names.IDs[i]);
      continue;
    }
    std::string id = code + "-" + withoutDevicePrefix(names.DeviceNames[i]);
    // The text is another monitor's for good: this one takes a number no
    // connected display holds and the record gives no one, so that the two
    // never share an ID when both are connected.
    for (int n = 1; idsRecorded.count(id) || idsGiven.count(id); ++n) {
      if (!numberHeld(n)) id = code + kIdDisplayPart + std::to_string(n);
    }
    idsGiven.insert(id);
    names.IDs[i] = id;
  }
  return names;
}

bool noteMonitors(MonitorsSeen& seen, const std::vector<SeenMonitor>& connected) {
  // The copy taken before any change is what the return compares against.
  const MonitorsSeen before = seen;
  for (const SeenMonitor& now : connected) {
    // A monitor without an identity is never recorded.
    if (now.Identity.empty()) continue;
    const SeenMonitor* found = seen.find(now.Identity, now.DevicePath);
    if (found == nullptr) {
      seen.Monitors.push_back(now);
      continue;
    }
    // The const pointer from find is turned into a mutable position by its index in Monitors.
    const auto known = seen.Monitors.begin() + (found - seen.Monitors.data());
    // A record found by device path takes the new identity here; DisplayID is never overwritten,
    // so the monitor keeps its ID.
    known->Identity = now.Identity;
    known->DevicePath = now.DevicePath;
    known->Edid = now.Edid;
    known->ManufacturerId = now.ManufacturerId;
    known->ProductCodeId = now.ProductCodeId;
    known->ConnectorInstance = now.ConnectorInstance;
    // Empty names, modes or last mode keep the recorded ones; LastSeen and the codes are always
    // replaced.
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
  for (const SeenMonitor& monitor : seen.Monitors) {
    // A recorded ID whose monitor is not connected falls through to the hardware-code match below.
    if (monitor.DisplayID != member) continue;
    for (std::size_t i = 0; i < now.size(); ++i) {
      if (now[i].Monitor == monitor.Identity) return i;
    }
  }
  // The fallback needs "<code>-DISPLAY<n>" with one to four digits.
  if (!idNumber(member)) return std::nullopt;
  const std::string code = member.substr(0, member.rfind(kIdDisplayPart));
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < now.size(); ++i) {
    if (hardwareCodeOf(now[i].Monitor) != code) continue;
    // A second connected monitor with the same code makes the member ambiguous, so nothing is
    // returned.
    if (found) return std::nullopt;
    found = i;
  }
  return found;
}

}  // namespace tessaview
