// Runs of the built program in list mode, apply mode and with bad options,
// with HOME in a temporary folder and the simulated displays.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/process.h"

// The test process's own environment, which the closed-pipe test copies for posix_spawn after
// dropping its HOME entry and adding the temporary home, because that test starts the program
// without runProgram.
extern char** environ;

namespace tessaview::testing {
namespace {

using nlohmann::json;

// The program under test, given as a macro: it is the argv[0] of every run, the head of the usage
// text and the path posix_spawn starts.
const std::string kProgram = TESSAVIEW_PROGRAM;

// The starter document of the built-in desk, made from its displays.
const char kStarterListing[] =
    "Space: This PC (Internal Display, Desk Monitor and Living Room)\n"
    "  [1] All displays side by side (this-pc-extend)\n"
    "      \n"
    "  [2] One picture on Desk Monitor and Living Room (this-pc-mirror)\n"
    "      Internal Display off\n"
    "  [3] Internal Display alone (this-pc-main)\n"
    "      Desk Monitor and Living Room off\n"
    "  [4] Living Room alone (this-pc-largest)\n"
    "      Internal Display and Desk Monitor off\n";

// The exact text the program writes to standard error for any help option and after each option
// error; it begins with kProgram, the same text run passes as argv[0].
std::string usage() {
  return "Usage of " + kProgram +
         ":\n"
         "  -apply string\n"
         "    \tApply preset by ID or name substring\n"
         "  -list\n"
         "    \tList configured spaces and presets\n"
         "  -open\n"
         "    \tOpen the page in a window when serving (default true)\n"
         "  -port int\n"
         "    \tLocal UI port (0 = auto)\n"
         "  -tray\n"
         "    \tShow the icon in the notification area when serving (default true)\n";
}

// A desk of three outputs, all on: a panel, a monitor and a TV at 50 Hz.
const char kDesk[] = R"({"outputs": [
  {"deviceName": "\\\\.\\DISPLAY1", "deviceString": "Simulated Graphics", "stateFlags": 5,
   "monitor": {"deviceString": "Internal Panel",
               "deviceID": "MONITOR\\PNL0001\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0000"},
   "current": {"width": 1920, "height": 1080, "hz": 60, "x": 0, "y": 0},
   "registry": {"width": 1920, "height": 1080, "hz": 60, "x": 0, "y": 0}},
  {"deviceName": "\\\\.\\DISPLAY2", "deviceString": "Simulated Graphics", "stateFlags": 1,
   "monitor": {"deviceString": "Desk Monitor",
               "deviceID": "MONITOR\\DSK0002\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0001"},
   "current": {"width": 2560, "height": 1440, "hz": 60, "x": 1920, "y": 0},
   "registry": {"width": 2560, "height": 1440, "hz": 60, "x": 1920, "y": 0}},
  {"deviceName": "\\\\.\\DISPLAY3", "deviceString": "Simulated Graphics", "stateFlags": 1,
   "monitor": {"deviceString": "Living Room TV",
               "deviceID": "MONITOR\\TVS0003\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0002"},
   "current": {"width": 1920, "height": 1080, "hz": 50, "x": 4480, "y": 0},
   "registry": {"width": 1920, "height": 1080, "hz": 50, "x": 4480, "y": 0}}
]})";

// Splits text at each '\n' and drops the newlines; a trailing newline adds no empty line, so
// "a\nb\n" gives {"a", "b"} and an empty text gives no lines.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    out.push_back(text.substr(start, end - start));
    // On the last piece find gives npos, so end - start as the length takes the rest of the text.
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

// gtest makes a new fixture for each test, so home_ is a fresh empty home each time, and any
// presets file or .config folder in it was made by the runs of that test.
class CliTest : public ::testing::Test {
 protected:
  // The presets file the program should use once run points HOME at home_.
  std::string presetsFile() const { return home_.file(".config/lumivane/presets.json"); }

  // The caller's entries are in env before these emplace calls, so with a map-like EnvChanges a
  // key the caller already set keeps the caller's value. apply relies on this for the two display
  // variables; every other run sees them as kUnset.
  RunResult run(const std::vector<std::string>& args, EnvChanges env = {}) {
    std::vector<std::string> argv{kProgram};
    argv.insert(argv.end(), args.begin(), args.end());
    env.emplace("HOME", home_.path());
    env.emplace("TESSAVIEW_DISPLAYS", kUnset);
    env.emplace("TESSAVIEW_DISPLAYS_LOG", kUnset);
    return runProgram(argv, env);
  }

