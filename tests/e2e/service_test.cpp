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

#include "tests/e2e/serve_mode.h"
#include "tests/support/gunzip.h"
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

// kOneOutput's output, refusing every change.
const char kRefusingOutput[] = R"({"outputs": [{
  "deviceName": "\\\\.\\DISPLAY1", "deviceString": "Simulated Graphics", "stateFlags": 5,
  "monitor": {"deviceString": "Generic PnP Monitor",
              "deviceID": "MONITOR\\ABC1234\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0001"},
  "current": {"width": 1920, "height": 1080, "hz": 60, "x": 0, "y": 0}, "refuse": -2}]})";

// The test sends one exact JSON path, then near misses (a trailing slash, "/api/states", a longer
// path, a query string) on every method, and expects the page for each. Every answer goes into
// `answers`, so the closing loop can check status, frame header and cross-origin headers across
// all of them in one pass.
TEST_F(ServeModeTest, RoutesAnswerJsonOnTheirExactPathsAndThePageEverywhereElse) {
  writeDisplays(kOneOutput);
  start();
  const std::string page = pageBytes();
  auto cli = client();
  std::vector<httplib::Result> answers;
  answers.push_back(cli.Get("/api/state"));
  EXPECT_EQ(answers.back()->get_header_value("Content-Type"), "application/json");
  EXPECT_THAT(answers.back()->body, StartsWith("{\"connected\":"));

  // One request to send. The path decides the answer; the method does not, since even PUT, DELETE,
  // PATCH and OPTIONS on a near-miss path get the page.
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
    // Requests other than GET carry a "{}" body, so a route that read bodies would have input to
    // act on; the page must come back anyway.
    if (std::string(c.method) != "GET") request.body = "{}";
    auto result = cli.send(request);
    ASSERT_TRUE(result) << c.method << " " << c.path;
    EXPECT_EQ(result->status, 200) << c.method << " " << c.path;
    EXPECT_EQ(result->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(result->get_header_value("X-Frame-Options"), "DENY");
    // The test's client asks for no compression, so the page must arrive plain. The byte
    // comparison below would fail on a gzip body.
    EXPECT_FALSE(result->has_header("Content-Encoding"));
    EXPECT_TRUE(result->body == page) << c.method << " " << c.path << " did not get the page";
    answers.push_back(std::move(result));
  }

  // A Range header changes nothing: the whole answer, status 200.
  for (const char* path : {"/api/state", "/"}) {
    // A Range asking for bytes 0 to 9 is sent to one JSON route and to the page. The answer must
    // still be whole.
    httplib::Request request;
    request.method = "GET";
    request.path = path;
    request.set_header("Range", "bytes=0-9");
    auto result = cli.send(request);
    ASSERT_TRUE(result) << path;
    // "bytes=0-9" would give exactly 10 bytes, so a longer body shows the range was ignored rather
    // than honoured.
    EXPECT_GT(result->body.size(), 10u) << path;
    EXPECT_FALSE(result->has_header("Content-Range")) << path;
    answers.push_back(std::move(result));
  }

  // Every method reaches the JSON routes; HEAD gets the headers alone.
  answers.push_back(cli.Put("/api/state", "{}", "application/json"));
  EXPECT_EQ(answers.back()->get_header_value("Content-Type"), "application/json");
  EXPECT_THAT(answers.back()->body, StartsWith("{\"connected\":"));
  // HEAD gets the status and headers of the state answer, including its JSON Content-Type, but an
  // empty body.
  answers.push_back(cli.Head("/api/state"));
  EXPECT_EQ(answers.back()->status, 200);
  EXPECT_EQ(answers.back()->body, "");
  EXPECT_EQ(answers.back()->get_header_value("Content-Type"), "application/json");

  // Each answer gathered above is checked once more here. A failed request (empty Result) stops
  // the test at the ASSERT before anything is dereferenced.
  for (const httplib::Result& answer : answers) {
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    // X-Frame-Options must be present exactly when the answer is the HTML page: the page cannot be
    // framed, and the JSON answers carry no such header.
    EXPECT_EQ(answer->get_header_value("X-Frame-Options").empty(),
              answer->get_header_value("Content-Type") != "text/html; charset=utf-8");
    // No header starting with "Access-Control-" may appear on any answer, so the service grants no
    // cross-origin reading on any path or method.
    for (const auto& [name, value] : answer->headers) {
      EXPECT_THAT(name, ::testing::Not(StartsWith("Access-Control-")));
    }
  }
}

// Each embedded file is served with its own type, a no-cache policy, a quoted hex ETag that 304s
// on a match, and the gzip bytes built beside it when the client accepts gzip.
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
  };
  // Each file's ETag is collected. The check at the end needs four distinct values, one per file,
  // so two files can never share a tag.
  std::set<std::string> etags;
  for (const auto& f : files) {
    const std::string path = std::string("/") + f.name;
    // The file is read from the directory named by TESSAVIEW_PAGE_DIR. The served bytes must equal
    // it exactly.
    const std::string bytes = readFile(std::string(TESSAVIEW_PAGE_DIR "/") + f.name);
    auto plain = cli.Get(path);
    ASSERT_TRUE(plain) << path;
    EXPECT_EQ(plain->status, 200) << path;
    EXPECT_EQ(plain->get_header_value("Content-Type"), f.type) << path;
    // "no-cache" lets the browser keep a copy but makes it ask again each time. The If-None-Match
    // requests below are those checks.
    EXPECT_EQ(plain->get_header_value("Cache-Control"), "no-cache") << path;
    EXPECT_FALSE(plain->has_header("Content-Encoding")) << path;
    EXPECT_TRUE(plain->body == bytes) << path << " is not the embedded file";
    // rfind(..., 0) == 0 is a prefix test. Only the HTML file gets X-Frame-Options; the CSS and
    // script files do not.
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
    // A tag that names no current file falls through to the full file with status 200.
    auto stale = cli.Get(path, {{"If-None-Match", "\"stale\""}});
    ASSERT_TRUE(stale);
    EXPECT_EQ(stale->status, 200) << path;

    // gzip to a client that takes it, the bytes compressed at build time. (Read raw: the
    // test's client cannot inflate.)
    const std::string gzipped = readFile(std::string(TESSAVIEW_PAGE_DIR "/") + f.name + ".gz");
    // A gzip stream starts with the bytes 0x1f 0x8b. The file must also be smaller than the plain
    // one, or serving it would gain nothing.
    ASSERT_THAT(gzipped, StartsWith("\x1f\x8b")) << path;
    ASSERT_LT(gzipped.size(), bytes.size()) << path;
    // The request is built by hand on a raw connection, so the Accept-Encoding header is exactly
    // the one under test. "Connection: close" asks the service to close once it has answered.
    const auto rawGet = [&](const std::string& acceptEncoding) {
      RawConnection connection(port_);
      connection.send("GET " + path + " HTTP/1.1\r\nHost: " + hostHeader() +
                      "\r\nAccept-Encoding: " + acceptEncoding + "\r\nConnection: close\r\n\r\n");
      return connection.read("", 5000);
    };
    // Three headers that accept gzip: gzip inside a list, "GZIP" in capitals with q=0.5 (any
    // nonzero weight accepts), and the "*" wildcard.
    for (const char* accepts : {"gzip, deflate, br", "br;q=1, GZIP;q=0.5", "*"}) {
      const std::string answer = rawGet(accepts);
      const std::size_t end = answer.find("\r\n\r\n");
      ASSERT_NE(end, std::string::npos) << path << " " << accepts;
      const std::string head = answer.substr(0, end);
      EXPECT_THAT(head, HasSubstr("\r\nContent-Encoding: gzip\r\n")) << path << " " << accepts;
      EXPECT_THAT(head, HasSubstr("\r\nVary: Accept-Encoding\r\n")) << path;
      // The body must be byte for byte the .gz file made at build time, not a fresh compression of
      // the plain file.
      EXPECT_TRUE(answer.substr(end + 4) == gzipped) << path << " " << accepts;
    }
    // Three headers that refuse gzip: gzip with weight 0, a list without gzip, and "identity"
    // alone. Each must get the plain bytes with no Content-Encoding.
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

  // The search is for CRLF + name + ": ", so the status line never matches. The name must match
  // exactly, including its case, and the first match wins. A header that is absent gives "".
  std::string header(const std::string& name) const {
    const std::string start = "\r\n" + name + ": ";
    const std::size_t at = head.find(start);
    if (at == std::string::npos) return "";
    const std::size_t from = at + start.size();
    // The last header has no CRLF after it in `head`, so find returns npos. npos - from is then
    // huge, and substr takes the rest of `head`; for "...\r\nVary: Accept-Encoding" that gives
    // "Accept-Encoding".
    return head.substr(from, head.find("\r\n", from) - from);
  }
};

