// The platform on machines without Windows: simulated displays in place of
// user32.dll, real processes for DisplaySwitch.exe and the browser.
//
// TESSAVIEW_DISPLAYS names a JSON state file, read on first use and written
// back atomically after every commit that changed something; without it a
// built-in desk lives in memory. TESSAVIEW_DISPLAYS_LOG names a file that gets
// one JSON line per change call.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <thread>

#include "windows/display/platform.h"
#include "windows/display/unicode.h"

// The current environment, handed to every child started with posix_spawn or posix_spawnp.
extern char** environ;

namespace tessaview {
namespace {

using nlohmann::ordered_json;

// A mode together with the desktop position it sits at.
struct SimulatedMode {
  std::int64_t width = 0, height = 0, hz = 0, x = 0, y = 0;
};

struct SimulatedMonitor {
  std::string deviceString;
  std::string deviceID;
};

// One simulated display output. An empty current means the output is off; registry is the stored
// mode. refuse is the result every change call on it gets, so a non-zero value makes it reject
// changes.
struct SimulatedOutput {
  std::string deviceName;
  std::string deviceString;
  DWORD stateFlags = 0;
  std::optional<SimulatedMonitor> monitor;
  std::optional<SimulatedMode> current;
  std::optional<SimulatedMode> registry;
  LONG refuse = 0;
};

// A change that is queued until the next commit; output is an index into outputs_.
struct PendingChange {
  std::size_t output;
  DEVMODEW mode;
  DWORD flags;
};

constexpr char kMonitorClass[] = "{4d36e96e-e325-11ce-bfc1-08002be10318}";

// Output `number` of the built-in desk, with its monitor.
SimulatedOutput deskOutput(int number, DWORD stateFlags, const std::string& monitor,
                           std::optional<SimulatedMode> current, SimulatedMode registry) {
  // E.g. number 2 gives \\.\DISPLAY2 and a monitor device ID ending in \0001, one less than the
  // number.
  const std::string n = std::to_string(number);
  SimulatedOutput o;
  o.deviceName = "\\\\.\\DISPLAY" + n;
  o.deviceString = "Simulated Graphics";
  o.stateFlags = stateFlags;
  o.monitor = SimulatedMonitor{
      monitor, "MONITOR\\SIM000" + n + "\\" + kMonitorClass + "\\000" + std::to_string(number - 1)};
  o.current = current;
  o.registry = registry;
  return o;
}

// A laptop panel, primary at (0,0); a desk monitor to its right; a TV that is
// known but switched off.
std::vector<SimulatedOutput> builtInDesk() {
  // The TV's stored place, x 4480, is 1920 + 2560: right after the desk monitor.
  constexpr DWORD kAttached = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP;
  const SimulatedMode panel{1920, 1080, 60, 0, 0};
  const SimulatedMode monitor{2560, 1440, 60, 1920, 0};
  return {
      deskOutput(1, kAttached | DISPLAY_DEVICE_PRIMARY_DEVICE, "Internal Laptop Panel", panel,
                 panel),
      deskOutput(2, kAttached, "Simulated Desk Monitor", monitor, monitor),
      deskOutput(3, 0, "Simulated TV", std::nullopt, SimulatedMode{1920, 1080, 60, 4480, 0}),
  };
}

std::optional<SimulatedMode> modeFromJson(const ordered_json& j) {
  // JSON null stands for no mode; missing keys read as 0.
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

std::vector<SimulatedOutput> outputsFromJson(const ordered_json& state) {
  std::vector<SimulatedOutput> outputs;
  // Thrown errors are caught by load, which then starts with no outputs.
  if (!state.is_object()) throw std::runtime_error("the state is not a JSON object");
  const auto list = state.find("outputs");
  // A missing or null "outputs" key gives no outputs at all.
  if (list == state.end() || list->is_null()) return outputs;
  for (const ordered_json& o : list->get<std::vector<ordered_json>>()) {
    SimulatedOutput out;
    out.deviceName = o.value("deviceName", std::string());
    out.deviceString = o.value("deviceString", std::string());
    out.stateFlags = o.value("stateFlags", DWORD{0});
    if (const auto m = o.find("monitor"); m != o.end() && !m->is_null()) {
      out.monitor = SimulatedMonitor{m->value("deviceString", std::string()),
                                     m->value("deviceID", std::string())};
    }
    // A missing "current" or "registry" key leaves it empty, the same as null.
    if (const auto c = o.find("current"); c != o.end()) out.current = modeFromJson(*c);
    if (const auto r = o.find("registry"); r != o.end()) out.registry = modeFromJson(*r);
    out.refuse = o.value("refuse", LONG{0});
    outputs.push_back(std::move(out));
  }
  return outputs;
}

ordered_json outputsToJson(const std::vector<SimulatedOutput>& outputs) {
  ordered_json list = ordered_json::array();
  for (const SimulatedOutput& o : outputs) {
    ordered_json j;
    j["deviceName"] = o.deviceName;
    j["deviceString"] = o.deviceString;
    j["stateFlags"] = o.stateFlags;
    if (o.monitor) {
      j["monitor"] = {{"deviceString", o.monitor->deviceString}, {"deviceID", o.monitor->deviceID}};
    } else {
      // Absent parts are written as null so the file keeps every key.
      j["monitor"] = nullptr;
    }
    j["current"] = modeToJson(o.current);
    j["registry"] = modeToJson(o.registry);
    j["refuse"] = o.refuse;
    list.push_back(std::move(j));
  }
  return {{"outputs", std::move(list)}};
}

// Copies at most capacity - 1 characters and always terminates; text that does not convert to
// UTF-16 is written as empty.
void copyText(const std::string& text, WCHAR* field, std::size_t capacity) {
  const WideText wide = toWide(text).value_or(WideText());
  const std::size_t n = std::min(wide.size(), capacity - 1);
  std::copy(wide.begin(), wide.begin() + static_cast<std::ptrdiff_t>(n), field);
  field[n] = 0;
}

std::string describeErrno(int error) { return std::strerror(error); }

// Reaps a child that nobody waits for, so it leaves no zombie behind.
void reapInBackground(pid_t pid) {
  std::thread([pid] {
    int status;
    waitpid(pid, &status, 0);
  }).detach();
}

class SimulatedPlatform final : public Platform {
 public:
  // A null device lists outputs by index; a named device lists its single monitor at index 0. A
  // record whose cb is smaller than DISPLAY_DEVICEW is refused.
  BOOL EnumDisplayDevicesW(const WCHAR* device, DWORD index, DISPLAY_DEVICEW* record,
                           DWORD) override {
    std::lock_guard<std::mutex> lock(mu_);
    load();
    if (!record || record->cb < sizeof(DISPLAY_DEVICEW)) return 0;
    if (!device) {
      if (index >= outputs_.size()) return 0;
      const SimulatedOutput& o = outputs_[index];
      copyText(o.deviceName, record->DeviceName, std::size(record->DeviceName));
      copyText(o.deviceString, record->DeviceString, std::size(record->DeviceString));
      record->StateFlags = o.stateFlags;
      return 1;
    }
    const SimulatedOutput* o = find(device);
    if (!o || index != 0 || !o->monitor) return 0;
    // The monitor's name is the output's plus "\Monitor0", and of the output's flags only
    // ATTACHED_TO_DESKTOP is passed on.
    copyText(o->deviceName + "\\Monitor0", record->DeviceName, std::size(record->DeviceName));
    copyText(o->monitor->deviceString, record->DeviceString, std::size(record->DeviceString));
    copyText(o->monitor->deviceID, record->DeviceID, std::size(record->DeviceID));
    record->StateFlags = o->stateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP;
    return 1;
  }

  BOOL EnumDisplaySettingsExW(const WCHAR* device, DWORD modeIndex, DEVMODEW* record,
                              DWORD) override {
    std::lock_guard<std::mutex> lock(mu_);
    load();
    const SimulatedOutput* o = device ? find(device) : nullptr;
    if (!o || !record) return 0;
    const std::optional<SimulatedMode>* mode = nullptr;
    // Only the current and registry settings are simulated; any other index fails, including a
    // mode number, as does an output that is off when asked for its current settings.
    if (modeIndex == ENUM_CURRENT_SETTINGS) mode = &o->current;
    if (modeIndex == ENUM_REGISTRY_SETTINGS) mode = &o->registry;
    if (!mode || !*mode) return 0;
    // Only size, rate and position are written; the caller's other fields are left as they were.
    record->dmPelsWidth = static_cast<DWORD>((*mode)->width);
    record->dmPelsHeight = static_cast<DWORD>((*mode)->height);
    record->dmDisplayFrequency = static_cast<DWORD>((*mode)->hz);
    record->dmPosition.x = static_cast<LONG>((*mode)->x);
    record->dmPosition.y = static_cast<LONG>((*mode)->y);
    return 1;
  }

  LONG ChangeDisplaySettingsExW(const WCHAR* device, DEVMODEW* mode, DWORD flags) override {
    std::lock_guard<std::mutex> lock(mu_);
    load();
    // A null device together with a null mode is the commit, which always succeeds.
    if (!device && !mode) {
      commit();
      log(ordered_json{{"call", "commit"}, {"result", 0}});
      return DISP_CHANGE_SUCCESSFUL;
    }
    // An unknown device or a null mode gets DISP_CHANGE_BADPARAM and nothing is queued.
    LONG result = DISP_CHANGE_BADPARAM;
    const SimulatedOutput* o = device ? find(device) : nullptr;
    if (o && mode) {
      result = o->refuse;
      if (result == DISP_CHANGE_SUCCESSFUL) {
        pending_.push_back({static_cast<std::size_t>(o - outputs_.data()), *mode, flags});
        // Without CDS_NORESET a change takes effect at once, together with any changes already
        // pending.
        if (!(flags & CDS_NORESET)) commit();
      }
    }
    // The log line always has every field; without a mode they are zero.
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

  // The program is found through PATH; waitpid is repeated while it is interrupted by a signal.
  Status RunAndWait(const std::string& program, const std::string& argument) override {
    const std::string what = program + " " + argument;
    std::vector<std::string> args{program, argument};
    std::vector<char*> argv{args[0].data(), args[1].data(), nullptr};
    pid_t pid;
    const int rc = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) return Status::Error(what + ": could not be started: " + describeErrno(rc));
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return Status::Error(what + ": lost track of the process");
    }
    // Exit code 0 is success; a non-zero code or a terminating signal is an error.
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
      return Status::Error(what + ": exited with code " + std::to_string(WEXITSTATUS(status)));
    }
    if (WIFSIGNALED(status)) {
      return Status::Error(what + ": ended by signal " + std::to_string(WTERMSIG(status)));
    }
    return Status::OK();
  }

