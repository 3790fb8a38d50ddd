// Serve mode of the built program against the simulated displays, spoken to
// over HTTP on the loopback address.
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

#include "tests/support/process.h"
#include "windows/service/http.h"

namespace tessaview {
namespace {

using testing::BackgroundProcess;
using ::testing::EndsWith;
using testing::EnvChanges;
using testing::fileExists;
using testing::freeLoopbackPort;
using ::testing::HasSubstr;
using testing::kUnset;
using testing::readFile;
using ::testing::StartsWith;
using testing::TempDir;
using testing::writeExecutable;
using testing::writeFile;

using Json = nlohmann::json;

// One output whose monitor gives the Display ID ABC1234-DISPLAY1.
const char kOneOutput[] = R"({"outputs": [{
  "deviceName": "\\\\.\\DISPLAY1", "deviceString": "Simulated Graphics", "stateFlags": 5,
  "monitor": {"deviceString": "Generic PnP Monitor",
              "deviceID": "MONITOR\\ABC1234\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0001"},
  "current": {"width": 1920, "height": 1080, "hz": 60, "x": 0, "y": 0}}]})";

// The same output, refusing every change.
const char kRefusingOutput[] = R"({"outputs": [{
  "deviceName": "\\\\.\\DISPLAY1", "deviceString": "Simulated Graphics", "stateFlags": 5,
  "monitor": {"deviceString": "Generic PnP Monitor",
              "deviceID": "MONITOR\\ABC1234\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0001"},
  "current": {"width": 1920, "height": 1080, "hz": 60, "x": 0, "y": 0}, "refuse": -2}]})";

const char kMoveCommand[] =
    R"cmd(displayplacer "id:ABC1234-DISPLAY1 res:1920x1080 origin:(0,0)")cmd";

std::string pageBytes() { return readFile(TESSAVIEW_PAGE_FILE); }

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
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
      if (!ending.empty() && text.size() >= ending.size() &&
          text.compare(text.size() - ending.size(), ending.size(), ending) == 0) {
        break;
      }
    }
    return text;
  }

 private:
  int fd_;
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
  EnvChanges environment() const {
    return {{"HOME", home_.path()},
            {"PATH", home_.file("bin") + ":/usr/bin:/bin"},
            {"TESSAVIEW_DISPLAYS", fileExists(displaysPath()) ? displaysPath() : kUnset},
            {"TESSAVIEW_DISPLAYS_LOG", logPath()}};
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
    ASSERT_THAT(urls, StartsWith(prefix));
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
  std::unique_ptr<BackgroundProcess> server_;
  int port_ = 0;
  std::string url_;
};

