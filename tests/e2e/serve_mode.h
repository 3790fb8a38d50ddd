// What the serve-mode tests share: the built program in serve mode in a home
// folder of its own, and raw connections to it.
#ifndef TESSAVIEW_TESTS_E2E_SERVE_MODE_H_
#define TESSAVIEW_TESTS_E2E_SERVE_MODE_H_

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "src/service/http.h"
#include "tests/support/process.h"

namespace tessaview {

using testing::BackgroundProcess;
using testing::EnvChanges;
using testing::fileExists;
using testing::kUnset;
using testing::readFile;
using testing::TempDir;
using testing::writeExecutable;
using testing::writeFile;

// One output whose monitor gives the Display ID ABC1234-DISPLAY1.
const char kOneOutput[] = R"({"outputs": [{
  "deviceName": "\\\\.\\DISPLAY1", "deviceString": "Simulated Graphics", "stateFlags": 5,
  "monitor": {"deviceString": "Generic PnP Monitor",
              "deviceID": "MONITOR\\ABC1234\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0001"},
  "current": {"width": 1920, "height": 1080, "hz": 60, "x": 0, "y": 0}}]})";

const char kMoveCommand[] =
    R"cmd(displayplacer "id:ABC1234-DISPLAY1 res:1920x1080 origin:(0,0)")cmd";

inline std::string pageBytes() { return readFile(TESSAVIEW_PAGE_FILE); }

// A desk monitor, main at (0,0), and a TV to its right.
const char kDeskAndTv[] = R"({"outputs": [{
  "deviceName": "\\\\.\\DISPLAY1", "deviceString": "Simulated Graphics", "stateFlags": 5,
  "monitor": {"deviceString": "Desk Monitor",
              "deviceID": "MONITOR\\ABC1234\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0001"},
  "current": {"width": 1920, "height": 1080, "hz": 60, "x": 0, "y": 0},
  "registry": {"width": 1920, "height": 1080, "hz": 60, "x": 0, "y": 0}}, {
  "deviceName": "\\\\.\\DISPLAY2", "deviceString": "Simulated Graphics", "stateFlags": 1,
  "monitor": {"deviceString": "Samsung TV",
              "deviceID": "MONITOR\\SAM5678\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0002"},
  "current": {"width": 3840, "height": 2160, "hz": 30, "x": 1920, "y": 0},
  "registry": {"width": 3840, "height": 2160, "hz": 30, "x": 1920, "y": 0}}]})";

const char kTvOff[] =
    R"cmd(displayplacer "id:ABC1234-DISPLAY1 origin:(0,0)" "id:SAM5678-DISPLAY2 enabled:false")cmd";
const char kTvFirst[] =
    R"cmd(displayplacer "id:SAM5678-DISPLAY2 origin:(0,0)" "id:ABC1234-DISPLAY1 origin:(3840,0)")cmd";

// The arrangement in a state answer: each display's ID, on or off, main or
// not, and the place of one that is on.
inline std::string arrangement(const std::string& state) {
  std::string text;
  const nlohmann::json parsed = nlohmann::json::parse(state);
  for (const nlohmann::json& d : parsed["connected"]) {
    text += d["id"].get<std::string>();
    if (d["enabled"]) {
      text += std::string(" on") + (d["isMain"] ? " main" : "") + " at " +
              std::to_string(d["originX"].get<int>()) + "," +
              std::to_string(d["originY"].get<int>());
    } else {
      text += " off";
    }
    text += "; ";
  }
  return text;
}

const char kBothOn[] = "ABC1234-DISPLAY1 on main at 0,0; SAM5678-DISPLAY2 on at 1920,0; ";
const char kOnlyDesk[] = "ABC1234-DISPLAY1 on main at 0,0; SAM5678-DISPLAY2 off; ";

