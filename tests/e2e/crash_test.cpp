// Crash safety of the presets file: serve mode is killed with SIGKILL at
// random moments while several clients save, and the file must always hold
// one of the documents posted, whole; the next start removes what the killed
// process left behind.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "src/service/http.h"
#include "tests/support/process.h"

namespace tessaview {
namespace {

using Json = nlohmann::json;
using testing::BackgroundProcess;
using testing::fileExists;
using testing::readFile;
using testing::TempDir;

constexpr int kKills = 50;
// Each round starts serve mode once and kills it once, while this many client threads post saves
// to it at the same time.
constexpr int kClients = 4;

// The document that client `client` posts as its save number `n`: large
// enough that writing it takes a while, and telling who posted it.
Json postedDocument(int client, int n) {
  // The folder's description "client/n" names the poster, so the check can rebuild the exact
  // document from the file alone: client 2, save 300004 gives "2/300004". Three hundred presets
  // make each write long enough for a kill to land inside it.
  Json presets = Json::array();
  for (int i = 0; i < 300; ++i) {
    presets.push_back({{"id", "p" + std::to_string(i)},
                       {"name", "Preset " + std::to_string(i) + " of client " +
                                    std::to_string(client) + " save " + std::to_string(n)},
                       {"subtitle", std::string(40, 'a' + client)},
                       {"icon", "display"},
                       {"command", "@win:extend"}});
  }
  return {{"version", 3},
          {"selectedFolderID", "desk"},
          {"folders",
           {{{"id", "desk"},
             {"name", "Desk"},
             {"description", std::to_string(client) + "/" + std::to_string(n)},
             {"signatureUUIDs", Json::array()},
             {"displayAliases", Json::object()},
             {"monitors", Json::array()},
             {"presets", presets}}}}};
}

std::vector<std::string> temporaryFiles(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    // rfind with position 0 matches only at the start of the name, so this keeps only names that
    // begin with the temporary-file prefix.
    if (name.rfind("presets.json.saving-", 0) == 0) found.push_back(name);
  }
  return found;
}

class CrashTest : public ::testing::Test {
 protected:
  std::string folder() const { return home_.file(".config/lumivane"); }
  std::string presetsFile() const { return home_.file(".config/lumivane/presets.json"); }

  // Starts serve mode and gives its port, read from the URL the launcher
  // passed on, which happens once the store is open.
  int start() {
    // Removing the URL from the previous round makes the wait below see only the URL written for
    // this start.
    std::filesystem::remove(home_.file("url"));
    server_ = std::make_unique<BackgroundProcess>(
        std::vector<std::string>{TESSAVIEW_PROGRAM, "-port", "0"},
        testing::EnvChanges{{"HOME", home_.path()},
                            {"PATH", home_.file("bin") + ":/usr/bin:/bin"},
                            {"TESSAVIEW_DISPLAYS", testing::kUnset},
                            {"TESSAVIEW_DISPLAYS_LOG", testing::kUnset}},
        home_.file("out"), home_.file("err"));
    // Polls up to 1000 times at 10 ms each, about ten seconds, before giving up.
    for (int i = 0; i < 1000 && !fileExists(home_.file("url")); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::string url = fileExists(home_.file("url")) ? readFile(home_.file("url")) : "";
    const std::string prefix = "http://127.0.0.1:";
    if (url.rfind(prefix, 0) != 0) return 0;
    return std::stoi(url.substr(prefix.size()));
  }

  void SetUp() override {
    // The fake xdg-open found first on PATH writes the URL to url.tmp and then renames it, so
    // start() never reads a half-written url file.
    testing::writeExecutable(home_.file("bin/xdg-open"), "#!/bin/sh\nprintf '%s' \"$1\" > \"" +
                                                             home_.file("url.tmp") + "\" && mv \"" +
                                                             home_.file("url.tmp") + "\" \"" +
                                                             home_.file("url") + "\"\n");
  }

  TempDir home_;
  std::unique_ptr<BackgroundProcess> server_;
};

TEST_F(CrashTest, KillsDuringSavesLeaveAWholePostedDocumentAndRestartsCleanUp) {
  // The seed is printed in the summary, which lets a failing run's kill delays be replayed.
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  int corrupt = 0;
  int leftByKills = 0;
  int leftAfterRestart = 0;
  for (int round = 0; round < kKills; ++round) {
    const int port = start();
    ASSERT_NE(port, 0) << "round " << round << ": serve mode did not start";
    // The temporary files still there after a start are ones this start failed to remove; the run
    // passes only if this sum ends at zero.
    leftAfterRestart += static_cast<int>(temporaryFiles(folder()).size());

    std::atomic<bool> stop{false};
    std::atomic<int> saved{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
      clients.emplace_back([&, c] {
        httplib::Client client("127.0.0.1", port);
        client.set_connection_timeout(2, 0);
        client.set_read_timeout(2, 0);
        // round * 100000 + n keeps save numbers distinct across rounds, as long as a client makes
        // fewer than 100000 saves in one round.
        for (int n = 0; !stop; ++n) {
          auto answer = client.Post("/api/save", postedDocument(c, round * 100000 + n).dump(),
                                    "application/json");
          if (answer && answer->body == "{\"ok\":true}\n") ++saved;
        }
      });
    }
    // The kill falls anywhere in the stream of saves, after the first one.
    while (saved == 0 && server_->waitForExit(1) < 0) {
    }
    // The delay after the first save is 0 to 29999 microseconds.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 30000));
    kill(server_->pid(), SIGKILL);
    server_->waitForExit(5000);
    // Clients are stopped only after the kill, so posts are still in flight when the process dies;
    // the two-second timeouts let their last posts fail and the loops end.
    stop = true;
    for (std::thread& client : clients) client.join();

    // Files left by kills are counted only for the report; leaving them is allowed.
    leftByKills += static_cast<int>(temporaryFiles(folder()).size());
    const std::string text = readFile(presetsFile());
    bool whole = false;
    // accept checks the text without throwing, so a truncated or mixed file counts as corrupt here
    // instead of aborting the test.
    if (Json::accept(text)) {
      const Json file = Json::parse(text);
      const std::string who = file["folders"][0]["description"].get<std::string>();
      const std::size_t slash = who.find('/');
      // Comparing the whole file to the regenerated document also fails a file that mixes parts of
      // two clients' saves.
      whole =
          slash != std::string::npos &&
          file == postedDocument(std::stoi(who.substr(0, slash)), std::stoi(who.substr(slash + 1)));
    }
    if (!whole) ++corrupt;
    EXPECT_TRUE(whole) << "round " << round << ": the file holds no posted document";
  }
  // One last start clears whatever the final kill left behind.
  ASSERT_NE(start(), 0);
  leftAfterRestart += static_cast<int>(temporaryFiles(folder()).size());
  std::cout << "held: " << kKills << " kills during saves from " << kClients << " clients (seed "
            << seed << "), " << corrupt << " corrupt files; " << leftByKills
            << " temporary files left by kills, " << leftAfterRestart << " after restarts\n";
  EXPECT_EQ(leftAfterRestart, 0);
}

}  // namespace
}  // namespace tessaview
