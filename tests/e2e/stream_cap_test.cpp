// Open event streams are capped at a quarter of the files the service may
// open (256 at most): past the cap a stream is refused with 503 and
// Retry-After, and every other request is answered as before.
#include "tests/e2e/serve_mode.h"

namespace tessaview {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The service may open 200 files and cannot raise that: it keeps 50 streams.
constexpr int kFileLimit = 200;
constexpr int kCap = kFileLimit / 4;

class StreamCapTest : public ServeModeTest {
 protected:
  // Serve mode under a lowered open-file limit, soft and hard alike.
  void startLimited() {
    writeExecutable(home_.file("bin/xdg-open"), "#!/bin/sh\nprintf '%s' \"$1\" > \"" + urlsPath() +
                                                    ".tmp\" && mv \"" + urlsPath() + ".tmp\" \"" +
                                                    urlsPath() + "\"\n");
    server_ = std::make_unique<BackgroundProcess>(
        std::vector<std::string>{
            "/usr/bin/prlimit",
            "--nofile=" + std::to_string(kFileLimit) + ":" + std::to_string(kFileLimit),
            TESSAVIEW_PROGRAM, "-port", "0"},
        environment(), home_.file("out"), home_.file("err"));
    for (int i = 0; i < 500 && !fileExists(urlsPath()); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(fileExists(urlsPath())) << readFile(home_.file("err"));
    port_ = std::stoi(readFile(urlsPath()).substr(std::string("http://127.0.0.1:").size()));
  }

  // Opens a stream and gives what came first: its first event, or the
  // whole refusal.
  std::string openStream(RawConnection& stream) {
    EXPECT_TRUE(stream.send("GET /api/events HTTP/1.1\r\nHost: " + hostHeader() + "\r\n\r\n"));
    return stream.read("}\n\n", 10000);
  }
};

bool heardEvent(const std::string& answer) {
  return answer.rfind("HTTP/1.1 200", 0) == 0 &&
         answer.find("event: change\n") != std::string::npos;
}

TEST_F(StreamCapTest, PastTheCapStreamsAreRefusedAndEverythingElseAnswers) {
  writeDisplays(kOneOutput);
  ASSERT_NO_FATAL_FAILURE(startLimited());
  std::vector<std::unique_ptr<RawConnection>> streams;
  int heard = 0;
  for (int i = 0; i < kCap; ++i) {
    streams.push_back(std::make_unique<RawConnection>(port_));
    if (heardEvent(openStream(*streams.back()))) ++heard;
  }
  EXPECT_EQ(heard, kCap);

  for (int i = 0; i < 10; ++i) {
    RawConnection refused(port_);
    const std::string answer = openStream(refused);
    EXPECT_THAT(answer, StartsWith("HTTP/1.1 503"));
    EXPECT_THAT(answer, HasSubstr("Retry-After: 2\r\n"));
    EXPECT_THAT(answer, HasSubstr("too many event streams are open"));
    // Everything else is answered beside the streams.
    EXPECT_THAT(getBody("/api/state"), StartsWith("{\"connected\":"));
    EXPECT_EQ(getBody("/index.html"), pageBytes());
  }

  // A page that closes its stream makes room for another one.
  streams.pop_back();
  bool reopened = false;
  for (int attempt = 0; attempt < 100 && !reopened; ++attempt) {
    RawConnection again(port_);
    const std::string answer = openStream(again);
    reopened = heardEvent(answer);
    if (!reopened) {
      ASSERT_THAT(answer, StartsWith("HTTP/1.1 503"));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  EXPECT_TRUE(reopened);
}

}  // namespace
}  // namespace tessaview