  Status StartDetached(const std::string& path,
                       const std::vector<std::string>& arguments) override {
    // The path is used as given, without a search.
    return start(path, arguments, false);
  }

  Status OpenInDefaultBrowser(const std::string& url) override {
    return start("xdg-open", {url}, true);
  }

  bool PathExists(const std::string& path) override {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
  }

  void Sleep(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }

 private:
  // argv[0] is the program itself; the child is reaped by a background thread, so the call returns
  // at once.
  static Status start(const std::string& program, const std::vector<std::string>& arguments,
                      bool searchPath) {
    std::vector<std::string> args{program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    const int rc = searchPath
                       ? posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ)
                       : posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) return Status::Error(program + ": could not be started: " + describeErrno(rc));
    reapInBackground(pid);
    return Status::OK();
  }

  // Reads the state on first use.
  void load() {
    // The flag is set before reading, so a failed read is never retried: an unreadable or
    // unparsable file leaves no outputs, while statePath_ stays set and a later commit writes the
    // file.
    if (loaded_) return;
    loaded_ = true;
    const char* path = std::getenv("TESSAVIEW_DISPLAYS");
    const char* logPath = std::getenv("TESSAVIEW_DISPLAYS_LOG");
    if (logPath && *logPath) logPath_ = logPath;
    // Without TESSAVIEW_DISPLAYS the built-in desk is used and nothing is saved, since statePath_
    // stays empty.
    if (!path || !*path) {
      outputs_ = builtInDesk();
      return;
    }
    statePath_ = path;
    std::ifstream in(statePath_, std::ios::binary);
    if (!in) {
      std::cerr << "tessaview: cannot read simulated displays " << statePath_ << ": "
                << describeErrno(errno) << "\n";
      return;
    }
    std::ostringstream text;
    text << in.rdbuf();
    try {
      outputs_ = outputsFromJson(ordered_json::parse(text.str()));
    } catch (const std::exception& e) {
      std::cerr << "tessaview: cannot read simulated displays " << statePath_ << ": " << e.what()
                << "\n";
      outputs_.clear();
    }
  }