// A state answer at least 1 KiB long is gzipped for clients that accept it, both before and after
// a save. A small answer stays plain even when gzip is offered.
TEST_F(ServeModeTest, LargeJsonAnswersAreGzipCompressedForAClientThatAcceptsIt) {
  writeDisplays(kDeskAndTv);
  start();
  // A null acceptEncoding leaves the header out entirely. This differs from "" in the refusing
  // list below, which sends the header with an empty value.
  const auto rawGet = [&](const std::string& path, const char* acceptEncoding) {
    RawConnection connection(port_);
    std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + hostHeader() + "\r\n";
    if (acceptEncoding) request += std::string("Accept-Encoding: ") + acceptEncoding + "\r\n";
    connection.send(request + "Connection: close\r\n\r\n");
    const std::string answer = connection.read("", 5000);
    const std::size_t end = answer.find("\r\n\r\n");
    // An answer with no blank line is kept whole as `head` with an empty body, so the header
    // checks fail instead of the split throwing.
    return end == std::string::npos ? RawAnswer{answer, ""}
                                    : RawAnswer{answer.substr(0, end), answer.substr(end + 4)};
  };
  const auto checkState = [&](const std::string& what) {
    const RawAnswer plain = rawGet("/api/state", nullptr);
    // A state answer under 1 KiB could not test compression, so the check stops there with a clear
    // reason.
    ASSERT_GE(plain.body.size(), 1024u) << what << ": too small an answer to be compressed";
    EXPECT_EQ(plain.header("Content-Encoding"), "") << what;
    // Vary is set even on the plain answer: the answer depends on Accept-Encoding, so a cache must
    // store the two forms apart.
    EXPECT_EQ(plain.header("Vary"), "Accept-Encoding") << what;
    ASSERT_THAT(plain.header("ETag"), ::testing::MatchesRegex("\"[0-9a-f-]+\"")) << what;
    for (const char* accepts : {"gzip", "gzip, deflate, br, zstd", "br;q=1, GZIP;q=0.5", "*"}) {
      const RawAnswer gzipped = rawGet("/api/state", accepts);
      EXPECT_EQ(gzipped.header("Content-Encoding"), "gzip") << what << ", " << accepts;
      EXPECT_EQ(gzipped.header("Vary"), "Accept-Encoding") << what << ", " << accepts;
      // Both encodings carry the same ETag. Content-Length must count the compressed bytes, and
      // the gzip body must be under half the plain size.
      EXPECT_EQ(gzipped.header("ETag"), plain.header("ETag")) << what << ", " << accepts;
      EXPECT_EQ(gzipped.header("Content-Length"), std::to_string(gzipped.body.size()));
      EXPECT_LT(gzipped.body.size(), plain.body.size() / 2) << what << ", " << accepts;
      // Inflated again, the gzip body must equal the plain answer exactly, so compression changes
      // only the transport.
      EXPECT_TRUE(testing::gunzip(gzipped.body) == plain.body)
          << what << ", " << accepts << ": not the plain answer once inflated";
    }
    // "GZIP; q=0.0" counts as a refusal despite the capitals, the space and the decimal form. An
    // empty Accept-Encoding also gets the plain body.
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

// The state answer is compared as one whole string. Any change of spacing, key order or escape
// form fails the test.
TEST_F(ServeModeTest, StateAnswerIsCompactInKeyOrderWithEscapesAndOneLineFeed) {
  writeDisplays(kOneOutput);
  start();
  // Texts with quotes, markup characters and the two separators, an alias
  // naming the display, null and empty lists.
  const std::string document =
      R"({"version":3,"selectedFolderID":"desk","folders":[{"id":"desk",)"
      R"("name":"Desk \"A\" <b> & c\u2028","description":"","signatureUUIDs":null,)"
      R"("displayAliases":{"ABC1234-DISPLAY1":"Left <1> & \u2029"},"monitors":[],"presets":null}]})";
  // The saved folder name holds a quote, <b>, & and U+2028. The alias holds <1>, & and U+2029, and
  // it is keyed by the one connected display's id.
  ASSERT_EQ(postBody("/api/save", document), "{\"ok\":true}\n");

  EXPECT_EQ(
      getBody("/api/state"),
      R"({"connected":[{"id":"ABC1234-DISPLAY1","deviceName":"\\\\.\\DISPLAY1",)"
      R"("name":"Left \u003c1\u003e \u0026 \u2029","resolution":"1920x1080","width":1920,)"
      R"("height":1080,"hz":60,"originX":0,"originY":0,"enabled":true,"isMain":true,)"
      R"("isMirrored":false,"isBuiltIn":false,"modes":[],"degrees":0,"identity":""}],"platform":"windows",)"
      R"("root":{"version":3,)"
      R"("selectedFolderID":"desk","folders":[{"id":"desk",)"
      R"("name":"Desk \"A\" \u003cb\u003e \u0026 c\u2028","description":"","signatureUUIDs":null,)"
      R"("displayAliases":{"ABC1234-DISPLAY1":"Left \u003c1\u003e \u0026 \u2029"},)"
      R"("monitors":[],"presets":null}]}})"
      "\n");
}

// With no outputs, "connected" is written as null, not as an empty list.
TEST_F(ServeModeTest, StateAnswerWritesNoDisplaysAsNull) {
  writeDisplays(R"({"outputs": []})");
  start();
  const std::string state = getBody("/api/state");
  EXPECT_THAT(state, StartsWith(R"({"connected":null,"platform":"windows","root":{"version":3,)"));
  EXPECT_THAT(state, EndsWith("]}]}}\n"));
  // The only line feed is the last byte, so the whole answer is one compact line.
  EXPECT_EQ(state.find('\n'), state.size() - 1);
}

// Without writeDisplays, start() runs against the built-in desk. The test reads its three
// monitors, including the TV that is off.
TEST_F(ServeModeTest, BuiltInDeskIsEnumeratedAgainOnEveryStateRequest) {
  start();
  const Json before = Json::parse(getBody("/api/state"));
  // The panel, the desk monitor and the TV, which is off: the display
  // configuration lists every connected monitor.
  ASSERT_EQ(before["connected"].size(), 3u);
  // Off, it holds no output: the lowest DISPLAY<n> no display holds.
  EXPECT_EQ(before["connected"][2]["id"], "SAM0F9E-DISPLAY2");
  EXPECT_EQ(before["connected"][2]["enabled"], false);
  EXPECT_EQ(before["connected"][2]["modes"], Json::array({"3840x2160@60"}));
  // A new alias takes effect at the next state request, not at the save.
  Json root = before["root"];
  // The alias is keyed by the second connected display's id. The next state answer must show it as
  // that display's name, because the displays and their names are built again on each request.
  root["folders"][0]["displayAliases"][before["connected"][1]["id"].get<std::string>()] = "Renamed";
  ASSERT_EQ(postBody("/api/save", root.dump()), "{\"ok\":true}\n");
  EXPECT_EQ(Json::parse(getBody("/api/state"))["connected"][1]["name"], "Renamed");
}

TEST_F(ServeModeTest, ApplyCarriesOutTheCommandAndRecordsThePreset) {
  writeDisplays(kOneOutput);
  start();
  const std::string fileBefore = readFile(configPath());

  // An empty presetId still runs the command (the log records a commit with result 0) but records
  // nothing, so the presets file stays byte for byte the same.
  EXPECT_EQ(postBody("/api/apply", Json{{"presetId", ""}, {"command", kMoveCommand}}.dump()),
            "{\"ok\":true}\n");
  EXPECT_THAT(readFile(logPath()), HasSubstr(R"({"call":"commit","result":0})"));
  EXPECT_EQ(readFile(configPath()), fileBefore) << "an empty presetId writes nothing";

  // The preset id is recorded as given, even when no preset has that id. It reaches both the file
  // and the state answer.
  EXPECT_EQ(postBody("/api/apply",
                     Json{{"presetId", "no-such-preset"}, {"command", kMoveCommand}}.dump()),
            "{\"ok\":true}\n");
  EXPECT_EQ(Json::parse(readFile(configPath()))["lastAppliedPresetID"], "no-such-preset");
  EXPECT_EQ(Json::parse(getBody("/api/state"))["root"]["lastAppliedPresetID"], "no-such-preset");
}

