// The live event stream: an event at once, then one for each change of the
// document's revision or of the connected displays.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/e2e/serve_mode.h"

namespace tessaview {
namespace {

using Json = nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The TV of kDeskAndTv unplugged.
const char kDeskAlone[] = R"({"outputs": [{
  "deviceName": "\\\\.\\DISPLAY1", "deviceString": "Simulated Graphics", "stateFlags": 5,
  "monitor": {"deviceString": "Desk Monitor",
              "deviceID": "MONITOR\\ABC1234\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0001"},
  "current": {"width": 1920, "height": 1080, "hz": 60, "x": 0, "y": 0},
  "registry": {"width": 1920, "height": 1080, "hz": 60, "x": 0, "y": 0}}]})";

// A stream's text, taken up to one mark at a time, whatever pieces it came in.
class StreamReader {
 public:
  explicit StreamReader(int port) : connection_(port) {}

  // Opens the stream, with the request's other header lines when given;
  // gives the answer's head.
  std::string open(const std::string& host, const std::string& headerLines = "") {
    EXPECT_TRUE(connection_.send("GET /api/events HTTP/1.1\r\nHost: " + host + "\r\n" +
                                 headerLines + "\r\n"));
    return upTo("\r\n\r\n");
  }

  // The text up to and including `mark`; empty when it has not come after
  // 10 s of waiting.
  std::string upTo(const std::string& mark) {
    for (int i = 0; i < 100 && text_.find(mark) == std::string::npos; ++i) {
      text_ += connection_.read(mark, 100);
    }
    const std::size_t at = text_.find(mark);
    if (at == std::string::npos) return "";
    const std::string taken = text_.substr(0, at + mark.size());
    text_.erase(0, at + mark.size());
    return taken;
  }

  // The data of the next event, pings passed over; null when none comes.
  Json nextEvent() {
    for (;;) {
      const std::string text = upTo("\n\n");
      if (text == ": ping\n\n") continue;
      const std::string start = "event: change\ndata: ";
      if (text.rfind(start, 0) != 0) return nullptr;
      return Json::parse(text.substr(start.size(), text.size() - start.size() - 2), nullptr, false);
    }
  }

 private:
  RawConnection connection_;
  std::string text_;
};

class EventStreamTest : public ServeModeTest {
 protected:
  void SetUp() override {
    writeDisplays(kDeskAndTv);
    start();
  }

  // The document's revision, named by the state's ETag "<revision>.<n>".
  std::string revision() {
    const std::string etag = client().Get("/api/state")->get_header_value("ETag");
    return etag.substr(1, etag.rfind('.') - 1);
  }
};

TEST_F(EventStreamTest, TellsWhereThingsStandAtOnceAndAfterEachChange) {
  StreamReader stream(port_);
  // As a browser asks: the events still come as they are, each sent the
  // moment it happens.
  const std::string head = stream.open(hostHeader(), "Accept-Encoding: gzip, deflate, br\r\n");
  EXPECT_THAT(head, StartsWith("HTTP/1.1 200 OK\r\n"));
  EXPECT_THAT(head, HasSubstr("\r\nContent-Type: text/event-stream\r\n"));
  EXPECT_THAT(head, HasSubstr("\r\nCache-Control: no-cache\r\n"));
  EXPECT_THAT(head, ::testing::Not(HasSubstr("Content-Length")));
  EXPECT_THAT(head, ::testing::Not(HasSubstr("Content-Encoding")));
  EXPECT_EQ(stream.nextEvent(), (Json{{"revision", revision()}, {"displays", 0}}));

  // A save through the service.
  Json document = Json::parse(getBody("/api/state"))["root"];
  document["folders"][0]["name"] = "Saved";
  ASSERT_EQ(postBody("/api/save", document.dump()), "{\"ok\":true}\n");
  EXPECT_EQ(stream.nextEvent(), (Json{{"revision", revision()}, {"displays", 0}}));

  // A recorded apply.
  ASSERT_EQ(postBody("/api/apply", Json{{"presetId", "p1"}, {"command", kMoveCommand}}.dump()),
            "{\"ok\":true}\n");
  EXPECT_EQ(stream.nextEvent(), (Json{{"revision", revision()}, {"displays", 0}}));

  // A hand edit of the presets file, seen by the service's own look.
  const std::string before = revision();
  document["folders"][0]["name"] = "Edited by hand";
  writeFile(configPath(), document.dump());
  const Json edited = stream.nextEvent();
  EXPECT_NE(edited["revision"], before);
  EXPECT_EQ(edited, (Json{{"revision", revision()}, {"displays", 0}}));
  EXPECT_EQ(Json::parse(getBody("/api/state"))["root"]["folders"][0]["name"], "Edited by hand");

  // A display unplugged: the same revision, the next count of the displays,
  // and then, or in the same event, the notice that the monitor is gone.
  writeDisplays(kDeskAlone);
  Json unplugged = stream.nextEvent();
  EXPECT_EQ(unplugged["revision"], revision());
  EXPECT_EQ(unplugged["displays"], 1);
  if (!unplugged.contains("question")) unplugged = stream.nextEvent();
  const Json told = {{"revision", revision()}, {"displays", 1}, {"question", 1}};
  EXPECT_EQ(unplugged, told);

  // A page that opens now hears the same at once.
  StreamReader second(port_);
  second.open(hostHeader());
  EXPECT_EQ(second.nextEvent(), told);
}

TEST_F(EventStreamTest, IsGuardedAndAnswersGetAlone) {
  RawConnection crossSite(port_);
  ASSERT_TRUE(crossSite.send("GET /api/events HTTP/1.1\r\nHost: " + hostHeader() +
                             "\r\nSec-Fetch-Site: cross-site\r\n\r\n"));
  const std::string refused = crossSite.read("");
  EXPECT_THAT(refused, StartsWith("HTTP/1.1 403 Forbidden\r\n"));
  EXPECT_THAT(refused, ::testing::EndsWith(",\"ok\":false}\n"));

  for (const char* method : {"POST", "HEAD", "PUT"}) {
    httplib::Request request;
    request.method = method;
    request.path = "/api/events";
    auto result = client().send(request);
    ASSERT_TRUE(result) << method;
    EXPECT_EQ(result->status, 405) << method;
    EXPECT_EQ(result->get_header_value("Allow"), "GET") << method;
  }
}

}  // namespace
}  // namespace tessaview