TEST_F(ServeModeTest, RoutesAnswerJsonOnTheirExactPathsAndThePageEverywhereElse) {
  writeDisplays(kOneOutput);
  start();
  const std::string page = pageBytes();
  auto cli = client();
  std::vector<httplib::Result> answers;
  answers.push_back(cli.Get("/api/state"));
  EXPECT_EQ(answers.back()->get_header_value("Content-Type"), "application/json");
  EXPECT_THAT(answers.back()->body, StartsWith("{\"connected\":"));

  struct PageCase {
    const char* method;
    const char* path;
  };
  const PageCase pageCases[] = {
      {"GET", "/"},        {"GET", "/api/state/"},  {"GET", "/api"},
      {"GET", "/x/y?z=1"}, {"POST", "/api/states"}, {"PUT", "/api/state/x"},
      {"DELETE", "/"},     {"PATCH", "/anything"},  {"OPTIONS", "/api/save/"},
  };
  for (const PageCase& c : pageCases) {
    httplib::Request request;
    request.method = c.method;
    request.path = c.path;
    // Compression asked for or not, the page's bytes come as they are.
    request.set_header("Accept-Encoding", "gzip, deflate, br");
    if (std::string(c.method) != "GET") request.body = "{}";
    auto result = cli.send(request);
    ASSERT_TRUE(result) << c.method << " " << c.path;
    EXPECT_EQ(result->status, 200) << c.method << " " << c.path;
    EXPECT_EQ(result->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(result->get_header_value("X-Frame-Options"), "DENY");
    EXPECT_FALSE(result->has_header("Content-Encoding"));
    EXPECT_TRUE(result->body == page) << c.method << " " << c.path << " did not get the page";
    answers.push_back(std::move(result));
  }

  // A Range header changes nothing: the whole answer, status 200.
  for (const char* path : {"/api/state", "/"}) {
    httplib::Request request;
    request.method = "GET";
    request.path = path;
    request.set_header("Range", "bytes=0-9");
    auto result = cli.send(request);
    ASSERT_TRUE(result) << path;
    EXPECT_GT(result->body.size(), 10u) << path;
    EXPECT_FALSE(result->has_header("Content-Range")) << path;
    answers.push_back(std::move(result));
  }

  // Every method reaches the JSON routes; HEAD gets the headers alone.
  answers.push_back(cli.Put("/api/state", "{}", "application/json"));
  EXPECT_EQ(answers.back()->get_header_value("Content-Type"), "application/json");
  EXPECT_THAT(answers.back()->body, StartsWith("{\"connected\":"));
  answers.push_back(cli.Head("/api/state"));
  EXPECT_EQ(answers.back()->status, 200);
  EXPECT_EQ(answers.back()->body, "");
  EXPECT_EQ(answers.back()->get_header_value("Content-Type"), "application/json");

  for (const httplib::Result& answer : answers) {
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->get_header_value("X-Frame-Options").empty(),
              answer->get_header_value("Content-Type") != "text/html; charset=utf-8");
    for (const auto& [name, value] : answer->headers) {
      EXPECT_THAT(name, ::testing::Not(StartsWith("Access-Control-")));
    }
  }
}

TEST_F(ServeModeTest, StateAnswerIsCompactInKeyOrderWithEscapesAndOneLineFeed) {
  writeDisplays(kOneOutput);
  start();
  // Texts with quotes, markup characters and the two separators, an alias
  // naming the display, null and empty lists.
  const std::string document =
      R"({"version":3,"selectedFolderID":"desk","folders":[{"id":"desk",)"
      R"("name":"Desk \"A\" <b> & c\u2028","description":"","signatureUUIDs":null,)"
      R"("displayAliases":{"ABC1234-DISPLAY1":"Left <1> & \u2029"},"monitors":[],"presets":null}]})";
  ASSERT_EQ(postBody("/api/save", document), "{\"ok\":true}\n");

  EXPECT_EQ(
      getBody("/api/state"),
      R"({"connected":[{"id":"ABC1234-DISPLAY1","deviceName":"\\\\.\\DISPLAY1",)"
      R"("name":"Left \u003c1\u003e \u0026 \u2029","resolution":"1920x1080","width":1920,)"
      R"("height":1080,"hz":60,"originX":0,"originY":0,"enabled":true,"isMain":true,)"
      R"("isMirrored":false,"isBuiltIn":false}],"platform":"windows","root":{"version":3,)"
      R"("selectedFolderID":"desk","folders":[{"id":"desk",)"
      R"("name":"Desk \"A\" \u003cb\u003e \u0026 c\u2028","description":"","signatureUUIDs":null,)"
      R"("displayAliases":{"ABC1234-DISPLAY1":"Left \u003c1\u003e \u0026 \u2029"},)"
      R"("monitors":[],"presets":null}]}})"
      "\n");
}

TEST_F(ServeModeTest, StateAnswerWritesNoDisplaysAsNull) {
  writeDisplays(R"({"outputs": []})");
  start();
  const std::string state = getBody("/api/state");
  EXPECT_THAT(state, StartsWith(R"({"connected":null,"platform":"windows","root":{"version":3,)"));
  EXPECT_THAT(state, EndsWith("]}]}}\n"));
  EXPECT_EQ(state.find('\n'), state.size() - 1);
}

