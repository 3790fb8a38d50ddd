// Serve mode's port and connections: listening, idle and many connections,
// spoken to over HTTP on the loopback address.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "src/service/http.h"
#include "tests/e2e/serve_mode.h"
#include "tests/support/gunzip.h"
#include "tests/support/process.h"

namespace tessaview {
namespace {

using testing::BackgroundProcess;
using testing::fileExists;
using testing::freeLoopbackPort;
using testing::kUnset;
using testing::readFile;
using ::testing::StartsWith;
using testing::TempDir;
using testing::writeExecutable;

using Json = nlohmann::json;

TEST_F(ServeModeTest, ExplicitPortIsTheOneInThePageUrl) {
  const int port = freeLoopbackPort();
  start({"-port", std::to_string(port)});
  EXPECT_EQ(port_, port);
  EXPECT_EQ(readFile(home_.file("out")), "");
  EXPECT_EQ(readFile(home_.file("err")), "");
}

// Both would set the same socket options: they must still not share the port.
TEST_F(ServeModeTest, SecondServiceOnTheSamePortFails) {
  start();
  TempDir otherHome;
  BackgroundProcess second({TESSAVIEW_PROGRAM, "-port", std::to_string(port_)},
                           {{"HOME", otherHome.path()},
                            {"PATH", otherHome.file("bin") + ":/usr/bin:/bin"},
                            {"TESSAVIEW_DISPLAYS", kUnset}},
                           otherHome.file("out"), otherHome.file("err"));
  EXPECT_EQ(second.waitForExit(5000), 1);
  EXPECT_EQ(readFile(otherHome.file("err")),
            "tessaview: cannot listen on 127.0.0.1:" + std::to_string(port_) +
                ": Address already in use\n");
  EXPECT_THAT(getBody("/api/state"), StartsWith("{\"connected\":"));
}

TEST(ServeModeListen, FailureEndsWithOneLineAndNoWindow) {
  const int busy = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(busy, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(listen(busy, 1), 0);
  socklen_t length = sizeof(address);
  getsockname(busy, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string busyPort = std::to_string(ntohs(address.sin_port));

  struct Case {
    std::string port;
    std::string reason;
  };
  const Case cases[] = {
      {busyPort, "Address already in use"},
      {"-1", "the port must be between 0 and 65535"},
      {"70000", "the port must be between 0 and 65535"},
  };
  for (const Case& c : cases) {
    TempDir home;
    writeExecutable(home.file("bin/xdg-open"),
                    "#!/bin/sh\ntouch \"" + home.file("opened") + "\"\n");
    const auto result = testing::runProgram({TESSAVIEW_PROGRAM, "-port", c.port},
                                            {{"HOME", home.path()},
                                             {"PATH", home.file("bin") + ":/usr/bin:/bin"},
                                             {"TESSAVIEW_DISPLAYS", kUnset}});
    EXPECT_EQ(result.exitCode, 1) << c.port;
    EXPECT_EQ(result.out, "") << c.port;
    EXPECT_EQ(result.err,
              "tessaview: cannot listen on 127.0.0.1:" + c.port + ": " + c.reason + "\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(fileExists(home.file("opened"))) << c.port;
  }
  close(busy);
}

// Idle keep-alive connections (a browser keeps several) must not hold up
// another request.
TEST_F(ServeModeTest, IdleKeptAliveConnectionsDoNotDelayOthers) {
  start();
  std::vector<std::unique_ptr<httplib::Client>> idle;
  for (int i = 0; i < 16; ++i) {
    idle.push_back(std::make_unique<httplib::Client>("127.0.0.1", port_));
    idle.back()->set_keep_alive(true);
    ASSERT_TRUE(idle.back()->Get("/api/state"));
  }
  // Answered well before the service's 5 s idle limit would free a worker.
  httplib::Client other("127.0.0.1", port_);
  other.set_read_timeout(3, 0);
  const auto answer = other.Get("/api/state");
  ASSERT_TRUE(answer);
  EXPECT_THAT(answer->body, StartsWith("{\"connected\":"));
}

// Fifty connections made while the service is stopped wait in the listen
// backlog; once it goes on, each is answered at once. A backlog too short
// drops handshakes, which the system then retries only after a second or more.
TEST_F(ServeModeTest, BurstOfFiftyNewConnectionsIsAnsweredAtOnce) {
  start();
  ASSERT_EQ(kill(server_->pid(), SIGSTOP), 0);
  std::vector<std::unique_ptr<RawConnection>> connections;
  for (int i = 0; i < 50; ++i) connections.push_back(std::make_unique<RawConnection>(port_));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(kill(server_->pid(), SIGCONT), 0);

  // Every answer must come before a dropped handshake's retry (a second or
  // more) could bring it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(900);
  const auto left = [&] {
    return std::max(0, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            deadline - std::chrono::steady_clock::now())
                                            .count()));
  };
  const std::string request =
      "GET /api/state HTTP/1.1\r\nHost: " + hostHeader() + "\r\nConnection: close\r\n\r\n";
  for (auto& connection : connections) connection->send(request, left());
  int answered = 0;
  for (auto& connection : connections) {
    const std::string answer = connection->read("}\n", left());
    if (answer.rfind("HTTP/1.1 200 OK\r\n", 0) == 0 &&
        answer.find("{\"connected\":") != std::string::npos) {
      ++answered;
    }
  }
  EXPECT_EQ(answered, 50);
}

// State, apply and save requests on many connections at once: every answer
// is whole, the presets file is a complete document whenever it is read, and
// at the end it is one of the documents posted.
TEST_F(ServeModeTest, ConcurrentRequestsKeepAnswersAndFileWhole) {
  writeDisplays(kOneOutput);
  start();
  std::vector<Json> posted;
  const Json base = Json::parse(getBody("/api/state"))["root"];
  for (int i = 0; i < 8; ++i) {
    Json document = base;
    document["lastAppliedPresetID"] = "velmo-tv-main";
    document["folders"][0]["description"] = "version " + std::to_string(i);
    posted.push_back(document);
  }

  std::atomic<bool> stop{false};
  std::atomic<int> badAnswers{0};
  std::atomic<int> answers{0};
  std::atomic<int> badFileReads{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      httplib::Client cli("127.0.0.1", port_);
      cli.set_read_timeout(10, 0);
      for (int i = 0; !stop; ++i) {
        const int kind = (t + i) % 3;
        httplib::Result result =
            kind == 0 ? cli.Get("/api/state")
            : kind == 1
                ? cli.Post("/api/apply",
                           Json{{"presetId", "velmo-tv-main"}, {"command", kMoveCommand}}.dump(),
                           "application/json")
                : cli.Post("/api/save", posted[(t * 7 + i) % posted.size()].dump(),
                           "application/json");
        bool valid = result && result->status == 200;
        if (valid && kind == 0) {
          valid = Json::accept(result->body) && Json::parse(result->body)["connected"].size() == 1;
        } else if (valid) {
          valid = result->body == "{\"ok\":true}\n";
        }
        ++answers;
        if (!valid) ++badAnswers;
      }
    });
  }
  std::thread reader([&] {
    while (!stop) {
      if (!Json::accept(readFile(configPath()))) ++badFileReads;
    }
  });
  std::this_thread::sleep_for(std::chrono::seconds(3));
  stop = true;
  for (std::thread& thread : threads) thread.join();
  reader.join();

  EXPECT_GT(answers.load(), 30);
  EXPECT_EQ(badAnswers.load(), 0);
  EXPECT_EQ(badFileReads.load(), 0);
  const Json final = Json::parse(readFile(configPath()));
  EXPECT_NE(std::find(posted.begin(), posted.end(), final), posted.end());
  EXPECT_EQ(Json::parse(getBody("/api/state"))["root"], final);
}

}  // namespace
}  // namespace tessaview
