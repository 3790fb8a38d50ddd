// The platform on machines without Windows: simulated displays in place of
// user32.dll.
//
// TESSAVIEW_DISPLAYS names a JSON state file in either form, read at start
// and written back atomically after every change that took effect, and read
// again when another process has replaced it (plugging, unplugging); without
// it the built-in topology desk lives in memory. TESSAVIEW_DISPLAYS_LOG names
// a file that gets one JSON line per change call and SetDisplayConfig call.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "src/base/env.h"
#include "src/base/system_error.h"
#include "src/base/unicode.h"
#include "src/sim/simulated_config.h"
#include "src/sim/simulated_displays.h"

namespace tessaview {
namespace {

using nlohmann::ordered_json;

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// What tells one version of the state file from another without reading it;
// nothing when the file cannot be looked at.
std::optional<FileStamp> stampOf(const std::string& path) {
  FileStamp stamp;
  if (!Env::Default().ReadFileStamp(path, &stamp).ok()) return std::nullopt;
  return stamp;
}

// A supplied rate as the call log gives it: a number when the denominator
// divides the numerator, else "n/d" as supplied.
bool wholeRate(const DISPLAYCONFIG_RATIONAL& rate) {
  return rate.Denominator != 0 && rate.Numerator % rate.Denominator == 0;
}

std::string rateString(const DISPLAYCONFIG_RATIONAL& rate) {
  return wholeRate(rate) ? std::to_string(rate.Numerator / rate.Denominator)
                         : std::to_string(rate.Numerator) + "/" + std::to_string(rate.Denominator);
}

ordered_json rateText(const DISPLAYCONFIG_RATIONAL& rate) {
  if (wholeRate(rate)) return rate.Numerator / rate.Denominator;
  return rateString(rate);
}

class SimulatedPlatform final : public SimulatedDisplays {
 public:
  SimulatedPlatform()
      : statePath_(variable("TESSAVIEW_DISPLAYS")), logPath_(variable("TESSAVIEW_DISPLAYS_LOG")) {
    if (statePath_.empty()) {
      topology = builtInTopologyDesk();
      return;
    }
    stamp_ = stampOf(statePath_);
    SimulatedState state = load();
    outputs = std::move(state.outputs);
    topology = std::move(state.topology);
  }

  LONG SetDisplayConfig(UINT32 pathCount, DISPLAYCONFIG_PATH_INFO* paths, UINT32 modeCount,
                        DISPLAYCONFIG_MODE_INFO* modes, UINT32 flags) override {
    const LONG result =
        SimulatedDisplays::SetDisplayConfig(pathCount, paths, modeCount, modes, flags);
    ordered_json logged = ordered_json::array();
    const std::optional<SimulatedTopology> now = stateSnapshot().topology;
    if (now) {
      for (const SuppliedPath& p : suppliedPaths(*now, pathCount, paths, modeCount, modes)) {
        ordered_json path = {
            {"source", p.source}, {"adapter", p.adapter}, {"target", p.target}, {"x", p.x},
            {"y", p.y},           {"width", p.width},     {"height", p.height}};
        const bool turned = p.rotation == 90 || p.rotation == 270;
        if (p.modeWidth != (turned ? p.height : p.width) ||
            p.modeHeight != (turned ? p.width : p.height)) {
          path["mode"] = std::to_string(p.modeWidth) + "x" + std::to_string(p.modeHeight) + "@" +
                         rateString(p.rate);
        }
        path["hz"] = rateText(p.rate);
        path["rotation"] = p.rotation;
        logged.push_back(std::move(path));
      }
    }
    log(ordered_json{
        {"call", "setconfig"}, {"flags", flags}, {"paths", std::move(logged)}, {"result", result}});
    return result;
  }

  LONG ChangeDisplaySettingsExW(const WCHAR* device, DEVMODEW* mode, DWORD flags) override {
    const LONG result = SimulatedDisplays::ChangeDisplaySettingsExW(device, mode, flags);
    if (!device && !mode) {
      log(ordered_json{{"call", "commit"}, {"result", result}});
      return result;
    }
    DEVMODEW none;
    std::memset(&none, 0, sizeof none);
    const DEVMODEW& m = mode ? *mode : none;
    log(ordered_json{{"call", "change"},
                     {"device", device ? fromWide(device, SIZE_MAX) : std::string()},
                     {"fields", m.dmFields},
                     {"width", m.dmPelsWidth},
                     {"height", m.dmPelsHeight},
                     {"x", m.dmPosition.x},
                     {"y", m.dmPosition.y},
                     {"flags", flags},
                     {"result", result}});
    return result;
  }

 protected:
  // Readers of the state file never see half of it; a failed write leaves
  // the file as it was.
  void committed(const SimulatedState& state) override {
    if (statePath_.empty()) return;
    // The stamp is taken after the write, so the program's own file is never
    // read back as if another process had replaced it.
    if (Env::Default().WriteFileAtomically(statePath_, stateToJson(state)).ok()) {
      stamp_ = stampOf(statePath_);
    }
  }

  std::optional<SimulatedState> replacedState() override {
    if (statePath_.empty()) return std::nullopt;
    std::optional<FileStamp> now = stampOf(statePath_);
    if (now == stamp_) return std::nullopt;
    // Taken before the read: a file replaced again meanwhile is read once more
    // at the next pass rather than missed.
    stamp_ = now;
    return load();
  }

 private:
  // The state in the file; none, after one line on standard error, when it
  // cannot be read or parsed.
  SimulatedState load() const {
    std::ifstream in(statePath_, std::ios::binary);
    if (!in) {
      report(systemErrorText(errno));
      return SimulatedState();
    }
    std::ostringstream text;
    text << in.rdbuf();
    SimulatedState state;
    if (Status read = stateFromJson(text.str(), &state); !read.ok()) {
      report(read.message());
      return SimulatedState();
    }
    return state;
  }

  void report(const std::string& reason) const {
    std::cerr << "tessaview: cannot read simulated displays " << statePath_ << ": " << reason
              << "\n";
  }

  void log(const ordered_json& entry) {
    if (logPath_.empty()) return;
    std::lock_guard<std::mutex> lock(logMu_);
    std::ofstream out(logPath_, std::ios::binary | std::ios::app);
    out << entry.dump(-1, ' ', false, ordered_json::error_handler_t::replace) << "\n";
  }

  const std::string statePath_;
  const std::string logPath_;
  std::optional<FileStamp> stamp_;  // of the file as last read or written
  std::mutex logMu_;                // keeps each line whole and the lines in call order
};

}  // namespace

Platform& Platform::Default() {
  static SimulatedPlatform* platform = new SimulatedPlatform();
  return *platform;
}

}  // namespace tessaview
