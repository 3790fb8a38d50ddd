// What is told when monitors are plugged in or removed: monitors are told
// apart by their hardware code, so a change of the arrangement (outputs
// renumbered, a display switched off) tells nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/service/desktop_agent.h"

namespace tessaview {
namespace {

ConnectedDisplay display(const std::string& id, const std::string& name, bool on = true) {
  ConnectedDisplay d;
  d.ID = id;
  d.Name = name;
  d.Enabled = on;
  return d;
}

TEST(PlugNotice, TellsWhatCameAndWent) {
  const ConnectedDisplay panel = display("SIM0001-DISPLAY1", "Internal Display");
  const ConnectedDisplay desk = display("DEL41A8-DISPLAY2", "Desk Monitor");
  const ConnectedDisplay portable = display("ASU1A2B-DISPLAY3", "Portable Monitor");
  const ConnectedDisplay tv = display("SAM0F9E-DISPLAY4", "Living Room");
  const struct {
    const char* story;
    std::vector<ConnectedDisplay> before, after;
    std::string told;
  } cases[] = {
      {"one plugged in", {panel, desk}, {panel, desk, portable}, "Portable Monitor connected"},
      {"one removed", {panel, desk}, {panel}, "Desk Monitor disconnected"},
      {"two at once, one gone",
       {panel, desk},
       {panel, portable, tv},
       "Portable Monitor and Living Room connected; Desk Monitor disconnected"},
      {"outputs renumbered and one switched off",
       {panel, desk},
       {display("DEL41A8-DISPLAY1", "Desk Monitor"), display("SIM0001-DISPLAY5", "x", false)},
       ""},
      {"a second monitor of the same model",
       {panel, desk},
       {panel, desk, display("DEL41A8-DISPLAY3", "Desk Monitor")},
       "Desk Monitor connected"},
      {"nothing before", {}, {panel}, "Internal Display connected"},
  };
  for (const auto& c : cases) EXPECT_EQ(plugNotice(c.before, c.after), c.told) << c.story;
}

}  // namespace
}  // namespace tessaview
