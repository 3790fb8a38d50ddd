// The program's own files when what is in their place is not what it wrote:
// a FIFO, which blocks a reader until a writer comes, a link to /dev/zero,
// which never ends, a costly text, another kind of document, a folder.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "tests/e2e/serve_mode.h"

namespace tessaview {
namespace {

using ::testing::HasSubstr;

// The names in the program's folder that begin with `prefix`.
std::vector<std::string> namesStartingWith(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0) names.push_back(name);
  }
  return names;
}

// Uses lstat rather than stat, so a link to /dev/zero counts as a link and not as the device it
// points to; a missing path also gives false.
bool isRegularFile(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

struct NonRegularFile {
  const char* story;
  std::function<void(const std::string&)> make;
};

// Each maker needs its path to be free, since mkfifo and symlink both fail on an existing name;
// that is why the tests clear the folder or move the made entry away before the next one.
const NonRegularFile kNonRegularFiles[] = {
    {"a FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
    {"a link to /dev/zero",
     [](const std::string& path) { ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0); }},
};

class NonRegularFilesTest : public ServeModeTest {
 protected:
  std::string folder() const { return home_.file(".config/lumivane"); }

  // Runs the command line's listing, which reads all three files, and
  // gives its standard error; fails when it does not end.
  std::string listOnce() {
    BackgroundProcess run({TESSAVIEW_PROGRAM, "-list"}, environment(), home_.file("list.out"),
                          home_.file("list.err"));
    const int exitCode = run.waitForExit(30000);
    EXPECT_EQ(exitCode, 0) << "the listing never ended or failed";
    // Standard error is read only after the process has exited, so the file holds everything it
    // wrote.
    return readFile(home_.file("list.err"));
  }
};

// Three files times two kinds gives six separate listings, each in a folder made afresh.
TEST_F(NonRegularFilesTest, AtStartEachFileThatIsNoFileIsSetAsideAndNamed) {
  const struct {
    const char* name;
    const char* told;  // what standard error says of it, after the path
  } files[] = {
      {"presets.json", "the presets file could not be read ("},
      {"monitors.json", "the record of monitors seen "},
      {"pending-revert.json",
       "a revert left pending by an earlier run could not be read and "
       "was dropped: "},
  };
  for (const auto& file : files) {
    for (const NonRegularFile& odd : kNonRegularFiles) {
      SCOPED_TRACE(std::string(file.name) + " as " + odd.story);
      // Clearing first keeps a set-aside copy from an earlier combination from making the count of
      // one below wrong, and leaves the name free for make().
      std::filesystem::remove_all(folder());
      std::filesystem::create_directories(folder());
      const std::string path = folder() + "/" + file.name;
      odd.make(path);
      const std::string err = listOnce();
      EXPECT_THAT(err, HasSubstr(file.told));
      EXPECT_THAT(err, HasSubstr(path + " is not a regular file"));
      // Exactly one copy named like "presets.json.unusable-…" must exist, so the odd entry was
      // moved aside once and not copied twice.
      EXPECT_EQ(namesStartingWith(folder(), std::string(file.name) + ".unusable-").size(), 1u)
          << err;
      // Passes when the path is gone or now holds a regular file, but not when the odd entry still
      // sits there.
      EXPECT_FALSE(fileExists(path) && !isRegularFile(path)) << "left in place";
      // Whichever file was the odd one, the path configPath() names must be a regular file once
      // the listing ends.
      EXPECT_TRUE(isRegularFile(configPath()));
    }
  }
}

TEST_F(NonRegularFilesTest, WhileServingThePresetsFileReplacedByOneIsReportedAndStateAnswers) {
  ASSERT_NO_FATAL_FAILURE(start());
  for (const NonRegularFile& odd : kNonRegularFiles) {
    SCOPED_TRACE(odd.story);
    // The entry is made inside the same folder, so the rename below replaces the presets file in
    // one step on one file system.
    const std::string replacement = folder() + "/replacement";
    odd.make(replacement);
    std::filesystem::rename(replacement, configPath());
    // A false Result means no answer came back at all, for instance if the service blocked on the
    // replaced file.
    const httplib::Result state = client().Get("/api/state");
    ASSERT_TRUE(state) << "the state was never answered";
    EXPECT_EQ(state->status, 200);
    // A save would replace what it has not read, and is refused saying why.
    EXPECT_THAT(postBody("/api/save", R"({"version":3,"folders":[{"id":"a","name":"A"}]})"),
                HasSubstr(configPath() + " is not a regular file"));
  }
}

TEST_F(NonRegularFilesTest, AMonitorsFileOfBracketsIsRefusedBeforeParsingAndSetAside) {
  std::filesystem::create_directories(folder());
  const std::string record = folder() + "/monitors.json";
  // 20 * 1024 * 1024 = 20971520 opening brackets and nothing else, so the nesting never closes.
  writeFile(record, std::string(20 * 1024 * 1024, '['));
  const std::string err = listOnce();
  EXPECT_THAT(err, ::testing::MatchesRegex(
                       "the record of monitors seen .*/monitors.json could not be read \\(the "
                       "document is nested too deeply\\); it was kept as "
                       "monitors.json.unusable-[0-9-]+ and a new one was started\n"));
  const std::vector<std::string> kept = namesStartingWith(folder(), "monitors.json.unusable-");
  ASSERT_EQ(kept.size(), 1u);
  // The kept copy has the full 20971520 bytes, so the file was moved aside whole and not cut
  // short.
  EXPECT_EQ(std::filesystem::file_size(folder() + "/" + kept[0]), 20u * 1024 * 1024);
  // A fresh record with version 1 has been written at the old name.
  EXPECT_EQ(nlohmann::json::parse(readFile(record))["version"], 1);
  // The sanitizers' own memory would hide the program's peak.
  if (!testing::programIsSanitized()) {
    rusage usage{};
    // RUSAGE_CHILDREN reports the largest peak among the waited-for children, and on Linux
    // ru_maxrss is in kilobytes, so dividing by 1024 gives MB; the bound is 3 * 20 + 16 = 76 MB.
    getrusage(RUSAGE_CHILDREN, &usage);
    EXPECT_LT(usage.ru_maxrss / 1024, 3 * 20 + 16) << "peak memory in MB";
  }
}

TEST_F(NonRegularFilesTest, ARevertFileOfAnotherKindIsSetAsideAndAFolderIsLeftAlone) {
  std::filesystem::create_directories(folder());
  const std::string revert = folder() + "/pending-revert.json";
  const char* const otherKinds[] = {
      R"({"version":3,"folders":[{"id":"a","name":"A"}]})",
      R"({"command":"displayplacer \"id:ABC1234-DISPLAY1 origin:(0,0)\""})",
      "[]",
  };
  for (const char* other : otherKinds) {
    SCOPED_TRACE(other);
    std::filesystem::remove_all(folder());
    std::filesystem::create_directories(folder());
    writeFile(revert, other);
    const std::string err = listOnce();
    EXPECT_THAT(err, ::testing::MatchesRegex(
                         "tessaview: a revert left pending by an earlier run could not be read "
                         "and was dropped: .*; it was kept as "
                         "pending-revert.json.unusable-[0-9-]+\n"));
    EXPECT_THAT(err, ::testing::Not(HasSubstr("names no display")));
    EXPECT_FALSE(fileExists(revert));
    // The wider prefix "pending-revert.json." also catches any other leftover beside it, so a
    // count of one means only the set-aside copy is there.
    const std::vector<std::string> kept = namesStartingWith(folder(), "pending-revert.json.");
    ASSERT_EQ(kept.size(), 1u);
    // The copy keeps the original bytes exactly.
    EXPECT_EQ(readFile(folder() + "/" + kept[0]), other);
  }

  std::filesystem::remove_all(folder());
  // The folder is given a child so that it is not empty.
  std::filesystem::create_directories(revert + "/inside");
  // Two starts in a row: the folder survives the first, and the second says the same thing again.
  for (int start = 0; start < 2; ++start) {
    EXPECT_EQ(listOnce(), "tessaview: pending-revert.json is not a file; it was left alone\n");
    EXPECT_TRUE(std::filesystem::is_directory(revert + "/inside"));
  }
}

}  // namespace
}  // namespace tessaview
