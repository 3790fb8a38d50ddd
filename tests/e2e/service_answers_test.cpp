// Serve mode's answers: the routes, the page's files, gzip and the state
// answer, spoken to over HTTP on the loopback address.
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
using ::testing::HasSubstr;
using testing::readFile;
using ::testing::StartsWith;

using Json = nlohmann::json;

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

TEST_F(ServeModeTest, PageFilesComeWithTheirTypesEtagsRevalidationAndGzip) {
  writeDisplays(kOneOutput);
  start();
  auto cli = client();
  const struct {
    const char* name;
    const char* type;
  } files[] = {
      {"index.html", "text/html; charset=utf-8"},
      {"style.css", "text/css; charset=utf-8"},
      {"app.js", "text/javascript; charset=utf-8"},
      {"command_check.js", "text/javascript; charset=utf-8"},
      {"first_render.js", "text/javascript; charset=utf-8"},
  };
  std::set<std::string> etags;
  for (const auto& f : files) {
    const std::string path = std::string("/") + f.name;
    const std::string bytes = readFile(std::string(TESSAVIEW_PAGE_DIR "/") + f.name);
    auto plain = cli.Get(path);
    ASSERT_TRUE(plain) << path;
    EXPECT_EQ(plain->status, 200) << path;
    EXPECT_EQ(plain->get_header_value("Content-Type"), f.type) << path;
    EXPECT_EQ(plain->get_header_value("Cache-Control"), "no-cache") << path;
    EXPECT_FALSE(plain->has_header("Content-Encoding")) << path;
    EXPECT_TRUE(plain->body == bytes) << path << " is not the embedded file";
    EXPECT_EQ(plain->has_header("X-Frame-Options"), std::string(f.type).rfind("text/html", 0) == 0);
    const std::string etag = plain->get_header_value("ETag");
    ASSERT_THAT(etag, ::testing::MatchesRegex("\"[0-9a-f]+\"")) << path;
    etags.insert(etag);

    // A reload names what it has and gets no body; a stale name gets the file.
    for (const std::string& held : {etag, "W/" + etag, "\"stale\", " + etag}) {
      auto again = cli.Get(path, {{"If-None-Match", held}});
      ASSERT_TRUE(again) << path;
      EXPECT_EQ(again->status, 304) << path << " " << held;
      EXPECT_EQ(again->body, "") << path;
      EXPECT_EQ(again->get_header_value("ETag"), etag) << path;
    }
    auto stale = cli.Get(path, {{"If-None-Match", "\"stale\""}});
    ASSERT_TRUE(stale);
    EXPECT_EQ(stale->status, 200) << path;

    // gzip to a client that takes it, the bytes compressed at build time. (Read raw: the
    // test's client cannot inflate.)
    const std::string gzipped = readFile(std::string(TESSAVIEW_PAGE_DIR "/") + f.name + ".gz");
    ASSERT_THAT(gzipped, StartsWith("\x1f\x8b")) << path;
    ASSERT_LT(gzipped.size(), bytes.size()) << path;
    const auto rawGet = [&](const std::string& acceptEncoding) {
      RawConnection connection(port_);
      connection.send("GET " + path + " HTTP/1.1\r\nHost: " + hostHeader() +
                      "\r\nAccept-Encoding: " + acceptEncoding + "\r\nConnection: close\r\n\r\n");
      return connection.read("", 5000);
    };
    for (const char* accepts : {"gzip, deflate, br", "br;q=1, GZIP;q=0.5", "*"}) {
      const std::string answer = rawGet(accepts);
      const std::size_t end = answer.find("\r\n\r\n");
      ASSERT_NE(end, std::string::npos) << path << " " << accepts;
      const std::string head = answer.substr(0, end);
      EXPECT_THAT(head, HasSubstr("\r\nContent-Encoding: gzip\r\n")) << path << " " << accepts;
      EXPECT_THAT(head, HasSubstr("\r\nVary: Accept-Encoding\r\n")) << path;
      EXPECT_TRUE(answer.substr(end + 4) == gzipped) << path << " " << accepts;
    }
    for (const char* refuses : {"gzip;q=0", "deflate, br", "identity"}) {
      const std::string answer = rawGet(refuses);
      const std::size_t end = answer.find("\r\n\r\n");
      ASSERT_NE(end, std::string::npos) << path << " " << refuses;
      EXPECT_THAT(answer.substr(0, end), ::testing::Not(HasSubstr("Content-Encoding"))) << path;
      EXPECT_TRUE(answer.substr(end + 4) == bytes) << path << " " << refuses;
    }
  }
  EXPECT_EQ(etags.size(), std::size(files)) << "two files share an ETag";
}

// An answer read byte for byte: the test's client neither asks for gzip nor
// inflates it.
struct RawAnswer {
  std::string head;
  std::string body;

  std::string header(const std::string& name) const {
    const std::string start = "\r\n" + name + ": ";
    const std::size_t at = head.find(start);
    if (at == std::string::npos) return "";
    const std::size_t from = at + start.size();
    return head.substr(from, head.find("\r\n", from) - from);
  }
};

