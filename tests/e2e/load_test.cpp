// Serve mode under slow clients and sustained load.
#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/serve_mode.h"

namespace tessaview {
namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr int kSlowConnections = 64;
constexpr int kLoadConnections = 16;
constexpr auto kLoadTime = std::chrono::seconds(30);
constexpr auto kMemoryWindow = std::chrono::seconds(10);

using testing::processFigure;

long residentKb(pid_t pid) { return processFigure(pid, "VmRSS"); }

// Files and sockets the process holds open.
int openFiles(pid_t pid) {
  DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
  if (dir == nullptr) return -1;
  int count = 0;
  while (readdir(dir) != nullptr) ++count;
  closedir(dir);
  return count - 2;  // "." and ".."
}

// Waits until `holds` is true of the process's open files, checking ten
// times a second up to `seconds`; whether it came true.
template <typename Holds>
bool awaitOpenFiles(pid_t pid, Holds holds, int seconds) {
  for (int i = 0; i < seconds * 10; ++i) {
    if (holds(openFiles(pid))) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return holds(openFiles(pid));
}

// Threads and memory that a service which has been attacked may keep.
constexpr long kThreadsAfterAttack = 40;
constexpr long kMemoryAfterAttackKb = 32 * 1024;

class LoadTest : public ServeModeTest {
 protected:
  void SetUp() override {
    writeDisplays(kOneOutput);
    // The stand-in for Windows' display switcher, run by every switch command.
    writeExecutable(home_.file("bin/DisplaySwitch.exe"), "#!/bin/sh\nexit 0\n");
    start();
  }
};

// Connections that drip a request one byte a second hold no one up, and each
// is closed once its request has taken 10 seconds without arriving whole.
TEST_F(LoadTest, SlowClientsHoldNoOneUpAndAreClosed) {
  const std::string head =
      "POST /api/save HTTP/1.1\r\nHost: " + hostHeader() + "\r\nContent-Length: 1000\r\n\r\n";
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < kSlowConnections; ++i) {
    slow.push_back(std::make_unique<RawConnection>(port_));
    ASSERT_TRUE(slow.back()->send(head));
  }
  std::atomic<bool> stop{false};
  std::atomic<int> open{kSlowConnections};
  std::vector<bool> closed(kSlowConnections, false);
  std::vector<std::string> answers(kSlowConnections);
  // One byte a second on each connection: far below any time-out between
  // bytes, and 1000 seconds for the whole body.
  std::thread dripper([&] {
    while (!stop && open > 0) {
      for (int i = 0; i < kSlowConnections; ++i) {
        if (closed[i]) continue;
        if (!slow[i]->send(" ", 100)) {
          closed[i] = true;
          --open;
          continue;
        }
        answers[i] += slow[i]->read("", 1);
        if (slow[i]->closed()) {
          closed[i] = true;
          --open;
        }
      }
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  });

  // Answered while every slow connection is still open.
  auto cli = client();
  cli.set_read_timeout(60, 0);
  const auto state = cli.Get("/api/state");
  const int openWhenAnswered = open;
  EXPECT_TRUE(state && state->status == 200) << "state was not answered";
  EXPECT_EQ(openWhenAnswered, kSlowConnections);

  for (int i = 0; i < 600 && open > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  stop = true;
  dripper.join();
  EXPECT_EQ(open.load(), 0) << "slow connections were left open";
  for (const std::string& answer : answers) {
    if (!answer.empty()) {
      EXPECT_THAT(answer, ::testing::StartsWith("HTTP/1.1 400 "));
    }
  }
  std::printf("%d slow connections: state answered while all were open; all closed in the end\n",
              kSlowConnections);
}

// 1,000 connections that each began a request and drip the rest one byte a
// second hold no thread: the state is answered while all are open, each is
// closed once its request has had 10 s, and the service is left with a few
// threads and little memory; so too after bursts of idle connections.
TEST_F(LoadTest, AThousandSlowConnectionsHoldNoThreadAndLeaveLittleBehind) {
  constexpr int kSlow = 1000;
  ASSERT_GT(testing::raiseOpenFileLimit(), kSlow + 100) << "too few files may be open";
  const pid_t pid = server_->pid();
  const int filesBefore = openFiles(pid);
  const std::string head =
      "POST /api/save HTTP/1.1\r\nHost: " + hostHeader() + "\r\nContent-Length: 1000\r\n\r\n{";
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < kSlow; ++i) {
    slow.push_back(std::make_unique<RawConnection>(port_));
    ASSERT_TRUE(slow.back()->send(head)) << i;
  }
  std::atomic<bool> stop{false};
  std::thread dripper([&] {
    while (!stop) {
      for (auto& connection : slow) connection->send(" ", 0);
      for (int i = 0; i < 10 && !stop; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  ASSERT_TRUE(awaitOpenFiles(
      pid, [&](int files) { return files >= filesBefore + kSlow; }, 10))
      << "the service did not take the connections";

  auto cli = client();
  cli.set_read_timeout(60, 0);
  const auto state = cli.Get("/api/state");
  const int filesWhenAnswered = openFiles(pid);
  const long threadsDuring = processFigure(pid, "Threads");
  EXPECT_TRUE(state && state->status == 200) << "state was not answered";
  EXPECT_GE(filesWhenAnswered, filesBefore + kSlow) << "slow connections were closed before";
  EXPECT_LE(threadsDuring, kThreadsAfterAttack);

  EXPECT_TRUE(awaitOpenFiles(
      pid, [&](int files) { return files <= filesBefore + 1; }, 30))
      << openFiles(pid) - filesBefore << " connections were left open";
  stop = true;
  dripper.join();
  slow.clear();
  const long threadsAfter = processFigure(pid, "Threads");
  const long memoryAfterKb = residentKb(pid);
  EXPECT_LE(threadsAfter, kThreadsAfterAttack);
  if (!testing::programIsSanitized()) {
    EXPECT_LT(memoryAfterKb, kMemoryAfterAttackKb);
  }

  // Three bursts of connections that send nothing at all.
  for (int burst = 0; burst < 3; ++burst) {
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < 256; ++i) idle.push_back(std::make_unique<RawConnection>(port_));
    ASSERT_TRUE(awaitOpenFiles(
        pid, [&](int files) { return files >= filesBefore + 256; }, 10));
    EXPECT_EQ(getBody("/api/state").rfind("{\"connected\":", 0), 0u);
    EXPECT_TRUE(awaitOpenFiles(
        pid, [&](int files) { return files <= filesBefore + 1; }, 30));
  }
  const long threadsAfterBursts = processFigure(pid, "Threads");
  const long memoryAfterBurstsKb = residentKb(pid);
  EXPECT_LE(threadsAfterBursts, kThreadsAfterAttack);
  if (!testing::programIsSanitized()) {
    EXPECT_LT(memoryAfterBurstsKb, kMemoryAfterAttackKb);
  }
  std::printf(
      "%d slow connections: state answered while all were open, %ld threads then; after: %ld "
      "threads, %.1f MB; after 3 bursts of 256 idle connections: %ld threads, %.1f MB\n",
      kSlow, threadsDuring, threadsAfter, memoryAfterKb / 1024.0, threadsAfterBursts,
      memoryAfterBurstsKb / 1024.0);
}

// A body of 64 MB, of "[" or of a flat list, sent to each route costs under
// 3 times its size plus 16 MB at the peak, and is given back within 10 s.
TEST_F(LoadTest, LargeBodiesCostUnderThreeTimesTheirSizeAndAreGivenBack) {
  constexpr std::size_t kBody = 64 * 1024 * 1024;
  [[maybe_unused]] constexpr long kPeakAllowedKb = 3 * static_cast<long>(kBody / 1024) + 16 * 1024;
  constexpr long kSettleKb = 16 * 1024;
  std::string flat = "[";
  while (flat.size() < kBody - 3) flat += "[],";
  flat.resize(kBody - 3);
  if (flat.back() == ',') flat.back() = ' ';
  flat += "[]]";
  const struct {
    const char* name;
    std::string body;
  } bodies[] = {{"64 MB of [", std::string(kBody, '[')}, {"a flat list of 64 MB", flat}};
  const pid_t pid = server_->pid();
  const std::string fileBefore = readFile(configPath());
  for (const auto& body : bodies) {
    ASSERT_EQ(body.body.size(), kBody);
    for (const char* path : {"/api/state", "/api/apply", "/api/save", "/api/capture", "/api/plan",
                             "/api/keep", "/api/events", "/"}) {
      const long startKb = residentKb(pid);
      testing::resetPeakMemory(pid);
      auto cli = client();
      cli.set_read_timeout(120, 0);
      cli.set_write_timeout(120, 0);
      const auto answer = cli.Post(path, body.body, "application/json");
      ASSERT_TRUE(answer) << body.name << " to " << path << " was not answered";
      const long peakKb = processFigure(pid, "VmHWM");
      long settledKb = residentKb(pid);
      for (int i = 0; i < 100 && settledKb > startKb + kSettleKb; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        settledKb = residentKb(pid);
      }
      std::printf("%s to %s: answered %d, peak %.0f MB, settled %.1f MB from %.1f MB\n", body.name,
                  path, answer->status, peakKb / 1024.0, settledKb / 1024.0, startKb / 1024.0);
      if (!testing::programIsSanitized()) {
        EXPECT_LT(peakKb, kPeakAllowedKb) << body.name << " to " << path;
        EXPECT_LE(settledKb, startKb + kSettleKb) << body.name << " to " << path;
      }
    }
  }
  EXPECT_EQ(readFile(configPath()), fileBefore);
  EXPECT_FALSE(fileExists(logPath())) << "a display command ran";
}

// Open pages cost no thread each: as many event streams as the service keeps
// beside the load hold a few threads in all, each hears of a save, and the
// state is still answered.
TEST_F(LoadTest, OpenEventStreamsHoldNoThreadEach) {
  constexpr int kStreams = 256;
  ASSERT_GT(testing::raiseOpenFileLimit(), kStreams + 100);
  const pid_t pid = server_->pid();
  const long memoryBeforeKb = residentKb(pid);
  std::vector<std::unique_ptr<RawConnection>> streams;
  for (int i = 0; i < kStreams; ++i) {
    streams.push_back(std::make_unique<RawConnection>(port_));
    ASSERT_TRUE(
        streams.back()->send("GET /api/events HTTP/1.1\r\nHost: " + hostHeader() + "\r\n\r\n"));
  }
  for (auto& stream : streams) {
    ASSERT_THAT(stream->read("}\n\n", 10000), ::testing::HasSubstr("event: change\n"));
  }
  const long threads = processFigure(pid, "Threads");
  const long memoryKb = residentKb(pid);
  EXPECT_LE(threads, kThreadsAfterAttack);

  const Json document = Json::parse(getBody("/api/state"))["root"];
  ASSERT_EQ(postBody("/api/save", document.dump()), "{\"ok\":true}\n");
  int heard = 0;
  for (auto& stream : streams) {
    if (stream->read("}\n\n", 10000).find("event: change\n") != std::string::npos) ++heard;
  }
  EXPECT_EQ(heard, kStreams);
  EXPECT_EQ(getBody("/api/state").rfind("{\"connected\":", 0), 0u);
  std::printf(
      "%d open event streams: %ld threads in all, %.1f kB of memory each; %d heard a save\n",
      kStreams, threads, (memoryKb - memoryBeforeKb) * 1.0 / kStreams, heard);
}

// Mixed traffic from many connections: every answer valid, and the service's
// memory no higher in the last 10 seconds than in the first.
TEST_F(LoadTest, MixedTrafficForThirtySecondsFailsNothingAndKeepsMemoryFlat) {
  const std::string page = pageBytes();
  const std::string document = Json::parse(getBody("/api/state"))["root"].dump();
  const std::string apply = Json{{"presetId", ""}, {"command", "@win:extend"}}.dump();

  std::atomic<bool> stop{false};
  std::atomic<long> requests{0};
  std::atomic<long> failed{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < kLoadConnections; ++t) {
    clients.emplace_back([&, t] {
      httplib::Client cli("127.0.0.1", port_);
      cli.set_keep_alive(true);
      cli.set_read_timeout(30, 0);
      for (int i = t; !stop; ++i) {
        bool valid = false;
        switch (i % 4) {
          case 0:
            if (auto r = cli.Get("/api/state"); r && r->status == 200) {
              const Json state = Json::parse(r->body, nullptr, false);
              valid = state.is_object() && state["connected"].size() == 1 &&
                      state["root"].dump() == document;
            }
            break;
          case 1:
            if (auto r = cli.Get("/"); r && r->status == 200) valid = r->body == page;
            break;
          case 2:
            if (auto r = cli.Post("/api/save", document, "application/json"); r) {
              valid = r->status == 200 && r->body == "{\"ok\":true}\n";
            }
            break;
          default:
            if (auto r = cli.Post("/api/apply", apply, "application/json"); r) {
              valid = r->status == 200 && r->body == "{\"ok\":true}\n";
            }
        }
        ++requests;
        if (!valid) ++failed;
      }
    });
  }

  long firstPeakKb = 0;
  long lastPeakKb = 0;
  const auto began = Clock::now();
  for (auto now = began; now - began < kLoadTime; now = Clock::now()) {
    const long kb = residentKb(server_->pid());
    if (now - began < kMemoryWindow) firstPeakKb = std::max(firstPeakKb, kb);
    if (now - began >= kLoadTime - kMemoryWindow) lastPeakKb = std::max(lastPeakKb, kb);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  stop = true;
  for (std::thread& thread : clients) thread.join();

  std::printf(
      "30 s mixed traffic from %d connections: %ld requests, %ld failed, "
      "memory first/last 10 s: %.1f/%.1f MB\n",
      kLoadConnections, requests.load(), failed.load(), firstPeakKb / 1024.0, lastPeakKb / 1024.0);
  EXPECT_GT(requests.load(), 1000);
  EXPECT_EQ(failed.load(), 0);
  ASSERT_GT(firstPeakKb, 0);
  // Flat: what the first 10 seconds settled at, give or take the allocator.
  // (The sanitizers hold freed memory back for a while, which hides this.)
  if (!testing::programIsSanitized()) {
    EXPECT_LE(lastPeakKb, firstPeakKb + firstPeakKb / 10 + 1024);
  }
  EXPECT_TRUE(Json::accept(readFile(configPath())));
}

}  // namespace
}  // namespace tessaview