  TempDir home_;
};

TEST_F(CliTest, FirstListRunWritesTheStarterDocumentAndListsIt) {
  const RunResult first = run({"-list"});
  EXPECT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(first.out, kStarterListing);
  EXPECT_EQ(first.err, "");
  ASSERT_TRUE(fileExists(presetsFile()));
  const std::string written = readFile(presetsFile());
  // rfind(prefix, 0) can only match at position 0, so comparing its result with 0 is a starts-with
  // check.
  EXPECT_EQ(written.rfind("{\n  \"version\": 3,\n  \"selectedFolderID\": \"this-pc\",\n", 0), 0u)
      << written;
  EXPECT_EQ(written.find("lastAppliedPresetID"), std::string::npos);

  // The positional form lists the same, reading the file back unchanged.
  const RunResult second = run({"list", "-x", "whatever"});
  EXPECT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(second.out, kStarterListing);
  EXPECT_EQ(readFile(presetsFile()), written);
}

// The stored text holds JSON escapes, a tab in an id, a newline in a name and a null presets list;
// the listing prints the decoded text raw, an empty description as "()" and no preset lines for
// Bare.
TEST_F(CliTest, ListsAStoredDocumentAsStored) {
  writeFile(presetsFile(), R"({"version": 3, "folders": [
    {"id": "a", "name": "Caf\u00e9 <desk> & \"co\"", "description": "",
     "presets": [{"id": "p\t1", "name": "Line\nbreak", "subtitle": "\u2028"}]},
    {"id": "b", "name": "Bare", "description": "no presets", "presets": null}]})");
  // The double-dash form with an explicit "=true" is accepted for a boolean option.
  const RunResult result = run({"--list=true"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out,
            "Space: Caf\xc3\xa9 <desk> & \"co\" ()\n"
            "  [1] Line\nbreak (p\t1)\n"
            "      \xe2\x80\xa8\n"
            "Space: Bare (no presets)\n");
}

// A file of 30 MB of "[" is refused at its 10,001st bracket: the program
// starts on the starter document, keeps the file aside whole, and its peak
// memory stays under three times the file's size plus 16 MB.
TEST_F(CliTest, DeeplyNestedFileIsRefusedEarlyAndKeptAside) {
  // 30u << 20 is 30 × 1,048,576 = 31,457,280 bytes, the 30 MB the test's comment names.
  const std::size_t size = 30u << 20;
  writeFile(presetsFile(), std::string(size, '['));
  const RunResult result = run({"-list"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, kStarterListing);

  // Exactly one name may start with "presets.json.unusable-", and its size equal to the size
  // written shows the file was moved aside whole, not cut short or rewritten.
  std::vector<std::string> kept;
  for (const auto& entry : std::filesystem::directory_iterator(home_.file(".config/lumivane"))) {
    if (entry.path().filename().string().rfind("presets.json.unusable-", 0) == 0) {
      kept.push_back(entry.path().string());
    }
  }
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(std::filesystem::file_size(kept[0]), size);

  // The sanitizers' own memory would hide the program's peak.
  if (!testing::programIsSanitized()) {
    // RUSAGE_CHILDREN reports the children already waited for, so ru_maxrss is the largest peak of
    // any program run by this test process so far. Linux gives it in kilobytes, hence the division
    // by 1024.
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const long peakMb = usage.ru_maxrss / 1024;
    // Three times the 30 MB file plus 16 MB: 3 × 30 + 16 = 106 MB.
    const long limitMb = 3 * 30 + 16;
    // Printed even when the check passes, so the measured peak shows in the test log.
    std::cout << "held: 30 MB presets file of '[': refused, peak memory " << peakMb << " MB (limit "
              << limitMb << " MB)\n";
    EXPECT_LT(peakMb, limitMb);
  }
}

// The reason in the message comes from the decoder, so only its head and tail are compared. The
// tail must name the one file found aside, which ties the notice to the copy actually made.
TEST_F(CliTest, AnUnusableFileSetAsideIsToldOnceOnStandardError) {
  writeFile(presetsFile(), "not json");
  const RunResult result = run({"-list"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, kStarterListing);
  std::vector<std::string> kept;
  for (const auto& entry : std::filesystem::directory_iterator(home_.file(".config/lumivane"))) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("presets.json.unusable-", 0) == 0) kept.push_back(name);
  }
  ASSERT_EQ(kept.size(), 1u);
  const std::string head = "the presets file could not be read (";
  const std::string tail = "); it was kept as " + kept[0] + " and a new one was started\n";
  ASSERT_GT(result.err.size(), head.size() + tail.size()) << result.err;
  EXPECT_EQ(result.err.substr(0, head.size()), head);
  EXPECT_EQ(result.err.substr(result.err.size() - tail.size()), tail);

  // The new file is usable: the next start has nothing to say.
  EXPECT_EQ(run({"-list"}).err, "");
}

