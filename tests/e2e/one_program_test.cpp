// One serve mode per user: a second start hands over to the one running, a
// dead one's port or another program's listener is not trusted, and the lock
// ends with its holder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "src/base/user_lock.h"
#include "src/service/serve_claim.h"
#include "tests/e2e/serve_mode.h"
#include "tests/support/process.h"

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

  // The port in the record beside the presets file; 0 without one.
  int recordedPort() const {
    const std::optional<ServeRecord> record =
        fileExists(portFilePath()) ? parseServeRecord(readFile(portFilePath())) : std::nullopt;
    return record ? record->port : 0;
  }
};

TEST_F(OneProgramTest, ASecondServeModeOpensTheFirstOnesPageAndEnds) {
  writeDisplays(kOneOutput);
  start();
  EXPECT_EQ(recordedPort(), port_);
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
  writeFile(portFilePath(), std::to_string(freeLoopbackPort()) +
                                "\n0123456789abcdef0123456789abcdef\n"
                                "0123456789abcdef0123456789abcdef\n");
  start();
  EXPECT_TRUE(serves());
  EXPECT_EQ(recordedPort(), port_);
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
  EXPECT_EQ(recordedPort(), port_);
}

// The lock is held (here by the test) and the record names a listener that
// is not the holder: another program's that answers everything the service
// would, or none at all. The second start waits for the holder, then gives
// up without serving beside it.
TEST_F(OneProgramTest, WithTheLockHeldNeitherAnImpostorNorADeadPortIsTrusted) {
  struct Home {
    TempDir dir;
    std::unique_ptr<UserLock> lock;
    std::unique_ptr<BackgroundProcess> second;
    std::string config() const { return dir.file(".config/lumivane"); }
  };
  Home homes[2];
  httplib::Server impostor;
  std::string challengeSeen;
  impostor.Get(".*", [&](const httplib::Request& request, httplib::Response& response) {
    // It learns the challenge, and answers with all it knows.
    if (request.has_header(kClaimHeader)) challengeSeen = request.get_header_value(kClaimHeader);
    response.set_content(request.path == kClaimRoute ? challengeSeen : "{\"connected\":[]}",
                         "application/json");
  });
  const int impostorPort = impostor.bind_to_any_port("127.0.0.1");
  std::thread listening([&] { impostor.listen_after_bind(); });
  const int ports[2] = {impostorPort, freeLoopbackPort()};

  for (int i = 0; i < 2; ++i) {
    Home& home = homes[i];
    ServeRecord record;
    ASSERT_TRUE(drawServeRecord(Env::Default(), &record).ok());
    record.port = ports[i];
    std::filesystem::create_directories(home.config());
    recordServePort(Env::Default(), home.config() + "/presets.json", record);
    home.lock = tryTakeUserLock("Tessaview-serve", home.config() + "/serve.lock");
    ASSERT_TRUE(home.lock);
    writeExecutable(home.dir.file("bin/xdg-open"),
                    "#!/bin/sh\necho \"$@\" > \"" + home.dir.file("urls") + "\"\n");
    writeFile(home.dir.file("displays.json"), kOneOutput);
    home.second = std::make_unique<BackgroundProcess>(
        std::vector<std::string>{TESSAVIEW_PROGRAM, "-port", "0"},
        EnvChanges{{"HOME", home.dir.path()},
                   {"PATH", home.dir.file("bin") + ":/usr/bin:/bin"},
                   {"TESSAVIEW_DISPLAYS", home.dir.file("displays.json")}},
        home.dir.file("out"), home.dir.file("err"));
  }
  for (int i = 0; i < 2; ++i) {
    Home& home = homes[i];
    SCOPED_TRACE(i == 0 ? "an impostor" : "a dead port");
    EXPECT_EQ(home.second->waitForExit(60000), 1);
    EXPECT_EQ(readFile(home.dir.file("err")),
              "another Tessaview is starting; try again in a moment\n");
    EXPECT_FALSE(fileExists(home.dir.file("urls"))) << "a page was opened";
  }
  impostor.stop();
  listening.join();
  EXPECT_FALSE(challengeSeen.empty()) << "the impostor was never asked";
}

}  // namespace
}  // namespace tessaview