// A connection to the service, written and read byte for byte.
class RawConnection {
 public:
  // Non-blocking: the handshake may still be under way when this returns.
  explicit RawConnection(int port) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  }
  ~RawConnection() { close(fd_); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  // Waits for the handshake, then writes all of `data`.
  bool send(const std::string& data, int timeoutMs = 2000) {
    pollfd waiting{fd_, POLLOUT, 0};
    std::size_t sent = 0;
    while (sent < data.size() && poll(&waiting, 1, timeoutMs) == 1) {
      const ssize_t n = ::send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && errno != EAGAIN) return false;
      if (n > 0) sent += static_cast<std::size_t>(n);
    }
    return sent == data.size();
  }

  // Reads until the text read ends with `ending` (never, when empty), the
  // service closes the connection, or `timeoutMs` passes; gives what it read.
  std::string read(const std::string& ending, int timeoutMs = 2000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string text;
    char buffer[4096];
    pollfd waiting{fd_, POLLIN, 0};
    while (true) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || poll(&waiting, 1, static_cast<int>(left.count())) != 1) break;
      const ssize_t n = recv(fd_, buffer, sizeof(buffer), 0);
      if (n < 0 && errno == EAGAIN) continue;
      if (n <= 0) {
        closed_ = true;
        break;
      }
      text.append(buffer, static_cast<std::size_t>(n));
      if (!ending.empty() && text.size() >= ending.size() &&
          text.compare(text.size() - ending.size(), ending.size(), ending) == 0) {
        break;
      }
    }
    return text;
  }

  // Whether a read found the connection ended by the service.
  bool closed() const { return closed_; }

  // Ends the sending direction, as a client does that has nothing more to say.
  void finishSending() { shutdown(fd_, SHUT_WR); }

 private:
  int fd_;
  bool closed_ = false;
};

// A home folder, a stand-in xdg-open that records the URL it is given, and
// the program in serve mode. The port is the one the system chose, read from
// the URL the launcher passed on.
class ServeModeTest : public ::testing::Test {
 protected:
  std::string configPath() const { return home_.file(".config/lumivane/presets.json"); }
  std::string displaysPath() const { return home_.file("displays.json"); }
  std::string logPath() const { return home_.file("displays.log"); }
  std::string urlsPath() const { return home_.file("urls"); }

  void writeDisplays(const std::string& state) { writeFile(displaysPath(), state); }

  // The simulated displays come from the state file when the test wrote one,
  // else from the built-in desk.
  // `extraEnvironment_` comes on top.
  EnvChanges environment() const {
    EnvChanges env = {{"HOME", home_.path()},
                      {"PATH", home_.file("bin") + ":/usr/bin:/bin"},
                      {"TESSAVIEW_DISPLAYS", fileExists(displaysPath()) ? displaysPath() : kUnset},
                      {"TESSAVIEW_DISPLAYS_LOG", logPath()}};
    for (const auto& [name, value] : extraEnvironment_) env[name] = value;
    return env;
  }

  // Starts serve mode and waits for the launcher's URL.
  void start(const std::vector<std::string>& portArguments = {"-port", "0"}) {
    writeExecutable(home_.file("bin/xdg-open"), "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" +
                                                    urlsPath() + ".tmp\" && mv \"" + urlsPath() +
                                                    ".tmp\" \"" + urlsPath() + "\"\n");
    std::vector<std::string> argv = {TESSAVIEW_PROGRAM};
    argv.insert(argv.end(), portArguments.begin(), portArguments.end());
    server_ = std::make_unique<BackgroundProcess>(argv, environment(), home_.file("out"),
                                                  home_.file("err"));
    for (int i = 0; i < 500 && !fileExists(urlsPath()); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(fileExists(urlsPath())) << "the launcher never ran";
    const std::string urls = readFile(urlsPath());
    const std::string prefix = "1\nhttp://127.0.0.1:";
    ASSERT_THAT(urls, ::testing::StartsWith(prefix));
    port_ = std::stoi(urls.substr(prefix.size()));
    url_ = "http://127.0.0.1:" + std::to_string(port_);
    ASSERT_EQ(urls, "1\n" + url_ + "\n");
  }

  httplib::Client client() const {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(10, 0);
    return client;
  }

  std::string hostHeader() const { return "127.0.0.1:" + std::to_string(port_); }

  std::string getBody(const std::string& path) {
    auto result = client().Get(path.c_str());
    return result ? result->body : "no answer";
  }
  std::string postBody(const std::string& path, const std::string& body) {
    auto result = client().Post(path.c_str(), body, "application/json");
    return result ? result->body : "no answer";
  }

  TempDir home_;
  EnvChanges extraEnvironment_;
  std::unique_ptr<BackgroundProcess> server_;
  int port_ = 0;
  std::string url_;
};

}  // namespace tessaview

#endif  // TESSAVIEW_TESTS_E2E_SERVE_MODE_H_
