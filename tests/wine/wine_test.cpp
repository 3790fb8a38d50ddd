// The Windows program under Wine: its command line, its presets file in the
// Wine user's profile, enumeration and display changes through Wine's real
// user32.dll, DisplaySwitch.exe and the window launcher with stand-in programs.
// One Wine prefix serves the whole run.
#include "tests/support/wine.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <thread>

#include "src/service/http.h"
#include "tests/support/gunzip.h"
#include "tests/support/process.h"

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
const std::string kTrayProbe =
    std::filesystem::path(TESSAVIEW_WINDOWS_PROGRAM).parent_path().string() + "/tray_probe.exe";

const std::string kMarksProbe =
    std::filesystem::path(TESSAVIEW_WINDOWS_PROGRAM).parent_path().string() + "/marks_probe.exe";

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
  // The prefix's C:\windows\system32, where the program looks for the
  // system's own programs first.
  static std::string systemFolder() { return wine_->path() + "/drive_c/windows/system32"; }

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
  EXPECT_EQ(list.exitCode, 0) << list.err;
  ASSERT_TRUE(fileExists(presetsFile())) << "no presets file in the Wine user's profile";
  // The starter is made from Wine's displays; the Linux program reads it
  // and lists it alike, and leaves it as written.
  EXPECT_EQ(list.out.rfind("Space: This PC (", 0), 0u) << list.out;
  const std::string written = readFile(presetsFile());
  std::string linuxFile;
  const RunResult linuxList = runLinux({"-list"}, written, &linuxFile);
  EXPECT_EQ(list.out, linuxList.out);  // UTF-8, line feeds only
  EXPECT_EQ(linuxFile, written);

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
  // Presets enough for an answer worth compressing.
  writeFile(presetsFile(), document({{"one", "@win:extend"},
                                     {"two", "@win:clone"},
                                     {"three", "@win:internal"},
                                     {"four", "@win:external"},
                                     {"five", "@win:extend"},
                                     {"six", "@win:clone"}}));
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

  // A browser gets the same answer gzip-compressed by the zlib built into the program.
  ASSERT_GE(answer->body.size(), 1024u) << "too small an answer to be compressed";
  httplib::Client browser("127.0.0.1", port);
  browser.set_decompress(false);
  const auto gzipped = browser.Get("/api/state", {{"Accept-Encoding", "gzip, deflate, br"}});
  ASSERT_TRUE(gzipped);
  EXPECT_EQ(gzipped->get_header_value("Content-Encoding"), "gzip");
  EXPECT_EQ(gzipped->get_header_value("ETag"), answer->get_header_value("ETag"));
  EXPECT_EQ(testing::gunzip(gzipped->body), answer->body);

  // A hand edit of the presets file is seen by the next state answer, a new revision.
  writeFile(presetsFile(), document({{"one", "@win:extend"}}, "Edited by hand"));
  const auto edited = client.Get("/api/state");
  ASSERT_TRUE(edited);
  EXPECT_EQ(nlohmann::json::parse(edited->body)["root"]["folders"][0]["name"], "Edited by hand");
  EXPECT_FALSE(answer->get_header_value("ETag").empty());
  EXPECT_NE(edited->get_header_value("ETag"), answer->get_header_value("ETag"));
}

