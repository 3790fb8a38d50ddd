// Presets applied from the command line on the two-GPU laptop
// (tests/data/laptop-two-gpus.json): fractional rates, a scaled panel, a TV
// on the second card, sessions that may not change the displays, and a
// monitor moved to another port.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "tests/e2e/serve_mode.h"
#include "tests/e2e/topology_desk.h"
#include "tests/support/process.h"

namespace tessaview {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using testing::readFile;
using testing::RunResult;
using testing::TempDir;
using testing::writeFile;

json laptop() {
  return json::parse(
      readFile(std::string(TESSAVIEW_SOURCE_DIR) + "/tests/data/laptop-two-gpus.json"));
}

class RealPcApplyTest : public ::testing::Test {
 protected:
  void SetUp() override { writeFile(dir_.file("displays.json"), laptop().dump()); }

  RunResult apply(const std::string& command) {
    return testing::applyAsPreset(dir_, command,
                                  {{"TESSAVIEW_DISPLAYS", dir_.file("displays.json")}});
  }
  json state() const { return json::parse(readFile(dir_.file("displays.json"))); }
  void setState(const json& state) { writeFile(dir_.file("displays.json"), state.dump()); }
  // "<adapter>:<id> off" or "<adapter>:<id> <source>@<x>,<y> <w>x<h> <rate>"
  std::string target(std::size_t i) const {
    const json t = state()["targets"][i];
    std::string text =
        std::to_string(t.value("adapter", 0)) + ":" + std::to_string(t["id"].get<int>());
    if (t["path"].is_null()) return text + " off";
    const json& p = t["path"];
    text += " " + std::to_string(p["source"].get<int>()) + "@" + std::to_string(p["x"].get<int>()) +
            "," + std::to_string(p["y"].get<int>()) + " " + std::to_string(p["width"].get<int>()) +
            "x" + std::to_string(p["height"].get<int>());
    if (p.contains("mode")) return text + " " + p["mode"].get<std::string>();
    return text + " " + (p["hz"].is_string() ? p["hz"].get<std::string>() : p["hz"].dump());
  }
  json record() const { return json::parse(readFile(dir_.file(".config/lumivane/monitors.json"))); }

