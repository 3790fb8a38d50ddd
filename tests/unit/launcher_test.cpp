#include "windows/service/launcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/fake_platform.h"

namespace tessaview {
namespace {

using ::testing::ElementsAre;
using testing::FakePlatform;
using ::testing::IsEmpty;

const char kX86Edge[] = "C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe";
const char kEdge[] = "C:\\Program Files\\Microsoft\\Edge\\Application\\msedge.exe";
const char kUrl[] = "http://127.0.0.1:52731";

TEST(LaunchAppWindow, PrefersTheX86EdgeInAppModeWhenBothExist) {
  FakePlatform platform;
  platform.existingPaths = {kX86Edge, kEdge};
  launchAppWindow(platform, kUrl);
  EXPECT_THAT(platform.events, ElementsAre(std::string("start ") + kX86Edge +
                                           " --app=http://127.0.0.1:52731 --window-size=680,760"));
  ASSERT_EQ(platform.starts.size(), 1u);
  EXPECT_THAT(platform.starts[0].arguments,
              ElementsAre("--app=http://127.0.0.1:52731", "--window-size=680,760"));
}

TEST(LaunchAppWindow, StartsTheSecondEdgeWhenOnlyItExists) {
  FakePlatform platform;
  platform.existingPaths = {kEdge};
  launchAppWindow(platform, kUrl);
  ASSERT_EQ(platform.starts.size(), 1u);
  EXPECT_EQ(platform.starts[0].path, kEdge);
  EXPECT_THAT(platform.starts[0].arguments,
              ElementsAre("--app=http://127.0.0.1:52731", "--window-size=680,760"));
  EXPECT_THAT(platform.openedUrls, IsEmpty());
}

TEST(LaunchAppWindow, OpensTheDefaultBrowserWithoutEdge) {
  FakePlatform platform;
  // Paths that merely look alike are not Edge's install paths.
  platform.existingPaths = {"C:\\Program Files\\Microsoft\\Edge\\Application",
                            "c:\\program files\\microsoft\\edge\\application\\msedge.exe"};
  launchAppWindow(platform, kUrl);
  EXPECT_THAT(platform.events, ElementsAre("browse http://127.0.0.1:52731"));
}

TEST(LaunchAppWindow, TriesNothingElseWhenTheFoundEdgeFailsToStart) {
  FakePlatform platform;
  platform.existingPaths = {kX86Edge, kEdge};
  platform.startResult = Status::Error("cannot start msedge.exe");
  launchAppWindow(platform, kUrl);
  ASSERT_EQ(platform.starts.size(), 1u);
  EXPECT_EQ(platform.starts[0].path, kX86Edge);
  EXPECT_THAT(platform.openedUrls, IsEmpty());
}

}  // namespace
}  // namespace tessaview