// The output refuses every change with result -2. A failed apply must report the refusal and leave
// the file, the record and the revision as they were.
TEST_F(ServeModeTest, FailedApplyAnswersTheErrorFirstAndLeavesTheEarlierRecord) {
  writeDisplays(kRefusingOutput);
  start();
  Json document = Json::parse(getBody("/api/state"))["root"];
  // A different last-applied id is saved first, so the test can show that the failed apply leaves
  // it in place.
  document["lastAppliedPresetID"] = "velmo-mirror-desk-tv";
  ASSERT_EQ(postBody("/api/save", document.dump()), "{\"ok\":true}\n");
  const std::string fileBefore = readFile(configPath());
  const std::string etagBefore = client().Get("/api/state")->get_header_value("ETag");

  auto result = client().Post("/api/apply",
                              Json{{"presetId", "velmo-tv-main"}, {"command", kMoveCommand}}.dump(),
                              "application/json");
  ASSERT_TRUE(result);
  // A failed apply still answers status 200. The failure is carried in the body as ok:false with
  // an error naming the output and its result code.
  EXPECT_EQ(result->status, 200);
  EXPECT_THAT(result->body, StartsWith("{\"error\":\"display changes refused: "));
  EXPECT_THAT(result->body, HasSubstr("DISPLAY1 (result -2)"));
  EXPECT_THAT(result->body, EndsWith("\",\"ok\":false}\n"));
  EXPECT_EQ(readFile(configPath()), fileBefore);
  auto state = client().Get("/api/state");
  ASSERT_TRUE(state);
  EXPECT_EQ(Json::parse(state->body)["root"]["lastAppliedPresetID"], "velmo-mirror-desk-tv");
  // An unchanged ETag means the failed apply made no new revision.
  EXPECT_EQ(state->get_header_value("ETag"), etagBefore);
}

// A second output is added. It starts at x 1920 and is marked "ignore", so a move sent to it has
// no effect. The answer must name the position that differs.
TEST_F(ServeModeTest, AChangeThatDidNotTakeEffectAnswersTheDifference) {
  Json displays = Json::parse(kOneOutput);
  Json second = displays["outputs"][0];
  second["deviceName"] = "\\\\.\\DISPLAY2";
  second["stateFlags"] = 1;
  second["current"]["x"] = 1920;
  second["ignore"] = true;
  displays["outputs"].push_back(second);
  writeDisplays(displays.dump());
  start();
  const std::string command =
      R"cmd("id:ABC1234-DISPLAY1 origin:(0,0)" "id:ABC1234-DISPLAY2 origin:(-1920,0)")cmd";
  // The device name \\.\DISPLAY2 is escaped twice, once for JSON and once for C++, so each
  // backslash in it is written as four. The message gives the actual place, 1920,0, then the asked
  // place, -1920,0.
  EXPECT_EQ(postBody("/api/apply", Json{{"presetId", ""}, {"command", command}}.dump()),
            "{\"error\":\"display changes did not take effect: \\\\\\\\.\\\\DISPLAY2 is at "
            "1920,0, not -1920,0\",\"ok\":false}\n");
}

// A body that cannot be read as an apply is refused: nothing runs, nothing
// is recorded.
TEST_F(ServeModeTest, UnreadableApplyBodiesAreRefusedAndDoNothing) {
  writeDisplays(kOneOutput);
  start();
  const std::string fileBefore = readFile(configPath());
  // Bodies that cannot be an apply: empty, not JSON, cut short, null, an array, a command that is
  // a number, a presetId that is a number, and a revertAfter beyond the range of a double.
  const char* const bodies[] = {
      "",
      "garbage",
      "[1,2",
      "null",
      R"(["p","@win:extend"])",
      R"({"presetId":"p","command":5})",
      R"({"presetId":7,"command":"@win:extend"})",
      R"({"presetId":"p","command":"@win:extend","revertAfter":1e309})",
  };
  for (const char* body : bodies) {
    auto result = client().Post("/api/apply", body, "application/json");
    ASSERT_TRUE(result) << body;
    // Refusals are answered with status 200 and an ok:false body, the same shape as other errors.
    EXPECT_EQ(result->status, 200) << body;
    EXPECT_THAT(result->body, StartsWith("{\"error\":\"")) << body;
    EXPECT_THAT(result->body, EndsWith("\",\"ok\":false}\n")) << body;
  }
  // No display log means no display call was made. The presets file and the pending-revert file
  // are untouched as well.
  EXPECT_FALSE(fileExists(logPath())) << "a display command ran";
  EXPECT_EQ(readFile(configPath()), fileBefore);
  EXPECT_FALSE(fileExists(home_.file(".config/lumivane/pending-revert.json")));
}