  TempDir dir_;
};

TEST_F(RealPcApplyTest, FractionalRatesAndTheScaledPanel) {
  // 59.951 Hz, which GDI lists as 59, and back to 143.912 Hz; the scaled
  // panel is left as it is.
  RunResult run = apply("\"id:DEL41A8-DISPLAY4 hz:60 origin:(1920,0)\"");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(target(0), "0:1 0@0,0 1920x1200 2560x1600@165");
  EXPECT_EQ(target(1), "1:1 0@1920,0 2560x1440 59.951");
  run = apply("\"id:DEL41A8-DISPLAY4 hz:144 origin:(1920,0)\"");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(target(1), "1:1 0@1920,0 2560x1440 143.912");
  EXPECT_EQ(target(0), "0:1 0@0,0 1920x1200 2560x1600@165");
}

TEST_F(RealPcApplyTest, TheTvOnTheSecondCardAloneAndBack) {
  RunResult run = apply(
      "\"id:SAM0F9E-DISPLAY5 origin:(0,0)\" \"id:SIM0001-DISPLAY1+DEL41A8-DISPLAY4 "
      "enabled:false\"");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(target(0), "0:1 off");
  EXPECT_EQ(target(1), "1:1 off");
  // The source its Display ID names, DISPLAY5: the second card's second.
  EXPECT_THAT(target(2), ::testing::StartsWith("1:2 1@0,0 3840x2160"));
  run = apply(
      "\"id:SIM0001-DISPLAY1 res:1920x1200 origin:(0,0)\" \"id:DEL41A8-DISPLAY4 "
      "origin:(1920,0)\" \"id:SAM0F9E-DISPLAY5 enabled:false\"");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_THAT(target(0), ::testing::StartsWith("0:1 0@0,0 1920x1200"));
  EXPECT_EQ(target(1), "1:1 0@1920,0 2560x1440 143.912");
  EXPECT_EQ(target(2), "1:2 off");
}

TEST_F(RealPcApplyTest, AMirrorAcrossCardsIsRefused) {
  const RunResult run = apply("\"id:DEL41A8-DISPLAY4+SIM0001-DISPLAY1 origin:(0,0)\"");
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_THAT(run.err, HasSubstr("Desk Monitor and Internal Display are on different graphics "
                                 "cards and cannot show one picture"));
  EXPECT_EQ(state(), laptop());
}

TEST_F(RealPcApplyTest, AMirrorPastTheCardsLimitIsRefused) {
  json desk = laptop();
  desk["targets"].push_back({{"adapter", 1},
                             {"id", 3},
                             {"edid", "ACR0A5B"},
                             {"name", "Side Panel"},
                             {"modes", {"1920x1080@60"}}});
  setState(desk);
  const RunResult run = apply(
      "\"id:DEL41A8-DISPLAY4+SAM0F9E-DISPLAY5+ACR0A5B-DISPLAY6 res:1920x1080 "
      "origin:(1920,0)\"");
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_THAT(run.err, HasSubstr("this graphics card shows one picture on at most 2 displays: "
                                 "Desk Monitor, Living Room and Side Panel"));
  EXPECT_EQ(state(), desk);
}

TEST_F(RealPcApplyTest, EachSessionThatMayNotChangeTheDisplaysChangesNothing) {
  for (const char* session : {"locked", "remote", "service"}) {
    json locked = laptop();
    locked["session"] = session;
    setState(locked);
    const RunResult run = apply("\"id:SAM0F9E-DISPLAY5 origin:(4480,0)\"");
    EXPECT_EQ(run.exitCode, 3) << session;
    EXPECT_THAT(run.err, HasSubstr("Windows does not let this session change the displays now "
                                   "(the screen is locked or this is a remote session)"))
        << session;
    EXPECT_EQ(state(), locked) << session;
  }
}

TEST_F(RealPcApplyTest, TheSameMonitorOnAnotherPortKeepsItsId) {
  ASSERT_EQ(apply("\"id:DEL41A8-DISPLAY4 origin:(1920,0)\"").exitCode, 0);
  const json before = record();
  // The desk monitor plugged into another port of the second card.
  json moved = state();
  moved["targets"][1]["port"] = "UID4360";
  setState(moved);
  const RunResult run = apply("\"id:DEL41A8-DISPLAY4 origin:(1920,0)\"");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const json after = record();
  ASSERT_EQ(after["monitors"].size(), before["monitors"].size());
  int found = 0;
  for (const json& monitor : after["monitors"]) {
    if (monitor["edid"] != "EDID#DEL41A8#7F3KQ23") continue;
    ++found;
    EXPECT_EQ(monitor["displayId"], "DEL41A8-DISPLAY4");
    EXPECT_THAT(monitor["devicePath"].get<std::string>(), HasSubstr("UID4360"));
  }
  EXPECT_EQ(found, 1);
}

class RealPcServiceTest : public ServeModeTest {};

// Through the page's service: the fractional rate applied, then the lock
// screen, which changes nothing and answers ok:false.
TEST_F(RealPcServiceTest, AppliesAFractionalRateAndRefusesOnTheLockScreen) {
  writeDisplays(laptop().dump());
  start();
  EXPECT_EQ(postBody("/api/apply",
                     json{{"command", "\"id:DEL41A8-DISPLAY4 hz:60 origin:(1920,0)\""}}.dump()),
            "{\"ok\":true}\n");
  EXPECT_EQ(json::parse(readFile(displaysPath()))["targets"][1]["path"]["hz"], "59.951");

  json locked = json::parse(readFile(displaysPath()));
  locked["session"] = "locked";
  writeDisplays(locked.dump());
  const json answer = json::parse(postBody(
      "/api/apply", json{{"command", "\"id:DEL41A8-DISPLAY4 hz:144 origin:(1920,0)\""}}.dump()));
  EXPECT_EQ(answer["ok"], false);
  EXPECT_THAT(answer["error"].get<std::string>(),
              HasSubstr("Windows does not let this session change the displays now"));
  EXPECT_EQ(json::parse(readFile(displaysPath())), locked);
}

}  // namespace
}  // namespace tessaview
