/*
 * Checks how launchAppWindow opens the local page. When one of two install paths exists as a file,
 * it starts Edge in app mode with a fixed window size, preferring the x86 path; otherwise it hands
 * the URL to the default browser. FakeEnv stands in for the system: it holds the files that exist
 * and the result a start returns, and it records the starts, the opened URLs and one event line
 * per action.
 */
#include "src/service/launcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/fake_env.h"

namespace tessaview {
namespace {

using ::testing::ElementsAre;
using testing::FakeEnv;
using ::testing::IsEmpty;

const char kX86Edge[] = "C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe";
const char kEdge[] = "C:\\Program Files\\Microsoft\\Edge\\Application\\msedge.exe";
const char kUrl[] = "http://127.0.0.1:52731";

TEST(LaunchAppWindow, PrefersTheX86EdgeInAppModeWhenBothExist) {
  FakeEnv env;
  env.files = {{kX86Edge, ""}, {kEdge, ""}};
  launchAppWindow(env, kUrl);
  EXPECT_THAT(env.events, ElementsAre(std::string("start ") + kX86Edge +
                                      " --app=http://127.0.0.1:52731 --window-size=680,760"));
  ASSERT_EQ(env.starts.size(), 1u);
  EXPECT_THAT(env.starts[0].arguments,
              ElementsAre("--app=http://127.0.0.1:52731", "--window-size=680,760"));
}

TEST(LaunchAppWindow, StartsTheSecondEdgeWhenOnlyItExists) {
  FakeEnv env;
  env.files = {{kEdge, ""}};
  launchAppWindow(env, kUrl);
  ASSERT_EQ(env.starts.size(), 1u);
  EXPECT_EQ(env.starts[0].path, kEdge);
  EXPECT_THAT(env.starts[0].arguments,
              ElementsAre("--app=http://127.0.0.1:52731", "--window-size=680,760"));
  EXPECT_THAT(env.openedUrls, IsEmpty());
}

TEST(LaunchAppWindow, OpensTheDefaultBrowserWithoutEdge) {
  FakeEnv env;
  // Paths that merely look alike are not Edge's install paths.
  env.folders = {"C:\\Program Files\\Microsoft\\Edge\\Application"};
  // A folder at the Edge application path and a lowercase copy of the file path are not matched,
  // so the file must exist at the exact path.
  env.files = {{"c:\\program files\\microsoft\\edge\\application\\msedge.exe", ""}};
  launchAppWindow(env, kUrl);
  EXPECT_THAT(env.events, ElementsAre("browse http://127.0.0.1:52731"));
}

TEST(LaunchAppWindow, TriesNothingElseWhenTheFoundEdgeFailsToStart) {
  FakeEnv env;
  env.files = {{kX86Edge, ""}, {kEdge, ""}};
  env.startResult = Status::IOError("cannot start msedge.exe");
  // After the one failed start of the x86 Edge, neither the second Edge nor the browser is tried.
  launchAppWindow(env, kUrl);
  ASSERT_EQ(env.starts.size(), 1u);
  EXPECT_EQ(env.starts[0].path, kX86Edge);
  EXPECT_THAT(env.openedUrls, IsEmpty());
}

}  // namespace
}  // namespace tessaview
