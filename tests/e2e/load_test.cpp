// Serve mode under slow clients and sustained load.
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

long residentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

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
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // Flat: what the first 10 seconds settled at, give or take the allocator.
  // (The sanitizers hold freed memory back for a while, which hides this.)
  EXPECT_LE(lastPeakKb, firstPeakKb + firstPeakKb / 10 + 1024);
#endif
  EXPECT_TRUE(Json::accept(readFile(configPath())));
}

}  // namespace
}  // namespace tessaview
