// The command sign-in starts, written from the program's real path: quoted by
// the shell's rules whatever the path holds, and refused once the program's
// file has been replaced while it runs.
#include <unistd.h>

#include <filesystem>

#include "tests/e2e/serve_mode.h"

namespace tessaview {
namespace {

using ::testing::HasSubstr;
using testing::runProgram;

class SignInCommandTest : public ServeModeTest {
 protected:
  // A copy of the program in a folder whose name holds every character that
  // has a meaning of its own inside the shell's double quotes, and a space.
  std::string copyProgram() {
    const std::string folder = home_.file("odd \" $HOME `id` \\ name");
    std::filesystem::create_directories(folder);
    const std::string copy = folder + "/tessaview";
    std::filesystem::copy_file(TESSAVIEW_PROGRAM, copy);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
    return copy;
  }

  // Serve mode from `program`, the port read from the launcher's URL.
  void startFrom(const std::string& program) {
    writeExecutable(home_.file("bin/xdg-open"), "#!/bin/sh\nprintf '%s' \"$1\" > \"" + urlsPath() +
                                                    ".tmp\" && mv \"" + urlsPath() + ".tmp\" \"" +
                                                    urlsPath() + "\"\n");
    server_ =
        std::make_unique<BackgroundProcess>(std::vector<std::string>{program, "-port", "0"},
                                            environment(), home_.file("out"), home_.file("err"));
    for (int i = 0; i < 500 && !fileExists(urlsPath()); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(fileExists(urlsPath())) << readFile(home_.file("err"));
    port_ = std::stoi(readFile(urlsPath()).substr(std::string("http://127.0.0.1:").size()));
  }

  httplib::Result turnOn() {
    return client().Post("/api/startup", R"({"enabled":true})", "application/json");
  }
  std::string signInFile() const { return home_.file(".config/lumivane/sign-in.command"); }
};

TEST_F(SignInCommandTest, APathWithQuotesAndDollarsIsQuotedAsTheShellReadsIt) {
  writeDisplays(kOneOutput);
  const std::string program = copyProgram();
  ASSERT_NO_FATAL_FAILURE(startFrom(program));
  const httplib::Result on = turnOn();
  ASSERT_TRUE(on);
  EXPECT_EQ(on->body, "{\"enabled\":true}\n");
  const std::string command = readFile(signInFile());
  // The shell splits the command back into the program's path and its option.
  const testing::RunResult words =
      runProgram({"/bin/sh", "-c", "eval \"set -- $1\"; printf '%s|' \"$@\"", "sh", command});
  EXPECT_EQ(words.out, program + "|-open=false|") << command;
}

TEST_F(SignInCommandTest, AProgramFileReplacedWhileItRunsIsNotWritten) {
  writeDisplays(kOneOutput);
  const std::string program = copyProgram();
  ASSERT_NO_FATAL_FAILURE(startFrom(program));
  // An update: the new file takes the old one's name.
  std::filesystem::copy_file(TESSAVIEW_PROGRAM, program + ".new");
  std::filesystem::rename(program + ".new", program);
  const httplib::Result on = turnOn();
  ASSERT_TRUE(on);
  EXPECT_EQ(on->status, 500);
  EXPECT_THAT(on->body, HasSubstr("turn the start at sign-in on again once the updated program "
                                  "runs"));
  EXPECT_FALSE(fileExists(signInFile()));
}

}  // namespace
}  // namespace tessaview
