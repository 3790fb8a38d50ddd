// The Windows program under Wine: its command line, its presets file in the
// Wine user's profile, enumeration and display changes through Wine's real
// user32.dll, DisplaySwitch.exe and the window launcher with stand-in programs.
// One Wine prefix serves the whole run.
#include "tests/support/wine.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/support/process.h"
#include "windows/service/http.h"

namespace tessaview {
namespace {

using testing::BackgroundProcess;
using testing::EnvChanges;
using testing::fileExists;
using testing::freeLoopbackPort;
using testing::readFile;
using testing::runProgram;
using testing::RunResult;
using testing::TempDir;
using testing::windowsPath;
using testing::WinePrefix;
using testing::writeFile;

const std::string kProgram = TESSAVIEW_WINDOWS_PROGRAM;
const std::string kLinuxProgram = TESSAVIEW_PROGRAM;
const std::string kStandin =
    std::filesystem::path(TESSAVIEW_WINDOWS_PROGRAM).parent_path().string() + "/standin.exe";

template <typename Check>
bool waitFor(Check check, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (check()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return check();
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

class WineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { wine_ = new WinePrefix(); }

  static void TearDownTestSuite() {
    delete wine_;
    wine_ = nullptr;
  }

  void SetUp() override {
    if (!wine_->unavailable().empty()) {
      GTEST_SKIP() << "Wine cannot start here: " << wine_->unavailable();
    }
    scratch_ = std::make_unique<TempDir>();
  }

  static RunResult runWine(const std::vector<std::string>& args, const EnvChanges& extra = {}) {
    return wine_->run(args, extra);
  }

  static std::string profile(const std::string& user = WinePrefix::kUser) {
    return wine_->profile(user);
  }
  static std::string presetsFile(const std::string& user = WinePrefix::kUser) {
    return profile(user) + "/.config/lumivane/presets.json";
  }

  // The Linux program's run of the same arguments in a fresh home holding `presets`
  // (none: the program writes the starter document).
  RunResult runLinux(const std::vector<std::string>& args, const std::string& presets,
                     std::string* fileAfter) {
    TempDir home;
    const std::string file = home.file(".config/lumivane/presets.json");
    if (!presets.empty()) writeFile(file, presets);
    std::vector<std::string> argv{kLinuxProgram};
    argv.insert(argv.end(), args.begin(), args.end());
    const RunResult result = runProgram(argv, {{"HOME", home.path()}});
    if (fileAfter) *fileAfter = fileExists(file) ? readFile(file) : "";
    return result;
  }

  // A document with one space whose presets carry the given commands.
  static std::string document(const std::vector<std::pair<std::string, std::string>> presets,
                              const std::string& name = "Desk") {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& [id, command] : presets) {
      list.push_back({{"id", id},
                      {"name", name + " " + id},
                      {"subtitle", "sub"},
                      {"icon", "display"},
                      {"command", command}});
    }
    nlohmann::ordered_json root{{"version", 3},
                                {"selectedFolderID", "desk"},
                                {"folders",
                                 {{{"id", "desk"},
                                   {"name", name},
                                   {"description", "Test desk"},
                                   {"signatureUUIDs", nlohmann::ordered_json::array()},
                                   {"displayAliases", nlohmann::ordered_json::object()},
                                   {"monitors", nlohmann::ordered_json::array()},
                                   {"presets", list}}}}};
    return root.dump(2);
  }

  // Starts serve mode and waits until it answers; the caller stops it.
  std::unique_ptr<BackgroundProcess> serve(const std::string& program, int port,
                                           const EnvChanges& extra = {}) {
    auto process = std::make_unique<BackgroundProcess>(
        std::vector<std::string>{wine_->wine(), program, "-port", std::to_string(port)},
        wine_->env(extra), scratch_->file("serve.out"), scratch_->file("serve.err"));
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(1);
    const bool up = waitFor([&] { return static_cast<bool>(client.Get("/api/state")); }, 60);
    EXPECT_TRUE(up) << "serve mode did not answer; stderr: "
                    << readFile(scratch_->file("serve.err"));
    return process;
  }

  static inline WinePrefix* wine_ = nullptr;
  std::unique_ptr<TempDir> scratch_;
};

TEST_F(WineTest, CommandLineMatchesTheLinuxProgram) {
  std::filesystem::remove_all(profile() + "/.config");
  const RunResult list = runWine({kProgram, "-list"});
  std::string linuxFile;
  const RunResult linuxList = runLinux({"-list"}, "", &linuxFile);
  EXPECT_EQ(list.exitCode, 0) << list.err;
  EXPECT_EQ(list.out, linuxList.out);  // UTF-8, line feeds only
  ASSERT_TRUE(fileExists(presetsFile())) << "no presets file in the Wine user's profile";
  EXPECT_EQ(readFile(presetsFile()), linuxFile);
  EXPECT_NE(list.out.find("Space: Velmo Home ("), std::string::npos);

  // Option errors and help: the same codes and texts; only the program path differs.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-h"}, {"-bogus"}, {"---list"}, {"-port"}, {"-port", "0x"}, {"-list=maybe"}}) {
    std::vector<std::string> argv{kProgram};
    argv.insert(argv.end(), args.begin(), args.end());
    const RunResult windows = runWine(argv);
    const RunResult linux = runLinux(args, "", nullptr);
    EXPECT_EQ(windows.exitCode, linux.exitCode) << args[0];
    auto windowsLines = lines(windows.err);
    auto linuxLines = lines(linux.err);
    ASSERT_EQ(windowsLines.size(), linuxLines.size()) << windows.err;
    for (std::size_t i = 0; i < linuxLines.size(); ++i) {
      if (linuxLines[i].rfind("Usage of ", 0) == 0) {
        // Wine hands the program its path in the Windows form.
        EXPECT_EQ(windowsLines[i], "Usage of " + windowsPath(kProgram) + ":");
      } else {
        EXPECT_EQ(windowsLines[i], linuxLines[i]);
      }
    }
    EXPECT_TRUE(windows.out.empty());
  }

