/*
 * Reads and writes the outputs form of the state file with nlohmann's ordered_json, which keeps
 * members in the order they were added, and supplies builtInDesk as a ready set of outputs. Text
 * goes through outputsFromState into SimulatedOutput values, and stateOf turns them back. stateOf
 * writes every member, nulls included, so reading what it writes gives the same outputs. Parse and
 * type errors are exceptions that outputsFromJson turns into InvalidArgument.
 */
#include "src/sim/simulated_outputs_form.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace tessaview {
namespace {

using nlohmann::ordered_json;

constexpr char kMonitorClass[] = "{4d36e96e-e325-11ce-bfc1-08002be10318}";

// Output `number` of the built-in desk, with its monitor.
SimulatedOutput deskOutput(int number, DWORD stateFlags, const std::string& monitor,
                           std::optional<SimulatedMode> current, SimulatedMode registry) {
  // The device name and monitor ID follow the output's number: for 2 the name is \\.\DISPLAY2, and
  // the monitor's ID begins MONITOR\SIM0002 and ends in 0001, one less than the number.
  const std::string n = std::to_string(number);
  SimulatedOutput o;
  o.deviceName = "\\\\.\\DISPLAY" + n;
  o.deviceString = "Simulated Graphics";
  o.stateFlags = stateFlags;
  o.monitor = SimulatedMonitor{
      monitor, "MONITOR\\SIM000" + n + "\\" + kMonitorClass + "\\000" + std::to_string(number - 1)};
  // The panel is wired in as a laptop's own; the others are plugged in.
  if (number == 1) o.monitor->technology = DISPLAYCONFIG_OUTPUT_TECHNOLOGY_INTERNAL;
  o.current = current;
  o.registry = registry;
  return o;
}

}  // namespace

std::vector<SimulatedOutput> builtInDesk() {
  constexpr DWORD kAttached = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP;
  const SimulatedMode panel{1920, 1080, 60, 0, 0};
  // Starts at x 1920, the panel's width, so the panel and the monitor meet without overlapping.
  const SimulatedMode monitor{2560, 1440, 60, 1920, 0};
  // The TV has no current mode, so its current-settings query fails. Its registry mode at x 4480 =
  // 1920 + 2560 sits just right of the desk monitor.
  return {
      deskOutput(1, kAttached | DISPLAY_DEVICE_PRIMARY_DEVICE, "Internal Laptop Panel", panel,
                 panel),
      deskOutput(2, kAttached, "Simulated Desk Monitor", monitor, monitor),
      deskOutput(3, 0, "Simulated TV", std::nullopt, SimulatedMode{1920, 1080, 60, 4480, 0}),
  };
}

namespace {

std::optional<SimulatedMode> modeFromJson(const ordered_json& j) {
  // A JSON null gives no mode, so the matching settings query fails. A missing member reads as 0.
  // A value that is not an object throws from value(), which outputsFromJson reports.
  if (j.is_null()) return std::nullopt;
  SimulatedMode m;
  m.width = j.value("width", std::int64_t{0});
  m.height = j.value("height", std::int64_t{0});
  m.hz = j.value("hz", std::int64_t{0});
  m.x = j.value("x", std::int64_t{0});
  m.y = j.value("y", std::int64_t{0});
  return m;
}

ordered_json modeToJson(const std::optional<SimulatedMode>& m) {
  if (!m) return nullptr;
  return {{"width", m->width}, {"height", m->height}, {"hz", m->hz}, {"x", m->x}, {"y", m->y}};
}

std::vector<SimulatedOutput> outputsFromState(const ordered_json& state) {
  std::vector<SimulatedOutput> outputs;
  if (!state.is_object()) throw std::runtime_error("the state is not a JSON object");
  const auto list = state.find("outputs");
  // A state with no outputs member, or a null one, gives an empty list rather than an error. A
  // value that is not an array throws from get.
  if (list == state.end() || list->is_null()) return outputs;
  for (const ordered_json& o : list->get<std::vector<ordered_json>>()) {
    SimulatedOutput out;
    out.deviceName = o.value("deviceName", std::string());
    out.deviceString = o.value("deviceString", std::string());
    out.stateFlags = o.value("stateFlags", DWORD{0});
    if (const auto m = o.find("monitor"); m != o.end() && !m->is_null()) {
      out.monitor = SimulatedMonitor{
          m->value("deviceString", std::string()), m->value("deviceID", std::string()),
          m->value("friendlyName", std::string()),
          m->value("technology", UINT32{DISPLAYCONFIG_OUTPUT_TECHNOLOGY_HDMI})};
    }
    // An absent member leaves the mode unset, the same as an explicit null.
    if (const auto c = o.find("current"); c != o.end()) out.current = modeFromJson(*c);
    if (const auto r = o.find("registry"); r != o.end()) out.registry = modeFromJson(*r);
    // Defaults to 0, which is DISP_CHANGE_SUCCESSFUL, so an output refuses nothing unless the file
    // says so.
    out.refuse = o.value("refuse", LONG{0});
    out.ignore = o.value("ignore", false);
    outputs.push_back(std::move(out));
  }
  return outputs;
}

ordered_json stateOf(const std::vector<SimulatedOutput>& outputs) {
  ordered_json list = ordered_json::array();
  for (const SimulatedOutput& o : outputs) {
    ordered_json j;
    j["deviceName"] = o.deviceName;
    j["deviceString"] = o.deviceString;
    j["stateFlags"] = o.stateFlags;
    if (o.monitor) {
      j["monitor"] = {{"deviceString", o.monitor->deviceString},
                      {"deviceID", o.monitor->deviceID},
                      {"friendlyName", o.monitor->friendlyName},
                      {"technology", o.monitor->technology}};
    } else {
      j["monitor"] = nullptr;
    }
    j["current"] = modeToJson(o.current);
    j["registry"] = modeToJson(o.registry);
    j["refuse"] = o.refuse;
    j["ignore"] = o.ignore;
    list.push_back(std::move(j));
  }
  return {{"outputs", std::move(list)}};
}

}  // namespace

// *outputs is assigned only once the whole text has been read, so on failure the caller's vector
// keeps what it held.
Status outputsFromJson(std::string_view text, std::vector<SimulatedOutput>* outputs) {
  try {
    *outputs = outputsFromState(ordered_json::parse(text));
  } catch (const std::exception& e) {
    return Status::InvalidArgument(e.what());
  }
  return Status::OK();
}

std::string outputsToJson(const std::vector<SimulatedOutput>& outputs) {
  return stateOf(outputs).dump(2) + "\n";
}

}  // namespace tessaview