// A reader that has gone away does not turn a finished listing into a failure.
TEST_F(CliTest, ListingIntoAClosedPipeStillEndsWithExitCodeZero) {
  // O_CLOEXEC keeps the test's own pipe ends out of the child; only the copy that dup2 places on
  // standard output, which does not carry the flag, reaches the program.
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  // The read end is closed before the program starts, so any write of the listing to its standard
  // output finds no reader.
  close(fds[0]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  // Built here by hand because posix_spawn takes the whole environment: everything the test has,
  // except its own HOME, which points at the temporary home instead.
  const std::string home = "HOME=" + home_.path();
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) {
    if (std::string(*e).rfind("HOME=", 0) != 0) env.push_back(*e);
  }
  env.push_back(const_cast<char*>(home.c_str()));
  env.push_back(nullptr);
  // The arguments are held in strings because posix_spawn wants char* entries; data() gives a
  // writable pointer into each string.
  std::string arg0 = kProgram, arg1 = "-list";
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, kProgram.c_str(), &actions, nullptr, argv, env.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end is closed after the spawn, leaving the child as the only holder of the
  // pipe.
  close(fds[1]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // A program ended by a signal, such as one raised by writing to the closed pipe, fails here and
  // shows the signal's number.
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Every help form, including "-h=x", exits 0 with the usage on standard error and nothing on
// standard output. No .config folder appears, so the program stops before it opens any store.
TEST_F(CliTest, HelpPrintsTheUsageAndTouchesNothing) {
  for (const std::string help : {"-h", "-help", "--help", "-h=x"}) {
    const RunResult result = run({help});
    EXPECT_EQ(result.exitCode, 0) << help;
    EXPECT_EQ(result.out, "") << help;
    EXPECT_EQ(result.err, usage()) << help;
  }
  EXPECT_FALSE(fileExists(home_.file(".config")));
}

// Each bad option ends with exit code 2, the message and then the usage on standard error, and no
// .config folder.
TEST_F(CliTest, OptionErrorsPrintTheMessageThenTheUsageAndTouchNothing) {
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"-x"}, "flag provided but not defined: -x"},
      {{"-port"}, "flag needs an argument: -port"},
      {{"-port", "abc"}, "invalid value \"abc\" for flag -port: parse error"},
      {{"-port", "99999999999999999999"},
       "invalid value \"99999999999999999999\" for flag -port: value out of range"},
      {{"---x"}, "bad flag syntax: ---x"},
      {{"-list=maybe"}, "invalid boolean value \"maybe\" for -list: parse error"},
  };
  for (const auto& c : cases) {
    const RunResult result = run(c.args);
    EXPECT_EQ(result.exitCode, 2) << c.message;
    EXPECT_EQ(result.out, "") << c.message;
    EXPECT_EQ(result.err, c.message + "\n" + usage());
  }
  EXPECT_FALSE(fileExists(home_.file(".config")));
}

// Apply mode against the simulated desk, with a stand-in DisplaySwitch.exe
// that records its argument and exits with the code the test chooses.
class CliApplyTest : public CliTest {
 protected:
  // Runs before each apply test: writes the three-output desk where TESSAVIEW_DISPLAYS will point
  // and installs a DisplaySwitch.exe script that exits 0.
  void SetUp() override {
    writeFile(state(), kDesk);
    setSwitcherExitCode(0);
  }

  // tools_ holds the display state the program reads and changes, the log of its change and commit
  // calls, and the switcher's log of its arguments.
  std::string state() const { return tools_.file("displays.json"); }
  std::string callLog() const { return tools_.file("calls.log"); }
  std::string switcherLog() const { return tools_.file("switcher.log"); }

  // Writes DisplaySwitch.exe as a shell script that appends its arguments to switcherLog and exits
  // with `code`. A later call replaces the script, as the failing-switcher test does between two
  // applies.
  void setSwitcherExitCode(int code) {
    writeExecutable(
        tools_.file("bin/DisplaySwitch.exe"),
        "#!/bin/sh\necho \"$@\" >> '" + switcherLog() + "'\nexit " + std::to_string(code) + "\n");
  }