  const RunResult nothing = runWine({kProgram, "apply", "no such preset"});
  EXPECT_EQ(nothing.exitCode, 1);
  EXPECT_EQ(nothing.out, "");
}

TEST_F(WineTest, StateListsTheDisplaysWineReports) {
  writeFile(presetsFile(), document({{"one", "@win:extend"}}));
  const int port = freeLoopbackPort();
  auto process = serve(kProgram, port);
  httplib::Client client("127.0.0.1", port);
  const auto answer = client.Get("/api/state");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->get_header_value("Content-Type"), "application/json");
  ASSERT_FALSE(answer->body.empty());
  EXPECT_EQ(answer->body.back(), '\n');
  const auto state = nlohmann::json::parse(answer->body);
  EXPECT_EQ(state["platform"], "windows");
  EXPECT_EQ(state["root"]["folders"][0]["id"], "desk");
  ASSERT_TRUE(state["connected"].is_array()) << answer->body;
  ASSERT_FALSE(state["connected"].empty());
  for (const auto& display : state["connected"]) {
    const std::string device = display["deviceName"];
    const std::string id = display["id"];
    EXPECT_EQ(device.rfind("\\\\.\\DISPLAY", 0), 0u) << device;
    // The Display ID: the monitor's hardware code, "-", the device name without "\\.\".
    const std::string suffix = "-" + device.substr(4);
    // Wine reports a monitor on each output, so the ID is built from its DeviceID.
    EXPECT_TRUE(id.size() > suffix.size() &&
                id.compare(id.size() - suffix.size(), suffix.size(), suffix) == 0)
        << id;
    EXPECT_GT(display["width"].get<long long>(), 0);
    EXPECT_EQ(display["resolution"], std::to_string(display["width"].get<long long>()) + "x" +
                                         std::to_string(display["height"].get<long long>()));
  }
  EXPECT_EQ(client.Get("/")->get_header_value("Content-Type"), "text/html; charset=utf-8");