TEST_F(ServeModeTest, SaveReplacesTheWholeDocumentAndWritesTheFile) {
  writeDisplays(kOneOutput);
  start();
  ASSERT_EQ(
      postBody("/api/apply", Json{{"presetId", "velmo-tv-main"}, {"command", kMoveCommand}}.dump()),
      "{\"ok\":true}\n");
  // The apply above recorded velmo-tv-main, so the document holds a last-applied id that the save
  // below will drop.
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

// A stored command that fails the check can be saved again unchanged. A changed or new command
// that fails is refused, with the preset named, and nothing is written.
TEST_F(ServeModeTest, SaveRefusesANewOrChangedCommandThatFailsTheCheckNamingThePreset) {
  writeDisplays(kOneOutput);
  start();
  Json document = Json::parse(getBody("/api/state"))["root"];
  Json& presets = document["folders"][0]["presets"];
  // A stored command that fails the check: saved as it stands, since it did not change.
  presets[0]["command"] = "displayplacer \"id:ABC1234-DISPLAY1 orign:(0,0)\"";
  // The bad command is written straight to the file, not through a save, so it never passes the
  // check. The state request after it reads the file again.
  writeFile(configPath(), document.dump());
  document = Json::parse(getBody("/api/state"))["root"];
  document["folders"][0]["name"] = "Renamed";
  // Only the folder name changed, so the stored command is not checked again and the save
  // succeeds.
  ASSERT_EQ(postBody("/api/save", document.dump()), "{\"ok\":true}\n");

  // The second preset's name goes into the expected message: Preset "<name>": <reason>.
  const std::string name = document["folders"][0]["presets"][1]["name"];
  const std::string before = readFile(configPath());
  // `saved` is the accepted document as text. Each case starts again from it, so one case's change
  // never carries into the next.
  const std::string saved = Json::parse(getBody("/api/state"))["root"].dump();
  const struct {
    std::string command;
    std::string error;
  } cases[] = {
      {"displayplacer \"id:ABC1234-DISPLAY1 origin:(25 60,0)\"",
       "The origin must be two whole numbers, as in origin:(1920,0)"},
      {"hello world",
       "No quoted segment and no switch command: write a switch command such as @win:extend, or "
       "quoted segments such as \"id:<display> origin:(0,0)\""},
      {"",
       "The command is empty: write a switch command such as @win:extend, or quoted segments "
       "such as \"id:<display> origin:(0,0)\""},
  };
  for (const auto& c : cases) {
    Json changed = Json::parse(saved);
    changed["folders"][0]["presets"][1]["command"] = c.command;
    // Each case is refused as a whole JSON object, error text and ok:false together. The text
    // tells the three faults apart: a bad origin, text with no segment, and an empty command.
    EXPECT_EQ(Json::parse(postBody("/api/save", changed.dump())),
              (Json{{"error", "Preset \"" + name + "\": " + c.error}, {"ok", false}}))
        << c.command;
  }
  // A new preset is checked as well.
  Json added = Json::parse(saved);
  // A new preset with the switch misspelled "@win:extnd" is checked too, and the answer suggests
  // the closest switch command.
  added["folders"][0]["presets"].push_back(
      {{"id", "new"}, {"name", "New"}, {"subtitle", ""}, {"icon", ""}, {"command", "@win:extnd"}});
  EXPECT_EQ(Json::parse(postBody("/api/save", added.dump()))["error"],
            "Preset \"New\": No quoted segment and no switch command: did you mean @win:extend?");
  // `before` is the file after the rename save. The refused saves left it unchanged, still holding
  // both the rename and the stored "orign" typo.
  EXPECT_EQ(readFile(configPath()), before) << "a refused save wrote the file";
  EXPECT_THAT(before, HasSubstr("Renamed"));
  EXPECT_THAT(before, HasSubstr("orign:(0,0)"));
}

// A hotkey that cannot be registered, and an automatic switch to a preset the
// space does not have, are refused by name; the same left as they were stored
// do not stand in the way of other changes.
TEST_F(ServeModeTest, SaveRefusesAnUnusableHotkeyAndAnAutoApplyNamingNoPreset) {
  writeDisplays(kOneOutput);
  start();
  Json stored = Json::parse(getBody("/api/state"))["root"];
  Json& folder = stored["folders"][0];
  const std::string firstName = folder["presets"][0]["name"];
  const std::string secondID = folder["presets"][1]["id"];
  // A hotkey with an unknown key and an automatic switch to a missing preset are written straight
  // to the file, so they bypass the save checks.
  folder["presets"][0]["hotkey"] = "Ctrl+Foo";
  folder["autoApply"] = "gone";
  writeFile(configPath(), stored.dump());
  stored = Json::parse(getBody("/api/state"))["root"];
  stored["folders"][0]["name"] = "Renamed";
  // Both faults were stored before, so a save that only renames the space succeeds. Checks apply
  // only to what the save changes.
  ASSERT_EQ(postBody("/api/save", stored.dump()), "{\"ok\":true}\n");
  stored = Json::parse(getBody("/api/state"))["root"];
  const std::string before = readFile(configPath());

  // A letter with no modifier, modifiers with no key, and a blank hotkey (one space counts as
  // empty) are all refused. So is an automatic switch to an id that is not one of the space's
  // presets.
  const struct {
    const char* field;
    Json value;
    std::string error;
  } cases[] = {
      {"hotkey", "A",
       "Preset \"" + firstName +
           "\" has a hotkey that cannot be used: \"A\" needs Ctrl, Alt, Shift or Win with its key"},
      {"hotkey", "Ctrl+Alt",
       "Preset \"" + firstName + "\" has a hotkey that cannot be used: \"Ctrl+Alt\" names no key"},
      {"hotkey", " ",
       "Preset \"" + firstName + "\" has a hotkey that cannot be used: the hotkey is empty"},
      {"autoApply", "elsewhere",
       "Space \"Renamed\" switches automatically to \"elsewhere\", which is none of its presets"},
  };
  for (const auto& c : cases) {
    // Each case starts from a copy of the stored document, and only one field is set, chosen by
    // `field`.
    Json changed = stored;
    if (std::string(c.field) == "hotkey") {
      changed["folders"][0]["presets"][0]["hotkey"] = c.value;
    } else {
      changed["folders"][0]["autoApply"] = c.value;
    }
    EXPECT_EQ(Json::parse(postBody("/api/save", changed.dump())),
              (Json{{"error", c.error}, {"ok", false}}))
        << c.value;
  }

  // Deleting the preset that the space switches to, and keeping the switch.
  Json deleted = stored;
  // First the switch is set to the second preset, which is valid, and saved. Then that preset is
  // removed with the switch left in place.
  deleted["folders"][0]["autoApply"] = secondID;
  ASSERT_EQ(postBody("/api/save", deleted.dump()), "{\"ok\":true}\n");
  const std::string withSwitch = readFile(configPath());
  // erase(1) removes the array element at index 1. The switch now names an id the space lacks, so
  // the save is refused and the file stays as it was with the switch.
  deleted["folders"][0]["presets"].erase(1);
  EXPECT_EQ(Json::parse(postBody("/api/save", deleted.dump()))["error"],
            "Space \"Renamed\" switches automatically to \"" + secondID +
                "\", which is none of its presets");
  EXPECT_EQ(readFile(configPath()), withSwitch) << "a refused save wrote the file";

  // Readable hotkeys in any form are kept as written, and the switch can name
  // a preset of the space or none.
  Json usable = stored;
  // "alt+ctrl+1" is accepted in lowercase and with its modifiers reordered, and it is stored as
  // written. "F9" is accepted with no modifier, unlike "A" above.
  usable["folders"][0]["presets"][0]["hotkey"] = "alt+ctrl+1";
  usable["folders"][0]["presets"][1]["hotkey"] = "F9";
  usable["folders"][0]["autoApply"] = secondID;
  ASSERT_EQ(postBody("/api/save", usable.dump()), "{\"ok\":true}\n");
  EXPECT_EQ(Json::parse(readFile(configPath())), usable);
  // Removing both fields is also accepted: a space may have no automatic switch and a preset may
  // have no hotkey.
  usable["folders"][0].erase("autoApply");
  usable["folders"][0]["presets"][0].erase("hotkey");
  ASSERT_EQ(postBody("/api/save", usable.dump()), "{\"ok\":true}\n");
  EXPECT_EQ(Json::parse(readFile(configPath())), usable);
  // The earlier file still held "Ctrl+Foo", so the unusable stored hotkey survived the rename save
  // untouched.
  EXPECT_THAT(before, HasSubstr("Ctrl+Foo"));
}

TEST_F(ServeModeTest, UnusableSaveBodiesChangeNothingAndSayWhy) {
  writeDisplays(kOneOutput);
  start();
  const std::string fileBefore = readFile(configPath());
  const std::string stateBefore = getBody("/api/state");
  // Each body fails a different rule: empty, not JSON, no folders, null folders, no spaces at all,
  // a version given as a string, and presets given as an object instead of a list.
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
    // substr(6) drops "VmHWM:", and stol skips the spaces before the number and stops at " kB". So
    // "VmHWM:   98304 kB" gives 98304 / 1024 = 96 MB, with integer division rounding down.
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) / 1024;
  }
  return -1;
}
#endif

// A 30 MB body of "[" is refused at its 10,001st bracket, and the service's
// peak memory stays under three times the body's size plus 16 MB.
TEST_F(ServeModeTest, DeeplyNestedSaveBodyIsRefusedEarly) {
  // A body made only of opening brackets must be refused for its depth. The service's memory is
  // then checked against a fixed limit.
  writeDisplays(kOneOutput);
  start();
  const std::string fileBefore = readFile(configPath());
  // 30u << 20 is 31,457,280 bytes. The file must stay as it was.
  EXPECT_EQ(postBody("/api/save", std::string(30u << 20, '[')),
            "{\"error\":\"the document is nested too deeply\",\"ok\":false}\n");
  EXPECT_EQ(readFile(configPath()), fileBefore);
  // The sanitizers' own memory would hide the program's peak.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  const long peakMb = peakMemoryMb(server_->pid());
  // 3 × 30 + 16 = 106 MB. The peak must stay below it, and it must be above 0, which also rules
  // out the -1 returned when VmHWM could not be read.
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
  // The write failed, but the state answer already holds the posted document. The plain file in
  // the way is left untouched.
  EXPECT_EQ(Json::parse(getBody("/api/state"))["root"], document);
  EXPECT_EQ(readFile(home_.file(".config/lumivane")), "in the way");
}

