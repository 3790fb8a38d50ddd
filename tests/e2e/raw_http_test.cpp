// Serve mode spoken to byte for byte: malformed, oversized, pipelined and
// stalled requests, and bodies of every kind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/e2e/serve_mode.h"

namespace tessaview {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using Json = nlohmann::json;

// The tail that every JSON error body in these tests must end with, after the error text.
constexpr char kJsonErrorEnd[] = "\",\"ok\":false}\n";

class RawHttpTest : public ServeModeTest {
 protected:
  // Every RawHttpTest begins with a single display and a running service; the port 80 test at the
  // end derives from ServeModeTest directly and starts its own.
  void SetUp() override {
    writeDisplays(kOneOutput);
    start();
  }

  // A request with this service's Host, the given header lines, and `body`
  // with its Content-Length unless `framed` (the header lines frame it).
  std::string request(const std::string& line, const std::vector<std::string>& headers,
                      const std::string& body = "", bool framed = false) const {
    // The Host header comes from hostHeader(), so the service's own Host check passes and only the
    // fault under test remains.
    std::string text = line + "\r\nHost: " + hostHeader() + "\r\n";
    for (const std::string& header : headers) text += header + "\r\n";
    // With framed set, the caller's header lines carry the length or chunking, which lets a
    // request claim more than it sends; an empty body gets no Content-Length.
    if (!framed && !body.empty()) text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return text + "\r\n" + body;
  }

  // A usable document whose first space has `name`: saved, it shows.
  std::string document(const std::string& name) {
    // The document is built from the service's current root, so everything except the first
    // folder's name is already valid; this needs at least one folder in the state.
    Json root = Json::parse(getBody("/api/state"))["root"];
    root["folders"][0]["name"] = name;
    return root.dump();
  }

  std::string savedName() {
    // Reads the file on disk, so it shows what a save actually wrote.
    return Json::parse(readFile(configPath()))["folders"][0]["name"].get<std::string>();
  }

