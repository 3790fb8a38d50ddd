// Matching a space written for other displays to this PC's, spoken to over
// HTTP: the state tells which IDs are unknown, "/api/match" rewrites, and the
// page's ordinary save keeps the result.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "tests/e2e/serve_mode.h"
#include "tests/support/process.h"

namespace tessaview {
namespace {

using Json = nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::readFile;

TEST_F(ServeModeTest, TheStarterIsMatchedToThisDeskAndThenActsOnIt) {
  writeDisplays(kDeskAndTv);
  start();
  Json state = Json::parse(getBody("/api/state"));
  EXPECT_EQ(state["fixedStarter"], true);
  EXPECT_EQ(state["unknownIDs"]["velmo-home"],
            Json::array({"VELMO-DESK-MONITOR", "VELMO-KVM-TV", "VELMO-PC-SCREEN"}));

  // Its presets move nothing as they stand.
  const std::string before = readFile(displaysPath());
  const Json refused = Json::parse(
      postBody("/api/apply", Json{{"presetId", "velmo-desk-only-tv-off"},
                                  {"command", state["root"]["folders"][0]["presets"][2]["command"]}}
                                 .dump()));
  EXPECT_EQ(refused["ok"], false);
  EXPECT_EQ(refused["error"],
            "none of the displays this preset names is connected: VELMO-DESK-MONITOR, "
            "VELMO-PC-SCREEN, VELMO-KVM-TV");
  EXPECT_EQ(readFile(displaysPath()), before);

  // Suggested: the desk monitor by its name, the TV by where the presets put it.
  const Json offered = Json::parse(postBody("/api/match", R"({"spaceID":"velmo-home"})"));
  EXPECT_EQ(offered["unknown"],
            Json::parse(R"([{"id":"VELMO-DESK-MONITOR","suggestion":"ABC1234-DISPLAY1"},
                            {"id":"VELMO-KVM-TV","suggestion":"SAM5678-DISPLAY2"},
                            {"id":"VELMO-PC-SCREEN","suggestion":""}])"));
  EXPECT_EQ(offered["space"], state["root"]["folders"][0]) << "no pair, no change";

  const Json matched = Json::parse(postBody(
      "/api/match", R"({"spaceID":"velmo-home","pairs":{"VELMO-DESK-MONITOR":"ABC1234-DISPLAY1",)"
                    R"("VELMO-KVM-TV":"SAM5678-DISPLAY2"}})"));
  ASSERT_EQ(matched["ok"], true) << matched;
  const Json& space = matched["space"];
  EXPECT_EQ(space["monitors"][0]["id"], "ABC1234-DISPLAY1");
  EXPECT_EQ(space["monitors"][1]["id"], "SAM5678-DISPLAY2");
  EXPECT_EQ(space["displayAliases"]["ABC1234-DISPLAY1"], "Desk Monitor");
  EXPECT_EQ(space["presets"][2]["command"],
            "displayplacer \"id:ABC1234-DISPLAY1 res:1920x1080 origin:(0,0)\" "
            "\"id:VELMO-PC-SCREEN res:1920x1080 origin:(1920,0)\" \"id:SAM5678-DISPLAY2 "
            "enabled:false\"");
  // Only a preview: the document is as it was until it is saved.
  EXPECT_EQ(Json::parse(getBody("/api/state"))["root"], state["root"]);

  Json root = state["root"];
  root["folders"][0] = space;
  ASSERT_EQ(Json::parse(postBody("/api/save", root.dump()))["ok"], true);
  state = Json::parse(getBody("/api/state"));
  EXPECT_FALSE(state.contains("fixedStarter"));
  EXPECT_EQ(state["unknownIDs"]["velmo-home"], Json::array({"VELMO-PC-SCREEN"}));

  // The TV goes off; the PC screen is named as not connected.
  const Json applied =
      Json::parse(postBody("/api/apply", Json{{"presetId", "velmo-desk-only-tv-off"},
                                              {"command", space["presets"][2]["command"]}}
                                             .dump()));
  EXPECT_EQ(applied, Json::parse(R"({"notConnected":["VELMO-PC-SCREEN"],"ok":true})"));
  EXPECT_EQ(arrangement(getBody("/api/state")),
            "ABC1234-DISPLAY1 on main at 0,0; SAM5678-DISPLAY2 off; ");
}

TEST_F(ServeModeTest, MatchRefusesWhatCannotBeWritten) {
  writeDisplays(kDeskAndTv);
  start();
  const struct {
    std::string body;
    std::string error;
  } cases[] = {
      {R"({"spaceID":"elsewhere"})", "no space has the ID elsewhere"},
      {R"({"spaceID":"velmo-home","pairs":{"VELMO-KVM-TV":"NOPE-DISPLAY9"}})",
       "NOPE-DISPLAY9 is no connected display"},
      {R"({"spaceID":"velmo-home","pairs":{"VELMO-KVM-TV":"ABC1234-DISPLAY1",)"
       R"("VELMO-PC-SCREEN":"ABC1234-DISPLAY1"}})",
       "ABC1234-DISPLAY1 is paired with more than one ID"},
  };
  for (const auto& c : cases) {
    const Json answer = Json::parse(postBody("/api/match", c.body));
    EXPECT_EQ(answer["ok"], false) << c.body;
    EXPECT_EQ(answer["error"], c.error) << c.body;
  }
  EXPECT_THAT(getBody("/api/match"), Not(HasSubstr("\"ok\":true")));
}

}  // namespace
}  // namespace tessaview
