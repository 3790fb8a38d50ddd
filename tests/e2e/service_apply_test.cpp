// Serve mode's apply, capture and plan, spoken to over HTTP on the loopback
// address.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "src/service/http.h"
#include "tests/e2e/serve_mode.h"
#include "tests/support/gunzip.h"
#include "tests/support/process.h"

namespace tessaview {
namespace {

using ::testing::EndsWith;
using testing::fileExists;
using ::testing::HasSubstr;
using testing::readFile;
using ::testing::StartsWith;
using testing::writeExecutable;

using Json = nlohmann::json;

// kOneOutput's output, refusing every change.
const char kRefusingOutput[] = R"({"outputs": [{
  "deviceName": "\\\\.\\DISPLAY1", "deviceString": "Simulated Graphics", "stateFlags": 5,
  "monitor": {"deviceString": "Generic PnP Monitor",
              "deviceID": "MONITOR\\ABC1234\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0001"},
  "current": {"width": 1920, "height": 1080, "hz": 60, "x": 0, "y": 0}, "refuse": -2}]})";

// The first apply, with an empty presetId, changes the single output and must leave the presets
// file byte for byte. The second apply uses an id that names no stored preset. It is still written
// as lastAppliedPresetID, both in the file and in the /api/state root, so the id is recorded as
// given rather than looked up.
TEST_F(ServeModeTest, ApplyCarriesOutTheCommandAndRecordsThePreset) {
  writeDisplays(kOneOutput);
  start();
  const std::string fileBefore = readFile(configPath());

  EXPECT_EQ(postBody("/api/apply", Json{{"presetId", ""}, {"command", kMoveCommand}}.dump()),
            "{\"ok\":true}\n");
  // The display-call log records a commit with result 0, which shows the command reached the
  // displays even though nothing was written.
  EXPECT_THAT(readFile(logPath()), HasSubstr(R"({"call":"commit","result":0})"));
  EXPECT_EQ(readFile(configPath()), fileBefore) << "an empty presetId writes nothing";

  EXPECT_EQ(postBody("/api/apply",
                     Json{{"presetId", "no-such-preset"}, {"command", kMoveCommand}}.dump()),
            "{\"ok\":true}\n");
  EXPECT_EQ(Json::parse(readFile(configPath()))["lastAppliedPresetID"], "no-such-preset");
  EXPECT_EQ(Json::parse(getBody("/api/state"))["root"]["lastAppliedPresetID"], "no-such-preset");
}

// An earlier record, "velmo-mirror-desk-tv", is saved first, so the test can show that a refused
// apply of "velmo-tv-main" neither replaces that record nor touches the file or the state's ETag.
TEST_F(ServeModeTest, FailedApplyAnswersTheErrorFirstAndLeavesTheEarlierRecord) {
  writeDisplays(kRefusingOutput);
  start();
  Json document = Json::parse(getBody("/api/state"))["root"];
  document["lastAppliedPresetID"] = "velmo-mirror-desk-tv";
  ASSERT_EQ(postBody("/api/save", document.dump()), "{\"ok\":true}\n");
  const std::string fileBefore = readFile(configPath());
  // The ETag read after the save is the baseline; the same ETag later means the failed apply left
  // the state document unchanged.
  const std::string etagBefore = client().Get("/api/state")->get_header_value("ETag");

  auto result = client().Post("/api/apply",
                              Json{{"presetId", "velmo-tv-main"}, {"command", kMoveCommand}}.dump(),
                              "application/json");
  ASSERT_TRUE(result);
  // A refusal still comes back with HTTP status 200; the failure is carried by the body's
  // "ok":false.
  EXPECT_EQ(result->status, 200);
  // The body is checked by prefix and suffix only, because the refusal text between them comes
  // from the displays; the suffix confirms "error" comes before "ok".
  EXPECT_THAT(result->body, StartsWith("{\"error\":\"display changes refused: "));
  EXPECT_THAT(result->body, HasSubstr("DISPLAY1 (result -2)"));
  EXPECT_THAT(result->body, EndsWith("\",\"ok\":false}\n"));
  EXPECT_EQ(readFile(configPath()), fileBefore);
  auto state = client().Get("/api/state");
  ASSERT_TRUE(state);
  EXPECT_EQ(Json::parse(state->body)["root"]["lastAppliedPresetID"], "velmo-mirror-desk-tv");
  EXPECT_EQ(state->get_header_value("ETag"), etagBefore);
}