  SimulatedOutput* find(const WCHAR* device) {
    // Device names match exactly, case included.
    const std::string name = fromWide(device, SIZE_MAX);
    for (SimulatedOutput& o : outputs_) {
      if (o.deviceName == name) return &o;
    }
    return nullptr;
  }

  void commit() {
    // Changes apply in the order they were queued, so when several carry CDS_SET_PRIMARY the last
    // one wins; with nothing pending the file is not rewritten.
    if (pending_.empty()) return;
    for (const PendingChange& change : pending_) apply(change);
    pending_.clear();
    save();
  }

  void apply(const PendingChange& change) {
    SimulatedOutput& o = outputs_[change.output];
    const DEVMODEW& m = change.mode;
    // Width and height both 0 switch the output off, clearing its attached and primary flags; the
    // stored registry mode is kept.
    if (m.dmPelsWidth == 0 && m.dmPelsHeight == 0) {
      o.stateFlags &= ~(DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | DISPLAY_DEVICE_PRIMARY_DEVICE);
      o.current.reset();
      return;
    }
    // The DEVMODE's rate is not used: the rate comes from the current mode, else the registry,
    // else 60.
    const std::int64_t hz = o.current ? o.current->hz : o.registry ? o.registry->hz : 60;
    o.stateFlags |= DISPLAY_DEVICE_ATTACHED_TO_DESKTOP;
    o.current = SimulatedMode{m.dmPelsWidth, m.dmPelsHeight, hz, m.dmPosition.x, m.dmPosition.y};
    if (change.flags & CDS_SET_PRIMARY) {
      // Primary is exclusive: every other output loses the flag.
      for (SimulatedOutput& other : outputs_) other.stateFlags &= ~DISPLAY_DEVICE_PRIMARY_DEVICE;
      o.stateFlags |= DISPLAY_DEVICE_PRIMARY_DEVICE;
    }
    // Only with CDS_UPDATEREGISTRY does the new mode become the stored one.
    if (change.flags & CDS_UPDATEREGISTRY) o.registry = o.current;
  }