  // tools_/bin goes first on PATH so this DisplaySwitch.exe is the one found. With withSwitcher
  // false, a folder that is never made takes its place, and the rest of PATH is searched.
  // "/usr/bin:/bin" stands in when PATH is unset.
  RunResult apply(const std::vector<std::string>& args, bool withSwitcher = true) {
    const char* path = std::getenv("PATH");
    const std::string bin = withSwitcher ? tools_.file("bin") : tools_.file("nothing-here");
    return run(args, {{"TESSAVIEW_DISPLAYS", state()},
                      {"TESSAVIEW_DISPLAYS_LOG", callLog()},
                      {"PATH", bin + ":" + (path ? path : "/usr/bin:/bin")}});
  }

  // A log that was never written reads as "", so an equality check also proves a call never
  // happened.
  std::string readOr(const std::string& path) const {
    return fileExists(path) ? readFile(path) : std::string();
  }

  // Parses the state file on every call, so it shows the outputs as the last run left them.
  json output(std::size_t index) const { return json::parse(readFile(state()))["outputs"][index]; }

  // A plain text search that expects exactly one space after the colon, so it depends on the
  // layout the encoder writes.
  bool recorded(const std::string& id) const {
    return readFile(presetsFile()).find("\"lastAppliedPresetID\": \"" + id + "\"") !=
           std::string::npos;
  }

  // Kept apart from home_, so the display state and logs survive when the presets folder is
  // blocked, as in the last test.
  TempDir tools_;
};