// A second output is cloned from kOneOutput as DISPLAY2 at x=1920, with "ignore" set. The command
// asks for DISPLAY2 at -1920,0, and the expected answer reports that DISPLAY2 still reads 1920,0,
// not the requested -1920,0.
TEST_F(ServeModeTest, AChangeThatDidNotTakeEffectAnswersTheDifference) {
  Json displays = Json::parse(kOneOutput);
  Json second = displays["outputs"][0];
  second["deviceName"] = "\\\\.\\DISPLAY2";
  second["stateFlags"] = 1;
  second["current"]["x"] = 1920;
  second["ignore"] = true;
  displays["outputs"].push_back(second);
  writeDisplays(displays.dump());
  start();
  const std::string command =
      R"cmd("id:ABC1234-DISPLAY1 origin:(0,0)" "id:ABC1234-DISPLAY2 origin:(-1920,0)")cmd";
  // The device name \\.\DISPLAY2 is escaped twice: once as JSON, which doubles each backslash, and
  // again in this C++ literal. That turns the two leading backslashes into eight and the one after
  // the dot into four.
  EXPECT_EQ(postBody("/api/apply", Json{{"presetId", ""}, {"command", command}}.dump()),
            "{\"error\":\"display changes did not take effect: \\\\\\\\.\\\\DISPLAY2 is at "
            "1920,0, not -1920,0\",\"ok\":false}\n");
}

// A body that cannot be read as an apply is refused: nothing runs, nothing
// is recorded.
TEST_F(ServeModeTest, UnreadableApplyBodiesAreRefusedAndDoNothing) {
  writeDisplays(kOneOutput);
  start();
  const std::string fileBefore = readFile(configPath());
  // These bodies cover an empty body, text that is not JSON, a truncated array, null, an array in
  // place of an object, a non-string command, a non-string presetId, and a revertAfter far past
  // the range of a double.
  const char* const bodies[] = {
      "",
      "garbage",
      "[1,2",
      "null",
      R"(["p","@win:extend"])",
      R"({"presetId":"p","command":5})",
      R"({"presetId":7,"command":"@win:extend"})",
      R"({"presetId":"p","command":"@win:extend","revertAfter":1e309})",
  };
  for (const char* body : bodies) {
    auto result = client().Post("/api/apply", body, "application/json");
    ASSERT_TRUE(result) << body;
    EXPECT_EQ(result->status, 200) << body;
    EXPECT_THAT(result->body, StartsWith("{\"error\":\"")) << body;
    EXPECT_THAT(result->body, EndsWith("\",\"ok\":false}\n")) << body;
  }
  // A missing call log means no display call was made. A missing pending-revert file means no
  // revert was scheduled by any of the bodies.
  EXPECT_FALSE(fileExists(logPath())) << "a display command ran";
  EXPECT_EQ(readFile(configPath()), fileBefore);
  EXPECT_FALSE(fileExists(home_.file(".config/lumivane/pending-revert.json")));
}

// The expected answer is a sorted Json, so its dump puts the keys in the order command, name, ok,
// plus a trailing newline. The server's body must match that text exactly.
TEST_F(ServeModeTest, CaptureAnswersTheArrangementAsACommand) {
  writeDisplays(kDeskAndTv);
  start();
  auto result = client().Get("/api/capture");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->get_header_value("Content-Type"), "application/json");
  const Json expected = {
      {"command", R"cmd(displayplacer "id:ABC1234-DISPLAY1 res:1920x1080 hz:60 origin:(0,0)" )cmd"
                  R"cmd("id:SAM5678-DISPLAY2 res:3840x2160 hz:30 origin:(1920,0)")cmd"},
      {"name", "Desk Monitor + Samsung TV"},
      {"ok", true}};
  EXPECT_EQ(result->body, expected.dump() + "\n");
}

// With an empty outputs list there is no display to describe, so capture answers an error instead
// of a command.
TEST_F(ServeModeTest, CaptureSaysWhyNothingCanBeCaptured) {
  writeDisplays(R"({"outputs": []})");
  start();
  EXPECT_EQ(getBody("/api/capture"), "{\"error\":\"no display is on\",\"ok\":false}\n");
}