  // Writes the whole state through a temporary file, so readers never see half of it.
  void save() {
    if (statePath_.empty()) return;
    const std::string temp = statePath_ + ".tmp";
    {
      std::ofstream out(temp, std::ios::binary | std::ios::trunc);
      out << outputsToJson(outputs_).dump(2) << "\n";
      // A failed write returns before the rename, leaving the state file untouched.
      if (!out) return;
    }
    // rename replaces the state file in one step.
    std::rename(temp.c_str(), statePath_.c_str());
  }

  void log(const ordered_json& entry) {
    if (logPath_.empty()) return;
    // Each entry is appended as one compact JSON line; invalid UTF-8 in a device name is replaced
    // rather than throwing.
    std::ofstream out(logPath_, std::ios::binary | std::ios::app);
    out << entry.dump(-1, ' ', false, ordered_json::error_handler_t::replace) << "\n";
  }

  // mu_ guards the state below; each of the three display calls takes it, and the process calls do
  // not touch this state.
  std::mutex mu_;
  bool loaded_ = false;
  std::string statePath_;
  std::string logPath_;
  std::vector<SimulatedOutput> outputs_;
  std::vector<PendingChange> pending_;
};

}  // namespace

Platform& Platform::Default() {
  static SimulatedPlatform* platform = new SimulatedPlatform();
  return *platform;
}

}  // namespace tessaview
