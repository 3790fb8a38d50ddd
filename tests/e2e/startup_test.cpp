// Starting at sign-in, through "/api/startup", against the simulated build's
// stand-in for the Run key; and serve mode started the way sign-in starts it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "tests/e2e/serve_mode.h"
#include "tests/support/process.h"

namespace tessaview {
namespace {

class StartupTest : public ServeModeTest {
 protected:
  std::string signInFile() const { return home_.file(".config/lumivane/sign-in.command"); }

  httplib::Result post(const std::string& body,
                       const httplib::Headers& headers = httplib::Headers()) {
    return client().Post("/api/startup", headers, body, "application/json");
  }
};

std::string realPath(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  const std::string text = resolved ? resolved : path;
  ::free(resolved);
  return text;
}

TEST_F(StartupTest, IsReadWithGetAndSwitchedWithPost) {
  writeDisplays(kOneOutput);
  start();
  EXPECT_EQ(getBody("/api/startup"), "{\"enabled\":false}\n");

  for (int round = 0; round < 2; ++round) {
    const auto on = post(R"({"enabled":true})");
    ASSERT_TRUE(on);
    EXPECT_EQ(on->status, 200);
    EXPECT_EQ(on->body, "{\"enabled\":true}\n");
    EXPECT_EQ(readFile(signInFile()), "\"" + realPath(TESSAVIEW_PROGRAM) + "\" -open=false");
    struct stat st;
    ASSERT_EQ(::stat(signInFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(getBody("/api/startup"), "{\"enabled\":true}\n");
  }

  // Any command set counts as on, as an older program's does.
  writeFile(signInFile(), "\"/old/place/tessaview\" -open=false");
  EXPECT_EQ(getBody("/api/startup"), "{\"enabled\":true}\n");

  for (int round = 0; round < 2; ++round) {
    const auto off = post(R"({"enabled":false})");
    ASSERT_TRUE(off);
    EXPECT_EQ(off->status, 200);
    EXPECT_EQ(off->body, "{\"enabled\":false}\n");
    EXPECT_FALSE(fileExists(signInFile()));
  }
}

TEST_F(StartupTest, RefusesOtherBodiesMethodsAndForeignPagesAndChangesNothing) {
  writeDisplays(kOneOutput);
  start();
  writeFile(signInFile(), "kept");

  for (const char* body : {"", "enabled", "{}", R"({"enabled":"false"})", R"({"enabled":0})",
                           R"([{"enabled":false}])", R"({"enabled":null})"}) {
    const auto answer = post(body);
    ASSERT_TRUE(answer) << body;
    EXPECT_EQ(answer->status, 400) << body;
    EXPECT_EQ(answer->body,
              "{\"error\":\"the body must be a JSON object with \\\"enabled\\\" true or "
              "false\",\"ok\":false}\n")
        << body;
  }

  for (const char* method : {"PUT", "DELETE", "PATCH"}) {
    httplib::Request request;
    request.method = method;
    request.path = "/api/startup";
    request.body = R"({"enabled":false})";
    const auto answer = client().send(request);
    ASSERT_TRUE(answer) << method;
    EXPECT_EQ(answer->status, 405) << method;
    EXPECT_EQ(answer->get_header_value("Allow"), "GET, HEAD, POST") << method;
  }

  const auto foreign = post(R"({"enabled":false})", {{"Origin", "http://evil.example"}});
  ASSERT_TRUE(foreign);
  EXPECT_EQ(foreign->status, 403);

  EXPECT_EQ(readFile(signInFile()), "kept");
}

// What sign-in starts, "-open=false", opens no window, nor does it open the
// running one's page when it hands over; a plain start still does.
TEST_F(StartupTest, ServeModeStartedAtSignInOpensNoWindow) {
  writeDisplays(kOneOutput);
  // Each URL opened becomes one line.
  writeExecutable(home_.file("bin/xdg-open"),
                  "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + urlsPath() + "\"\n");
  BackgroundProcess first({TESSAVIEW_PROGRAM, "-open=false"}, environment(), home_.file("out"),
                          home_.file("err"));
  const std::string portFile = home_.file(".config/lumivane/serve.port");
  for (int i = 0; i < 500 && !fileExists(portFile); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(fileExists(portFile)) << "serve mode never recorded its port";
  const std::string url = "http://127.0.0.1:" + std::to_string(std::stoi(readFile(portFile)));

  // In the background, so that one that serves instead fails the test.
  BackgroundProcess atSignIn({TESSAVIEW_PROGRAM, "-open=false"}, environment(), home_.file("out2"),
                             home_.file("err2"));
  EXPECT_EQ(atSignIn.waitForExit(20000), 0);
  BackgroundProcess byHand({TESSAVIEW_PROGRAM}, environment(), home_.file("out3"),
                           home_.file("err3"));
  EXPECT_EQ(byHand.waitForExit(20000), 0);

  // The stand-in makes the file before its line is written: wait for the line's end.
  const auto urls = [this] { return fileExists(urlsPath()) ? readFile(urlsPath()) : ""; };
  for (int i = 0; i < 500 && (urls().empty() || urls().back() != '\n'); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(urls(), url + "\n");
}

}  // namespace
}  // namespace tessaview
