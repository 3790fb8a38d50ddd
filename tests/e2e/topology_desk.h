// What the e2e tests of presets applied on the simulated displays share: the
// topology desk, a one-line summary of a state file, and a preset carried out
// from the command line.
#ifndef TESSAVIEW_TESTS_E2E_TOPOLOGY_DESK_H_
#define TESSAVIEW_TESTS_E2E_TOPOLOGY_DESK_H_

#include <nlohmann/json.hpp>
#include <string>

#include "tests/support/process.h"

namespace tessaview {
namespace testing {

// A laptop panel at (0,0), a desk monitor right of it, a TV connected but off.
inline nlohmann::json topologyDesk() {
  return nlohmann::json::parse(
      readFile(std::string(TESSAVIEW_SOURCE_DIR) + "/tests/data/topology-desk.json"));
}

// Each target of a topology state as "<id> off" or
// "<id> <source>@<x>,<y> <w>x<h>@<hz>", with " turned <r>" when turned;
// joined with "; ".
inline std::string topologySummary(const nlohmann::json& state) {
  std::string text;
  for (const nlohmann::json& t : state["targets"]) {
    if (!text.empty()) text += "; ";
    text += std::to_string(t["id"].get<int>());
    const nlohmann::json& p = t["path"];
    if (p.is_null()) {
      text += " off";
      continue;
    }
    text += " " + std::to_string(p["source"].get<int>()) + "@" + std::to_string(p["x"].get<int>()) +
            "," + std::to_string(p["y"].get<int>()) + " " + std::to_string(p["width"].get<int>()) +
            "x" + std::to_string(p["height"].get<int>()) + "@" + std::to_string(p["hz"].get<int>());
    if (p.value("rotation", 0) != 0) text += " turned " + std::to_string(p["rotation"].get<int>());
  }
  return text;
}

// Carries out `command` as the preset "Arrange" of the space "Desk" through
// the command line, with `home` as the home folder and the only search path
// (so no DisplaySwitch.exe is found); `env` adds the displays' variables.
inline RunResult applyAsPreset(const TempDir& home, const std::string& command,
                               EnvChanges env = {}) {
  const nlohmann::json root = {
      {"version", 3},
      {"folders",
       {{{"id", "desk"},
         {"name", "Desk"},
         {"presets", {{{"id", "arrange"}, {"name", "Arrange"}, {"command", command}}}}}}}};
  writeFile(home.file(".config/lumivane/presets.json"), root.dump());
  env["HOME"] = home.path();
  env["PATH"] = home.path();
  return runProgram({TESSAVIEW_PROGRAM, "-apply", "arrange"}, env);
}

}  // namespace testing
}  // namespace tessaview

#endif  // TESSAVIEW_TESTS_E2E_TOPOLOGY_DESK_H_
