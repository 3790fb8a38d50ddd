// Finding the serve mode that already runs: the lock, the record beside the
// presets file and whether its service answers the claim.
#include "src/service/serve_claim.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "src/base/user_lock.h"
#include "tests/support/process.h"

namespace tessaview {
namespace {

using testing::TempDir;
using testing::writeFile;

// Fixed challenge and response values, each 32 lowercase hex characters, so every record text
// built here parses the same way on each run and the claim's callback can check it receives this
// exact challenge.
const char kChallenge[] = "0123456789abcdef0123456789abcdef";
const char kResponse[] = "fedcba9876543210fedcba9876543210";

// Builds a record in its three-line layout (port, challenge, response), each line ending in a
// newline; the port is taken as text so that malformed ports can be tried.
std::string recordText(const std::string& port) {
  return port + "\n" + kChallenge + "\n" + kResponse + "\n";
}

// A text is a record only with exactly three newline-ended lines and a port in 1..65535; a missing
// line, a trailing empty line, a 33-character value or an uppercase response each give no record.
TEST(ServeClaimTest, RecordTextsThatNameAPortAndBothValues) {
  const struct {
    std::string text;
    int port;  // 0: not a record
  } cases[] = {
      {recordText("8080"), 8080},
      {recordText("1"), 1},
      {recordText("65535"), 65535},
      {recordText("65536"), 0},
      {recordText("0"), 0},
      {recordText(""), 0},
      {recordText("-80"), 0},
      {recordText("999999999999"), 0},
      {"8080\n", 0},  // an older program's record, which no claim answers
      {"8080\n" + std::string(kChallenge) + "\n", 0},
      {recordText("8080") + "\n", 0},
      {"8080\n" + std::string(kChallenge) + "\n" + kChallenge + "0\n", 0},
      {"8080\n" + std::string(kChallenge) + "\nFEDCBA9876543210FEDCBA9876543210\n", 0},
  };
  for (const auto& c : cases) {
    const std::optional<ServeRecord> record = parseServeRecord(c.text);
    // A missing record is compared as port 0, which no accepted record can carry, so a single
    // expected column covers both outcomes.
    EXPECT_EQ(record ? record->port : 0, c.port) << '"' << c.text << '"';
    if (record) {
      EXPECT_EQ(record->response, kResponse);
    }
  }
}

TEST(ServeClaimTest, TheRecordIsDrawnAtRandomAndAnsweredOnlyForItsChallenge) {
  ServeRecord first;
  ServeRecord second;
  ASSERT_TRUE(drawServeRecord(Env::Default(), &first).ok());
  ASSERT_TRUE(drawServeRecord(Env::Default(), &second).ok());
  // The port is set to 1, the lowest the parser accepts, so this text tests only whether the drawn
  // challenge and response have a form the parser takes.
  first.port = 1;
  const std::string text = "1\n" + first.challenge + "\n" + first.response + "\n";
  ASSERT_TRUE(parseServeRecord(text)) << text;
  EXPECT_NE(first.challenge, first.response);
  EXPECT_NE(first.challenge, second.challenge);
  // The answer is given only for the record's own challenge; another draw's challenge or an empty
  // string gets nothing, even from a default record.
  EXPECT_EQ(claimAnswer(first, first.challenge), first.response);
  EXPECT_EQ(claimAnswer(first, second.challenge), std::nullopt);
  EXPECT_EQ(claimAnswer(first, ""), std::nullopt);
  EXPECT_EQ(claimAnswer(ServeRecord{}, ""), std::nullopt);
}

// With no other holder and a zero wait, the claim takes the lock itself and reports neither a
// running URL nor a starting owner.
TEST(ServeClaimTest, TheFirstTakesTheLockAndASecondCannotUntilItIsReleased) {
  TempDir home;
  const std::string config = home.file("lumivane/presets.json");
  // The folder is made by the claim.
  ServeClaim first = claimServeMode(
      Env::Default(), config, [](const ServeRecord&) { return true; },
      std::chrono::milliseconds(0));
  ASSERT_TRUE(first.lock);
  EXPECT_EQ(first.runningUrl, "");
  EXPECT_FALSE(first.ownerStarting);
  // The lock stays held for as long as the returned handle lives; resetting it lets a direct try
  // succeed.
  EXPECT_FALSE(tryTakeUserLock("Tessaview-serve", serveLockPath(config)));
  first.lock.reset();
  EXPECT_TRUE(tryTakeUserLock("Tessaview-serve", serveLockPath(config)));
}

// Another holder has the lock: only a record whose service answers is handed
// over to; otherwise the holder is taken to be starting.
TEST(ServeClaimTest, WhileTheLockIsHeldOnlyARecordThatAnswersIsHandedOverTo) {
  const struct {
    const char* story;
    std::optional<std::string> portFile;
    std::vector<int> answering;
    std::string runningUrl;
  } cases[] = {
      {"answering port", recordText("4242"), {4242}, "http://127.0.0.1:4242"},
      {"recorded port silent", recordText("4242"), {4243}, ""},
      {"no port file", std::nullopt, {4242}, ""},
      {"an older program's port file", "4242\n", {4242}, ""},
  };
  for (const auto& c : cases) {
    TempDir home;
    const std::string config = home.file("lumivane/presets.json");
    writeFile(config, "{}");
    if (c.portFile) writeFile(servePortPath(config), *c.portFile);
    // The test holds the lock itself, so the claim can only look to the port file beside the
    // presets file.
    const auto held = tryTakeUserLock("Tessaview-serve", serveLockPath(config));
    ASSERT_TRUE(held);
    std::vector<int> asked;
    const ServeClaim claim = claimServeMode(
        Env::Default(), config,
        [&](const ServeRecord& record) {
          // Every port the claim asks about is collected, so that at most one ask per claim can be
          // checked with a zero wait.
          asked.push_back(record.port);
          EXPECT_EQ(record.challenge, kChallenge);
          return std::find(c.answering.begin(), c.answering.end(), record.port) !=
                 c.answering.end();
        },
        std::chrono::milliseconds(0));
    EXPECT_FALSE(claim.lock) << c.story;
    EXPECT_EQ(claim.runningUrl, c.runningUrl) << c.story;
    // A starting owner is reported exactly when nothing was handed over, so the lock's holder is
    // taken to be still starting.
    EXPECT_EQ(claim.ownerStarting, c.runningUrl.empty()) << c.story;
    EXPECT_LE(asked.size(), 1u) << c.story;
  }
}

TEST(ServeClaimTest, ARecordWrittenWhileWaitingIsFound) {
  TempDir home;
  const std::string config = home.file("lumivane/presets.json");
  writeFile(config, "{}");
  const auto held = tryTakeUserLock("Tessaview-serve", serveLockPath(config));
  ASSERT_TRUE(held);
  // The running one records its port only once it listens.
  std::thread listening([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    recordServePort(Env::Default(), config, {5151, kChallenge, kResponse});
  });
  // The 60-second wait lets the claim keep looking until the record written after about 300 ms
  // appears; the join comes before the checks so the thread ends before the temporary folder does.
  const ServeClaim claim = claimServeMode(
      Env::Default(), config, [](const ServeRecord& record) { return record.port == 5151; },
      std::chrono::seconds(60));
  listening.join();
  EXPECT_EQ(claim.runningUrl, "http://127.0.0.1:5151");
}

TEST(ServeClaimTest, ALockGivenUpWhileWaitingIsTakenOver) {
  TempDir home;
  const std::string config = home.file("lumivane/presets.json");
  writeFile(config, "{}");
  auto held = tryTakeUserLock("Tessaview-serve", serveLockPath(config));
  ASSERT_TRUE(held);
  std::thread ending([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    held.reset();
  });
  // The holder releases the lock after about 300 ms; the waiting claim then takes it, although no
  // record ever answers.
  const ServeClaim claim = claimServeMode(
      Env::Default(), config, [](const ServeRecord&) { return false; }, std::chrono::seconds(60));
  ending.join();
  EXPECT_TRUE(claim.lock);
  EXPECT_FALSE(claim.ownerStarting);
}

TEST(ServeClaimTest, TheRecordIsReadableByTheUserAlone) {
  TempDir home;
  const std::string config = home.file("presets.json");
  recordServePort(Env::Default(), config, {8123, kChallenge, kResponse});
  // The written file matches the three-line layout byte for byte.
  EXPECT_EQ(testing::readFile(servePortPath(config)), recordText("8123"));
  struct stat st;
  ASSERT_EQ(::stat(servePortPath(config).c_str(), &st), 0);
  // Only the permission bits are compared: 0600 allows reading and writing by the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace tessaview
