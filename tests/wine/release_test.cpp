// The Windows release archive: what it holds, and that its program needs no
// DLL beyond Windows' own.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>

#include "tests/support/process.h"

namespace tessaview {
namespace {

using testing::runProgram;
using testing::RunResult;

const std::filesystem::path kWindowsBuild =
    std::filesystem::path(TESSAVIEW_WINDOWS_PROGRAM).parent_path();

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

TEST(ReleaseTest, ArchiveHoldsTheProgramAndItsReadme) {
  const auto archive = kWindowsBuild / "tessaview-" TESSAVIEW_VERSION "-windows-x64.zip";
  ASSERT_TRUE(std::filesystem::exists(archive))
      << "build it with: cmake --build --preset windows --target package";
  const RunResult listing = runProgram({"/usr/bin/env", "cmake", "-E", "tar", "tf", archive});
  ASSERT_EQ(listing.exitCode, 0) << listing.err;
  const auto entries = words(listing.out);
  EXPECT_EQ(std::set<std::string>(entries.begin(), entries.end()),
            (std::set<std::string>{"tessaview.exe", "README.txt"}));
}

TEST(ReleaseTest, ProgramImportsOnlyWindowsOwnLibraries) {
  const RunResult dump =
      runProgram({"/usr/bin/env", "x86_64-w64-mingw32-objdump", "-p", TESSAVIEW_WINDOWS_PROGRAM});
  ASSERT_EQ(dump.exitCode, 0) << dump.err;
  const std::set<std::string> windowsOwn = {"KERNEL32.dll", "msvcrt.dll",   "WS2_32.dll",
                                            "USER32.dll",   "ADVAPI32.dll", "SHELL32.dll"};
  std::istringstream lines(dump.out);
  int imports = 0;
  for (std::string line; std::getline(lines, line);) {
    const auto at = line.find("DLL Name: ");
    if (at == std::string::npos) continue;
    ++imports;
    const std::string dll = line.substr(at + 10);
    EXPECT_TRUE(windowsOwn.count(dll)) << "imports " << dll;
  }
  EXPECT_GT(imports, 0);
}

}  // namespace
}  // namespace tessaview