TEST_F(ServeModeTest, BuiltInDeskIsEnumeratedAgainOnEveryStateRequest) {
  start();
  const Json before = Json::parse(getBody("/api/state"));
  ASSERT_EQ(before["connected"].size(), 3u);
  // A new alias takes effect at the next state request, not at the save.
  Json root = before["root"];
  root["folders"][0]["displayAliases"][before["connected"][1]["id"].get<std::string>()] = "Renamed";
  ASSERT_EQ(postBody("/api/save", root.dump()), "{\"ok\":true}\n");
  EXPECT_EQ(Json::parse(getBody("/api/state"))["connected"][1]["name"], "Renamed");
}

TEST_F(ServeModeTest, ApplyCarriesOutTheCommandAndRecordsThePreset) {
  writeDisplays(kOneOutput);
  start();
  const std::string fileBefore = readFile(configPath());

  EXPECT_EQ(postBody("/api/apply", Json{{"presetId", ""}, {"command", kMoveCommand}}.dump()),
            "{\"ok\":true}\n");
  EXPECT_THAT(readFile(logPath()), HasSubstr(R"({"call":"commit","result":0})"));
  EXPECT_EQ(readFile(configPath()), fileBefore) << "an empty presetId writes nothing";

  EXPECT_EQ(postBody("/api/apply",
                     Json{{"presetId", "no-such-preset"}, {"command", kMoveCommand}}.dump()),
            "{\"ok\":true}\n");
  EXPECT_EQ(Json::parse(readFile(configPath()))["lastAppliedPresetID"], "no-such-preset");
  EXPECT_EQ(Json::parse(getBody("/api/state"))["root"]["lastAppliedPresetID"], "no-such-preset");
}

TEST_F(ServeModeTest, FailedApplyAnswersTheErrorFirstAndStillRecordsThePreset) {
  writeDisplays(kRefusingOutput);
  start();
  auto result = client().Post("/api/apply",
                              Json{{"presetId", "velmo-tv-main"}, {"command", kMoveCommand}}.dump(),
                              "application/json");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  EXPECT_THAT(result->body, StartsWith("{\"error\":\"display changes refused: "));
  EXPECT_THAT(result->body, HasSubstr("DISPLAY1 (result -2)"));
  EXPECT_THAT(result->body, EndsWith("\",\"ok\":false}\n"));
  EXPECT_EQ(Json::parse(readFile(configPath()))["lastAppliedPresetID"], "velmo-tv-main");
}

TEST_F(ServeModeTest, ApplyWithAnUnreadableBodyRecordsNothing) {
  writeDisplays(kOneOutput);
  start();
  const std::string fileBefore = readFile(configPath());
  for (const char* body : {"", "not json", R"({"presetId":7,"command":"@win:extend"})"}) {
    auto result = client().Post("/api/apply", body, "application/json");
    ASSERT_TRUE(result) << body;
    EXPECT_EQ(result->status, 200);
    EXPECT_THAT(result->body, EndsWith("}\n"));
  }
  EXPECT_EQ(readFile(configPath()), fileBefore);
}

TEST_F(ServeModeTest, SaveReplacesTheWholeDocumentAndWritesTheFile) {
  writeDisplays(kOneOutput);
  start();
  ASSERT_EQ(
      postBody("/api/apply", Json{{"presetId", "velmo-tv-main"}, {"command", kMoveCommand}}.dump()),
      "{\"ok\":true}\n");
  Json document = Json::parse(getBody("/api/state"))["root"];
  ASSERT_EQ(document["lastAppliedPresetID"], "velmo-tv-main");
  // Absent from the body: cleared in memory and in the file.
  document.erase("lastAppliedPresetID");
  document["folders"][0]["name"] = "Studio & Desk";
  // Only the first JSON value of the body counts.
  ASSERT_EQ(postBody("/api/save", document.dump() + " trailing words"), "{\"ok\":true}\n");

  EXPECT_EQ(Json::parse(readFile(configPath())), document);
  EXPECT_THAT(readFile(configPath()), HasSubstr("Studio \\u0026 Desk"));
  EXPECT_EQ(Json::parse(getBody("/api/state"))["root"], document);
}