TEST_F(ServeModeTest, LargeJsonAnswersAreGzipCompressedForAClientThatAcceptsIt) {
  writeDisplays(kDeskAndTv);
  start();
  const auto rawGet = [&](const std::string& path, const char* acceptEncoding) {
    RawConnection connection(port_);
    std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + hostHeader() + "\r\n";
    if (acceptEncoding) request += std::string("Accept-Encoding: ") + acceptEncoding + "\r\n";
    connection.send(request + "Connection: close\r\n\r\n");
    const std::string answer = connection.read("", 5000);
    const std::size_t end = answer.find("\r\n\r\n");
    return end == std::string::npos ? RawAnswer{answer, ""}
                                    : RawAnswer{answer.substr(0, end), answer.substr(end + 4)};
  };
  const auto checkState = [&](const std::string& what) {
    const RawAnswer plain = rawGet("/api/state", nullptr);
    ASSERT_GE(plain.body.size(), 1024u) << what << ": too small an answer to be compressed";
    EXPECT_EQ(plain.header("Content-Encoding"), "") << what;
    EXPECT_EQ(plain.header("Vary"), "Accept-Encoding") << what;
    ASSERT_THAT(plain.header("ETag"), ::testing::MatchesRegex("\"[0-9a-f.-]+\"")) << what;
    for (const char* accepts : {"gzip", "gzip, deflate, br, zstd", "br;q=1, GZIP;q=0.5", "*"}) {
      const RawAnswer gzipped = rawGet("/api/state", accepts);
      EXPECT_EQ(gzipped.header("Content-Encoding"), "gzip") << what << ", " << accepts;
      EXPECT_EQ(gzipped.header("Vary"), "Accept-Encoding") << what << ", " << accepts;
      EXPECT_EQ(gzipped.header("ETag"), plain.header("ETag")) << what << ", " << accepts;
      EXPECT_EQ(gzipped.header("Content-Length"), std::to_string(gzipped.body.size()));
      EXPECT_LT(gzipped.body.size(), plain.body.size() / 2) << what << ", " << accepts;
      EXPECT_TRUE(testing::gunzip(gzipped.body) == plain.body)
          << what << ", " << accepts << ": not the plain answer once inflated";
    }
    for (const char* refuses : {"gzip;q=0", "GZIP; q=0.0, deflate", "identity", ""}) {
      const RawAnswer answer = rawGet("/api/state", refuses);
      EXPECT_EQ(answer.header("Content-Encoding"), "") << what << ", " << refuses;
      EXPECT_TRUE(answer.body == plain.body) << what << ", " << refuses;
    }
  };
  checkState("the starter document");

  // A changed document is compressed anew, not served in its former form.
  Json document = Json::parse(getBody("/api/state"))["root"];
  document["folders"][0]["name"] = "Renamed";
  ASSERT_EQ(postBody("/api/save", document.dump()), "{\"ok\":true}\n");
  checkState("after a save");
  EXPECT_EQ(Json::parse(
                *testing::gunzip(rawGet("/api/state", "gzip").body))["root"]["folders"][0]["name"],
            "Renamed");

  // A small answer is not worth compressing.
  const RawAnswer small = rawGet("/api/startup", "gzip");
  EXPECT_THAT(small.head, StartsWith("HTTP/1.1 200 "));
  EXPECT_EQ(small.header("Content-Encoding"), "");
  EXPECT_EQ(small.body, "{\"enabled\":false}\n");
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
      R"("isMirrored":false,"isBuiltIn":false,"modes":[],"degrees":0,"identity":"",)"
      R"("adapter":""}],"platform":"windows",)"
      R"("root":{"version":3,)"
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
  // The starter document, unchanged, names displays no PC has: the state
  // says so before and after the document.
  EXPECT_THAT(state, StartsWith(R"({"connected":null,"fixedStarter":true,"platform":"windows",)"
                                R"("root":{"version":3,)"));
  EXPECT_THAT(state, EndsWith(R"(]}]},"unknownIDs":{"velmo-home":["VELMO-DESK-MONITOR",)"
                              R"("VELMO-KVM-TV","VELMO-PC-SCREEN"]}})"
                              "\n"));
  EXPECT_EQ(state.find('\n'), state.size() - 1);
}

TEST_F(ServeModeTest, BuiltInDeskIsEnumeratedAgainOnEveryStateRequest) {
  start();
  const Json before = Json::parse(getBody("/api/state"));
  // The panel, the desk monitor and the TV, which is off: the display
  // configuration lists every connected monitor.
  ASSERT_EQ(before["connected"].size(), 3u);
  // Off, it holds no output: the lowest DISPLAY<n> of its own card no
  // display holds (the second card's sources are DISPLAY4 to DISPLAY7).
  EXPECT_EQ(before["connected"][2]["id"], "SAM0F9E-DISPLAY5");
  EXPECT_EQ(before["connected"][2]["enabled"], false);
  EXPECT_EQ(before["connected"][2]["modes"], Json::array({"3840x2160@60"}));
  // A new name takes effect at the next state request, not at the save. The
  // starter's monitors are this desk's, in its order.
  Json root = before["root"];
  ASSERT_EQ(root["folders"][0]["monitors"][1]["id"], before["connected"][1]["id"]);
  root["folders"][0]["monitors"][1]["label"] = "Renamed";
  ASSERT_EQ(postBody("/api/save", root.dump()), "{\"ok\":true}\n");
  EXPECT_EQ(Json::parse(getBody("/api/state"))["connected"][1]["name"], "Renamed");
}

}  // namespace
}  // namespace tessaview
