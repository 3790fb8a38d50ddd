// Serve mode's pending revert: its time, keep and revert now, spoken to over
// HTTP on the loopback address.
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
#include <cstdio>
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
#include "tests/e2e/topology_desk.h"
#include "tests/support/gunzip.h"
#include "tests/support/process.h"

namespace tessaview {
namespace {

using ::testing::EndsWith;
using testing::fileExists;
using ::testing::HasSubstr;
using testing::readFile;
using ::testing::StartsWith;
using testing::writeFile;

using Json = nlohmann::json;

TEST_F(ServeModeTest, RevertAfterMustBeWholeSecondsFromFiveToSixty) {
  writeDisplays(kDeskAndTv);
  start();
  const std::string configBefore = readFile(configPath());
  for (const char* value : {"4", "61", "-5", "99999999999"}) {
    EXPECT_EQ(postBody("/api/apply", R"({"presetId":"p","command":"@win:extend","revertAfter":)" +
                                         std::string(value) + "}"),
              "{\"error\":\"\\\"revertAfter\\\" must be whole seconds from 5 to 60\","
              "\"ok\":false}\n")
        << value;
  }
  // Not a whole number: refused for its type.
  for (const char* value : {"5.5", "\"10\"", "null", "true", "1e1"}) {
    const std::string answer =
        postBody("/api/apply", R"({"presetId":"p","command":"@win:extend","revertAfter":)" +
                                   std::string(value) + "}");
    EXPECT_THAT(answer, StartsWith("{\"error\":\"\\\"revertAfter\\\" should be an integer"))
        << value;
    EXPECT_THAT(answer, EndsWith("\",\"ok\":false}\n")) << value;
  }
  EXPECT_FALSE(fileExists(logPath())) << "no display was changed";
  EXPECT_EQ(readFile(configPath()), configBefore);
  EXPECT_EQ(postBody("/api/keep", ""), "{\"error\":\"nothing to keep\",\"ok\":false}\n");
}

TEST_F(ServeModeTest, KeepKeepsAndRevertNowBringsTheArrangementBack) {
  writeDisplays(kDeskAndTv);
  start();
  const auto apply = [&](const char* presetId, const char* command, int revertAfter) {
    Json body = {{"presetId", presetId}, {"command", command}};
    if (revertAfter) body["revertAfter"] = revertAfter;
    return postBody("/api/apply", body.dump());
  };
  const auto lastApplied = [&] {
    return Json::parse(getBody("/api/state"))["root"].value("lastAppliedPresetID", "");
  };
  ASSERT_EQ(apply("first", kMoveCommand, 0), "{\"ok\":true}\n");

  // Revert now: the arrangement and the last applied preset as they were.
  ASSERT_EQ(apply("tv-off", kTvOff, 60), "{\"ok\":true}\n");
  EXPECT_EQ(arrangement(getBody("/api/state")), kOnlyDesk);
  EXPECT_EQ(lastApplied(), "tv-off");
  for (const char* body : {"nonsense", R"({"keep":"yes"})", "[true]"}) {
    EXPECT_THAT(postBody("/api/keep", body), EndsWith("\",\"ok\":false}\n")) << body;
  }
  EXPECT_EQ(postBody("/api/keep", R"({"keep":false})"), "{\"ok\":true}\n");
  EXPECT_EQ(arrangement(getBody("/api/state")), kBothOn);
  EXPECT_EQ(lastApplied(), "first");
  EXPECT_EQ(Json::parse(readFile(configPath()))["lastAppliedPresetID"], "first");
  EXPECT_EQ(postBody("/api/keep", R"({"keep":false})"),
            "{\"error\":\"nothing to keep\",\"ok\":false}\n");

  // Kept, with an empty body or {"keep":true}.
  for (const char* body : {"", R"({"keep":true})"}) {
    ASSERT_EQ(apply("tv-off", kTvOff, 60), "{\"ok\":true}\n");
    EXPECT_EQ(postBody("/api/keep", body), "{\"ok\":true}\n") << body;
    EXPECT_EQ(postBody("/api/keep", body), "{\"error\":\"nothing to keep\",\"ok\":false}\n");
    EXPECT_EQ(arrangement(getBody("/api/state")), kOnlyDesk);
    EXPECT_EQ(lastApplied(), "tv-off");
    ASSERT_EQ(apply("first", kMoveCommand, 0), "{\"ok\":true}\n");
  }

  // A new apply keeps the pending one.
  ASSERT_EQ(apply("tv-off", kTvOff, 60), "{\"ok\":true}\n");
  ASSERT_EQ(apply("tv-first", kTvFirst, 0), "{\"ok\":true}\n");
  EXPECT_EQ(postBody("/api/keep", ""), "{\"error\":\"nothing to keep\",\"ok\":false}\n");
  EXPECT_EQ(lastApplied(), "tv-first");
}

// A revert the displays refuse leaves them, and the record, as they are; the
// state answer says why until the next apply.
TEST_F(ServeModeTest, ARefusedRevertKeepsTheRecordAndIsReported) {
  writeDisplays(kDeskAndTv);
  start();
  ASSERT_EQ(postBody("/api/apply",
                     Json{{"presetId", "tv-off"}, {"command", kTvOff}, {"revertAfter", 60}}.dump()),
            "{\"ok\":true}\n");
  // The TV now refuses every change, so it cannot be switched back on.
  Json displays = Json::parse(readFile(displaysPath()));
  for (Json& output : displays["outputs"]) {
    if (output["deviceName"] == "\\\\.\\DISPLAY2") output["refuse"] = -2;
  }
  writeDisplays(displays.dump());

  const std::string answer = postBody("/api/keep", R"({"keep":false})");
  EXPECT_THAT(answer, StartsWith("{\"error\":\"")) << answer;
  const Json state = Json::parse(getBody("/api/state"));
  EXPECT_EQ(arrangement(state.dump()), kOnlyDesk);
  EXPECT_EQ(state["root"]["lastAppliedPresetID"], "tv-off");
  EXPECT_EQ(Json::parse(readFile(configPath()))["lastAppliedPresetID"], "tv-off");
  ASSERT_TRUE(state.contains("revertFailed"));
  EXPECT_EQ("{\"error\":" + Json(state["revertFailed"]).dump() + ",\"ok\":false}\n", answer);
  EXPECT_FALSE(fileExists(home_.file(".config/lumivane/pending-revert.json")));
  // Still said by the next state answer; gone after the next apply.
  EXPECT_TRUE(Json::parse(getBody("/api/state")).contains("revertFailed"));
  ASSERT_EQ(postBody("/api/apply", Json{{"presetId", ""}, {"command", kMoveCommand}}.dump()),
            "{\"ok\":true}\n");
  EXPECT_FALSE(Json::parse(getBody("/api/state")).contains("revertFailed"));
}

// One apply is kept; the next, not kept, is reverted when its time is up,
// to the kept arrangement, after the kept one's own time has passed.
TEST_F(ServeModeTest, RevertHappensWhenTheTimeRunsOutUnlessKept) {
  writeDisplays(kDeskAndTv);
  start();
  const auto apply = [&](const char* presetId, const char* command, int revertAfter) {
    return postBody(
        "/api/apply",
        Json{{"presetId", presetId}, {"command", command}, {"revertAfter", revertAfter}}.dump());
  };
  ASSERT_EQ(apply("kept", kTvOff, 5), "{\"ok\":true}\n");
  ASSERT_EQ(postBody("/api/keep", "{}"), "{\"ok\":true}\n");
  ASSERT_EQ(apply("tried", kTvFirst, 6), "{\"ok\":true}\n");
  const std::string tvFirst = "ABC1234-DISPLAY1 on at 3840,0; SAM5678-DISPLAY2 on main at 0,0; ";
  EXPECT_EQ(arrangement(getBody("/api/state")), tvFirst);

  // The revert brings the displays back first and the record right after,
  // so the state is awaited until both are back (or the limit passes).
  const auto reverted = [&](const std::string& answer) {
    return arrangement(answer) == kOnlyDesk &&
           Json::parse(answer)["root"].value("lastAppliedPresetID", "") == "kept";
  };
  std::string state = getBody("/api/state");
  for (int i = 0; i < 200 && !reverted(state); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    state = getBody("/api/state");
  }
  EXPECT_EQ(arrangement(state), kOnlyDesk);
  EXPECT_EQ(Json::parse(state)["root"]["lastAppliedPresetID"], "kept");
  EXPECT_EQ(Json::parse(readFile(configPath()))["lastAppliedPresetID"], "kept");
  EXPECT_EQ(postBody("/api/keep", ""), "{\"error\":\"nothing to keep\",\"ok\":false}\n");
}

// A revert that comes due on the lock screen waits, changing nothing, and
// an apply the lock screen refuses leaves it waiting; once the session is
// back the arrangement goes back, and the end of the question says so.
TEST_F(ServeModeTest, ARevertDueOnTheLockScreenWaitsForTheSession) {
  const Json before = testing::topologyDesk();
  writeDisplays(before.dump());
  start();
  const auto setDisplays = [&](const Json& state) {
    writeFile(displaysPath() + ".new", state.dump());
    ASSERT_EQ(std::rename((displaysPath() + ".new").c_str(), displaysPath().c_str()), 0);
  };
  const char deskOff[] =
      "\"id:SIM0001-DISPLAY1 origin:(0,0)\" \"id:DEL41A8-DISPLAY2 enabled:false\"";
  ASSERT_EQ(
      postBody("/api/apply",
               Json{{"presetId", "desk-off"}, {"command", deskOff}, {"revertAfter", 5}}.dump()),
      "{\"ok\":true}\n");
  Json locked = Json::parse(readFile(displaysPath()));
  const std::string deskOffSummary = testing::topologySummary(locked);
  ASSERT_EQ(deskOffSummary, "1 0@0,0 2560x1600@60; 2 off; 3 off");
  locked["session"] = "locked";
  setDisplays(locked);

  Json state = Json::parse(getBody("/api/state"));
  for (int i = 0; i < 200 && !state["keepQuestion"].value("waitsForSession", false); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    state = Json::parse(getBody("/api/state"));
  }
  ASSERT_EQ(state["keepQuestion"]["waitsForSession"], true) << state.dump();
  EXPECT_FALSE(state.contains("questionEnded"));
  EXPECT_EQ(state["root"]["lastAppliedPresetID"], "desk-off");
  EXPECT_TRUE(fileExists(home_.file(".config/lumivane/pending-revert.json")));
  const Json question = state["keepQuestion"];
  // Refused applies, asking to keep or not, change nothing and end nothing.
  for (const int revertAfter : {0, 30}) {
    Json body = {{"presetId", "other"}, {"command", "\"id:DEL41A8-DISPLAY2 origin:(-2560,0)\""}};
    if (revertAfter) body["revertAfter"] = revertAfter;
    const Json refused = Json::parse(postBody("/api/apply", body.dump()));
    EXPECT_EQ(refused["ok"], false);
    EXPECT_THAT(refused["error"].get<std::string>(),
                HasSubstr("Windows does not let this session change the displays now"));
    state = Json::parse(getBody("/api/state"));
    EXPECT_EQ(state["keepQuestion"]["id"], question["id"]) << revertAfter;
    EXPECT_EQ(state["keepQuestion"]["waitsForSession"], true) << revertAfter;
    EXPECT_EQ(state["root"]["lastAppliedPresetID"], "desk-off");
  }
  EXPECT_EQ(Json::parse(readFile(displaysPath())), locked);

  Json unlocked = locked;
  unlocked["session"] = "console";
  setDisplays(unlocked);
  for (int i = 0; i < 200 && !state.contains("questionEnded"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    state = Json::parse(getBody("/api/state"));
  }
  ASSERT_TRUE(state.contains("questionEnded")) << state.dump();
  EXPECT_FALSE(state.contains("keepQuestion"));
  EXPECT_EQ(state["questionEnded"]["reverted"], true);
  EXPECT_EQ(state["questionEnded"]["message"],
            "Once the session could change the displays again, reverted to the previous "
            "arrangement: Internal Display + Desk Monitor");
  EXPECT_EQ(testing::topologySummary(Json::parse(readFile(displaysPath()))),
            testing::topologySummary(before));
  EXPECT_FALSE(state["root"].contains("lastAppliedPresetID"));
  EXPECT_FALSE(fileExists(home_.file(".config/lumivane/pending-revert.json")));

  // Locked again, an apply that would ask refuses without a question.
  Json lockedAgain = Json::parse(readFile(displaysPath()));
  lockedAgain["session"] = "locked";
  setDisplays(lockedAgain);
  EXPECT_EQ(
      Json::parse(postBody(
          "/api/apply",
          Json{{"presetId", "desk-off"}, {"command", deskOff}, {"revertAfter", 30}}.dump()))["ok"],
      false);
  state = Json::parse(getBody("/api/state"));
  EXPECT_FALSE(state.contains("keepQuestion")) << state.dump();
  EXPECT_EQ(state["questionEnded"]["reverted"], true) << "the notice stays";
  EXPECT_FALSE(fileExists(home_.file(".config/lumivane/pending-revert.json")));
  EXPECT_EQ(Json::parse(readFile(displaysPath())), lockedAgain);
}

}  // namespace
}  // namespace tessaview