// The state's ETag names the document's revision; a save naming an older one
// is refused and changes nothing.
TEST_F(ServeModeTest, SavesNamingAnOlderRevisionAreRefused) {
  writeDisplays(kOneOutput);
  start();
  // If the request fails, the helper returns "no answer", so the comparisons that follow fail
  // instead of dereferencing an empty result.
  const auto etagOfState = [this] {
    auto state = client().Get("/api/state");
    return state ? state->get_header_value("ETag") : "no answer";
  };
  // A null ifMatch sends no If-Match header. Any other value is sent as given.
  const auto save = [this](const Json& document, const char* ifMatch) {
    httplib::Headers headers;
    if (ifMatch) headers.emplace("If-Match", ifMatch);
    return client().Post("/api/save", headers, document.dump(), "application/json");
  };
  const std::string refused = "{\"error\":\"the presets changed elsewhere\",\"ok\":false}\n";

  Json document = Json::parse(getBody("/api/state"))["root"];
  // The ETag is quoted, and two state requests in a row give the same value.
  const std::string first = etagOfState();
  EXPECT_THAT(first, StartsWith("\""));
  EXPECT_THAT(first, EndsWith("\""));
  EXPECT_EQ(etagOfState(), first) << "a state request changes no revision";

  document["folders"][0]["name"] = "Second";
  // A save naming the current ETag is accepted. It answers a new ETag, and the next state request
  // reports that same value.
  auto saved = save(document, first.c_str());
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->status, 200);
  EXPECT_EQ(saved->body, "{\"ok\":true}\n");
  const std::string second = saved->get_header_value("ETag");
  EXPECT_NE(second, first);
  EXPECT_EQ(etagOfState(), second);

  const std::string fileBefore = readFile(configPath());
  Json stale = document;
  stale["folders"][0]["name"] = "Stale";
  // An older revision, the weak "W/" form of the current one, and an unrelated tag are each
  // refused with 412 and no ETag. So If-Match must match the current tag exactly, in strong form.
  for (const std::string& ifMatch : {first, "W/" + second, std::string("\"other\"")}) {
    auto answer = save(stale, ifMatch.c_str());
    ASSERT_TRUE(answer) << ifMatch;
    EXPECT_EQ(answer->status, 412) << ifMatch;
    EXPECT_EQ(answer->body, refused) << ifMatch;
    EXPECT_FALSE(answer->has_header("ETag")) << ifMatch;
  }
  EXPECT_EQ(readFile(configPath()), fileBefore);
  EXPECT_EQ(Json::parse(getBody("/api/state"))["root"], document);

  // A recorded preset is a new revision; a quick command without one is not.
  ASSERT_EQ(postBody("/api/apply", Json{{"presetId", ""}, {"command", kMoveCommand}}.dump()),
            "{\"ok\":true}\n");
  EXPECT_EQ(etagOfState(), second);
  ASSERT_EQ(
      postBody("/api/apply", Json{{"presetId", "velmo-tv-main"}, {"command", kMoveCommand}}.dump()),
      "{\"ok\":true}\n");
  const std::string third = etagOfState();
  EXPECT_NE(third, second);
  EXPECT_EQ(save(stale, second.c_str())->status, 412);

  // "*", a list naming the revision, and no If-Match at all are accepted.
  for (const std::string form : {"*", "list", "none"}) {
    // For the list form the current ETag is fetched just before sending, since each save in the
    // loop makes a new one.
    const std::string ifMatch = form == "list" ? "\"other\", " + etagOfState() : form;
    // Each round saves a different description, so every save is a real change. The last round,
    // "none", is the one left in the file.
    document["folders"][0]["description"] = form;
    auto answer = save(document, form == "none" ? nullptr : ifMatch.c_str());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "{\"ok\":true}\n") << form;
    EXPECT_EQ(answer->get_header_value("ETag"), etagOfState()) << form;
  }
  EXPECT_EQ(Json::parse(readFile(configPath()))["folders"][0]["description"], "none");
}

// Another program's change of the presets file is seen by the next state
// answer, and a save based on the document before it is refused.
TEST_F(ServeModeTest, AHandEditIsSeenAndNotReplacedUnseen) {
  writeDisplays(kOneOutput);
  start();
  auto before = client().Get("/api/state");
  ASSERT_TRUE(before);
  const Json document = Json::parse(before->body)["root"];
  Json edited = document;
  edited["folders"][0]["name"] = "Edited by hand";
  // The file is written pretty-printed, unlike the service's compact form. It must still be read
  // back as the same document.
  writeFile(configPath(), edited.dump(2));

  auto after = client().Get("/api/state");
  ASSERT_TRUE(after);
  EXPECT_EQ(Json::parse(after->body)["root"], edited);
  EXPECT_NE(after->get_header_value("ETag"), before->get_header_value("ETag"));

  // The save comes without a state request between: it still sees the change.
  Json other = edited;
  other["folders"][0]["name"] = "From a page that saw neither";
  // The file changes again with no state request in between. The save below names the ETag of the
  // first edit, so the service must read the file before saving to notice the newer one.
  writeFile(configPath(), other.dump(2));
  auto answer = client().Post("/api/save", {{"If-Match", after->get_header_value("ETag")}},
                              document.dump(), "application/json");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 412);
  // The 412 left the second hand edit in place, both in the file and in the state answer.
  EXPECT_EQ(Json::parse(readFile(configPath())), other);
  EXPECT_EQ(Json::parse(getBody("/api/state"))["root"], other);
}

// A hand edit that is not a usable document: the service keeps its document,
// leaves the file alone and refuses to save until the file reads again.
TEST_F(ServeModeTest, AnUnusableHandEditBlocksSavesUntilMended) {
  writeDisplays(kOneOutput);
  start();
  const Json document = Json::parse(getBody("/api/state"))["root"];
  // Beside the presets file, only what serve mode keeps there while it runs.
  const std::set<std::string> names = {"presets.json", "serve.lock", "serve.port"};
  writeFile(configPath(), "{\"version\":3,\"folders\":[]}");

  // The unusable file is not taken in, so the state still shows the document from before the edit.
  EXPECT_EQ(Json::parse(getBody("/api/state"))["root"], document);
  const std::string problem = "{\"error\":\"the presets file " + configPath() +
                              " was changed and cannot be read: the document holds no space\","
                              "\"ok\":false}\n";
  // Both a save with no If-Match and one naming the current ETag get the same answer, which gives
  // the file's path and why it cannot be read. A matching revision does not get past it.
  EXPECT_EQ(postBody("/api/save", document.dump()), problem);
  auto withIfMatch = client().Post(
      "/api/save", {{"If-Match", client().Get("/api/state")->get_header_value("ETag")}},
      document.dump(), "application/json");
  ASSERT_TRUE(withIfMatch);
  EXPECT_EQ(withIfMatch->body, problem);
  // An apply still runs its command but writes nothing.
  EXPECT_EQ(
      postBody("/api/apply", Json{{"presetId", "velmo-tv-main"}, {"command", kMoveCommand}}.dump()),
      "{\"ok\":true}\n");
  EXPECT_EQ(readFile(configPath()), "{\"version\":3,\"folders\":[]}");
  std::set<std::string> present;
  for (const auto& entry : std::filesystem::directory_iterator(home_.file(".config/lumivane"))) {
    present.insert(entry.path().filename().string());
  }
  EXPECT_EQ(present, names);

  Json mended = document;
  mended["folders"][0]["name"] = "Mended";
  // Once the file reads again, the next state request takes in the mended document, and a save
  // after it is written normally.
  writeFile(configPath(), mended.dump());
  EXPECT_EQ(Json::parse(getBody("/api/state"))["root"], mended);
  mended["folders"][0]["description"] = "Saved again";
  EXPECT_EQ(postBody("/api/save", mended.dump()), "{\"ok\":true}\n");
  EXPECT_EQ(Json::parse(readFile(configPath())), mended);
}

// With the desk and the TV on, capture answers one command that places each display by resolution,
// refresh rate and origin, plus a name made from the two display names.
TEST_F(ServeModeTest, CaptureAnswersTheArrangementAsACommand) {
  writeDisplays(kDeskAndTv);
  start();
  auto result = client().Get("/api/capture");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->get_header_value("Content-Type"), "application/json");
  const Json expected = {
      {"command", R"cmd(displayplacer "id:ABC1234-DISPLAY1 res:1920x1080 hz:60 origin:(0,0)" )cmd"
                  R"cmd("id:SAM5678-DISPLAY2 res:3840x2160 hz:30 origin:(1920,0)")cmd"},
      {"name", "Desk Monitor + Samsung TV"},
      {"ok", true}};
  // nlohmann::json keeps its keys sorted, so the expected text reads command, name, ok. The answer
  // must match it byte for byte, with a line feed at the end.
  EXPECT_EQ(result->body, expected.dump() + "\n");
}

// With no outputs there is nothing to capture, and the answer says so.
TEST_F(ServeModeTest, CaptureSaysWhyNothingCanBeCaptured) {
  writeDisplays(R"({"outputs": []})");
  start();
  EXPECT_EQ(getBody("/api/capture"), "{\"error\":\"no display is on\",\"ok\":false}\n");
}

