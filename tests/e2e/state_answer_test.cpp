// The state answer kept while nothing in it changes: the same bytes, ETag and
// compressed form, 304 for a client that holds them, and a new answer as soon
// as one of its inputs changes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/e2e/serve_mode.h"
#include "tests/support/gunzip.h"

namespace tessaview {
namespace {

using Json = nlohmann::json;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

struct Got {
  int status = 0;
  std::string body;
  std::string etag;
};

class StateAnswerTest : public ServeModeTest {
 protected:
  void SetUp() override {
    writeDisplays(kDeskAndTv);
    start();
  }

  Got get(const std::string& path, const httplib::Headers& headers = {}) {
    auto result = client().Get(path.c_str(), headers);
    if (!result) return {};
    return {result->status, result->body, result->get_header_value("ETag")};
  }
};

TEST_F(StateAnswerTest, AnUnchangedStateKeepsItsBytesAndETagAndAnswers304) {
  const Got first = get("/api/state");
  ASSERT_EQ(first.status, 200);
  EXPECT_THAT(first.etag, MatchesRegex("\"[0-9]+-[0-9]+\\.[0-9]+\""));
  // Asked again, and with the displays enumerated afresh (the page's refresh
  // button): nothing changed, so nothing in the answer did.
  for (const char* path : {"/api/state", "/api/state?refresh=1", "/api/state"}) {
    const Got again = get(path);
    EXPECT_EQ(again.status, 200) << path;
    EXPECT_EQ(again.etag, first.etag) << path;
    EXPECT_TRUE(again.body == first.body) << path;
  }
  const Got held = get("/api/state", {{"If-None-Match", first.etag}});
  EXPECT_EQ(held.status, 304);
  EXPECT_EQ(held.body, "");
  EXPECT_EQ(held.etag, first.etag);
  for (const std::string& other : {std::string("\"stale\""), "W/" + first.etag.substr(0, 5)}) {
    const Got answered = get("/api/state", {{"If-None-Match", other}});
    EXPECT_EQ(answered.status, 200) << other;
    EXPECT_TRUE(answered.body == first.body) << other;
  }
  // The compressed form is made once and sent as it was.
  const auto gzipped = [&] {
    RawConnection connection(port_);
    connection.send("GET /api/state HTTP/1.1\r\nHost: " + hostHeader() +
                    "\r\nAccept-Encoding: gzip\r\nConnection: close\r\n\r\n");
    const std::string answer = connection.read("", 5000);
    const std::size_t end = answer.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : answer.substr(end + 4);
  };
  ASSERT_GE(first.body.size(), 1024u);
  const std::string compressed = gzipped();
  EXPECT_TRUE(testing::gunzip(compressed) == first.body);
  EXPECT_TRUE(gzipped() == compressed);
}

// Each input of the answer, changed, gives a new answer with a new ETag that
// an old one no longer names; once it stands, the answer stands again.
TEST_F(StateAnswerTest, EachChangeOfAnInputMakesANewAnswer) {
  Json unplugged = Json::parse(kDeskAndTv);
  unplugged["outputs"].erase(1);
  Json document = Json::parse(get("/api/state").body)["root"];
  document["folders"][0]["name"] = "Saved";
  const struct {
    const char* what;
    std::function<void()> change;
    const char* shows;  // in the new answer
    bool stands;        // the answer then stays as it is
  } cases[] = {
      {"the state file replaced", [&] { writeDisplays(unplugged.dump()); },
       "\"connected\":[{\"id\":\"ABC1234-DISPLAY1\"", true},
      {"a save", [&] { ASSERT_EQ(postBody("/api/save", document.dump()), "{\"ok\":true}\n"); },
       "\"name\":\"Saved\"", true},
      // While the question is open its time left is told, which changes by itself.
      {"a keep question",
       [&] {
         ASSERT_EQ(
             postBody(
                 "/api/apply",
                 Json{{"presetId", "p"}, {"command", kMoveCommand}, {"revertAfter", 60}}.dump()),
             "{\"ok\":true}\n");
       },
       "\"keepQuestion\":{", false},
      {"a notice: how the question ended",
       [&] { ASSERT_EQ(postBody("/api/keep", R"({"keep":true})"), "{\"ok\":true}\n"); },
       "\"questionEnded\":{\"id\":1,\"message\":\"Kept the new arrangement\"", true},
  };
  Got before = get("/api/state");
  for (const auto& c : cases) {
    c.change();
    const Got after = get("/api/state", {{"If-None-Match", before.etag}});
    EXPECT_EQ(after.status, 200) << c.what;
    EXPECT_NE(after.etag, before.etag) << c.what;
    EXPECT_THAT(after.body, HasSubstr(c.shows)) << c.what;
    if (c.stands) {
      EXPECT_EQ(get("/api/state", {{"If-None-Match", after.etag}}).status, 304) << c.what;
    }
    before = after;
  }
}

}  // namespace
}  // namespace tessaview
