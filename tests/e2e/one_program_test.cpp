// One serve mode per user: a second start hands over to the one running, a
// dead one's port is not trusted, and its lock ends with it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "tests/e2e/serve_mode.h"
#include "tests/support/process.h"
#include "windows/base/user_lock.h"

namespace tessaview {
namespace {

using testing::freeLoopbackPort;
using testing::runProgram;
using testing::RunResult;

class OneProgramTest : public ServeModeTest {
 protected:
  std::string portFilePath() const { return home_.file(".config/lumivane/serve.port"); }

  // What the stand-in xdg-open was last given, once it has run.
  std::string nextOpenedUrls() {
    for (int i = 0; i < 500 && !fileExists(urlsPath()); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return fileExists(urlsPath()) ? readFile(urlsPath()) : "nothing opened";
  }

  void forgetOpenedUrls() { std::remove(urlsPath().c_str()); }

  bool serves() { return getBody("/api/state").rfind("{\"connected\":", 0) == 0; }
};

TEST_F(OneProgramTest, ASecondServeModeOpensTheFirstOnesPageAndEnds) {
  writeDisplays(kOneOutput);
  start();
  EXPECT_EQ(readFile(portFilePath()), std::to_string(port_) + "\n");
  struct stat st;
  ASSERT_EQ(::stat(portFilePath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  forgetOpenedUrls();
  // In the background, so that one that serves instead fails the test.
  BackgroundProcess second({TESSAVIEW_PROGRAM, "-port", "0"}, environment(),
                           home_.file("second.out"), home_.file("second.err"));
  EXPECT_EQ(second.waitForExit(20000), 0);
  EXPECT_EQ(readFile(home_.file("second.out")) + readFile(home_.file("second.err")), "");
  EXPECT_EQ(nextOpenedUrls(), "1\n" + url_ + "\n");
  EXPECT_TRUE(serves());

  // The command line goes on as ever beside it.
  const RunResult list = runProgram({TESSAVIEW_PROGRAM, "-list"}, environment());
  EXPECT_EQ(list.exitCode, 0);
  EXPECT_THAT(list.out, ::testing::StartsWith("Space: "));
  const RunResult apply =
      runProgram({TESSAVIEW_PROGRAM, "-apply", "no such preset"}, environment());
  EXPECT_EQ(apply.exitCode, 1);
}

TEST_F(OneProgramTest, APortLeftByAnEndedServeModeIsIgnored) {
  writeDisplays(kOneOutput);
  writeFile(portFilePath(), std::to_string(freeLoopbackPort()) + "\n");
  start();
  EXPECT_TRUE(serves());
  EXPECT_EQ(readFile(portFilePath()), std::to_string(port_) + "\n");
}

TEST_F(OneProgramTest, TheLockEndsWithAKilledServeMode) {
  writeDisplays(kOneOutput);
  start();
  const std::string lockFile = home_.file(".config/lumivane/serve.lock");
  EXPECT_FALSE(tryTakeUserLock("Tessaview-serve", lockFile));
  ASSERT_EQ(kill(server_->pid(), SIGKILL), 0);
  ASSERT_NE(server_->waitForExit(5000), -1);
  EXPECT_TRUE(tryTakeUserLock("Tessaview-serve", lockFile));

  forgetOpenedUrls();
  start();
  EXPECT_TRUE(serves());
  EXPECT_EQ(readFile(portFilePath()), std::to_string(port_) + "\n");
}

}  // namespace
}  // namespace tessaview