  // A hand edit of the presets file is seen by the next state answer, a new revision.
  writeFile(presetsFile(), document({{"one", "@win:extend"}}, "Edited by hand"));
  const auto edited = client.Get("/api/state");
  ASSERT_TRUE(edited);
  EXPECT_EQ(nlohmann::json::parse(edited->body)["root"]["folders"][0]["name"], "Edited by hand");
  EXPECT_FALSE(answer->get_header_value("ETag").empty());
  EXPECT_NE(edited->get_header_value("ETag"), answer->get_header_value("ETag"));
}

TEST_F(WineTest, AppliesPresetsThroughUser32AndDisplaySwitch) {
  // The first connected display, named by its Display ID, placed at the origin.
  const int port = freeLoopbackPort();
  std::string firstId;
  {
    writeFile(presetsFile(), document({{"one", "@win:extend"}}));
    auto process = serve(kProgram, port);
    httplib::Client client("127.0.0.1", port);
    const auto state = nlohmann::json::parse(client.Get("/api/state")->body);
    ASSERT_FALSE(state["connected"].empty());
    firstId = state["connected"][0]["id"];
  }
  const std::string bin = scratch_->file("bin");
  std::filesystem::create_directories(bin);
  std::filesystem::copy_file(kStandin, bin + "/DisplaySwitch.exe");
  const std::string log = scratch_->file("standin.log");
  writeFile(presetsFile(), document({{"place", "displayplacer \"id:" + firstId + " origin:(0,0)\""},
                                     {"tv", "@win:external"}}));

  // Segment preset: carried out through ChangeDisplaySettingsExW and the commit.
  const RunResult place = runWine({kProgram, "-apply", "place"});
  if (place.exitCode == 0) {
    EXPECT_EQ(place.out, "Applied: Desk place\n");
    EXPECT_EQ(place.err, "");
    EXPECT_NE(readFile(presetsFile()).find("\"lastAppliedPresetID\": \"place\""),
              std::string::npos);
  } else {
    // Wine refused the change: reported, neither claimed as applied nor recorded.
    EXPECT_EQ(place.exitCode, 3);
    EXPECT_EQ(place.out, "");
    EXPECT_NE(place.err.find("Desk place"), std::string::npos) << place.err;
    EXPECT_EQ(readFile(presetsFile()).find("lastAppliedPresetID"), std::string::npos);
  }

  // Switch preset: DisplaySwitch.exe found through the search path.
  const EnvChanges withSwitcher{{"WINEPATH", windowsPath(bin)}, {"STANDIN_LOG", windowsPath(log)}};
  const RunResult tv = runWine({kProgram, "apply", "tv"}, withSwitcher);
  EXPECT_EQ(tv.exitCode, 0) << tv.err;
  EXPECT_EQ(tv.out, "Applied: Desk tv\n");
  ASSERT_TRUE(fileExists(log));
  const auto runs = lines(readFile(log));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_NE(runs[0].find("\\DisplaySwitch.exe\t/external"), std::string::npos) << runs[0];

  EnvChanges failing = withSwitcher;
  failing["STANDIN_EXIT"] = "4";
  const RunResult refused = runWine({kProgram, "apply", "tv"}, failing);
  EXPECT_EQ(refused.exitCode, 3);
  EXPECT_EQ(refused.out, "");
  EXPECT_NE(refused.err.find("DisplaySwitch.exe"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("4"), std::string::npos) << refused.err;
  // The failed runs leave the record of the one that succeeded.
  EXPECT_NE(readFile(presetsFile()).find("\"lastAppliedPresetID\": \"tv\""), std::string::npos);

  // None on PATH: a DisplaySwitch.exe beside the program is not taken for the system's.
  const std::string app = scratch_->file("app");
  std::filesystem::create_directories(app);
  std::filesystem::copy_file(kProgram, app + "/tessaview.exe");
  std::filesystem::copy_file(kStandin, app + "/DisplaySwitch.exe");
  std::filesystem::remove(log);
  const RunResult missing =
      runWine({app + "/tessaview.exe", "apply", "tv"}, {{"STANDIN_LOG", windowsPath(log)}});
  EXPECT_EQ(missing.exitCode, 3);
  EXPECT_EQ(missing.out, "");
  EXPECT_NE(missing.err.find("DisplaySwitch.exe"), std::string::npos) << missing.err;
  EXPECT_FALSE(fileExists(log));
  EXPECT_NE(readFile(presetsFile()).find("\"lastAppliedPresetID\": \"tv\""), std::string::npos);
}

TEST_F(WineTest, LauncherPrefersEdgeThenTheDefaultBrowser) {
  writeFile(presetsFile(), document({{"one", "@win:extend"}}));
  const std::string x86Edge =
      wine_->path() + "/drive_c/Program Files (x86)/Microsoft/Edge/Application/msedge.exe";
  const std::string edge =
      wine_->path() + "/drive_c/Program Files/Microsoft/Edge/Application/msedge.exe";
  const std::string log = scratch_->file("launch.log");
  EnvChanges env{{"STANDIN_LOG", windowsPath(log)}};

  const auto launched = [&](const std::string& program) {
    std::filesystem::remove(log);
    const int port = freeLoopbackPort();
    auto process = serve(program, port, env);
    EXPECT_TRUE(waitFor([&] { return fileExists(log); }, 30)) << "nothing was started";
    const auto started = fileExists(log) ? lines(readFile(log)) : std::vector<std::string>();
    return std::make_pair(started, "http://127.0.0.1:" + std::to_string(port));
  };

  for (const std::string& path : {x86Edge, edge}) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::filesystem::copy_file(kStandin, path, std::filesystem::copy_options::overwrite_existing);
  }
  auto [both, url] = launched(kProgram);
  ASSERT_EQ(both.size(), 1u);
  EXPECT_EQ(both[0], "C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe\t--app=" +
                         url + "\t--window-size=680,760");

  std::filesystem::remove(x86Edge);
  auto [second, url2] = launched(kProgram);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0], "C:\\Program Files\\Microsoft\\Edge\\Application\\msedge.exe\t--app=" +
                           url2 + "\t--window-size=680,760");

  // Neither: rundll32, found through PATH before Wine's own.
  std::filesystem::remove(edge);
  const std::string bin = scratch_->file("bin");
  std::filesystem::create_directories(bin);
  std::filesystem::copy_file(kStandin, bin + "/rundll32.exe");
  env["WINEPATH"] = windowsPath(bin);
  auto [fallback, url3] = launched(kProgram);
  ASSERT_EQ(fallback.size(), 1u);
  EXPECT_EQ(fallback[0], windowsPath(bin) + "\\rundll32.exe\turl.dll,FileProtocolHandler\t" + url3);
}