// One switcher call with /extend, then one change per output in display order and a single commit.
// Desk Monitor moves to x -1920, left of the panel, and the TV to 1920; the preset is recorded.
TEST_F(CliApplyTest, ThreeSegmentPresetMovesTheDisplaysAndCommitsOnce) {
  const RunResult result = apply({"-apply", "velmo-extend-all-3"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "Applied: All Displays Extended \xc2\xb7 Desk Monitor + PC + TV (KVM)\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(readOr(switcherLog()), "/extend\n");
  // The starter IDs name no real display, so the displays are taken in order.
  EXPECT_EQ(lines(readOr(callLog())),
            (std::vector<std::string>{
                R"({"call":"change","device":"\\\\.\\DISPLAY1","fields":1572896,"width":1920,)"
                R"("height":1080,"x":0,"y":0,"flags":268435473,"result":0})",
                R"({"call":"change","device":"\\\\.\\DISPLAY2","fields":1572896,"width":2560,)"
                R"("height":1440,"x":-1920,"y":0,"flags":268435457,"result":0})",
                R"({"call":"change","device":"\\\\.\\DISPLAY3","fields":1572896,"width":1920,)"
                R"("height":1080,"x":1920,"y":0,"flags":268435457,"result":0})",
                R"({"call":"commit","result":0})"}));
  EXPECT_EQ(output(0)["stateFlags"], 5);
  EXPECT_EQ(output(1)["current"], json::parse(R"({"width":2560,"height":1440,"hz":60,)"
                                              R"("x":-1920,"y":0})"));
  EXPECT_EQ(output(2)["current"], json::parse(R"({"width":1920,"height":1080,"hz":50,)"
                                              R"("x":1920,"y":0})"));
  EXPECT_TRUE(recorded("velmo-extend-all-3"));
}

// The words after "apply" form the one query "mute tv", which selects velmo-desk-only-tv-off.
TEST_F(CliApplyTest, PositionalWordsFormOneQuery) {
  const RunResult result = apply({"apply", "mute", "tv"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "Applied: Desk Monitor + PC Only \xc2\xb7 Mute TV (KVM)\n");
  // The TV's segment switches it off.
  EXPECT_TRUE(output(2)["current"].is_null()) << readFile(state());
  EXPECT_EQ(output(2)["stateFlags"], 0);
  EXPECT_EQ(output(1)["current"]["x"], 1920);
  EXPECT_TRUE(recorded("velmo-desk-only-tv-off"));
}

// An id in capitals still matches. This preset needs only the switcher's /external, so no change
// call is made and the call log is never created.
TEST_F(CliApplyTest, QueriesMatchIdsAndNamesIgnoringCase) {
  const RunResult byId = apply({"-apply", "VELMO-TV-MAIN"});
  EXPECT_EQ(byId.exitCode, 0) << byId.err;
  EXPECT_EQ(byId.out, "Applied: Samsung TV (KVM) Only \xc2\xb7 Big Screen Watch Mode\n");
  EXPECT_EQ(readOr(switcherLog()), "/external\n");
  EXPECT_FALSE(fileExists(callLog()));
  EXPECT_TRUE(recorded("velmo-tv-main"));

  const RunResult byName = apply({"-apply=tv"});
  EXPECT_EQ(byName.exitCode, 0) << byName.err;
  EXPECT_EQ(byName.out, "Applied: All Displays Extended \xc2\xb7 Desk Monitor + PC + TV (KVM)\n");
  EXPECT_TRUE(recorded("velmo-extend-all-3"));
}

// The first -list makes the file to compare against. A query with no match exits 1 and leaves the
// file byte-equal, and neither log exists, so no display was touched.
TEST_F(CliApplyTest, NoMatchSaysSoAndSavesNothing) {
  ASSERT_EQ(run({"-list"}).exitCode, 0);
  const std::string before = readFile(presetsFile());
  const RunResult result = apply({"-apply", "velmo-tv"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "no preset matches \"velmo-tv\"\n");
  EXPECT_EQ(readFile(presetsFile()), before);
  EXPECT_FALSE(fileExists(switcherLog()));
  EXPECT_FALSE(fileExists(callLog()));
}

// A failed change is reported and leaves the earlier record: the presets
// file is not written at all.
TEST_F(CliApplyTest, AFailingSwitcherIsReportedAndLeavesTheEarlierRecord) {
  // The first apply succeeds and records its preset. After the switcher is set to exit 4, the
  // second apply exits 3, the switcher log shows both calls, and the presets file is unchanged.
  ASSERT_EQ(apply({"-apply", "mute tv"}).exitCode, 0);
  const std::string before = readFile(presetsFile());
  ASSERT_TRUE(recorded("velmo-desk-only-tv-off"));
  setSwitcherExitCode(4);
  const RunResult result = apply({"-apply", "velmo-tv-main"});
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "Could not apply Samsung TV (KVM) Only \xc2\xb7 Big Screen Watch Mode: "
            "DisplaySwitch.exe /external: exited with code 4\n");
  EXPECT_EQ(readOr(switcherLog()), "/extend\n/external\n");
  EXPECT_EQ(readFile(presetsFile()), before);
}

// Without a DisplaySwitch.exe on PATH the apply exits 3 with one line naming the preset and the
// command. The file exists from the starter save but records no applied preset.
TEST_F(CliApplyTest, AMissingSwitcherIsReportedAndRecordsNothing) {
  const RunResult result = apply({"apply", "Big", "Screen"}, /*withSwitcher=*/false);
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_EQ(result.out, "");
  ASSERT_EQ(lines(result.err).size(), 1u) << result.err;
  EXPECT_NE(result.err.find("Samsung TV (KVM) Only \xc2\xb7 Big Screen Watch Mode"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("DisplaySwitch.exe /external"), std::string::npos) << result.err;
  EXPECT_EQ(readFile(presetsFile()).find("lastAppliedPresetID"), std::string::npos);
}

// The simulated output ignores the change it answered with success, as some
// Windows drivers do; the check after the commit catches it.
TEST_F(CliApplyTest, AChangeThatDidNotTakeEffectIsReported) {
  // Output 1 answers its change with success but keeps its old position. All four calls are made,
  // so the failure is found only by reading the displays after the commit, and nothing is
  // recorded.
  json desk = json::parse(kDesk);
  desk["outputs"][1]["ignore"] = true;
  writeFile(state(), desk.dump());
  const RunResult result = apply({"-apply", "velmo-extend-all-3"});
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "Could not apply All Displays Extended \xc2\xb7 Desk Monitor + PC + TV (KVM): display "
            "changes did not take effect: \\\\.\\DISPLAY2 is at 1920,0, not -1920,0\n");
  EXPECT_EQ(lines(readOr(callLog())).size(), 4u);
  EXPECT_FALSE(recorded("velmo-extend-all-3"));
}

// Each refused command exits 3 before any call: there is no call log and no switcher log, and the
// state file is still byte-equal to kDesk.
TEST_F(CliApplyTest, ACommandWindowsCannotCarryOutIsRefusedUntouched) {
  const struct {
    std::string command;
    std::string reason;
  } cases[] = {
      {R"cmd("id:PNL0001-DISPLAY1 enabled:false" "id:DSK0002-DISPLAY2+TVS0003-DISPLAY3 enabled:false")cmd",
       "the command would leave no display on; nothing was changed"},
      {R"cmd("id:PNL0001-DISPLAY1 origin:(0,0)" "id:DSK0002-DISPLAY2 origin:(40000,0)")cmd",
       "origin 40000,0 lies outside the desktop's -32768..32767; nothing was changed"},
  };
  for (const auto& c : cases) {
    // Rebuilt for each case, and each write replaces the document of the case before.
    const json root = {{"version", 3},
                       {"folders",
                        {{{"id", "desk"},
                          {"name", "Desk"},
                          {"presets", {{{"id", "p"}, {"name", "Bad"}, {"command", c.command}}}}}}}};
    writeFile(presetsFile(), root.dump());
    const RunResult result = apply({"-apply", "p"});
    EXPECT_EQ(result.exitCode, 3) << c.command;
    EXPECT_EQ(result.out, "") << c.command;
    EXPECT_EQ(result.err, "Could not apply Bad: " + c.reason + "\n");
    EXPECT_FALSE(fileExists(callLog())) << c.command;
    EXPECT_FALSE(fileExists(switcherLog())) << c.command;
    EXPECT_EQ(readFile(state()), kDesk);
  }
}

// A mirrored pair is one output until "/extend" splits it: the stand-in
// switcher replaces the state file with the split pair, as Windows would.
TEST_F(CliApplyTest, MembersAreFoundAmongTheDisplaysThatExtendSplitApart) {
  // Before /extend, DISPLAY2 is missing from the outputs, mirrored onto the panel; after it, the
  // split state shows DISPLAY2 at x 0.
  json mirrored = json::parse(kDesk);
  json split = mirrored;
  split["outputs"][1]["current"]["x"] = 0;
  mirrored["outputs"].erase(1);
  writeFile(state(), mirrored.dump());
  writeFile(tools_.file("split.json"), split.dump());
  // The script copies the split state to a ".new" file and then moves it into place, so the state
  // file is replaced whole rather than rewritten in place.
  writeExecutable(tools_.file("bin/DisplaySwitch.exe"),
                  "#!/bin/sh\necho \"$@\" >> '" + switcherLog() + "'\ncp '" +
                      tools_.file("split.json") + "' '" + state() + ".new' && mv '" + state() +
                      ".new' '" + state() + "'\n");
  // The command names DSK0002-DISPLAY2, which exists only after /extend, so the apply must find it
  // among the outputs read after the split.
  const json root = {
      {"version", 3},
      {"folders",
       {{{"id", "desk"},
         {"name", "Desk"},
         {"presets",
          {{{"id", "p"},
            {"name", "Extended"},
            {"command",
             R"cmd("id:PNL0001-DISPLAY1 origin:(0,0)" "id:DSK0002-DISPLAY2 origin:(-2560,0)")cmd"}}}}}}}};
  writeFile(presetsFile(), root.dump());
  const RunResult result = apply({"-apply", "p"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "Applied: Extended\n");
  EXPECT_EQ(readOr(switcherLog()), "/extend\n");
  EXPECT_EQ(output(1)["deviceName"], "\\\\.\\DISPLAY2");
  EXPECT_EQ(output(1)["current"]["x"], -2560);
}

// The state file's folder is not the presets file's: a presets folder that
// cannot be made leaves the change done, reported as done, and the failed
// write reported after it.
TEST_F(CliApplyTest, AnUnwritablePresetsFileIsReportedAfterTheChange) {
  // The first -list makes the folder; it is then replaced by a plain file of the same name, so the
  // presets folder cannot be made or written.
  ASSERT_EQ(run({"-list"}).exitCode, 0);
  const std::string folder = home_.file(".config/lumivane");
  ASSERT_EQ(std::system(("rm -rf '" + folder + "' && echo blocked > '" + folder + "'").c_str()), 0);
  // The displays still change and "Applied" is printed, yet the run exits 3 with one error line
  // that starts with the presets file's path.
  const RunResult result = apply({"-apply", "VELMO-TV-MAIN"});
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_EQ(result.out, "Applied: Samsung TV (KVM) Only \xc2\xb7 Big Screen Watch Mode\n");
  EXPECT_EQ(result.err.rfind("Could not write the presets file " + presetsFile() + ": ", 0), 0u)
      << result.err;
  EXPECT_EQ(lines(result.err).size(), 1u) << result.err;
  EXPECT_EQ(readOr(switcherLog()), "/external\n");
}

}  // namespace
}  // namespace tessaview::testing
