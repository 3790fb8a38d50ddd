// The Windows release archive: what it holds, that its program needs no DLL
// beyond Windows' own, and that the program carries its icon, version
// information and application manifest.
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
using testing::TempDir;

// Directory of the Windows program; the release archive is expected beside it.
const std::filesystem::path kWindowsBuild =
    std::filesystem::path(TESSAVIEW_WINDOWS_PROGRAM).parent_path();

// Splits on any white space, so each name in the archive listing becomes one word; empty text
// gives an empty vector.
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
  // Going through /usr/bin/env finds cmake on PATH; "tar tf" prints the archive's entries without
  // extracting them.
  const RunResult listing = runProgram({"/usr/bin/env", "cmake", "-E", "tar", "tf", archive});
  ASSERT_EQ(listing.exitCode, 0) << listing.err;
  const auto entries = words(listing.out);
  // Compared as sets, so order does not matter, but any extra or missing entry fails.
  EXPECT_EQ(std::set<std::string>(entries.begin(), entries.end()),
            (std::set<std::string>{"tessaview.exe", "README.txt"}));
}

// The resource section of the program inside the archive, as resource-script text.
std::string archivedProgramResources() {
  const TempDir unpacked;
  const auto archive = kWindowsBuild / "tessaview-" TESSAVIEW_VERSION "-windows-x64.zip";
  // With sh -c, the first argument after the script becomes $0 and the next $1; cd is needed
  // because tar xf extracts into the current directory.
  const RunResult unzip = runProgram(
      {"/bin/sh", "-c", "cd \"$0\" && cmake -E tar xf \"$1\"", unpacked.path(), archive});
  EXPECT_EQ(unzip.exitCode, 0) << unzip.err;
  // windres -O rc turns the program's resource section into resource-script text for the string
  // searches below.
  const RunResult dump = runProgram({"/usr/bin/env", "x86_64-w64-mingw32-windres", "-O", "rc", "-i",
                                     unpacked.file("tessaview.exe")});
  EXPECT_EQ(dump.exitCode, 0) << dump.err;
  return dump.out;
}

TEST(ReleaseTest, ProgramCarriesIconVersionAndManifest) {
  const std::string resources = archivedProgramResources();
  EXPECT_NE(resources.find("RT_GROUP_ICON"), std::string::npos);
  EXPECT_NE(resources.find("RT_ICON"), std::string::npos);

  // The four-part form of the version, as windres writes it: "1, 1, 0, 0".
  std::string fileVersion = std::string(TESSAVIEW_VERSION) + ".0";
  for (std::size_t at; (at = fileVersion.find('.')) != std::string::npos;) {
    fileVersion.replace(at, 1, ", ");
  }
  EXPECT_NE(resources.find("FILEVERSION " + fileVersion), std::string::npos) << resources;
  // FileDescription is matched only as a prefix, since it has no closing quote.
  for (const char* value : {"VALUE \"ProductName\", \"Tessaview\"",
                            "VALUE \"ProductVersion\", \"" TESSAVIEW_VERSION "\"",
                            "VALUE \"FileDescription\", \"Tessaview"}) {
    EXPECT_NE(resources.find(value), std::string::npos) << value;
  }

  // ASSERT rather than EXPECT, since the manifest checks that follow mean nothing without a
  // manifest.
  ASSERT_NE(resources.find("RT_MANIFEST"), std::string::npos);
  // windres writes the manifest as C strings with doubled quotes.
  for (const char* setting :
       {"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", ">PerMonitorV2</dpiAwareness>",
        ">true</longPathAware>", ">UTF-8</activeCodePage>"}) {
    EXPECT_NE(resources.find(setting), std::string::npos) << setting;
  }
}

TEST(ReleaseTest, ProgramImportsOnlyWindowsOwnLibraries) {
  const RunResult dump =
      runProgram({"/usr/bin/env", "x86_64-w64-mingw32-objdump", "-p", TESSAVIEW_WINDOWS_PROGRAM});
  ASSERT_EQ(dump.exitCode, 0) << dump.err;
  const std::set<std::string> windowsOwn = {"KERNEL32.dll", "msvcrt.dll",   "WS2_32.dll",
                                            "USER32.dll",   "ADVAPI32.dll", "SHELL32.dll",
                                            "bcrypt.dll",   "GDI32.dll"};
  std::istringstream lines(dump.out);
  int imports = 0;
  for (std::string line; std::getline(lines, line);) {
    // objdump -p prints one "DLL Name: " line per imported library; 10 is that prefix's length.
    const auto at = line.find("DLL Name: ");
    if (at == std::string::npos) continue;
    ++imports;
    const std::string dll = line.substr(at + 10);
    EXPECT_TRUE(windowsOwn.count(dll)) << "imports " << dll;
  }
  // Fails if no import line was found, so an unexpected dump format cannot pass the loop with
  // nothing checked.
  EXPECT_GT(imports, 0);
}

}  // namespace
}  // namespace tessaview