TEST_F(WineTest, ReadsAndWritesUnicodeNamesUnderANonAsciiHome) {
  const std::string user = "Zoë Ünïcode";
  const std::string presets = document({{"café", ""}}, "Ωmega Café ☕ · Ü");
  writeFile(presetsFile(user), presets);
  EnvChanges env{{"USER", user}, {"LOGNAME", user}};
  wine_->stopServer();

  const RunResult list = runWine({kProgram, "-list"}, env);
  const RunResult linuxList = runLinux({"-list"}, presets, nullptr);
  EXPECT_EQ(list.exitCode, 0) << list.err;
  EXPECT_EQ(list.out, linuxList.out);
  EXPECT_NE(list.out.find("Space: Ωmega Café ☕ · Ü (Test desk)"), std::string::npos) << list.out;

  // Apply by a lower-case query; the file is written back as the Linux program writes it.
  const RunResult apply = runWine({kProgram, "apply", "ωmega café"}, env);
  std::string linuxFile;
  runLinux({"apply", "ωmega café"}, presets, &linuxFile);
  EXPECT_NE(apply.out.find("Ωmega Café ☕ · Ü café"), std::string::npos) << apply.out << apply.err;
  EXPECT_EQ(readFile(presetsFile(user)), linuxFile);
  wine_->stopServer();
  wine_->startServer();
}

}  // namespace
}  // namespace tessaview
