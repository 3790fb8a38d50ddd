// The POSIX environment's file operations on real files: which files are
// read, saves through symbolic links, the permissions saves keep, and the
// clean-up of temporary files left by a crash.
#include "src/base/env.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "tests/support/process.h"

namespace tessaview {
namespace {

using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// Lists one folder without recursing; a set makes the comparison ignore order.
std::set<std::string> namesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// lstat does not follow the link, so this tells a link apart from its target.
bool isLink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The id of a process that has ended.
pid_t endedProcess() {
  // The child exits at once and the parent waits for it, so the returned id names a process that
  // has ended and been reaped.
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  int status;
  waitpid(pid, &status, 0);
  return pid;
}

// truncate makes sparse files, so one file just over 64 MiB and one at exactly 64 MiB cost no disk
// space. The limit is checked on the size, and a file at exactly the limit is still read. A fifo,
// a link to a character device and a folder are all refused as not regular files, while a link to
// a regular file is followed.
TEST(PosixEnvTest, ReadsRegularFilesOnlyAndUpTo64MegabytesThroughLinks) {
  TempDir dir;
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", dir.file("zero").c_str()), 0);
  std::filesystem::create_directory(dir.file("folder"));
  // Sparse: the size is there without the bytes being written.
  const std::string large = dir.file("large");
  writeFile(large, "");
  ASSERT_EQ(::truncate(large.c_str(), 64 * 1024 * 1024 + 1), 0);
  const std::string limit = dir.file("limit");
  writeFile(limit, "");
  ASSERT_EQ(::truncate(limit.c_str(), 64 * 1024 * 1024), 0);
  writeFile(dir.file("real"), "bytes");
  ASSERT_EQ(::symlink("real", dir.file("link").c_str()), 0);

  const struct {
    const char* name;
    const char* error;  // after the path; empty when read
  } cases[] = {
      {"fifo", " is not a regular file"},
      {"zero", " is not a regular file"},
      {"folder", " is not a regular file"},
      {"large", " is larger than 64 MB"},
      {"limit", ""},
      {"link", ""},
  };
  for (const auto& c : cases) {
    // The "before" sentinel shows that a refused read leaves the output string untouched.
    std::string contents = "before";
    const Status read = Env::Default().ReadFile(dir.file(c.name), &contents);
    if (*c.error == '\0') {
      EXPECT_TRUE(read.ok()) << c.name << ": " << read.message();
    } else {
      EXPECT_EQ(read.code(), Status::Code::kInvalidArgument) << c.name;
      EXPECT_EQ(read.message(), dir.file(c.name) + c.error);
      EXPECT_EQ(contents, "before") << c.name;
    }
  }
  std::string contents;
  ASSERT_TRUE(Env::Default().ReadFile(dir.file("link"), &contents).ok());
  EXPECT_EQ(contents, "bytes");
}

// Each case checks that the save writes the bytes into the file at the end of the link chain. The
// link itself stays a link pointing to the same place, and no temporary file is left beside it.
TEST(PosixEnvTest, SavesThroughSymbolicLinksReplaceTheTarget) {
  const struct {
    const char* story;
    const char* link;    // what presets.json points to
    const char* target;  // the file that receives the bytes, in the temporary folder
  } cases[] = {
      {"relative link", "../dotfiles/tessaview.json", "dotfiles/tessaview.json"},
      {"link to a link", "chain", "dotfiles/tessaview.json"},
      {"absolute link", "", "dotfiles/tessaview.json"},
      {"link to a missing file", "../dotfiles/new.json", "dotfiles/new.json"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string path = dir.file("config/presets.json");
    writeFile(dir.file("dotfiles/tessaview.json"), "old");
    std::filesystem::create_directories(dir.file("config"));
    std::filesystem::create_symlink("../dotfiles/tessaview.json", dir.file("config/chain"));
    // An empty link text stands for an absolute link to the target's full path.
    const std::string pointsTo = *c.link ? c.link : dir.file(c.target);
    std::filesystem::create_symlink(pointsTo, path);

    ASSERT_TRUE(Env::Default().WriteFileAtomically(path, "new bytes").ok()) << c.story;
    EXPECT_TRUE(isLink(path)) << c.story;
    EXPECT_EQ(std::filesystem::read_symlink(path).string(), pointsTo) << c.story;
    EXPECT_EQ(readFile(dir.file(c.target)), "new bytes") << c.story;
    EXPECT_EQ(readFile(path), "new bytes") << c.story;
    EXPECT_EQ(namesIn(dir.file("config")), (std::set<std::string>{"chain", "presets.json"}))
        << c.story;
  }
}

// Keeps the permission, setuid, setgid and sticky bits; a failed stat gives 0, which no case
// expects.
mode_t permissionsOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// A save keeps the permissions of the file it replaces, also through a link,
// whatever the umask; a new file is the user's alone.
TEST(PosixEnvTest, SavesKeepThePermissionsAndNewFilesAreTheUsersAlone) {
  // With umask 022 a file created with default permissions would come out 0644, so expecting 0600
  // for new files shows that the save sets the mode itself. The old umask is put back after the
  // cases.
  const mode_t umaskBefore = ::umask(022);
  const struct {
    const char* story;
    mode_t before;  // 0: no file there
    bool throughLink;
    mode_t after;
  } cases[] = {
      {"a private file", 0600, false, 0600},
      {"a link to a private file", 0600, true, 0600},
      {"a file readable by all", 0644, false, 0644},
      {"a file of the user's group", 0640, true, 0640},
      {"a new file", 0, false, 0600},
      {"a link to a missing file", 0, true, 0600},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string target = dir.file("dotfiles/presets.json");
    std::filesystem::create_directories(dir.file("dotfiles"));
    if (c.before != 0) {
      writeFile(target, "old");
      ::chmod(target.c_str(), c.before);
    }
    std::string path = target;
    if (c.throughLink) {
      path = dir.file("presets.json");
      std::filesystem::create_symlink(target, path);
    }
    ASSERT_TRUE(Env::Default().WriteFileAtomically(path, "new bytes").ok()) << c.story;
    EXPECT_EQ(readFile(target), "new bytes") << c.story;
    EXPECT_EQ(permissionsOf(target), c.after) << c.story;
    EXPECT_EQ(isLink(path), c.throughLink) << c.story;
  }
  ::umask(umaskBefore);
}

// Two links pointing at each other make the save fail, and the link is left in place rather than
// replaced by a regular file.
TEST(PosixEnvTest, LinkThatLeadsInACircleIsAnError) {
  TempDir dir;
  const std::string path = dir.file("presets.json");
  std::filesystem::create_symlink("other", path);
  std::filesystem::create_symlink("presets.json", dir.file("other"));
  EXPECT_FALSE(Env::Default().WriteFileAtomically(path, "x").ok());
  EXPECT_TRUE(isLink(path));
}

TEST(PosixEnvTest, RemovesTemporaryFilesOfEndedProcessesOnly) {
  TempDir dir;
  const std::string ended = std::to_string(endedProcess());
  const std::string running = std::to_string(getpid());
  const std::string parent = std::to_string(getppid());
  const std::set<std::string> kept = {
      "presets.json",
      "presets.json.saving-" + running + "-0",
      "presets.json.saving-" + parent + "-7",
      "presets.json.saving-" + ended,
      "presets.json.saving-x-1",
      "presets.json.saving-" + ended + "-1.bak",
      "presets.json.unusable-20240101-000000",
      "other.json.saving-" + ended + "-0",
  };
  for (const std::string& name : kept) writeFile(dir.file(name), "x");
  writeFile(dir.file("presets.json.saving-" + ended + "-0"), "half");
  writeFile(dir.file("presets.json.saving-" + ended + "-12"), "half");

  Env::Default().RemoveAbandonedTemporaryFiles(dir.file("presets.json"));
  EXPECT_EQ(namesIn(dir.path()), kept);
}

// Temporary files are looked for next to the link's target, not next to the link itself, since the
// save writes in the target's folder.
TEST(PosixEnvTest, RemovesTemporaryFilesBesideTheLinkTarget) {
  TempDir dir;
  const std::string ended = std::to_string(endedProcess());
  writeFile(dir.file("dotfiles/tessaview.json"), "{}");
  writeFile(dir.file("dotfiles/tessaview.json.saving-" + ended + "-3"), "half");
  std::filesystem::create_directories(dir.file("config"));
  std::filesystem::create_symlink("../dotfiles/tessaview.json", dir.file("config/presets.json"));

  Env::Default().RemoveAbandonedTemporaryFiles(dir.file("config/presets.json"));
  EXPECT_EQ(namesIn(dir.file("dotfiles")), std::set<std::string>{"tessaview.json"});
}

}  // namespace
}  // namespace tessaview