// Wine answers the display-configuration queries: its display's target has a
// name of its own and the internal output technology.
TEST_F(WineTest, NamesAndBuiltInFlagsComeFromTheDisplayConfiguration) {
  writeFile(presetsFile(), document({{"one", "@win:extend"}}));
  const auto firstDisplay = [&] {
    const int port = freeLoopbackPort();
    auto process = serve(kProgram, port);
    httplib::Client client("127.0.0.1", port);
    const auto answer = client.Get("/api/state");
    const auto state = nlohmann::json::parse(answer ? answer->body : "{}");
    return state["connected"].is_array() && !state["connected"].empty() ? state["connected"][0]
                                                                        : nlohmann::json();
  };
  const nlohmann::json plain = firstDisplay();
  ASSERT_TRUE(plain.is_object());
  EXPECT_EQ(plain["isBuiltIn"], true) << plain;

  // Behind the generic monitor string, the name is the target's.
  const std::string monitorKey =
      "HKLM\\System\\CurrentControlSet\\Enum\\DISPLAY\\Default_Monitor\\0000&0000";
  const auto setMonitorString = [&](const std::string& text) {
    return runWine({"reg", "add", monitorKey, "/v", "DeviceDesc", "/d", text, "/f"}).exitCode;
  };
  ASSERT_EQ(setMonitorString("Generic PnP Monitor"), 0);
  const nlohmann::json generic = firstDisplay();
  ASSERT_EQ(setMonitorString(plain["name"]), 0);
  ASSERT_TRUE(generic.is_object());
  const std::string device = generic["deviceName"];
  const std::string name = generic["name"];
  EXPECT_FALSE(name.empty());
  EXPECT_NE(name, "Generic PnP Monitor");
  EXPECT_NE(name, "Display 1 (" + device.substr(4) + ")");
  EXPECT_NE(name, device.substr(4));
  EXPECT_EQ(generic["isBuiltIn"], true);
}

// The display-configuration calls through the Windows platform: SetDisplayConfig
// is found in user32.dll (a missing one answers ERROR_NOT_SUPPORTED), and the
// path and mode records Wine fills read back through the union members: a
// record of the wrong size or layout would put the modes' sizes elsewhere.
TEST_F(WineTest, SetDisplayConfigLoadsAndTheRecordsHaveTheWin32Sizes) {
  const std::string probe =
      std::filesystem::path(TESSAVIEW_WINDOWS_PROGRAM).parent_path().string() + "/config_probe.exe";
  const RunResult run = runWine({probe});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const nlohmann::json answer = nlohmann::json::parse(lines(run.out).at(0));
  EXPECT_EQ(answer["sizes"], 0) << answer;
  EXPECT_EQ(answer["query"], 0) << answer;
  EXPECT_GT(answer["paths"].get<int>(), 0) << answer;
  EXPECT_GE(answer["sourceWidth"].get<int>(), 640) << answer;
  EXPECT_EQ(answer["targetWidth"], answer["sourceWidth"]) << answer;
  EXPECT_GE(answer["targetHz"].get<int>(), 1) << answer;
  EXPECT_NE(answer["setconfig"], 50) << answer;
  EXPECT_NE(answer["setconfig"], 87) << answer;
}

TEST_F(WineTest, AppliesPresetsThroughTheDisplayConfiguration) {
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
  std::filesystem::copy_file(kStandin, systemFolder() + "/DisplaySwitch.exe");
  const std::string log = scratch_->file("standin.log");
  writeFile(presetsFile(), document({{"place", "displayplacer \"id:" + firstId + " origin:(0,0)\""},
                                     {"tv", "@win:external"}}));

  // Segment preset: through SetDisplayConfig, and through GDI once more where
  // Wine's SetDisplayConfig answered success without a change.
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

  // Switch preset: Wine's display-configuration calls answer, so the
  // topology goes to SetDisplayConfig and DisplaySwitch.exe never runs.
  // Wine 8's SetDisplayConfig answers success and changes nothing: exit 0 is
  // accepted only when the change is seen, and the stub is reported as such.
  const EnvChanges withSwitcher{{"WINEPATH", windowsPath(bin)}, {"STANDIN_LOG", windowsPath(log)}};
  const RunResult tv = runWine({kProgram, "apply", "tv"}, withSwitcher);
  if (tv.exitCode == 0) {
    EXPECT_EQ(tv.out, "Applied: Desk tv\n");
    EXPECT_NE(readFile(presetsFile()).find("\"lastAppliedPresetID\": \"tv\""), std::string::npos);
  } else {
    EXPECT_EQ(tv.exitCode, 3);
    EXPECT_EQ(tv.out, "");
    EXPECT_EQ(
        tv.err,
        "Could not apply Desk tv: Windows answered success but the displays did not change\n");
    EXPECT_EQ(readFile(presetsFile()).find("\"lastAppliedPresetID\": \"tv\""), std::string::npos);
  }
  EXPECT_FALSE(fileExists(log));
}