// The plan comes from the executor on a copy of the displays: nothing is
// changed, logged, run or written.
TEST_F(ServeModeTest, PlanAnswersWhatACommandWouldDoAndDoesNothing) {
  writeDisplays(kDeskAndTv);
  writeExecutable(home_.file("bin/DisplaySwitch.exe"),
                  "#!/bin/sh\necho \"$@\" >> \"" + home_.file("switch.log") + "\"\n");
  start();
  const std::string configBefore = readFile(configPath());
  const std::string displaysBefore = readFile(displaysPath());

  using Ordered = nlohmann::ordered_json;
  const auto display = [](const char* id, const char* device, const char* name, int width,
                          int height, int hz, int x, bool main) {
    return Ordered{
        {"id", id},           {"deviceName", device},
        {"name", name},       {"resolution", std::to_string(width) + "x" + std::to_string(height)},
        {"width", width},     {"height", height},
        {"hz", hz},           {"originX", x},
        {"originY", 0},       {"enabled", true},
        {"isMain", main},     {"isMirrored", false},
        {"isBuiltIn", false}, {"modes", Ordered::array()},
        {"degrees", 0},       {"identity", ""}};
  };
  const auto change = [](const char* id, const char* device, const char* name, int x, int width,
                         int height, bool primary) {
    return Ordered{{"id", id},        {"deviceName", device}, {"name", name},
                   {"enabled", true}, {"originX", x},         {"originY", 0},
                   {"width", width},  {"height", height},     {"primary", primary}};
  };
  // For kTvFirst, the plan puts the TV first, at 0,0 as primary, and the desk at 3840,0. "result"
  // shows the displays as they would end up, listed desk first, while "changes" lists the TV
  // first.
  const Ordered expected = {
      {"ok", true},
      {"plan",
       {{"switch", nullptr},
        {"extendFirst", true},
        {"changes",
         {change("SAM5678-DISPLAY2", "\\\\.\\DISPLAY2", "Samsung TV", 0, 3840, 2160, true),
          change("ABC1234-DISPLAY1", "\\\\.\\DISPLAY1", "Desk Monitor", 3840, 1920, 1080, false)}},
        {"unmatched", Ordered::array()},
        {"notConnected", Ordered::array()},
        {"result",
         {display("ABC1234-DISPLAY1", "\\\\.\\DISPLAY1", "Desk Monitor", 1920, 1080, 60, 3840,
                  false),
          display("SAM5678-DISPLAY2", "\\\\.\\DISPLAY2", "Samsung TV", 3840, 2160, 30, 0, true)}},
        {"errors", Ordered::array()}}}};
  auto result = client().Post("/api/plan", Json{{"command", kTvFirst}}.dump(), "application/json");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(result->body, expected.dump() + "\n");

  // A switch command plans only the switch, "/clone", with no extend step and no changes. "result"
  // is empty because that outcome is not computed.
  EXPECT_EQ(postBody("/api/plan", R"({"command":"@win:clone"})"),
            R"({"ok":true,"plan":{"switch":"/clone","extendFirst":false,"changes":[],)"
            R"("unmatched":[],"notConnected":[],"result":[],"errors":[]}})"
            "\n");
  // A command naming three ids reports "C" as unmatched. Only that part of the answer is checked.
  EXPECT_THAT(postBody("/api/plan", R"({"command":"\"id:A\" \"id:B\" \"id:C\""})"),
              HasSubstr(R"("unmatched":["C"])"));

  // The plan touched nothing: no display log, no switch log, the same presets and display files,
  // and the same arrangement.
  EXPECT_FALSE(fileExists(logPath())) << "no display call was made";
  EXPECT_FALSE(fileExists(home_.file("switch.log"))) << "DisplaySwitch.exe never ran";
  EXPECT_EQ(readFile(configPath()), configBefore);
  EXPECT_EQ(readFile(displaysPath()), displaysBefore);
  EXPECT_EQ(arrangement(getBody("/api/state")), kBothOn);
}

TEST_F(ServeModeTest, PlanRefusesABodyWithoutACommand) {
  writeDisplays(kDeskAndTv);
  start();
  // Each body is posted twice, and both times it must get an error. The bodies are: empty, not
  // JSON, an array, an object with no command, and a command that is a number or null.
  for (const char* body : {"", "not json", "[]", "{}", R"({"command":5})", R"({"command":null})"}) {
    EXPECT_THAT(postBody("/api/plan", body), StartsWith("{\"error\":\"")) << body;
    EXPECT_THAT(postBody("/api/plan", body), EndsWith("\",\"ok\":false}\n")) << body;
  }
  EXPECT_FALSE(fileExists(logPath()));
}

