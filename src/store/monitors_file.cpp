/*
 * Converts the record of seen monitors to and from JSON with nlohmann::json. encodeMonitorsFile
 * writes a "version" and a "monitors" array, each mode as its exact text; decodeMonitorsFile
 * parses the text, checks the version, and reads each monitor through monitorOf, which reads modes
 * through modeOf. A file of a later version is read leniently, dropping monitors it cannot read or
 * that repeat an identity, while a current one is unusable at the first such monitor. *seen is
 * replaced only when the monitors list was read, and *reason is cleared then.
 */
#include "src/store/monitors_file.h"

#include <nlohmann/json.hpp>
#include <optional>

#include "src/store/presets_json.h"

namespace tessaview {
namespace {

using nlohmann::json;

json modeJson(const DisplayMode& mode) { return exactModeText(mode); }

// "<width>x<height>@<rate>" or "<width>x<height>", as exactModeText writes
// them; a whole-number rate reads as GDI lists it, a decimal or a fraction
// as the exact rate.
std::optional<DisplayMode> modeOf(const json& value) {
  // Anything not a string, including the null written for a missing last mode, is no mode.
  if (!value.is_string()) return std::nullopt;
  const std::string text = value.get<std::string>();
  DisplayMode mode;
  std::size_t used = 0;
  try {
    const std::size_t x = text.find('x');
    // x == 0 rejects an empty width, as in "x1080".
    if (x == std::string::npos || x == 0) return std::nullopt;
    mode.Width = std::stoll(text.substr(0, x), &used);
    // The width digits must fill everything before 'x': "19a0x1080" parses 19 with used 2, not 4,
    // and is rejected.
    if (used != x) return std::nullopt;
    const std::size_t at = text.find('@', x);
    // Height is the text between 'x' and '@', or the rest without '@': "1920x1080@60" gives x 4,
    // at 9, and "1080".
    const std::string height = text.substr(x + 1, at == std::string::npos ? at : at - x - 1);
    mode.Height = std::stoll(height, &used);
    if (used != height.size()) return std::nullopt;
    if (at != std::string::npos) {
      const Rate rate = readRate(text.substr(at + 1));
      if (!rate.known()) return std::nullopt;
      // A rate with denominator 1 is kept as the plain Hz; any other builds the mode through
      // DisplayMode::exactly.
      if (rate.Denominator == 1) {
        mode.Hz = rate.Numerator;
      } else {
        mode = DisplayMode::exactly(mode.Width, mode.Height, rate);
      }
    }
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // "-1920x1080" parses with a width of -1920 and is refused here, as is "0x1080".
  if (mode.Width <= 0 || mode.Height <= 0 || mode.Hz < 0) return std::nullopt;
  return mode;
}

std::optional<std::string> textMember(const json& object, const char* name) {
  const auto found = object.find(name);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::optional<std::int64_t> numberMember(const json& object, const char* name) {
  const auto found = object.find(name);
  // Only an integer counts, so a fraction or a quoted number reads as absent.
  if (found == object.end() || !found->is_number_integer()) return std::nullopt;
  return found->get<std::int64_t>();
}

// One monitor, or nothing with `*reason` when it cannot be read.
std::optional<SeenMonitor> monitorOf(const json& item, std::string* reason) {
  if (!item.is_object()) {
    *reason = "a monitor is not an object";
    return std::nullopt;
  }
  SeenMonitor monitor;
  const std::optional<std::string> identity = textMember(item, "identity");
  const std::optional<std::string> id = textMember(item, "displayId");
  // Identity and Display ID must be nonempty texts; every other member falls back to empty, 0 or
  // unset.
  if (!identity || identity->empty() || !id || id->empty()) {
    *reason = "a monitor lacks its identity or Display ID";
    return std::nullopt;
  }
  monitor.Identity = *identity;
  monitor.DevicePath = textMember(item, "devicePath").value_or("");
  monitor.Edid = textMember(item, "edid").value_or("");
  monitor.DisplayID = *id;
  monitor.ManufacturerId = numberMember(item, "edidManufacturerId");
  monitor.ProductCodeId = numberMember(item, "edidProductCodeId");
  monitor.ConnectorInstance = numberMember(item, "connectorInstance").value_or(0);
  monitor.EdidName = textMember(item, "edidName").value_or("");
  monitor.MonitorString = textMember(item, "monitorString").value_or("");
  if (const auto modes = item.find("modes"); modes != item.end() && modes->is_array()) {
    for (const json& value : *modes) {
      // An unreadable mode is dropped on its own without rejecting the monitor.
      if (const std::optional<DisplayMode> mode = modeOf(value)) monitor.Modes.push_back(*mode);
    }
  }
  if (const auto last = item.find("lastMode"); last != item.end()) monitor.LastMode = modeOf(*last);
  monitor.LastSeen = textMember(item, "lastSeen").value_or("");
  return monitor;
}

}  // namespace

std::string encodeMonitorsFile(const MonitorsSeen& seen) {
  json monitors = json::array();
  for (const SeenMonitor& monitor : seen.Monitors) {
    json item = json::object();
    item["identity"] = monitor.Identity;
    // Empty texts and unset IDs are left out, and monitorOf reads their absence back as the same
    // empty or unset value.
    if (!monitor.DevicePath.empty()) item["devicePath"] = monitor.DevicePath;
    if (!monitor.Edid.empty()) item["edid"] = monitor.Edid;
    if (monitor.ManufacturerId) item["edidManufacturerId"] = *monitor.ManufacturerId;
    if (monitor.ProductCodeId) item["edidProductCodeId"] = *monitor.ProductCodeId;
    item["connectorInstance"] = monitor.ConnectorInstance;
    item["displayId"] = monitor.DisplayID;
    item["edidName"] = monitor.EdidName;
    item["monitorString"] = monitor.MonitorString;
    json modes = json::array();
    for (const DisplayMode& mode : monitor.Modes) modes.push_back(modeJson(mode));
    item["modes"] = std::move(modes);
    item["lastMode"] = monitor.LastMode ? modeJson(*monitor.LastMode) : json();
    item["lastSeen"] = monitor.LastSeen;
    monitors.push_back(std::move(item));
  }
  json root = json::object();
  root["version"] = kMonitorsFileVersion;
  root["monitors"] = std::move(monitors);
  // Indent 2 with non-ASCII kept as is; bytes outside valid UTF-8 become U+FFFD instead of
  // throwing, and a final newline is added.
  return root.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

MonitorsFileKind decodeMonitorsFile(const std::string& bytes, MonitorsSeen* seen,
                                    std::string* reason) {
  // JSON's parser would take many times the size of a text of brackets.
  if (const Status cost = checkJsonCost(bytes); !cost.ok()) {
    *reason = cost.message();
    return MonitorsFileKind::kUnusable;
  }
  // With exceptions off, a syntax error yields a discarded value rather than a throw.
  const json root = json::parse(bytes, nullptr, /*allow_exceptions=*/false);
  if (root.is_discarded() || !root.is_object()) {
    *reason = "not a JSON object";
    return MonitorsFileKind::kUnusable;
  }
  const std::optional<std::int64_t> version = numberMember(root, "version");
  if (!version || *version < 1) {
    *reason = "no version";
    return MonitorsFileKind::kUnusable;
  }
  const bool later = *version > kMonitorsFileVersion;
  const auto monitors = root.find("monitors");
  if (monitors == root.end() || !monitors->is_array()) {
    *reason = "no list of monitors";
    // A later file without a monitors list is still kLater, but *seen is left unchanged and
    // *reason stays set.
    return later ? MonitorsFileKind::kLater : MonitorsFileKind::kUnusable;
  }
  MonitorsSeen read;
  for (const json& item : *monitors) {
    std::optional<SeenMonitor> monitor = monitorOf(item, reason);
    // A monitor whose identity was already read counts as unreadable, so the first one wins.
    if (monitor && read.find(monitor->Identity) != nullptr) {
      *reason = "a monitor is listed twice";
      monitor.reset();
    }
    if (monitor) {
      read.Monitors.push_back(std::move(*monitor));
    } else if (!later) {
      return MonitorsFileKind::kUnusable;
    }
  }
  *seen = std::move(read);
  // Cleared on success, even when a later file had monitors skipped.
  reason->clear();
  return later ? MonitorsFileKind::kLater : MonitorsFileKind::kUsable;
}

}  // namespace tessaview
