// Serve mode refusing what is not for it: other sites, other methods, a
// missing Host and what follows a refused request, over HTTP on the loopback
// address.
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

using ::testing::EndsWith;
using testing::fileExists;
using ::testing::HasSubstr;
using testing::readFile;
using ::testing::StartsWith;
using testing::writeFile;

using Json = nlohmann::json;

// Each route is sent the same POST twice: once with a foreign Origin, and once with only a
// cross-site Sec-Fetch-Site, since assigning the headers below drops the Origin. Both must be
// refused with 403.
TEST_F(ServeModeTest, NewRoutesAreGuardedLikeTheOthers) {
  writeDisplays(kDeskAndTv);
  start();
  for (const char* path : {"/api/capture", "/api/plan", "/api/keep"}) {
    httplib::Request request;
    request.method = "POST";
    request.path = path;
    request.body = R"({"command":"@win:clone","keep":false})";
    request.set_header("Origin", "http://evil.example");
    auto result = client().send(request);
    ASSERT_TRUE(result) << path;
    EXPECT_EQ(result->status, 403) << path;
    request.headers = {{"Sec-Fetch-Site", "cross-site"}};
    result = client().send(request);
    ASSERT_TRUE(result) << path;
    EXPECT_EQ(result->status, 403) << path;
  }
}

// The routes that act take POST alone: another method is answered 405 and
// does nothing, so an image of another site pointing at "/api/keep" cannot
// cancel a pending revert. A foreign Origin is refused on every method.
TEST_F(ServeModeTest, ActingRoutesAnswerPostAloneAndCheckTheOriginOnEveryMethod) {
  writeDisplays(kDeskAndTv);
  start();
  // An apply with revertAfter 60 leaves a revert pending, so a /api/keep that wrongly got through
  // would have something to keep or cancel.
  ASSERT_EQ(postBody("/api/apply",
                     Json{{"presetId", "tv-off"}, {"command", kTvOff}, {"revertAfter", 60}}.dump()),
            "{\"ok\":true}\n");
  const std::string logBefore = readFile(logPath());
  const std::string fileBefore = readFile(configPath());
  // If any route accepted it, this body would act there: it carries apply fields, keep true, and a
  // savable document.
  const std::string body = R"({"presetId":"x","command":"@win:clone","keep":true,)"
                           R"("version":3,"folders":[{"id":"x","name":"Changed"}]})";
  for (const char* path : {"/api/save", "/api/apply", "/api/plan", "/api/keep"}) {
    for (const char* method : {"GET", "HEAD", "PUT", "DELETE", "PATCH", "OPTIONS"}) {
      httplib::Request request;
      request.method = method;
      request.path = path;
      // GET and HEAD are sent without a body; the other methods carry the acting body.
      if (std::string(method) != "GET" && std::string(method) != "HEAD") request.body = body;
      auto result = client().send(request);
      ASSERT_TRUE(result) << method << " " << path;
      EXPECT_EQ(result->status, 405) << method << " " << path;
      EXPECT_EQ(result->get_header_value("Allow"), "POST") << method << " " << path;
      EXPECT_EQ(result->get_header_value("Content-Type"), "application/json");
      // A HEAD answer has no body, so only its status and headers are checked.
      if (std::string(method) != "HEAD") {
        EXPECT_EQ(result->body, "{\"error\":\"this address answers POST only\",\"ok\":false}\n")
            << method << " " << path;
      }
    }
    // With a foreign Origin, GET, HEAD and POST all get 403, not 405. The origin check applies
    // whatever the method.
    for (const char* method : {"GET", "HEAD", "POST"}) {
      httplib::Request request;
      request.method = method;
      request.path = path;
      request.set_header("Origin", "http://evil.example");
      if (std::string(method) == "POST") request.body = body;
      auto result = client().send(request);
      ASSERT_TRUE(result) << method << " " << path;
      EXPECT_EQ(result->status, 403) << method << " " << path;
    }
  }
  // The unchanged log and the kOnlyDesk arrangement left by the tv-off apply show that none of the
  // refused requests reached the displays.
  EXPECT_EQ(readFile(logPath()), logBefore) << "the displays were changed";
  EXPECT_EQ(readFile(configPath()), fileBefore);
  EXPECT_EQ(arrangement(getBody("/api/state")), kOnlyDesk);
  // The revert is still pending, for the page's own answer.
  EXPECT_EQ(postBody("/api/keep", R"({"keep":false})"), "{\"ok\":true}\n");
  EXPECT_EQ(arrangement(getBody("/api/state")), kBothOn);
}