TEST_F(ServeModeTest, NewRoutesAreGuardedLikeTheOthers) {
  writeDisplays(kDeskAndTv);
  start();
  for (const char* path : {"/api/capture", "/api/plan", "/api/keep"}) {
    httplib::Request request;
    request.method = "POST";
    request.path = path;
    request.body = R"({"command":"@win:clone","keep":false})";
    // A foreign Origin gets 403. Then the headers are replaced wholesale, dropping that Origin and
    // leaving only a cross-site Sec-Fetch-Site, which must also get 403.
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

TEST_F(ServeModeTest, RevertAfterMustBeWholeSecondsFromFiveToSixty) {
  writeDisplays(kDeskAndTv);
  start();
  const std::string configBefore = readFile(configPath());
  // 4 and 61 fall just outside 5 to 60, -5 is negative, and 99999999999 does not fit in 32 bits.
  // All four get the range message.
  for (const char* value : {"4", "61", "-5", "99999999999"}) {
    EXPECT_EQ(postBody("/api/apply", R"({"presetId":"p","command":"@win:extend","revertAfter":)" +
                                         std::string(value) + "}"),
              "{\"error\":\"\\\"revertAfter\\\" must be whole seconds from 5 to 60\","
              "\"ok\":false}\n")
        << value;
  }
  // Not a whole number: refused for its type.
  for (const char* value : {"5.5", "\"10\"", "null", "true", "1e1"}) {
    const std::string answer =
        postBody("/api/apply", R"({"presetId":"p","command":"@win:extend","revertAfter":)" +
                                   std::string(value) + "}");
    EXPECT_THAT(answer, StartsWith("{\"error\":\"\\\"revertAfter\\\" should be an integer"))
        << value;
    EXPECT_THAT(answer, EndsWith("\",\"ok\":false}\n")) << value;
  }
  // None of the refused applies changed a display or the file, and no revert is pending, so keep
  // has nothing to keep.
  EXPECT_FALSE(fileExists(logPath())) << "no display was changed";
  EXPECT_EQ(readFile(configPath()), configBefore);
  EXPECT_EQ(postBody("/api/keep", ""), "{\"error\":\"nothing to keep\",\"ok\":false}\n");
}

TEST_F(ServeModeTest, KeepKeepsAndRevertNowBringsTheArrangementBack) {
  writeDisplays(kDeskAndTv);
  start();
  // A revertAfter of 0 leaves the field out, so that apply is immediate and final.
  const auto apply = [&](const char* presetId, const char* command, int revertAfter) {
    Json body = {{"presetId", presetId}, {"command", command}};
    if (revertAfter) body["revertAfter"] = revertAfter;
    return postBody("/api/apply", body.dump());
  };
  const auto lastApplied = [&] {
    return Json::parse(getBody("/api/state"))["root"].value("lastAppliedPresetID", "");
  };
  // "first" is the baseline record, with both displays on. The reverts below must return to it.
  ASSERT_EQ(apply("first", kMoveCommand, 0), "{\"ok\":true}\n");

  // Revert now: the arrangement and the last applied preset as they were.
  ASSERT_EQ(apply("tv-off", kTvOff, 60), "{\"ok\":true}\n");
  EXPECT_EQ(arrangement(getBody("/api/state")), kOnlyDesk);
  EXPECT_EQ(lastApplied(), "tv-off");
  // A body that is not JSON, a "keep" that is a string, and an array are refused, and the revert
  // stays pending.
  for (const char* body : {"nonsense", R"({"keep":"yes"})", "[true]"}) {
    EXPECT_THAT(postBody("/api/keep", body), EndsWith("\",\"ok\":false}\n")) << body;
  }
  // {"keep":false} reverts now: both displays come back on, and "first" is restored in memory and
  // in the file. A second request finds nothing pending.
  EXPECT_EQ(postBody("/api/keep", R"({"keep":false})"), "{\"ok\":true}\n");
  EXPECT_EQ(arrangement(getBody("/api/state")), kBothOn);
  EXPECT_EQ(lastApplied(), "first");
  EXPECT_EQ(Json::parse(readFile(configPath()))["lastAppliedPresetID"], "first");
  EXPECT_EQ(postBody("/api/keep", R"({"keep":false})"),
            "{\"error\":\"nothing to keep\",\"ok\":false}\n");

  // Kept, with an empty body or {"keep":true}.
  for (const char* body : {"", R"({"keep":true})"}) {
    ASSERT_EQ(apply("tv-off", kTvOff, 60), "{\"ok\":true}\n");
    EXPECT_EQ(postBody("/api/keep", body), "{\"ok\":true}\n") << body;
    EXPECT_EQ(postBody("/api/keep", body), "{\"error\":\"nothing to keep\",\"ok\":false}\n");
    EXPECT_EQ(arrangement(getBody("/api/state")), kOnlyDesk);
    EXPECT_EQ(lastApplied(), "tv-off");
    ASSERT_EQ(apply("first", kMoveCommand, 0), "{\"ok\":true}\n");
  }

  // A new apply keeps the pending one.
  ASSERT_EQ(apply("tv-off", kTvOff, 60), "{\"ok\":true}\n");
  ASSERT_EQ(apply("tv-first", kTvFirst, 0), "{\"ok\":true}\n");
  EXPECT_EQ(postBody("/api/keep", ""), "{\"error\":\"nothing to keep\",\"ok\":false}\n");
  EXPECT_EQ(lastApplied(), "tv-first");
}

// The routes that act take POST alone: another method is answered 405 and
// does nothing, so an image of another site pointing at "/api/keep" cannot
// cancel a pending revert. A foreign Origin is refused on every method.
TEST_F(ServeModeTest, ActingRoutesAnswerPostAloneAndCheckTheOriginOnEveryMethod) {
  writeDisplays(kDeskAndTv);
  start();
  // A pending revert is set up first. The end of the test can then show that none of the refused
  // requests kept or cancelled it.
  ASSERT_EQ(postBody("/api/apply",
                     Json{{"presetId", "tv-off"}, {"command", kTvOff}, {"revertAfter", 60}}.dump()),
            "{\"ok\":true}\n");
  const std::string logBefore = readFile(logPath());
  const std::string fileBefore = readFile(configPath());
  // The body holds the fields of all four routes at once, so whichever route read it would have
  // something to act on.
  const std::string body = R"({"presetId":"x","command":"@win:clone","keep":true,)"
                           R"("version":3,"folders":[{"id":"x","name":"Changed"}]})";
  for (const char* path : {"/api/save", "/api/apply", "/api/plan", "/api/keep"}) {
    for (const char* method : {"GET", "HEAD", "PUT", "DELETE", "PATCH", "OPTIONS"}) {
      httplib::Request request;
      request.method = method;
      request.path = path;
      // GET and HEAD carry no body; the other methods carry the combined body.
      if (std::string(method) != "GET" && std::string(method) != "HEAD") request.body = body;
      auto result = client().send(request);
      ASSERT_TRUE(result) << method << " " << path;
      // Each method other than POST gets 405 with "Allow: POST" and a JSON type. HEAD is answered
      // with the headers alone.
      EXPECT_EQ(result->status, 405) << method << " " << path;
      EXPECT_EQ(result->get_header_value("Allow"), "POST") << method << " " << path;
      EXPECT_EQ(result->get_header_value("Content-Type"), "application/json");
      if (std::string(method) != "HEAD") {
        EXPECT_EQ(result->body, "{\"error\":\"this address answers POST only\",\"ok\":false}\n")
            << method << " " << path;
      }
    }
    // A foreign Origin is refused with 403 on GET, HEAD and POST alike, on all four routes.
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
  // None of these requests changed the displays or the file, and the TV stays off under the
  // pending revert.
  EXPECT_EQ(readFile(logPath()), logBefore) << "the displays were changed";
  EXPECT_EQ(readFile(configPath()), fileBefore);
  EXPECT_EQ(arrangement(getBody("/api/state")), kOnlyDesk);
  // The revert is still pending, for the page's own answer.
  EXPECT_EQ(postBody("/api/keep", R"({"keep":false})"), "{\"ok\":true}\n");
  EXPECT_EQ(arrangement(getBody("/api/state")), kBothOn);
}

// A revert the displays refuse leaves them, and the record, as they are; the
// state answer says why until the next apply.
TEST_F(ServeModeTest, ARefusedRevertKeepsTheRecordAndIsReported) {
  writeDisplays(kDeskAndTv);
  start();
  ASSERT_EQ(postBody("/api/apply",
                     Json{{"presetId", "tv-off"}, {"command", kTvOff}, {"revertAfter", 60}}.dump()),
            "{\"ok\":true}\n");
  // The TV now refuses every change, so it cannot be switched back on.
  Json displays = Json::parse(readFile(displaysPath()));
  for (Json& output : displays["outputs"]) {
    if (output["deviceName"] == "\\\\.\\DISPLAY2") output["refuse"] = -2;
  }
  writeDisplays(displays.dump());

  const std::string answer = postBody("/api/keep", R"({"keep":false})");
  EXPECT_THAT(answer, StartsWith("{\"error\":\"")) << answer;
  const Json state = Json::parse(getBody("/api/state"));
  // The revert failed: the TV stays off, and "tv-off" stays recorded in memory and in the file.
  EXPECT_EQ(arrangement(state.dump()), kOnlyDesk);
  EXPECT_EQ(state["root"]["lastAppliedPresetID"], "tv-off");
  EXPECT_EQ(Json::parse(readFile(configPath()))["lastAppliedPresetID"], "tv-off");
  ASSERT_TRUE(state.contains("revertFailed"));
  // Json(...).dump() writes the failure text as a JSON string, so keep's error must be exactly the
  // text the state answer reports under "revertFailed".
  EXPECT_EQ("{\"error\":" + Json(state["revertFailed"]).dump() + ",\"ok\":false}\n", answer);
  // No pending-revert file is left on disk after the failed revert.
  EXPECT_FALSE(fileExists(home_.file(".config/lumivane/pending-revert.json")));
  // Still said by the next state answer; gone after the next apply.
  EXPECT_TRUE(Json::parse(getBody("/api/state")).contains("revertFailed"));
  // The next apply, even one that records nothing, clears "revertFailed" from the state answer.
  ASSERT_EQ(postBody("/api/apply", Json{{"presetId", ""}, {"command", kMoveCommand}}.dump()),
            "{\"ok\":true}\n");
  EXPECT_FALSE(Json::parse(getBody("/api/state")).contains("revertFailed"));
}

// One apply is kept; the next, not kept, is reverted when its time is up,
// to the kept arrangement, after the kept one's own time has passed.
TEST_F(ServeModeTest, RevertHappensWhenTheTimeRunsOutUnlessKept) {
  writeDisplays(kDeskAndTv);
  start();
  const auto apply = [&](const char* presetId, const char* command, int revertAfter) {
    return postBody(
        "/api/apply",
        Json{{"presetId", presetId}, {"command", command}, {"revertAfter", revertAfter}}.dump());
  };
  // "kept" has a 5 s revert and is kept at once. "tried" follows with a 6 s revert and is not
  // kept.
  ASSERT_EQ(apply("kept", kTvOff, 5), "{\"ok\":true}\n");
  ASSERT_EQ(postBody("/api/keep", "{}"), "{\"ok\":true}\n");
  ASSERT_EQ(apply("tried", kTvFirst, 6), "{\"ok\":true}\n");
  // The expected arrangement string for kTvFirst: the desk on at 3840,0 and the TV on as main at
  // 0,0.
  const std::string tvFirst = "ABC1234-DISPLAY1 on at 3840,0; SAM5678-DISPLAY2 on main at 0,0; ";
  EXPECT_EQ(arrangement(getBody("/api/state")), tvFirst);

  // The revert brings the displays back first and the record right after,
  // so the state is awaited until both are back (or the limit passes).
  const auto reverted = [&](const std::string& answer) {
    return arrangement(answer) == kOnlyDesk &&
           Json::parse(answer)["root"].value("lastAppliedPresetID", "") == "kept";
  };
  // The state is polled up to 200 times, 100 ms apart, so about 20 s at most, well past the 6 s
  // timer.
  std::string state = getBody("/api/state");
  for (int i = 0; i < 200 && !reverted(state); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    state = getBody("/api/state");
  }
  // The revert returned to the kept arrangement and record, in the file as well, and left nothing
  // pending.
  EXPECT_EQ(arrangement(state), kOnlyDesk);
  EXPECT_EQ(Json::parse(state)["root"]["lastAppliedPresetID"], "kept");
  EXPECT_EQ(Json::parse(readFile(configPath()))["lastAppliedPresetID"], "kept");
  EXPECT_EQ(postBody("/api/keep", ""), "{\"error\":\"nothing to keep\",\"ok\":false}\n");
}

TEST_F(ServeModeTest, RequestsFromElsewhereAreRefusedBeforeAnythingRuns) {
  writeDisplays(kOneOutput);
  start();
  const std::string fileBefore = readFile(configPath());
  // The Host value the service accepts as its own. Several cases build their Origin or Host from
  // it.
  const std::string own = hostHeader();
  const std::string port = std::to_string(port_);
  struct Case {
    const char* what;
    std::string method;
    httplib::Headers headers;
    bool refused;
  };
  // Host, Sec-Fetch-Site and Origin cases for the save route. Loopback names on the service's port
  // pass, in any letter case and for IPv6. Another host, another port, a missing port, a repeated
  // header, a cross-site or same-site fetch, a null origin, or https are refused.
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
    // Each case's headers replace the request's headers as a whole.
    request.headers = c.headers;
    // A usable document: saved when let through, untouched when refused.
    if (c.method != "GET")
      request.body = R"({"version":3,"folders":[{"id":"x","name":"Let through"}]})";
    auto result = client().send(request);
    ASSERT_TRUE(result) << c.what;
    // A refusal is a 403 with a JSON error, closes the connection, and leaves the file as it was.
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
      writeFile(configPath(), fileBefore);
    } else {
      // Let through, to a route that takes POST alone.
      EXPECT_EQ(result->status, 405) << c.what;
      EXPECT_EQ(readFile(configPath()), fileBefore) << c.what;
    }
  }
}

TEST_F(ServeModeTest, RequestWithoutHostIsRefused) {
  start();
  RawConnection connection(port_);
  // An HTTP/1.0 request with no Host header is refused with 403 and a JSON error body.
  ASSERT_TRUE(connection.send("GET /api/state HTTP/1.0\r\n\r\n"));
  const std::string answer = connection.read("");
  EXPECT_THAT(answer, StartsWith("HTTP/1.1 403 Forbidden\r\n"));
  EXPECT_THAT(answer, EndsWith("\",\"ok\":false}\n"));
}

// A page on another site could post a body that is itself a request. The
// refused request's body must never be read as a next request on the same
// connection.
TEST_F(ServeModeTest, RefusedRequestEndsItsConnection) {
  writeDisplays(kOneOutput);
  start();
  const std::string applyBody = Json{{"presetId", "smuggled"}, {"command", kMoveCommand}}.dump();
  // `inner` is a complete apply request. Its body is sized by its Content-Length, so it would run
  // if it were ever read as a request of its own.
  const std::string inner =
      "POST /api/apply HTTP/1.1\r\nHost: " + hostHeader() +
      "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(applyBody.size()) +
      "\r\n\r\n" + applyBody;
  // `outer` is a cross-site POST whose Content-Length covers exactly `inner`. Sent together, the
  // bytes of `inner` arrive as the refused request's body.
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
  // The search starts at index 1, past the first status line, so any later "HTTP/1.1" would be an
  // answer to the inner request.
  EXPECT_EQ(answer.find("HTTP/1.1", 1), std::string::npos) << "a second answer came: " << answer;
  // No display log and no "smuggled" in the file: the inner apply never ran.
  EXPECT_FALSE(fileExists(logPath()));
  EXPECT_THAT(readFile(configPath()), ::testing::Not(HasSubstr("smuggled")));
}

TEST_F(ServeModeTest, ExplicitPortIsTheOneInThePageUrl) {
  const int port = freeLoopbackPort();
  // The port given with -port is the one the fixture records, and the program prints nothing to
  // stdout or stderr.
  start({"-port", std::to_string(port)});
  EXPECT_EQ(port_, port);
  EXPECT_EQ(readFile(home_.file("out")), "");
  EXPECT_EQ(readFile(home_.file("err")), "");
}

// Both would set the same socket options: they must still not share the port.
TEST_F(ServeModeTest, SecondServiceOnTheSamePortFails) {
  start();
  TempDir otherHome;
  // The second process gets its own HOME and PATH, with TESSAVIEW_DISPLAYS unset. Its only shared
  // resource with the first is the port.
  BackgroundProcess second({TESSAVIEW_PROGRAM, "-port", std::to_string(port_)},
                           {{"HOME", otherHome.path()},
                            {"PATH", otherHome.file("bin") + ":/usr/bin:/bin"},
                            {"TESSAVIEW_DISPLAYS", kUnset}},
                           otherHome.file("out"), otherHome.file("err"));
  // The second process exits with 1 and a single line on stderr, while the first keeps answering
  // state requests.
  EXPECT_EQ(second.waitForExit(5000), 1);
  EXPECT_EQ(readFile(otherHome.file("err")),
            "tessaview: cannot listen on 127.0.0.1:" + std::to_string(port_) +
                ": Address already in use\n");
  EXPECT_THAT(getBody("/api/state"), StartsWith("{\"connected\":"));
}

TEST(ServeModeListen, FailureEndsWithOneLineAndNoWindow) {
  // Binding the loopback with port 0 lets the kernel pick a free port, and getsockname reads which
  // one it chose. The socket keeps listening until the end, so that port stays busy.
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
  // A busy port gets the system's own reason. -1 and 70000 fall outside 0 to 65535 and get the
  // range message instead.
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
  // Sixteen clients each make one request and then stay connected and idle, holding their
  // connections open.
  for (int i = 0; i < 16; ++i) {
    idle.push_back(std::make_unique<httplib::Client>("127.0.0.1", port_));
    idle.back()->set_keep_alive(true);
    ASSERT_TRUE(idle.back()->Get("/api/state"));
  }
  // Answered well before the service's 5 s idle limit would free a worker.
  httplib::Client other("127.0.0.1", port_);
  // With a 3 s read timeout, the new client is answered only if the idle connections leave room to
  // serve it.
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
  // SIGSTOP freezes the service, so the fifty connections have to wait in the listen backlog.
  // SIGCONT resumes it after 200 ms.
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
    // Reading stops at "}\n", which ends the state body. Only a 200 answer carrying a state body
    // is counted.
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
  // Each of the eight documents records velmo-tv-main. The concurrent applies record that same id,
  // so after any mix of saves and applies the file still equals one of the posted documents.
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
        // (t + i) % 3 rotates each thread through state, apply and save, starting at a different
        // kind per thread. (t * 7 + i) % 8 varies which document each save posts.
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
          // A state answer is whole if it parses and lists the one display. An apply or save
          // answer is whole if it is exactly {"ok":true} with a line feed.
          valid = Json::accept(result->body) && Json::parse(result->body)["connected"].size() == 1;
        } else if (valid) {
          valid = result->body == "{\"ok\":true}\n";
        }
        ++answers;
        if (!valid) ++badAnswers;
      }
    });
  }
  // The reader parses the presets file over and over for the whole run. A read that catches a
  // half-written file fails Json::accept and is counted.
  std::thread reader([&] {
    while (!stop) {
      if (!Json::accept(readFile(configPath()))) ++badFileReads;
    }
  });
  std::this_thread::sleep_for(std::chrono::seconds(3));
  stop = true;
  for (std::thread& thread : threads) thread.join();
  reader.join();

  // More than 30 answers in 3 s shows the requests really ran concurrently. None may be bad, and
  // no file read may be broken.
  EXPECT_GT(answers.load(), 30);
  EXPECT_EQ(badAnswers.load(), 0);
  EXPECT_EQ(badFileReads.load(), 0);
  const Json final = Json::parse(readFile(configPath()));
  // The file at the end must be one of the posted documents, and the state answer must match it.
  EXPECT_NE(std::find(posted.begin(), posted.end(), final), posted.end());
  EXPECT_EQ(Json::parse(getBody("/api/state"))["root"], final);
}

}  // namespace
}  // namespace tessaview