TEST_F(ServeModeTest, UnusableSaveBodiesChangeNothingAndSayWhy) {
  writeDisplays(kOneOutput);
  start();
  const std::string fileBefore = readFile(configPath());
  const std::string stateBefore = getBody("/api/state");
  const char* bodies[] = {
      "",
      "not json",
      "{}",
      R"({"version":3,"folders":null})",
      R"({"version":3,"folders":[]})",
      R"({"version":"3","folders":[{"id":"a"}]})",
      R"({"version":3,"folders":[{"id":"a","presets":{"id":"p"}}]})",
  };
  for (const char* body : bodies) {
    const std::string answer = postBody("/api/save", body);
    EXPECT_THAT(answer, StartsWith("{\"error\":\"")) << body;
    EXPECT_THAT(answer, EndsWith("\",\"ok\":false}\n")) << body;
  }
  // A GET carries no body at all.
  EXPECT_THAT(getBody("/api/save"), EndsWith("\",\"ok\":false}\n"));
  EXPECT_EQ(readFile(configPath()), fileBefore);
  EXPECT_EQ(getBody("/api/state"), stateBefore);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The process's peak resident memory so far, in MB.
long peakMemoryMb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) / 1024;
  }
  return -1;
}
#endif

// A 30 MB body of "[" is refused at its 10,001st bracket, and the service's
// peak memory stays under three times the body's size plus 16 MB.
TEST_F(ServeModeTest, DeeplyNestedSaveBodyIsRefusedEarly) {
  writeDisplays(kOneOutput);
  start();
  const std::string fileBefore = readFile(configPath());
  EXPECT_EQ(postBody("/api/save", std::string(30u << 20, '[')),
            "{\"error\":\"the document is nested too deeply\",\"ok\":false}\n");
  EXPECT_EQ(readFile(configPath()), fileBefore);
  // The sanitizers' own memory would hide the program's peak.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  const long peakMb = peakMemoryMb(server_->pid());
  const long limitMb = 3 * 30 + 16;
  std::cout << "held: 30 MB save body of '[': refused, peak memory " << peakMb << " MB (limit "
            << limitMb << " MB)\n";
  EXPECT_GT(peakMb, 0);
  EXPECT_LT(peakMb, limitMb);
#endif
}

TEST_F(ServeModeTest, SaveThatCannotWriteSaysSoAndKeepsTheNewDocumentInMemory) {
  writeDisplays(kOneOutput);
  start();
  Json document = Json::parse(getBody("/api/state"))["root"];
  document["folders"][0]["name"] = "Kept in memory";
  // A file where the presets folder belongs: neither folder nor file can be made.
  std::filesystem::remove_all(home_.file(".config/lumivane"));
  writeFile(home_.file(".config/lumivane"), "in the way");

  const std::string answer = postBody("/api/save", document.dump());
  EXPECT_THAT(answer, StartsWith("{\"error\":\""));
  EXPECT_THAT(answer, EndsWith("\",\"ok\":false}\n"));
  EXPECT_EQ(Json::parse(getBody("/api/state"))["root"], document);
  EXPECT_EQ(readFile(home_.file(".config/lumivane")), "in the way");
}