// A preset that leaves the displays as they are: the primary display, named
// by its device name, placed where it is.
const char kQuietCommand[] = "\"id:\\\\.\\DISPLAY1 origin:(0,0)\"";

// A virus scanner holds the presets file open (sharing it for reading only),
// so it cannot be replaced: the save tries again for about two seconds.
TEST_F(WineTest, SaveWaitsForAPresetsFileHeldOpenByAnotherProgram) {
  writeFile(presetsFile(), document({{"quiet", kQuietCommand}}));
  const std::string folder = std::filesystem::path(presetsFile()).parent_path().string();
  const std::string log = scratch_->file("hold.log");
  const std::string release = scratch_->file("release");
  const auto holdPresetsFile = [&] {
    std::filesystem::remove(log);
    std::filesystem::remove(release);
    auto holder = std::make_unique<BackgroundProcess>(
        std::vector<std::string>{wine_->wine(), kStandin},
        wine_->env({{"STANDIN_HOLD", windowsPath(presetsFile())},
                    {"STANDIN_RELEASE", windowsPath(release)},
                    {"STANDIN_LOG", windowsPath(log)}}),
        scratch_->file("hold.out"), scratch_->file("hold.err"));
    EXPECT_TRUE(waitFor([&] { return fileExists(log); }, 60)) << "the file was not held";
    return holder;
  };
  const auto savingFileExists = [&] {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.path().filename().string().find(".saving-") != std::string::npos) return true;
    }
    return false;
  };

  // Released while the save waits: the save goes through.
  auto holder = holdPresetsFile();
  BackgroundProcess apply({wine_->wine(), kProgram, "apply", "quiet"}, wine_->env(),
                          scratch_->file("apply.out"), scratch_->file("apply.err"));
  EXPECT_TRUE(waitFor(savingFileExists, 60)) << "the save never began";
  writeFile(release, "");
  EXPECT_EQ(apply.waitForExit(60000), 0) << readFile(scratch_->file("apply.err"));
  EXPECT_EQ(readFile(scratch_->file("apply.out")), "Applied: Desk quiet\n");
  EXPECT_NE(readFile(presetsFile()).find("\"lastAppliedPresetID\": \"quiet\""), std::string::npos);
  EXPECT_EQ(holder->waitForExit(30000), 0);

  // Held for longer than the save waits: the failure is reported, the file kept.
  writeFile(presetsFile(), document({{"quiet", kQuietCommand}}));
  holder = holdPresetsFile();
  const RunResult held = runWine({kProgram, "apply", "quiet"});
  writeFile(release, "");
  EXPECT_EQ(holder->waitForExit(30000), 0);
  EXPECT_EQ(held.exitCode, 3);
  EXPECT_EQ(held.out, "Applied: Desk quiet\n");
  EXPECT_NE(held.err.find("Could not write the presets file"), std::string::npos) << held.err;
  EXPECT_EQ(readFile(presetsFile()), document({{"quiet", kQuietCommand}}));
  EXPECT_FALSE(savingFileExists());
}

