// Finding the serve mode that already runs: the lock, the recorded port and
// whether it answers.
#include "windows/service/serve_claim.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.h"
#include "windows/base/user_lock.h"

namespace tessaview {
namespace {

using testing::TempDir;
using testing::writeFile;

TEST(ServeClaimTest, PortFileTextsThatNameAPort) {
  const struct {
    const char* text;
    std::optional<int> port;
  } cases[] = {
      {"8080\n", 8080},
      {"8080", 8080},
      {"1", 1},
      {"65535", 65535},
      {"65536", std::nullopt},
      {"0", std::nullopt},
      {"", std::nullopt},
      {"\n", std::nullopt},
      {"80 80", std::nullopt},
      {"-80", std::nullopt},
      {"8080\n\n", std::nullopt},
      {"999999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseServePort(c.text), c.port) << '"' << c.text << '"';
}

TEST(ServeClaimTest, TheFirstTakesTheLockAndASecondCannotUntilItIsReleased) {
  TempDir home;
  const std::string config = home.file("lumivane/presets.json");
  // The folder is made by the claim.
  ServeClaim first = claimServeMode(
      Env::Default(), config, [](int) { return true; }, std::chrono::milliseconds(0));
  ASSERT_TRUE(first.lock);
  EXPECT_EQ(first.runningUrl, "");
  EXPECT_FALSE(tryTakeUserLock("Tessaview-serve", serveLockPath(config)));
  first.lock.reset();
  EXPECT_TRUE(tryTakeUserLock("Tessaview-serve", serveLockPath(config)));
}

// Another holder has the lock: the recorded port decides.
TEST(ServeClaimTest, WhileTheLockIsHeldOnlyARecordedPortThatAnswersIsHandedOverTo) {
  const struct {
    const char* story;
    std::optional<std::string> portFile;
    std::vector<int> answering;
    std::string runningUrl;
  } cases[] = {
      {"answering port", "4242\n", {4242}, "http://127.0.0.1:4242"},
      {"recorded port silent", "4242\n", {4243}, ""},
      {"no port file", std::nullopt, {4242}, ""},
      {"port file unreadable as a port", "http://127.0.0.1:4242", {4242}, ""},
  };
  for (const auto& c : cases) {
    TempDir home;
    const std::string config = home.file("lumivane/presets.json");
    writeFile(config, "{}");
    if (c.portFile) writeFile(servePortPath(config), *c.portFile);
    const auto held = tryTakeUserLock("Tessaview-serve", serveLockPath(config));
    ASSERT_TRUE(held);
    std::vector<int> asked;
    const ServeClaim claim = claimServeMode(
        Env::Default(), config,
        [&](int port) {
          asked.push_back(port);
          return std::find(c.answering.begin(), c.answering.end(), port) != c.answering.end();
        },
        std::chrono::milliseconds(0));
    EXPECT_FALSE(claim.lock) << c.story;
    EXPECT_EQ(claim.runningUrl, c.runningUrl) << c.story;
    EXPECT_LE(asked.size(), 1u) << c.story;
  }
}

TEST(ServeClaimTest, APortRecordedWhileWaitingIsFound) {
  TempDir home;
  const std::string config = home.file("lumivane/presets.json");
  writeFile(config, "{}");
  const auto held = tryTakeUserLock("Tessaview-serve", serveLockPath(config));
  ASSERT_TRUE(held);
  // The running one records its port only once it listens.
  std::thread listening([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    recordServePort(Env::Default(), config, 5151);
  });
  const ServeClaim claim = claimServeMode(
      Env::Default(), config, [](int port) { return port == 5151; }, std::chrono::seconds(60));
  listening.join();
  EXPECT_EQ(claim.runningUrl, "http://127.0.0.1:5151");
}

TEST(ServeClaimTest, TheRecordedPortIsReadableByTheUserAlone) {
  TempDir home;
  const std::string config = home.file("presets.json");
  recordServePort(Env::Default(), config, 8123);
  EXPECT_EQ(testing::readFile(servePortPath(config)), "8123\n");
  struct stat st;
  ASSERT_EQ(::stat(servePortPath(config).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace tessaview