TEST_F(ServeModeTest, RequestsFromElsewhereAreRefusedBeforeAnythingRuns) {
  writeDisplays(kOneOutput);
  start();
  const std::string fileBefore = readFile(configPath());
  const std::string own = hostHeader();
  const std::string port = std::to_string(port_);
  struct Case {
    const char* what;
    std::string method;
    httplib::Headers headers;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"a foreign host name", "POST", {{"Host", "evil.example:" + port}}, true},
      {"the loopback address on another port", "POST", {{"Host", "127.0.0.1:1"}}, true},
      {"no port", "GET", {{"Host", "127.0.0.1"}}, true},
      {"localhost in capitals", "POST", {{"Host", "LOCALHOST:" + port}}, false},
      {"the IPv6 loopback", "POST", {{"Host", "[::1]:" + port}}, false},
      {"two Host headers", "GET", {{"Host", own}, {"Host", own}}, true},
      {"a cross-site fetch", "GET", {{"Sec-Fetch-Site", "cross-site"}}, true},
      {"a same-site fetch", "POST", {{"Sec-Fetch-Site", "same-site"}}, true},
      {"the page's own fetch", "POST", {{"Sec-Fetch-Site", "same-origin"}}, false},
      {"the user's navigation", "GET", {{"Sec-Fetch-Site", "none"}}, false},
      {"a second Sec-Fetch-Site",
       "GET",
       {{"Sec-Fetch-Site", "none"}, {"Sec-Fetch-Site", "cross-site"}},
       true},
      {"a foreign origin", "POST", {{"Origin", "http://evil.example"}}, true},
      {"a null origin", "PUT", {{"Origin", "null"}}, true},
      {"an https origin", "POST", {{"Origin", "https://" + own}}, true},
      {"the own origin", "POST", {{"Origin", "http://" + own}}, false},
      {"a foreign origin on a GET", "GET", {{"Origin", "http://evil.example"}}, false},
  };
  for (const Case& c : cases) {
    httplib::Request request;
    request.method = c.method;
    request.path = "/api/save";
    request.headers = c.headers;
    // A usable document: saved when let through, untouched when refused.
    if (c.method != "GET")
      request.body = R"({"version":3,"folders":[{"id":"x","name":"Let through"}]})";
    auto result = client().send(request);
    ASSERT_TRUE(result) << c.what;
    if (c.refused) {
      EXPECT_EQ(result->status, 403) << c.what;
      EXPECT_EQ(result->get_header_value("Connection"), "close") << c.what;
      EXPECT_EQ(result->get_header_value("Content-Type"), "application/json") << c.what;
      EXPECT_THAT(result->body, StartsWith("{\"error\":\"")) << c.what;
      EXPECT_THAT(result->body, EndsWith("\",\"ok\":false}\n")) << c.what;
      EXPECT_EQ(readFile(configPath()), fileBefore) << c.what;
    } else {
      EXPECT_EQ(result->status, 200) << c.what;
      if (c.method != "GET") {
        EXPECT_EQ(result->body, "{\"ok\":true}\n") << c.what;
        EXPECT_EQ(Json::parse(readFile(configPath()))["folders"][0]["name"], "Let through");
        writeFile(configPath(), fileBefore);
      }
    }
  }
}

TEST_F(ServeModeTest, RequestWithoutHostIsRefused) {
  start();
  RawConnection connection(port_);
  ASSERT_TRUE(connection.send("GET /api/state HTTP/1.0\r\n\r\n"));
  const std::string answer = connection.read("");
  EXPECT_THAT(answer, StartsWith("HTTP/1.1 403 Forbidden\r\n"));
  EXPECT_THAT(answer, EndsWith("\",\"ok\":false}\n"));
}

// A page on another site could post a body that is itself a request. The
// refused request's body, arriving after the refusal, must never be read as a
// next request on the same connection.
TEST_F(ServeModeTest, RefusedRequestEndsItsConnection) {
  writeDisplays(kOneOutput);
  start();
  const std::string applyBody = Json{{"presetId", "smuggled"}, {"command", kMoveCommand}}.dump();
  const std::string inner =
      "POST /api/apply HTTP/1.1\r\nHost: " + hostHeader() +
      "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(applyBody.size()) +
      "\r\n\r\n" + applyBody;
  const std::string outer =
      "POST /api/state HTTP/1.1\r\nHost: " + hostHeader() +
      "\r\nOrigin: http://evil.example\r\nSec-Fetch-Site: cross-site" +
      "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(inner.size()) +
      "\r\n\r\n";
  RawConnection connection(port_);
  ASSERT_TRUE(connection.send(outer));
  std::string answer = connection.read("\"ok\":false}\n");
  EXPECT_THAT(answer, StartsWith("HTTP/1.1 403 Forbidden\r\n"));
  connection.send(inner);
  answer += connection.read("");
  EXPECT_THAT(answer, HasSubstr("\r\nConnection: close\r\n"));
  EXPECT_THAT(answer, ::testing::Not(HasSubstr("Keep-Alive")));
  EXPECT_EQ(answer.find("HTTP/1.1", 1), std::string::npos) << "a second answer came: " << answer;
  EXPECT_FALSE(fileExists(logPath()));
  EXPECT_THAT(readFile(configPath()), ::testing::Not(HasSubstr("smuggled")));
}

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