// The plan comes from the executor on a copy of the displays: nothing is
// changed, logged, run or written.
TEST_F(ServeModeTest, PlanAnswersWhatACommandWouldDoAndDoesNothing) {
  writeDisplays(kDeskAndTv);
  writeExecutable(home_.file("bin/DisplaySwitch.exe"),
                  "#!/bin/sh\necho \"$@\" >> \"" + home_.file("switch.log") + "\"\n");
  start();
  const std::string configBefore = readFile(configPath());
  const std::string displaysBefore = readFile(displaysPath());

  using Ordered = nlohmann::ordered_json;
  const auto display = [](const char* id, const char* device, const char* name, int width,
                          int height, int hz, int x, bool main) {
    return Ordered{
        {"id", id},           {"deviceName", device},
        {"name", name},       {"resolution", std::to_string(width) + "x" + std::to_string(height)},
        {"width", width},     {"height", height},
        {"hz", hz},           {"originX", x},
        {"originY", 0},       {"enabled", true},
        {"isMain", main},     {"isMirrored", false},
        {"isBuiltIn", false}, {"modes", Ordered::array()},
        {"degrees", 0},       {"identity", ""},
        {"adapter", ""}};
  };
  const auto change = [](const char* id, const char* device, const char* name, int x, int width,
                         int height, bool primary) {
    return Ordered{{"id", id},        {"deviceName", device}, {"name", name},
                   {"enabled", true}, {"originX", x},         {"originY", 0},
                   {"width", width},  {"height", height},     {"primary", primary}};
  };
  // For kTvFirst, the TV becomes primary at x=0. The desk monitor moves to x=3840, the TV's width,
  // and extendFirst is true. The "result" list keeps the displays in their own order, DISPLAY1
  // first.
  const Ordered expected = {
      {"ok", true},
      {"plan",
       {{"switch", nullptr},
        {"extendFirst", true},
        {"changes",
         {change("SAM5678-DISPLAY2", "\\\\.\\DISPLAY2", "Samsung TV", 0, 3840, 2160, true),
          change("ABC1234-DISPLAY1", "\\\\.\\DISPLAY1", "Desk Monitor", 3840, 1920, 1080, false)}},
        {"unmatched", Ordered::array()},
        {"notConnected", Ordered::array()},
        {"result",
         {display("ABC1234-DISPLAY1", "\\\\.\\DISPLAY1", "Desk Monitor", 1920, 1080, 60, 3840,
                  false),
          display("SAM5678-DISPLAY2", "\\\\.\\DISPLAY2", "Samsung TV", 3840, 2160, 30, 0, true)}},
        {"errors", Ordered::array()}}}};
  auto result = client().Post("/api/plan", Json{{"command", kTvFirst}}.dump(), "application/json");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(result->body, expected.dump() + "\n");

  // "@win:clone" plans only the "/clone" switch, with empty changes and result lists.
  EXPECT_EQ(postBody("/api/plan", R"({"command":"@win:clone"})"),
            R"({"ok":true,"plan":{"switch":"/clone","extendFirst":false,"changes":[],)"
            R"("unmatched":[],"notConnected":[],"result":[],"errors":[]}})"
            "\n");
  // Members no display answers to take none in their place.
  const std::string unknown = postBody("/api/plan", R"({"command":"\"id:A\" \"id:B\" \"id:C\""})");
  // Three ids that match no display all land in "unmatched", contribute no changes, and produce
  // the single error naming A, B and C.
  EXPECT_THAT(unknown, HasSubstr(R"("changes":[],"unmatched":["A","B","C"])"));
  EXPECT_THAT(
      unknown,
      HasSubstr(R"("errors":["none of the displays this preset names is connected: A, B, C"])"));

  // After three plans, the missing log and switch.log and the unchanged config, displays file and
  // arrangement together show that planning acted on nothing.
  EXPECT_FALSE(fileExists(logPath())) << "no display call was made";
  EXPECT_FALSE(fileExists(home_.file("switch.log"))) << "DisplaySwitch.exe never ran";
  EXPECT_EQ(readFile(configPath()), configBefore);
  EXPECT_EQ(readFile(displaysPath()), displaysBefore);
  EXPECT_EQ(arrangement(getBody("/api/state")), kBothOn);
}

// Every body here lacks a string "command": it is empty, not JSON, an array, an empty object, a
// number or null. Each must get the error shape and must not reach the displays.
TEST_F(ServeModeTest, PlanRefusesABodyWithoutACommand) {
  writeDisplays(kDeskAndTv);
  start();
  for (const char* body : {"", "not json", "[]", "{}", R"({"command":5})", R"({"command":null})"}) {
    EXPECT_THAT(postBody("/api/plan", body), StartsWith("{\"error\":\"")) << body;
    EXPECT_THAT(postBody("/api/plan", body), EndsWith("\",\"ok\":false}\n")) << body;
  }
  EXPECT_FALSE(fileExists(logPath()));
}

}  // namespace
}  // namespace tessaview