  bool stateAnswered() { return getBody("/api/state").rfind("{\"connected\":[", 0) == 0; }
};

// Builds one hex-sized chunk and then the zero chunk that ends the body; a 300-byte body gives
// "12c\r\n…\r\n0\r\n\r\n".
std::string chunked(const std::string& body) {
  char size[32];
  std::snprintf(size, sizeof size, "%zx", body.size());
  return std::string(size) + "\r\n" + body + "\r\n0\r\n\r\n";
}

// Each request is answered with an error in the JSON form and its connection
// ended, or dropped without a word; the service goes on serving others and
// neither the presets file nor the displays change.
TEST_F(RawHttpTest, MalformedRequestsAreAnsweredOrDroppedAndChangeNothing) {
  const std::string fileBefore = readFile(configPath());
  const std::string save = "POST /api/save HTTP/1.1";
  const std::string body = document("Never saved");
  // 64 * 1024 * 1024 + 1 = 67108865, one byte over the size the limit test shows is accepted.
  const std::string tooLarge = "Content-Length: " + std::to_string(64 * 1024 * 1024 + 1);
  std::string manyHeaders;
  // Each filler line is small, but request() adds a final "\r\n", so the string becomes 201 header
  // lines.
  for (int i = 0; i < 200; ++i) manyHeaders += "X-Filler-" + std::to_string(i) + ": x\r\n";

  struct Case {
    const char* what;
    std::string bytes;
    const char* answer;  // the status line's start; empty: dropped
    bool endSending;     // the client says it has nothing more to send
  };
  // The noise case gives its length, 12, because a NUL comes first. "two lengths" gets a second
  // Content-Length from request() itself. The chunk size 4000001 is hex for 67108865. Where the
  // body stops short, endSending lets the service see the end instead of waiting.
  const std::vector<Case> cases = {
      {"a garbage request line", "GARBAGE\r\n\r\n", "HTTP/1.1 400 ", false},
      {"a request line without a version", "GET /api/state\r\n\r\n", "HTTP/1.1 400 ", false},
      {"binary noise", std::string("\x00\x01\xff\xfe GET\r\n\r\n", 12), "HTTP/1.1 400 ", false},
      {"an unknown HTTP version", request("GET /api/state HTTP/9.9", {}), "HTTP/1.1 400 ", false},
      {"a request line over 8 KB", request("GET /" + std::string(9000, 'a') + " HTTP/1.1", {}),
       "HTTP/1.1 414 ", false},
      {"a header line over 8 KB", request(save, {"X-Long: " + std::string(9000, 'a')}, body),
       "HTTP/1.1 400 ", false},
      {"200 headers", request(save, {manyHeaders + "X-Last: x"}, body), "HTTP/1.1 400 ", false},
      {"a header without a colon", request(save, {"Not a header"}, body), "HTTP/1.1 400 ", false},
      {"a body that stops half-way",
       request(save, {"Content-Length: " + std::to_string(body.size())}, "", true) +
           body.substr(0, body.size() / 2),
       "HTTP/1.1 400 ", true},
      {"a chunk size that is no number",
       request(save, {"Transfer-Encoding: chunked"}, "zz\r\n" + body + "\r\n0\r\n\r\n", true),
       "HTTP/1.1 400 ", false},
      {"two lengths", request(save, {"Content-Length: 3"}, body), "HTTP/1.1 400 ", false},
      {"an unknown transfer coding",
       request(save, {"Transfer-Encoding: gzip, chunked"}, chunked(body), true), "HTTP/1.1 400 ",
       false},
      {"a length over 64 MB with only its start sent", request(save, {tooLarge}, "{", true) + "{",
       "HTTP/1.1 413 ", false},
      {"a chunk over 64 MB with only its start sent",
       request(save, {"Transfer-Encoding: chunked"}, "4000001\r\n{", true), "HTTP/1.1 413 ", false},
      {"a length over 64 MB waiting for leave to send",
       request(save, {tooLarge, "Expect: 100-continue"}, "", true), "HTTP/1.1 413 ", false},
      {"a Range that cannot be read", request(save, {"Range: bytes=9-1"}, body), "HTTP/1.1 416 ",
       false},
      {"a Range that cannot be read, from another site",
       request(save, {"Range: bytes=9-1", "Sec-Fetch-Site: cross-site"}, body), "HTTP/1.1 403 ",
       false},
      {"another site waiting for leave to send",
       request(save,
               {"Origin: http://evil.example", "Expect: 100-continue",
                "Content-Length: " + std::to_string(body.size())},
               "", true),
       "HTTP/1.1 403 ", false},
      {"nothing at all", "", "", true},
  };
  // A fresh connection for each case, so one case's close cannot affect the next.
  for (const Case& c : cases) {
    RawConnection connection(port_);
    ASSERT_TRUE(connection.send(c.bytes)) << c.what;
    if (c.endSending) connection.finishSending();
    const std::string answer = connection.read("", 20000);
    EXPECT_TRUE(connection.closed()) << c.what << ": the connection stayed open";
    // An empty expected status means the service must close without writing anything.
    if (*c.answer == '\0') {
      EXPECT_EQ(answer, "") << c.what;
    } else {
      EXPECT_THAT(answer, StartsWith(c.answer)) << c.what;
      EXPECT_THAT(answer, HasSubstr("\r\nContent-Type: application/json\r\n")) << c.what;
      EXPECT_THAT(answer, HasSubstr("\r\nConnection: close\r\n")) << c.what;
      EXPECT_THAT(answer, HasSubstr("\r\n\r\n{\"error\":\"")) << c.what;
      EXPECT_THAT(answer, EndsWith(kJsonErrorEnd)) << c.what;
      // Refusals must come without a 100 Continue first, including the cases that ask for one.
      EXPECT_THAT(answer, Not(HasSubstr("100 Continue"))) << c.what;
    }
    // After each case, a new request must still get the state and the presets file must be
    // unchanged byte for byte.
    EXPECT_TRUE(stateAnswered()) << "after " << c.what;
    EXPECT_TRUE(readFile(configPath()) == fileBefore) << c.what << ": the presets file changed";
  }
  // As in the pipelining test, a file at logPath() would mean a display command ran.
  EXPECT_FALSE(fileExists(logPath()));
}

TEST_F(RawHttpTest, OversizedBodyIsRefusedWithItsReason) {
  RawConnection connection(port_);
  // 1000000000000 bytes is about 10^12, so only the header can be judged; the few body bytes sent
  // are never completed.
  ASSERT_TRUE(connection.send(
      request("POST /api/save HTTP/1.1", {"Content-Length: 1000000000000"}, "{\"version\"", true)));
  const std::string answer = connection.read("", 20000);
  EXPECT_THAT(answer, StartsWith("HTTP/1.1 413 Payload Too Large\r\n"));
  EXPECT_THAT(
      answer,
      EndsWith("\r\n\r\n{\"error\":\"the request body is larger than 64 MB\",\"ok\":false}\n"));
}

// A body that is 64 MB exactly is still read and judged.
TEST_F(RawHttpTest, BodyOfTheLimitIsRead) {
  std::string body = document("Padded");
  // Pads the document with trailing spaces, which JSON allows, to exactly 67108864 bytes, one less
  // than the refused case.
  body.resize(64 * 1024 * 1024, ' ');
  ASSERT_EQ(postBody("/api/save", body), "{\"ok\":true}\n");
  EXPECT_EQ(savedName(), "Padded");
}

// Every route takes the bytes sent as its body, whatever the method, the
// content type (a form is what curl -d sends) or the framing.
TEST_F(RawHttpTest, BodiesAreReadAlikeWhateverTheirTypeMethodOrFraming) {
  // 16 KB of padding pushes every body past 8 KB, which the first case's name counts on.
  const std::string padding(16 * 1024, 'x');
  struct Case {
    const char* what;
    std::string line;
    std::vector<std::string> headers;
    bool chunks;
    bool saves;  // else refused for its method, before the body counts
  };
  const std::vector<Case> cases = {
      {"a form over 8 KB",
       "POST /api/save HTTP/1.1",
       {"Content-Type: application/x-www-form-urlencoded"},
       false,
       true},
      {"multipart",
       "POST /api/save HTTP/1.1",
       {"Content-Type: multipart/form-data; boundary=b"},
       false,
       true},
      {"gzip named but not used",
       "POST /api/save HTTP/1.1",
       {"Content-Encoding: gzip"},
       false,
       true},
      {"a POST in chunks", "POST /api/save HTTP/1.1", {"Transfer-Encoding: chunked"}, true, true},
      {"a PUT in chunks", "PUT /api/save HTTP/1.1", {"Transfer-Encoding: chunked"}, true, false},
      {"a GET with a body", "GET /api/save HTTP/1.1", {}, false, false},
  };
  for (const Case& c : cases) {
    // Each case saves its own name, so savedName() shows whether this case's save landed.
    Json root = Json::parse(document(c.what));
    root["folders"][0]["description"] = padding;
    const std::string body = root.dump();
    std::vector<std::string> headers = c.headers;
    // Connection: close makes the service close after answering, so read() returns then.
    headers.push_back("Connection: close");
    RawConnection connection(port_);
    ASSERT_TRUE(
        connection.send(request(c.line, headers, c.chunks ? chunked(body) : body, c.chunks)))
        << c.what;
    const std::string answer = connection.read("", 10000);
    if (c.saves) {
      EXPECT_THAT(answer, StartsWith("HTTP/1.1 200 OK\r\n")) << c.what;
      EXPECT_THAT(answer, EndsWith("\r\n\r\n{\"ok\":true}\n")) << c.what;
      EXPECT_EQ(savedName(), c.what);
    } else {
      EXPECT_THAT(answer, StartsWith("HTTP/1.1 405 Method Not Allowed\r\n")) << c.what;
      // After a refusal, the name on disk is still the earlier case's.
      EXPECT_NE(savedName(), c.what);
    }
  }
}

// Each request's body is taken by its framing, whatever the method, so a
// request hidden in a body never runs; requests sent together are all
// answered, in order.
TEST_F(RawHttpTest, BodiesAreConsumedAndPipelinedRequestsAnsweredInOrder) {
  const std::string hiddenBody = Json{{"presetId", "smuggled"}, {"command", kMoveCommand}}.dump();
  // A full POST request that is used only as a body below; if a body were not consumed, the
  // service would run it as a request.
  const std::string hidden = request("POST /api/apply HTTP/1.1", {}, hiddenBody);
  const std::string saved = document("Saved last");
  RawConnection connection(port_);
  // The hidden request goes once as a GET's Content-Length body and once as a HEAD's chunked body.
  // Four requests follow in one send, and the last one closes.
  ASSERT_TRUE(connection.send(
      request("GET /api/state HTTP/1.1", {}, hidden) +
      request("HEAD /page HTTP/1.1", {"Transfer-Encoding: chunked"}, chunked(hidden), true) +
      request("GET /api/state HTTP/1.1", {}) +
      request("POST /api/save HTTP/1.1", {"Connection: close"}, saved)));
  const std::string answers = connection.read("", 10000);
  EXPECT_TRUE(connection.closed());

  std::vector<std::string> parts;
  // Splits the bytes at each "HTTP/1.1 ", searching from at + 1 so the same start is not found
  // again; this relies on no body containing that text.
  for (std::size_t at = answers.find("HTTP/1.1 "); at != std::string::npos;) {
    const std::size_t next = answers.find("HTTP/1.1 ", at + 1);
    parts.push_back(answers.substr(at, next == std::string::npos ? next : next - at));
    at = next;
  }
  ASSERT_EQ(parts.size(), 4u) << answers;
  EXPECT_THAT(parts[0], HasSubstr("\r\n\r\n{\"connected\":["));
  // The HEAD answer has the page's headers but no body, so it ends at the blank line.
  EXPECT_THAT(parts[1], HasSubstr("Content-Type: text/html; charset=utf-8\r\n"));
  EXPECT_THAT(parts[1], EndsWith("\r\n\r\n"));
  EXPECT_THAT(parts[2], HasSubstr("\r\n\r\n{\"connected\":["));
  EXPECT_THAT(parts[3], EndsWith("\r\n\r\n{\"ok\":true}\n"));
  for (const std::string& part : parts) EXPECT_THAT(part, StartsWith("HTTP/1.1 200 OK\r\n"));
  EXPECT_EQ(savedName(), "Saved last");
  EXPECT_FALSE(fileExists(logPath())) << "a hidden apply ran";
}

// A connection that never sends, one that stops in its headers and one that
// stops in its body are all closed in the end; others are served meanwhile.
TEST_F(RawHttpTest, SilentAndStalledConnectionsAreClosedWhileOthersAreServed) {
  const std::string fileBefore = readFile(configPath());
  const std::string body = document("Never saved");
  // Three connections are held open at once: one that sends nothing, and two that stall partway.
  RawConnection silent(port_);
  RawConnection inHeaders(port_);
  RawConnection inBody(port_);
  // The request stops partway through a header name, "Cont".
  ASSERT_TRUE(inHeaders.send("POST /api/save HTTP/1.1\r\nHost: " + hostHeader() + "\r\nCont"));
  // Only the first 10 bytes of the announced body are sent.
  ASSERT_TRUE(inBody.send(request("POST /api/save HTTP/1.1",
                                  {"Content-Length: " + std::to_string(body.size())}, "", true) +
                          body.substr(0, 10)));
  // Another request is answered while all three stalled connections are still open.
  EXPECT_TRUE(stateAnswered());
  for (RawConnection* connection : {&silent, &inHeaders, &inBody}) {
    const std::string answer = connection->read("", 30000);
    EXPECT_TRUE(connection->closed());
    // A stalled connection may be closed silently, or with a 400 once it times out.
    if (!answer.empty()) {
      EXPECT_THAT(answer, StartsWith("HTTP/1.1 400 "));
    }
  }
  EXPECT_TRUE(stateAnswered());
  EXPECT_TRUE(readFile(configPath()) == fileBefore) << "the presets file changed";
}

// Serving on port 80, a client may leave the port out of Host, as browsers
// do; on any other port the port must be named (see service_guard_test).
TEST_F(ServeModeTest, HostWithoutPortMeansPort80) {
  // Binds and closes a loopback socket on port 80 only to learn whether the program could bind
  // there too.
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(80);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool free80 = bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(probe);
  if (!free80) GTEST_SKIP() << "port 80 cannot be bound here";

  writeDisplays(kOneOutput);
  start({"-port", "80"});
  ASSERT_EQ(port_, 80);
  const std::string body = R"({"version":3,"folders":[{"id":"x","name":"From a form"}]})";
  struct Case {
    std::string host;
    std::string origin;
    const char* answer;
  };
  // A Host with no port counts as port 80. A Host naming another port, or an Origin that does not
  // match, is refused with 403 even when the Host itself is right.
  const Case cases[] = {
      {"127.0.0.1", "http://127.0.0.1", "HTTP/1.1 200 "},
      {"localhost", "http://localhost", "HTTP/1.1 200 "},
      {"[::1]", "http://[::1]", "HTTP/1.1 200 "},
      {"127.0.0.1:80", "http://127.0.0.1:80", "HTTP/1.1 200 "},
      {"127.0.0.1:8080", "http://127.0.0.1:8080", "HTTP/1.1 403 "},
      {"evil.example", "http://evil.example", "HTTP/1.1 403 "},
      {"127.0.0.1", "http://evil.example", "HTTP/1.1 403 "},
  };
  for (const Case& c : cases) {
    RawConnection connection(port_);
    ASSERT_TRUE(connection.send("POST /api/save HTTP/1.1\r\nHost: " + c.host +
                                "\r\nOrigin: " + c.origin + "\r\nConnection: close" +
                                "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                                body));
    EXPECT_THAT(connection.read("", 10000), StartsWith(c.answer)) << c.host << " " << c.origin;
  }
}

}  // namespace
}  // namespace tessaview
