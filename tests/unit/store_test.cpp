#include "src/store/store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include "src/base/env.h"
#include "src/base/file_path.h"
#include "src/store/presets_json.h"
#include "tests/support/fake_env.h"
#include "tests/support/fake_platform.h"
#include "tests/support/process.h"

namespace tessaview {
namespace {

using testing::FakeEnv;
using testing::FakeMode;
using testing::FakeMonitor;
using testing::FakeOutput;
using testing::FakePlatform;
using testing::TempDir;

// Sets HOME for the life of the object.
class ScopedHome {
 public:
  explicit ScopedHome(const char* value) {
    if (const char* old = std::getenv("HOME")) saved_ = old;
    if (value) {
      setenv("HOME", value, 1);
    } else {
      unsetenv("HOME");
    }
  }
  ~ScopedHome() {
    if (saved_) {
      setenv("HOME", saved_->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }

 private:
  std::optional<std::string> saved_;
};

std::set<std::string> namesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

mode_t permissionsOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

class StoreTest : public ::testing::Test {
 protected:
  StoreTest() : home_(dir_.path().c_str()), oldMask_(::umask(022)) {}
  ~StoreTest() override { ::umask(oldMask_); }

  std::string folder() const { return dir_.file(".config/lumivane"); }
  std::string presetsFile() const { return dir_.file(".config/lumivane/presets.json"); }

  // The names in the presets folder that keep an unusable file.
  std::vector<std::string> keptFiles() const {
    std::vector<std::string> kept;
    for (const std::string& name : namesIn(folder())) {
      if (name.rfind("presets.json.unusable-", 0) == 0) kept.push_back(name);
    }
    return kept;
  }

  TempDir dir_;
  ScopedHome home_;
  mode_t oldMask_;
  Env& env_ = Env::Default();
  FakePlatform platform_;
};

// The same stories against files in memory, where any operation can be made
// to fail.
class StoreFaultTest : public ::testing::Test {
 protected:
  static constexpr char kFolder[] = "/home/ana/.config/lumivane";
  static constexpr char kFile[] = "/home/ana/.config/lumivane/presets.json";

  std::vector<std::string> keptFiles() const {
    std::vector<std::string> kept;
    for (const auto& [path, content] : env_.files) {
      if (path.rfind(std::string(kFile) + ".unusable-", 0) == 0) kept.push_back(path);
    }
    return kept;
  }

  FakeEnv env_;
  FakePlatform platform_;
};

TEST(ConfigFilePathTest, JoinsTheHomeDirectoryAndNormalises) {
  const struct {
    const char* home;
    std::string path;
  } cases[] = {
      {"/home/ana", "/home/ana/.config/lumivane/presets.json"},
      {"/home/ana/", "/home/ana/.config/lumivane/presets.json"},
      {"/home//x/../ana/.", "/home/ana/.config/lumivane/presets.json"},
      {"/", "/.config/lumivane/presets.json"},
      {"relative/home", "relative/home/.config/lumivane/presets.json"},
      {"", ".config/lumivane/presets.json"},  // unknown: the current folder
      {nullptr, ".config/lumivane/presets.json"},
  };
  for (const auto& c : cases) {
    ScopedHome home(c.home);
    EXPECT_EQ(configFilePath(Env::Default()), c.path) << (c.home ? c.home : "(unset)");
  }
}

// Windows paths clean as Go's filepath.Clean cleans them, which never moves
// a name with a colon, or "\??", to the front of a relative path.
TEST(FilePathTest, CleansWindowsPaths) {
  const struct {
    const char* path;
    const char* clean;
  } cases[] = {
      {R"(C:\Users\Zoë\.config)", R"(C:\Users\Zoë\.config)"},
      {R"(C:/Users//ana/./x/../.config/)", R"(C:\Users\ana\.config)"},
      {R"(C:\..\a)", R"(C:\a)"},
      {R"(C:)", R"(C:.)"},
      {R"(c:abc\..\..\.\.\..\def)", R"(c:..\..\def)"},
      {R"(c:\b:\..\..\..\d)", R"(c:\d)"},
      {R"(/)", R"(\)"},
      {R"(\\server\share\a\..)", R"(\\server\share\)"},
      {R"(\\server\share)", R"(\\server\share)"},
      {R"(//host/share/foo/../../../baz)", R"(\\host\share\baz)"},
      {R"(\\i\..\c$)", R"(\\i\..\c$)"},
      {R"(//abc//)", R"(\\abc\\)"},
      {R"(///abc)", R"(\\\abc)"},
      {R"(\\.\C:\a\..\..\..\bar)", R"(\\.\C:\bar)"},
      {R"(\\?\C:\)", R"(\\?\C:\)"},
      {R"(\\.\UNC\host\share\..\x)", R"(\\.\UNC\host\share\x)"},
      {R"(..\..\a)", R"(..\..\a)"},
      {"", "."},
      // A relative path stays relative.
      {R"(a/../c:/b)", R"(.\c:\b)"},
      {R"(a\..\c:)", R"(.\c:)"},
      {R"(a/../../c:)", R"(..\c:)"},
      {R"(a/../1:x)", R"(.\1:x)"},
      {R"(.\c:foo)", R"(.\c:foo)"},
      {R"(foo:bar)", R"(foo:bar)"},
      {R"(/a/../??/a)", R"(\.\??\a)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cleanPath(c.path, PathStyle::kWindows), c.clean) << c.path;
  }
  EXPECT_EQ(
      joinPath({"C:\\Users\\ana", ".config", "lumivane", "presets.json"}, PathStyle::kWindows),
      "C:\\Users\\ana\\.config\\lumivane\\presets.json");
  EXPECT_EQ(parentFolder("C:\\Users\\ana\\presets.json", PathStyle::kWindows), "C:\\Users\\ana");
  EXPECT_EQ(parentFolder("C:\\presets.json", PathStyle::kWindows), "C:\\");
  EXPECT_EQ(parentFolder("presets.json", PathStyle::kPosix), ".");
  EXPECT_EQ(parentFolder("/presets.json", PathStyle::kPosix), "/");
}

TEST_F(StoreTest, FirstStartWritesTheStarterFileWithItsFolders) {
  const std::unique_ptr<Store> store = NewStore(env_, platform_);
  EXPECT_EQ(store->ConfigPath, presetsFile());
  EXPECT_EQ(store->Root, defaultVelmoSeed());
  EXPECT_EQ(testing::readFile(presetsFile()), encodePresetsFile(defaultVelmoSeed()));
  EXPECT_EQ(permissionsOf(dir_.file(".config")), 0755u);
  EXPECT_EQ(permissionsOf(folder()), 0755u);
  // A new presets file is the user's alone.
  EXPECT_EQ(permissionsOf(presetsFile()), 0600u);
  EXPECT_EQ(namesIn(folder()), std::set<std::string>{"presets.json"});
}

TEST_F(StoreTest, UsableFileIsReadAndNothingIsWritten) {
  // Written in a form of its own, so any rewrite would show.
  const std::string text =
      R"({"VERSION":7, "folders":[{"id":"a","Name":"Desk","extra":1}], "unknown":null})";
  testing::writeFile(presetsFile(), text);
  const std::unique_ptr<Store> store = NewStore(env_, platform_);
  EXPECT_EQ(store->Root.Version, 7);
  ASSERT_EQ(itemsOf(store->Root.Folders).size(), 1u);
  EXPECT_EQ(itemsOf(store->Root.Folders)[0].Name, "Desk");
  EXPECT_EQ(testing::readFile(presetsFile()), text);
  EXPECT_EQ(namesIn(folder()), std::set<std::string>{"presets.json"});

  // The next save writes the defined form, without the unknown members.
  ASSERT_TRUE(Save(*store).ok());
  EXPECT_EQ(testing::readFile(presetsFile()), encodePresetsFile(store->Root));
  EXPECT_EQ(testing::readFile(presetsFile()).find("extra"), std::string::npos);
}

TEST_F(StoreTest, SecondStartReadsTheStarterFileBack) {
  NewStore(env_, platform_);
  const std::string first = testing::readFile(presetsFile());
  const std::unique_ptr<Store> second = NewStore(env_, platform_);
  EXPECT_EQ(second->Root, defaultVelmoSeed());
  EXPECT_EQ(second->setAsideNotice, "");
  EXPECT_EQ(testing::readFile(presetsFile()), first);
  EXPECT_EQ(namesIn(folder()), std::set<std::string>{"presets.json"});
}

TEST_F(StoreTest, UnusableFileIsKeptBesideTheStarterFile) {
  const char* unusable[] = {
      "not json",
      R"({"version":"3","folders":[{"id":"a"}]})",
      R"({"version":3,"folders":[]})",
      R"({"version":3})",
      R"({"version":3,"folders":[{"id":"a"}]} trailing)",
      "\xEF\xBB\xBF{\"version\":3,\"folders\":[{\"id\":\"a\"}]}",
      "",
  };
  std::set<std::string> kept;
  for (const char* content : unusable) {
    testing::writeFile(presetsFile(), content);
    const std::unique_ptr<Store> store = NewStore(env_, platform_);
    EXPECT_EQ(store->Root, defaultVelmoSeed()) << content;
    EXPECT_EQ(testing::readFile(presetsFile()), encodePresetsFile(defaultVelmoSeed())) << content;
    // Exactly one new file, holding the unusable bytes; earlier ones untouched.
    const std::vector<std::string> now = keptFiles();
    ASSERT_EQ(now.size(), kept.size() + 1) << content;
    for (const std::string& name : now) {
      if (kept.insert(name).second) {
        EXPECT_EQ(testing::readFile(folder() + "/" + name), content);
      }
    }
  }
  EXPECT_EQ(testing::readFile(folder() + "/" + *kept.begin()), "not json");
}

TEST_F(StoreTest, UnreadableEntryAtThePathIsMovedAside) {
  std::filesystem::create_directories(presetsFile() + "/inside");
  const std::unique_ptr<Store> store = NewStore(env_, platform_);
  EXPECT_EQ(store->Root, defaultVelmoSeed());
  EXPECT_EQ(testing::readFile(presetsFile()), encodePresetsFile(defaultVelmoSeed()));
  const std::vector<std::string> kept = keptFiles();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(std::filesystem::is_directory(folder() + "/" + kept[0] + "/inside"));
}

TEST_F(StoreFaultTest, UnusableFileIsNeverReplacedBeforeItIsKept) {
  ASSERT_TRUE(env_.CreateFolders(kFolder).ok());
  env_.files[kFile] = "not json";
  env_.failures[testing::FileOperation::kRename] = Status::IOError("cannot rename: denied");
  const std::unique_ptr<Store> store = NewStore(env_, platform_);
  EXPECT_EQ(store->Root, defaultVelmoSeed());
  store->Root.LastAppliedPresetID = "velmo-tv-main";
  EXPECT_FALSE(Save(*store).ok());
  EXPECT_EQ(env_.files[kFile], "not json");
  // Nothing has been kept aside yet, so nothing is said of it.
  EXPECT_EQ(store->setAsideNotice, "");

  env_.failures.clear();
  ASSERT_TRUE(Save(*store).ok());
  EXPECT_EQ(env_.files[kFile], encodePresetsFile(store->Root));
  const std::vector<std::string> kept = keptFiles();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(env_.files[kept[0]], "not json");
  EXPECT_NE(store->setAsideNotice.find("; it was kept as " + kept[0].substr(sizeof kFolder)),
            std::string::npos)
      << store->setAsideNotice;
}

// Two instances start over one unusable file. The other one moves it aside
// and writes its document just after this one has read it: this one keeps
// nothing aside and reads the file again.
TEST_F(StoreFaultTest, UnusableFileChangedByAnotherStartIsReadAgain) {
  ASSERT_TRUE(env_.CreateFolders(kFolder).ok());
  env_.files[kFile] = "not json";
  PresetsRoot other = defaultVelmoSeed();
  other.SelectedFolderID = "written by the other instance";
  const std::string otherFile = encodePresetsFile(other);
  const std::string otherKept = std::string(kFile) + ".unusable-other";
  const struct {
    const char* story;
    bool written;  // the other instance has written its document already
  } stories[] = {{"moved and written", true}, {"moved, not yet written", false}};
  for (const auto& story : stories) {
    env_.files = {{kFile, "not json"}};
    env_.cleanedPaths.clear();
    bool moved = false;
    env_.afterRead = [&](const std::string&) {
      if (std::exchange(moved, true)) return;
      env_.files[otherKept] = env_.files[kFile];
      env_.files.erase(kFile);
      if (story.written) env_.files[kFile] = otherFile;
    };
    const std::unique_ptr<Store> store = NewStore(env_, platform_);
    EXPECT_EQ(store->Root, story.written ? other : defaultVelmoSeed()) << story.story;
    EXPECT_EQ(env_.files[kFile], story.written ? otherFile : encodePresetsFile(defaultVelmoSeed()))
        << story.story;
    EXPECT_EQ(keptFiles(), std::vector<std::string>{otherKept}) << story.story;
    EXPECT_EQ(store->setAsideNotice, "") << story.story;
    // Once for the record of monitors, read first, once for the presets file however
    // often it is read.
    EXPECT_EQ(env_.cleanedPaths,
              (std::vector<std::string>{std::string(kFolder) + "/monitors.json", kFile}))
        << story.story;
  }
}

// The unusable file could not be moved at start; by the first save another
// instance has replaced it with its document, which is not this one's to keep.
TEST_F(StoreFaultTest, PendingKeepLeavesAFileThatChangedSince) {
  ASSERT_TRUE(env_.CreateFolders(kFolder).ok());
  env_.files[kFile] = "not json";
  env_.failures[testing::FileOperation::kRename] = Status::IOError("cannot rename: denied");
  const std::unique_ptr<Store> store = NewStore(env_, platform_);
  env_.failures.clear();
  env_.files[kFile] = encodePresetsFile(defaultVelmoSeed());
  store->Root.LastAppliedPresetID = "velmo-tv-main";
  ASSERT_TRUE(Save(*store).ok());
  EXPECT_EQ(keptFiles(), std::vector<std::string>{});
  EXPECT_EQ(env_.files[kFile], encodePresetsFile(store->Root));
}

TEST_F(StoreFaultTest, UnusableFileIsKeptUnderTheUtcTimeOfTheMove) {
  ASSERT_TRUE(env_.CreateFolders(kFolder).ok());
  env_.files[kFile] = "not json";
  env_.now = std::chrono::system_clock::from_time_t(1709251199);  // 2024-02-29 23:59:59 UTC
  const std::unique_ptr<Store> first = NewStore(env_, platform_);
  env_.files[kFile] = "not json either";
  const std::unique_ptr<Store> second = NewStore(env_, platform_);
  const std::string base = std::string(kFile) + ".unusable-20240229-235959";
  EXPECT_EQ(keptFiles(), (std::vector<std::string>{base, base + "-2"}));
  EXPECT_EQ(second->setAsideNotice,
            "the presets file could not be read (" + first->unusableReason +
                "); it was kept as presets.json.unusable-20240229-235959-2 and a new one was "
                "started");
  EXPECT_NE(first->unusableReason, "");
  EXPECT_EQ(env_.files[base], "not json");
  EXPECT_EQ(env_.files[base + "-2"], "not json either");
}

TEST_F(StoreFaultTest, FailedWriteKeepsTheFileAndTheDocument) {
  const std::unique_ptr<Store> store = NewStore(env_, platform_);
  const std::string first = env_.files[kFile];
  store->Root.LastAppliedPresetID = "velmo-tv-main";
  const PresetsRoot before = store->Root;
  env_.failures[testing::FileOperation::kWrite] = Status::IOError("cannot flush: disk full");
  const Status status = Save(*store);
  EXPECT_EQ(status.message(), "cannot flush: disk full");
  EXPECT_EQ(store->Root, before);
  EXPECT_EQ(env_.files[kFile], first);

  env_.failures.clear();
  ASSERT_TRUE(Save(*store).ok());
  EXPECT_EQ(env_.files[kFile], encodePresetsFile(before));
}

TEST_F(StoreFaultTest, SaveIntoABlockedFolderFailsAndKeepsTheDocument) {
  ASSERT_TRUE(env_.CreateFolders("/home/ana").ok());
  env_.files["/home/ana/.config"] = "a file where the folder belongs";
  const std::unique_ptr<Store> store = NewStore(env_, platform_);
  EXPECT_EQ(store->Root, defaultVelmoSeed());

  store->Root.LastAppliedPresetID = "velmo-tv-main";
  const PresetsRoot before = store->Root;
  const Status status = Save(*store);
  EXPECT_FALSE(status.ok());
  EXPECT_NE(status.message().find(".config"), std::string::npos) << status.message();
  EXPECT_EQ(store->Root, before);
  EXPECT_EQ(env_.files["/home/ana/.config"], "a file where the folder belongs");
}

TEST_F(StoreTest, SaveKeepsAPendingUnusableFileFirst) {
  testing::writeFile(presetsFile(), "old bytes");
  Store store;
  store.ConfigPath = presetsFile();
  store.env = &env_;
  store.Root = defaultVelmoSeed();
  store.unusableFileToKeep = true;
  ASSERT_TRUE(Save(store).ok());
  EXPECT_FALSE(store.unusableFileToKeep);
  ASSERT_EQ(keptFiles().size(), 1u);
  EXPECT_EQ(testing::readFile(folder() + "/" + keptFiles()[0]), "old bytes");
  // Later saves replace the file in place and keep nothing more.
  ASSERT_TRUE(Save(store).ok());
  EXPECT_EQ(keptFiles().size(), 1u);
}

TEST_F(StoreTest, SaveReplacesTheWholeFileAndLeavesNoTemporaryFile) {
  const std::unique_ptr<Store> store = NewStore(env_, platform_);
  store->Root.LastAppliedPresetID = "velmo-mirror-desk-tv";
  (*store->Root.Folders)[0].Presets->resize(1);
  ASSERT_TRUE(Save(*store).ok());
  EXPECT_EQ(testing::readFile(presetsFile()), encodePresetsFile(store->Root));
  EXPECT_EQ(namesIn(folder()), std::set<std::string>{"presets.json"});
  EXPECT_EQ(permissionsOf(presetsFile()), 0600u);

  const std::unique_ptr<Store> reopened = NewStore(env_, platform_);
  EXPECT_EQ(reopened->Root, store->Root);
}

// Another program's change of the presets file: the next Refresh reads it.
TEST_F(StoreFaultTest, RefreshReadsAFileChangedElsewhereAsANewRevision) {
  const std::unique_ptr<Store> store = NewStore(env_, platform_);
  const std::string opened = revisionName(*store);
  // The store's own writes are not taken for someone else's.
  store->Root.LastAppliedPresetID = "velmo-tv-main";
  ASSERT_TRUE(Save(*store).ok());
  const std::string saved = revisionName(*store);
  EXPECT_NE(saved, opened);
  Refresh(*store);
  EXPECT_EQ(revisionName(*store), saved);

  PresetsRoot edited = defaultVelmoSeed();
  (*edited.Folders)[0].Name = "Edited by hand";
  env_.files[kFile] = encodePresetsFile(edited);
  Refresh(*store);
  EXPECT_EQ(store->Root, edited);
  EXPECT_NE(revisionName(*store), saved);
  EXPECT_EQ(keptFiles(), std::vector<std::string>{});
}

// RefreshIfChanged enumerates only after word of a display change, or when
// the document that names the displays changed; the presets file is read
// either way.
TEST_F(StoreFaultTest, RefreshIfChangedEnumeratesOnlyWhenTheDisplaysOrTheirNamesMayHaveChanged) {
  platform_.outputs = {testing::numberedOutput(1, "Desk", 5, {1920, 1080, 60, 0, 0})};
  const std::unique_ptr<Store> store = NewStore(env_, platform_);
  const auto names = [&] {
    std::vector<std::string> found;
    for (const ConnectedDisplay& display : *store->Connected) found.push_back(display.Name);
    return found;
  };
  ASSERT_EQ(names(), std::vector<std::string>{"Desk"});
  const ConnectedList before = store->Connected;
  // Changed behind the platform's back: no word, no enumeration.
  platform_.outputs.push_back(testing::numberedOutput(2, "TV", 1, {3840, 2160, 30, 1920, 0}));
  RefreshIfChanged(*store);
  EXPECT_EQ(store->Connected, before);

  // A document changed by another program names the displays anew.
  PresetsRoot edited = defaultVelmoSeed();
  (*edited.Folders)[0].DisplayAliases =
      std::map<std::string, std::string>{{"MON0001-DISPLAY1", "Named"}};
  env_.files[kFile] = encodePresetsFile(edited);
  RefreshIfChanged(*store);
  EXPECT_EQ(store->Root, edited);
  EXPECT_EQ(names(), (std::vector<std::string>{"Named", "TV"}));

  // Word of a change: enumerated again; the same displays keep their list.
  const ConnectedList named = store->Connected;
  platform_.displayChanges().tell();
  RefreshIfChanged(*store);
  EXPECT_EQ(store->Connected, named);
  platform_.outputs.pop_back();
  platform_.displayChanges().tell();
  RefreshIfChanged(*store);
  EXPECT_EQ(names(), std::vector<std::string>{"Named"});
}

TEST_F(StoreFaultTest, AnUnusableChangeKeepsTheDocumentAndBlocksSavesUntilMended) {
  const std::unique_ptr<Store> store = NewStore(env_, platform_);
  const std::string revision = revisionName(*store);
  env_.files[kFile] = R"({"version":3,"folders":[]})";
  Refresh(*store);
  EXPECT_EQ(store->Root, defaultVelmoSeed());
  EXPECT_EQ(revisionName(*store), revision);
  const std::string problem = "the presets file " + std::string(kFile) +
                              " was changed and cannot be read: the document holds no space";
  EXPECT_EQ(store->changedFileProblem, problem);
  EXPECT_EQ(Save(*store).message(), problem);
  EXPECT_EQ(env_.files[kFile], R"({"version":3,"folders":[]})");
  EXPECT_EQ(keptFiles(), std::vector<std::string>{});

  // Another unusable form gives its own reason.
  env_.files[kFile] = "not json";
  Refresh(*store);
  EXPECT_NE(store->changedFileProblem, problem);
  EXPECT_EQ(store->changedFileProblem.rfind(
                "the presets file " + std::string(kFile) + " was changed and cannot be read: ", 0),
            0u);

  PresetsRoot mended = defaultVelmoSeed();
  mended.LastAppliedPresetID = "velmo-tv-main";
  env_.files[kFile] = encodePresetsFile(mended);
  Refresh(*store);
  EXPECT_EQ(store->changedFileProblem, "");
  EXPECT_EQ(store->Root, mended);
  store->Root.SelectedFolderID = "elsewhere";
  ASSERT_TRUE(Save(*store).ok());
  EXPECT_EQ(env_.files[kFile], encodePresetsFile(store->Root));
}

TEST_F(StoreFaultTest, ARemovedFileIsWrittenAgainByTheNextSave) {
  const std::unique_ptr<Store> store = NewStore(env_, platform_);
  env_.files[kFile] = "not json";
  Refresh(*store);
  ASSERT_FALSE(Save(*store).ok());
  env_.files.erase(kFile);
  Refresh(*store);
  EXPECT_EQ(store->Root, defaultVelmoSeed());
  ASSERT_TRUE(Save(*store).ok());
  EXPECT_EQ(env_.files[kFile], encodePresetsFile(defaultVelmoSeed()));
}

// A file unusable at opening and not yet moved aside is no change: the next
// save still keeps it first.
TEST_F(StoreFaultTest, AFileUnusableAtOpeningIsNoChangeElsewhere) {
  ASSERT_TRUE(env_.CreateFolders(kFolder).ok());
  env_.files[kFile] = "not json";
  env_.failures[testing::FileOperation::kRename] = Status::IOError("cannot rename: denied");
  const std::unique_ptr<Store> store = NewStore(env_, platform_);
  env_.failures.clear();
  Refresh(*store);
  EXPECT_EQ(store->changedFileProblem, "");
  ASSERT_TRUE(Save(*store).ok());
  ASSERT_EQ(keptFiles().size(), 1u);
  EXPECT_EQ(env_.files[keptFiles()[0]], "not json");
}

TEST_F(StoreFaultTest, RevisionNamesDifferBetweenRuns) {
  env_.now = std::chrono::system_clock::from_time_t(1709251199);
  NewStore(env_, platform_);  // writes the starter file, which the runs below only read
  const std::string first = revisionName(*NewStore(env_, platform_));
  env_.now += std::chrono::microseconds(1);
  EXPECT_NE(revisionName(*NewStore(env_, platform_)), first);
}

MachineFolder space(std::map<std::string, std::string> aliases,
                    std::vector<std::pair<std::string, std::string>> monitors) {
  MachineFolder f;
  f.DisplayAliases = std::move(aliases);
  f.Monitors.emplace();
  for (auto& [id, label] : monitors) f.Monitors->push_back({id, label, "", "", false});
  return f;
}

TEST(AliasMapTest, MonitorsBeatTheirSpaceAndLaterSpacesBeatEarlierOnes) {
  const MachineFolder a = space({{"X", "Alpha"}, {"Y", "Why"}}, {{"X", "Beta"}});
  const struct {
    const char* what;
    std::vector<MachineFolder> spaces;
    AliasMap expected;
  } cases[] = {
      {"monitor label beats its own space's alias", {a}, {{"X", "Beta"}, {"Y", "Why"}}},
      {"a later space's alias wins",
       {a, space({{"X", "Gamma"}}, {})},
       {{"X", "Gamma"}, {"Y", "Why"}}},
      {"an empty label is kept as an empty name",
       {a, space({}, {{"X", ""}})},
       {{"X", ""}, {"Y", "Why"}}},
      {"null lists count as empty", {MachineFolder(), a}, {{"X", "Beta"}, {"Y", "Why"}}},
  };
  for (const auto& c : cases) {
    PresetsRoot root;
    root.Folders = c.spaces;
    EXPECT_EQ(buildAliasMap(root), c.expected) << c.what;
  }
  EXPECT_TRUE(buildAliasMap(PresetsRoot()).empty());
}

FakeOutput attachedOutput(const std::string& name, const std::string& code) {
  FakeOutput o;
  o.deviceName = "\\\\.\\" + name;
  o.deviceString = "Test Graphics";
  o.stateFlags = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP;
  o.monitor = FakeMonitor{"Generic PnP Monitor", "MONITOR\\" + code + "\\{class}\\0001"};
  o.current = FakeMode{1920, 1080, 60, 0, 0};
  return o;
}

TEST_F(StoreTest, RefreshNamesDisplaysFromTheDocumentAndReplacesTheList) {
  platform_.outputs = {attachedOutput("DISPLAY1", "ABC1234")};
  const std::unique_ptr<Store> store = NewStore(env_, platform_);
  const ConnectedList before = store->Connected;
  ASSERT_EQ(before->size(), 1u);
  EXPECT_EQ((*before)[0].ID, "ABC1234-DISPLAY1");

  MachineFolder f = space({{"ABC1234-DISPLAY1", "Desk"}}, {});
  store->Root.Folders->push_back(f);
  platform_.outputs.push_back(attachedOutput("DISPLAY2", "XYZ0001"));
  Refresh(*store);

  ASSERT_NE(store->Connected, before);
  ASSERT_EQ(store->Connected->size(), 2u);
  EXPECT_EQ((*store->Connected)[0].Name, "Desk");
  // A list taken before is a value of its own and stays as it was.
  ASSERT_EQ(before->size(), 1u);
  EXPECT_NE((*before)[0].Name, "Desk");
}

TEST_F(StoreTest, RefreshWaitsForTheLock) {
  const std::unique_ptr<Store> store = NewStore(env_, platform_);
  platform_.outputs = {attachedOutput("DISPLAY1", "ABC1234")};
  std::thread refresher;
  {
    std::lock_guard<std::mutex> lock(store->mu);
    refresher = std::thread([&] { Refresh(*store); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(store->Connected->empty());
  }
  refresher.join();
  EXPECT_EQ(store->Connected->size(), 1u);
}

}  // namespace
}  // namespace tessaview
