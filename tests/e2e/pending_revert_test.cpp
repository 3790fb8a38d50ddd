// Serve mode ended while an apply waits to be kept: ended by SIGTERM it goes
// back first; killed outright, the next start goes back and says so.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "src/store/presets_json.h"
#include "tests/e2e/serve_mode.h"

namespace tessaview {
namespace {

using Json = nlohmann::json;
using ::testing::HasSubstr;

class PendingRevertTest : public ServeModeTest {
 protected:
  std::string pendingPath() const { return home_.file(".config/lumivane/pending-revert.json"); }

  void restart() {
    std::remove(urlsPath().c_str());
    start();
  }

  // Waits, without asking the service anything, until the pending revert is
  // settled: its file is gone.
  void waitForTheQuestionsEnd() {
    for (int i = 0; i < 3000 && fileExists(pendingPath()); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(fileExists(pendingPath())) << "the question never ended";
  }
};

TEST_F(PendingRevertTest, AnEndedServiceLeavesNoArrangementUnkept) {
  const struct {
    const char* what;
    int signal;
    bool goesBackItself;
  } cases[] = {
      {"SIGTERM", SIGTERM, true},
      {"kill -9", SIGKILL, false},
  };
  for (const auto& c : cases) {
    writeDisplays(kDeskAndTv);
    restart();
    ASSERT_EQ(postBody("/api/apply", Json{{"presetId", "first"}, {"command", kMoveCommand}}.dump()),
              "{\"ok\":true}\n");
    ASSERT_EQ(
        postBody("/api/apply",
                 Json{{"presetId", "tv-off"}, {"command", kTvOff}, {"revertAfter", 60}}.dump()),
        "{\"ok\":true}\n");
    ASSERT_EQ(arrangement(getBody("/api/state")), kOnlyDesk);

    // The way back is on disk, the user's alone, before anything ends.
    const Json pending = Json::parse(readFile(pendingPath()));
    EXPECT_EQ(pending["lastAppliedPresetID"], "first") << c.what;
    EXPECT_THAT(pending["command"].get<std::string>(), HasSubstr("id:SAM5678-DISPLAY2"));
    struct stat st;
    ASSERT_EQ(::stat(pendingPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << c.what;

    ::kill(server_->pid(), c.signal);
    EXPECT_NE(server_->waitForExit(20000), -1) << c.what << " did not end the service";
    EXPECT_EQ(fileExists(pendingPath()), !c.goesBackItself) << c.what;

    restart();
    const std::string said = readFile(home_.file("err"));
    const Json state = Json::parse(getBody("/api/state"));
    EXPECT_EQ(arrangement(state.dump()), kBothOn) << c.what;
    EXPECT_EQ(state["root"]["lastAppliedPresetID"], "first") << c.what;
    EXPECT_FALSE(fileExists(pendingPath())) << c.what;
    if (c.goesBackItself) {
      EXPECT_EQ(said, "") << c.what;
      EXPECT_FALSE(state.contains("revertedAtStart")) << c.what;
    } else {
      EXPECT_THAT(said, ::testing::StartsWith("tessaview: went back to the arrangement"));
      ASSERT_TRUE(state.contains("revertedAtStart")) << c.what;
      EXPECT_EQ(state["revertedAtStart"].get<std::string>() + "\n", said);
      // Told until the next apply.
      ASSERT_EQ(postBody("/api/apply", Json{{"presetId", ""}, {"command", kMoveCommand}}.dump()),
                "{\"ok\":true}\n");
      EXPECT_FALSE(Json::parse(getBody("/api/state")).contains("revertedAtStart"));
    }
    server_.reset();
  }
}

// A pending revert of a process that still runs is not this start's to carry
// out: a second start (the command line, say) leaves it alone.
TEST_F(PendingRevertTest, ARevertOfARunningServiceIsLeftToIt) {
  writeDisplays(kDeskAndTv);
  start();
  ASSERT_EQ(postBody("/api/apply",
                     Json{{"presetId", "tv-off"}, {"command", kTvOff}, {"revertAfter", 60}}.dump()),
            "{\"ok\":true}\n");
  const auto listed = testing::runProgram({TESSAVIEW_PROGRAM, "-list"}, environment());
  EXPECT_EQ(listed.exitCode, 0);
  EXPECT_EQ(listed.err, "");
  EXPECT_TRUE(fileExists(pendingPath()));
  EXPECT_EQ(arrangement(getBody("/api/state")), kOnlyDesk);
  EXPECT_EQ(postBody("/api/keep", R"({"keep":false})"), "{\"ok\":true}\n");
  EXPECT_EQ(arrangement(getBody("/api/state")), kBothOn);
  EXPECT_FALSE(fileExists(pendingPath()));
}

// The command line applies a preset while the page's question counts down:
// serve mode sees an apply it did not make, and its time running out brings
// nothing back.
TEST_F(PendingRevertTest, AnApplyFromTheCommandLineEndsTheQuestionWithoutARevert) {
  MachineFolder space;
  space.ID = "desk";
  space.Name = "Desk";
  space.Presets = std::vector<DisplayPreset>{{"tv-off", "TV off", "", "display", kTvOff, ""},
                                             {"tv-first", "TV first", "", "tv.fill", kTvFirst, ""}};
  PresetsRoot root;
  root.Version = 3;
  root.Folders = std::vector<MachineFolder>{space};
  writeFile(configPath(), encodePresetsFile(root));
  writeDisplays(kDeskAndTv);
  start();
  ASSERT_EQ(postBody("/api/apply",
                     Json{{"presetId", "tv-off"}, {"command", kTvOff}, {"revertAfter", 5}}.dump()),
            "{\"ok\":true}\n");
  const auto applied =
      testing::runProgram({TESSAVIEW_PROGRAM, "-apply", "tv-first"}, environment());
  ASSERT_EQ(applied.exitCode, 0) << applied.err;
  // The command line leaves the running service's way back alone.
  EXPECT_TRUE(fileExists(pendingPath()));

  waitForTheQuestionsEnd();
  const Json state = Json::parse(getBody("/api/state"));
  EXPECT_EQ(arrangement(state.dump()),
            "ABC1234-DISPLAY1 on at 3840,0; SAM5678-DISPLAY2 on main at 0,0; ");
  EXPECT_EQ(state["root"]["lastAppliedPresetID"], "tv-first");
  EXPECT_FALSE(state.contains("keepQuestion"));
  EXPECT_EQ(state["questionEnded"]["message"],
            "Another apply changed the displays, so nothing was reverted");
  EXPECT_EQ(state["questionEnded"]["reverted"], false);
}

}  // namespace
}  // namespace tessaview
