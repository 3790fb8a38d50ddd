// The one-adapter desk of tests/data/topology-desk.json, for the unit tests
// that state its facts: a laptop panel, a desk monitor to its right and a TV
// that is connected but off. Header-only: it needs the test executables'
// TESSAVIEW_SOURCE_DIR.
#ifndef TESSAVIEW_TESTS_SUPPORT_TOPOLOGY_DESK_FILE_H_
#define TESSAVIEW_TESTS_SUPPORT_TOPOLOGY_DESK_FILE_H_

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "src/sim/simulated_topology_form.h"

namespace tessaview::testing {

inline SimulatedTopology topologyDeskFile() {
  std::ifstream in(std::string(TESSAVIEW_SOURCE_DIR) + "/tests/data/topology-desk.json");
  std::ostringstream text;
  text << in.rdbuf();
  SimulatedTopology desk;
  if (const Status read = topologyFromJson(text.str(), &desk); !read.ok()) {
    throw std::runtime_error("tests/data/topology-desk.json: " + read.message());
  }
  return desk;
}

}  // namespace tessaview::testing

#endif  // TESSAVIEW_TESTS_SUPPORT_TOPOLOGY_DESK_FILE_H_
