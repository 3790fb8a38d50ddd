// The outputs form of the simulated displays' state file: each GDI output
// as the queries answer it, kind to whatever the program asks. It knows
// nothing of the topology form's model.
#ifndef TESSAVIEW_SIM_SIMULATED_OUTPUTS_FORM_H_
#define TESSAVIEW_SIM_SIMULATED_OUTPUTS_FORM_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/base/status.h"
#include "src/display/win32_types.h"

namespace tessaview {

// A display mode as a settings query answers it.
struct SimulatedMode {
  std::int64_t width = 0, height = 0, hz = 0, x = 0, y = 0;
};

// The first monitor on an output.
struct SimulatedMonitor {
  SimulatedMonitor() = default;
  SimulatedMonitor(std::string deviceString, std::string deviceID, std::string friendlyName = "",
                   UINT32 technology = DISPLAYCONFIG_OUTPUT_TECHNOLOGY_HDMI)
      : deviceString(std::move(deviceString)),
        deviceID(std::move(deviceID)),
        friendlyName(std::move(friendlyName)),
        technology(technology) {}

  std::string deviceString;
  std::string deviceID;
  // What the display-configuration queries report for the output's target:
  // the monitor's own name (from its EDID; "" for none) and its output
  // technology, a DISPLAYCONFIG_VIDEO_OUTPUT_TECHNOLOGY value.
  std::string friendlyName;
  UINT32 technology = DISPLAYCONFIG_OUTPUT_TECHNOLOGY_HDMI;
};

struct SimulatedOutput {
  std::string deviceName;
  std::string deviceString;
  DWORD stateFlags = 0;
  std::optional<SimulatedMonitor> monitor;  // none: the monitor query fails
  std::optional<SimulatedMode> current;     // none: the ENUM_CURRENT_SETTINGS query fails
  std::optional<SimulatedMode> registry;    // none: the ENUM_REGISTRY_SETTINGS query fails
  LONG refuse = DISP_CHANGE_SUCCESSFUL;     // what every change call for this output answers
  bool ignore = false;  // changes are answered 0 but the commit leaves the output as it was
};

// A laptop panel, primary at (0,0); a desk monitor to its right; a TV that is
// known but switched off.
std::vector<SimulatedOutput> builtInDesk();

// The outputs of a state file's text; InvalidArgument when it is not one.
Status outputsFromJson(std::string_view text, std::vector<SimulatedOutput>* outputs);

// The state file's text for the outputs, ending in a line feed.
std::string outputsToJson(const std::vector<SimulatedOutput>& outputs);

}  // namespace tessaview

#endif  // TESSAVIEW_SIM_SIMULATED_OUTPUTS_FORM_H_