// Headless Wine has no notification area, and may refuse the hidden window
// itself (CreateWindowExW fails without an error code; it was created once in
// several runs). With the window, the program holds its hotkey and quits from
// the menu's command; without it, it says so once and serves on.
TEST_F(WineTest, ServeModeHoldsItsHotkeysAndQuitsFromTheMenu) {
  std::string presets = document({{"one", "@win:extend"}});
  const std::string key = "\"command\": \"@win:extend\"";
  presets.replace(presets.find(key), key.size(), key + ",\n          \"hotkey\": \"Ctrl+Alt+1\"");
  writeFile(presetsFile(), presets);
  const int port = freeLoopbackPort();
  auto process = serve(kProgram, port);
  const RunResult probe = runWine({kTrayProbe});
  const std::string err = readFile(scratch_->file("serve.err"));
  std::cout << "the probe: " << probe.out << "serve mode's standard error under Wine:\n" << err;
  std::vector<std::string> reports;
  for (const std::string& line : lines(err)) {
    if (line.rfind("tessaview: ", 0) == 0) reports.push_back(line);
  }
  if (probe.exitCode == 0) {
    EXPECT_THAT(probe.out, ::testing::HasSubstr("Ctrl+Alt+1 held"));
    EXPECT_THAT(probe.out, ::testing::HasSubstr("quit chosen"));
    EXPECT_EQ(process->waitForExit(30000), 0);
    for (const std::string& line : reports) {
      EXPECT_THAT(line, ::testing::StartsWith(
                            "tessaview: the icon cannot be shown in the notification area: "));
    }
  } else {
    EXPECT_EQ(reports,
              std::vector<std::string>{"tessaview: the desktop window cannot be created; no tray, "
                                       "hotkeys or automatic switching"});
    httplib::Client client("127.0.0.1", port);
    EXPECT_TRUE(client.Get("/api/state")) << "serving goes on without the window";
    process->stop();
  }
  // Quitting does not rewrite the presets file.
  EXPECT_EQ(readFile(presetsFile()), presets);
}

TEST_F(WineTest, IdentifyShowsATopmostMarkOnEachDisplayForAMoment) {
  writeFile(presetsFile(), document({{"one", "@win:extend"}}));
  const int port = freeLoopbackPort();
  auto process = serve(kProgram, port);
  httplib::Client client("127.0.0.1", port);
  const auto state = client.Get("/api/state");
  ASSERT_TRUE(state);
  std::size_t on = 0;
  for (const auto& display : nlohmann::json::parse(state->body)["connected"]) {
    if (display["enabled"] == true) ++on;
  }
  const auto answer = client.Post("/api/identify", "{}", "application/json");
  ASSERT_TRUE(answer);
  const std::string err = readFile(scratch_->file("serve.err"));
  if (err.find("the desktop window cannot be created") != std::string::npos) {
    EXPECT_EQ(answer->body,
              "{\"error\":\"there is no desktop to show the numbers on\",\"ok\":false}\n");
  } else {
    EXPECT_EQ(answer->body, "{\"ok\":true}\n");
    const RunResult probe = runWine({kMarksProbe});
    std::cout << "the probe: " << probe.out;
    EXPECT_EQ(probe.exitCode, 0);
    EXPECT_THAT(probe.out, ::testing::HasSubstr("marks: " + std::to_string(on) + "\n"));
    EXPECT_THAT(probe.out, ::testing::HasSubstr(" topmost\n"));
    EXPECT_THAT(probe.out, ::testing::HasSubstr("marks gone"));
  }
  process->stop();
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

  // Neither: rundll32 from the system folder, ahead of one on PATH. (Wine runs
  // its own built-in rundll32 unless told to take the file.)
  std::filesystem::remove(edge);
  const std::string bin = scratch_->file("bin");
  std::filesystem::create_directories(bin);
  std::filesystem::copy_file(kStandin, bin + "/rundll32.exe");
  const std::string rundll32 = systemFolder() + "/rundll32.exe";
  const std::string wineRundll32 = scratch_->file("rundll32.exe");
  std::filesystem::copy_file(rundll32, wineRundll32);
  std::filesystem::copy_file(kStandin, rundll32, std::filesystem::copy_options::overwrite_existing);
  env["WINEPATH"] = windowsPath(bin);
  env["WINEDLLOVERRIDES"] = "mscoree,mshtml=;rundll32.exe=n";
  auto [fallback, url3] = launched(kProgram);
  std::filesystem::copy_file(wineRundll32, rundll32,
                             std::filesystem::copy_options::overwrite_existing);
  ASSERT_EQ(fallback.size(), 1u);
  EXPECT_EQ(fallback[0],
            "C:\\windows\\system32\\rundll32.exe\turl.dll,FileProtocolHandler\t" + url3);
}

TEST_F(WineTest, ReadsAndWritesUnicodeNamesUnderANonAsciiHome) {
  const std::string user = "Zoë Ünïcode";
  const std::string presets = document({{"café", kQuietCommand}}, "Ωmega Café ☕ · Ü");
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