// Each case posts, or sends its method, to /api/save with only its own headers. A refused case
// must get 403, Connection: close and a JSON error, and must leave the file as it was.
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
      // The route acts: the Origin counts on every method.
      {"a foreign origin on a GET", "GET", {{"Origin", "http://evil.example"}}, true},
      {"a foreign origin on a HEAD", "HEAD", {{"Origin", "http://evil.example"}}, true},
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
      if (c.method != "HEAD") {
        EXPECT_THAT(result->body, StartsWith("{\"error\":\"")) << c.what;
        EXPECT_THAT(result->body, EndsWith("\",\"ok\":false}\n")) << c.what;
      }
      EXPECT_EQ(readFile(configPath()), fileBefore) << c.what;
    } else if (c.method == "POST") {
      EXPECT_EQ(result->status, 200) << c.what;
      EXPECT_EQ(result->body, "{\"ok\":true}\n") << c.what;
      EXPECT_EQ(Json::parse(readFile(configPath()))["folders"][0]["name"], "Let through");
      // The file is restored after each accepted save, so the next case compares against the same
      // fileBefore.
      writeFile(configPath(), fileBefore);
    } else {
      // Let through, to a route that takes POST alone.
      EXPECT_EQ(result->status, 405) << c.what;
      // A non-POST that passes the origin checks reaches the route and gets 405, so the file still
      // stays untouched.
      EXPECT_EQ(readFile(configPath()), fileBefore) << c.what;
    }
  }
}

// This HTTP/1.0 request carries no Host header at all, and that alone is enough for a 403.
TEST_F(ServeModeTest, RequestWithoutHostIsRefused) {
  start();
  RawConnection connection(port_);
  ASSERT_TRUE(connection.send("GET /api/state HTTP/1.0\r\n\r\n"));
  const std::string answer = connection.read("");
  EXPECT_THAT(answer, StartsWith("HTTP/1.1 403 Forbidden\r\n"));
  EXPECT_THAT(answer, EndsWith("\",\"ok\":false}\n"));
}

// A page on another site could post a body that is itself a request. The
// refused request's body must never be read as a next request on the same
// connection.
TEST_F(ServeModeTest, RefusedRequestEndsItsConnection) {
  // The outer request is refused for its foreign Origin and cross-site fetch, and its
  // Content-Length covers the whole inner apply. Only by ending the connection after the 403 does
  // the server avoid reading the inner apply as a second request.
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
  ASSERT_TRUE(connection.send(outer + inner));
  const std::string answer = connection.read("");
  EXPECT_THAT(answer, StartsWith("HTTP/1.1 403 Forbidden\r\n"));
  EXPECT_THAT(answer, HasSubstr("\r\nConnection: close\r\n"));
  EXPECT_THAT(answer, ::testing::Not(HasSubstr("Keep-Alive")));
  // Searching from position 1 skips the first status line; any further "HTTP/1.1" would mean the
  // inner apply was answered.
  EXPECT_EQ(answer.find("HTTP/1.1", 1), std::string::npos) << "a second answer came: " << answer;
  EXPECT_FALSE(fileExists(logPath()));
  EXPECT_THAT(readFile(configPath()), ::testing::Not(HasSubstr("smuggled")));
}

}  // namespace
}  // namespace tessaview
