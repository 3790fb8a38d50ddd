#include "tests/support/wine.h"

#include <filesystem>

namespace tessaview::testing {
namespace {

std::string findWine() {
  for (const char* candidate : {"/usr/lib/wine/wine64", "/usr/bin/wine64", "/usr/bin/wine"}) {
    if (fileExists(candidate)) return candidate;
  }
  return "";
}

}  // namespace

std::string windowsPath(const std::string& unixPath) {
  std::string path = "Z:" + unixPath;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

WinePrefix::WinePrefix() : path_(dir_.file("prefix")), wine_(findWine()) {
  if (wine_.empty()) {
    unavailable_ = "no wine64 program is installed";
    return;
  }
  // The first start creates the prefix; it is complete once the server has ended.
  const RunResult boot = run({"wineboot", "-i"});
  runProgram({server(), "-w"}, env());
  if (boot.exitCode != 0 || !fileExists(path_ + "/system.reg")) {
    unavailable_ = "Wine could not create a prefix (exit code " + std::to_string(boot.exitCode) +
                   "): " + boot.err;
    return;
  }
  startServer();
}

WinePrefix::~WinePrefix() {
  if (!wine_.empty()) stopServer();
}

EnvChanges WinePrefix::env(const EnvChanges& extra) const {
  EnvChanges env{{"WINEPREFIX", path_},
                 {"WINEDEBUG", "-all"},
                 // No Mono or Gecko installer on the first start.
                 {"WINEDLLOVERRIDES", "mscoree,mshtml="},
                 {"DISPLAY", kUnset},
                 {"WAYLAND_DISPLAY", kUnset},
                 {"USER", kUser},
                 {"LOGNAME", kUser},
                 // Wine converts arguments and output with the locale's character
                 // set; unset (as root's often is) that is ASCII, and names are lost.
                 {"LC_ALL", "C.UTF-8"}};
  for (const auto& [name, value] : extra) env[name] = value;
  return env;
}

RunResult WinePrefix::run(const std::vector<std::string>& args, const EnvChanges& extra) const {
  std::vector<std::string> argv{wine_};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProgram(argv, env(extra));
}

std::string WinePrefix::profile(const std::string& user) const {
  return path_ + "/drive_c/users/" + user;
}

std::string WinePrefix::server() const {
  const std::string server = std::filesystem::path(wine_).parent_path().string() + "/wineserver64";
  return fileExists(server) ? server : "/usr/bin/wineserver";
}

void WinePrefix::startServer() const { runProgram({server(), "-p"}, env()); }

void WinePrefix::stopServer() const {
  runProgram({server(), "-k"}, {{"WINEPREFIX", path_}});
  runProgram({server(), "-w"}, {{"WINEPREFIX", path_}});
}

}  // namespace tessaview::testing
