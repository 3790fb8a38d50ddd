// Serve mode's save: the document, its checks, its revision and hand edits,
// spoken to over HTTP on the loopback address.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "src/service/http.h"
#include "tests/e2e/serve_mode.h"
#include "tests/support/gunzip.h"
#include "tests/support/process.h"

namespace tessaview {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using testing::readFile;
using ::testing::StartsWith;
using testing::writeFile;

using Json = nlohmann::json;

TEST_F(ServeModeTest, SaveReplacesTheWholeDocumentAndWritesTheFile) {
  writeDisplays(kOneOutput);
  start();
  ASSERT_EQ(
      postBody("/api/apply", Json{{"presetId", "velmo-tv-main"}, {"command", kMoveCommand}}.dump()),
      "{\"ok\":true}\n");
  Json document = Json::parse(getBody("/api/state"))["root"];
  ASSERT_EQ(document["lastAppliedPresetID"], "velmo-tv-main");
  // Absent from the body: cleared in memory and in the file.
  document.erase("lastAppliedPresetID");
  document["folders"][0]["name"] = "Studio & Desk";
  // Only the first JSON value of the body counts.
  ASSERT_EQ(postBody("/api/save", document.dump() + " trailing words"), "{\"ok\":true}\n");

  EXPECT_EQ(Json::parse(readFile(configPath())), document);
  EXPECT_THAT(readFile(configPath()), HasSubstr("Studio \\u0026 Desk"));
  EXPECT_EQ(Json::parse(getBody("/api/state"))["root"], document);
}

TEST_F(ServeModeTest, SaveRefusesANewOrChangedCommandThatFailsTheCheckNamingThePreset) {
  writeDisplays(kOneOutput);
  start();
  Json document = Json::parse(getBody("/api/state"))["root"];
  Json& presets = document["folders"][0]["presets"];
  // A stored command that fails the check: saved as it stands, since it did not change.
  presets[0]["command"] = "displayplacer \"id:ABC1234-DISPLAY1 orign:(0,0)\"";
  writeFile(configPath(), document.dump());
  document = Json::parse(getBody("/api/state"))["root"];
  document["folders"][0]["name"] = "Renamed";
  ASSERT_EQ(postBody("/api/save", document.dump()), "{\"ok\":true}\n");

  const std::string name = document["folders"][0]["presets"][1]["name"];
  const std::string before = readFile(configPath());
  const std::string saved = Json::parse(getBody("/api/state"))["root"].dump();
  const struct {
    std::string command;
    std::string error;
  } cases[] = {
      {"displayplacer \"id:ABC1234-DISPLAY1 origin:(25 60,0)\"",
       "The origin must be two whole numbers, as in origin:(1920,0)"},
      {"hello world",
       "No quoted segment and no switch command: write a switch command such as @win:extend, or "
       "quoted segments such as \"id:<display> origin:(0,0)\""},
      {"",
       "The command is empty: write a switch command such as @win:extend, or quoted segments "
       "such as \"id:<display> origin:(0,0)\""},
  };
  for (const auto& c : cases) {
    Json changed = Json::parse(saved);
    changed["folders"][0]["presets"][1]["command"] = c.command;
    EXPECT_EQ(Json::parse(postBody("/api/save", changed.dump())),
              (Json{{"error", "Preset \"" + name + "\": " + c.error}, {"ok", false}}))
        << c.command;
  }
  // A new preset is checked as well.
  Json added = Json::parse(saved);
  added["folders"][0]["presets"].push_back(
      {{"id", "new"}, {"name", "New"}, {"subtitle", ""}, {"icon", ""}, {"command", "@win:extnd"}});
  EXPECT_EQ(Json::parse(postBody("/api/save", added.dump()))["error"],
            "Preset \"New\": No quoted segment and no switch command: did you mean @win:extend?");
  EXPECT_EQ(readFile(configPath()), before) << "a refused save wrote the file";
  EXPECT_THAT(before, HasSubstr("Renamed"));
  EXPECT_THAT(before, HasSubstr("orign:(0,0)"));
}

// A hotkey that cannot be registered, and an automatic switch to a preset the
// space does not have, are refused by name; the same left as they were stored
// do not stand in the way of other changes.
TEST_F(ServeModeTest, SaveRefusesAnUnusableHotkeyAndAnAutoApplyNamingNoPreset) {
  writeDisplays(kOneOutput);
  start();
  Json stored = Json::parse(getBody("/api/state"))["root"];
  Json& folder = stored["folders"][0];
  const std::string firstName = folder["presets"][0]["name"];
  const std::string secondID = folder["presets"][1]["id"];
  folder["presets"][0]["hotkey"] = "Ctrl+Foo";
  folder["autoApply"] = "gone";
  writeFile(configPath(), stored.dump());
  stored = Json::parse(getBody("/api/state"))["root"];
  stored["folders"][0]["name"] = "Renamed";
  ASSERT_EQ(postBody("/api/save", stored.dump()), "{\"ok\":true}\n");
  stored = Json::parse(getBody("/api/state"))["root"];
  const std::string before = readFile(configPath());

  const struct {
    const char* field;
    Json value;
    std::string error;
  } cases[] = {
      {"hotkey", "A",
       "Preset \"" + firstName +
           "\" has a hotkey that cannot be used: \"A\" needs Ctrl, Alt, Shift or Win with its key"},
      {"hotkey", "Ctrl+Alt",
       "Preset \"" + firstName + "\" has a hotkey that cannot be used: \"Ctrl+Alt\" names no key"},
      {"hotkey", " ",
       "Preset \"" + firstName + "\" has a hotkey that cannot be used: the hotkey is empty"},
      {"autoApply", "elsewhere",
       "Space \"Renamed\" switches automatically to \"elsewhere\", which is none of its presets"},
  };
  for (const auto& c : cases) {
    Json changed = stored;
    if (std::string(c.field) == "hotkey") {
      changed["folders"][0]["presets"][0]["hotkey"] = c.value;
    } else {
      changed["folders"][0]["autoApply"] = c.value;
    }
    EXPECT_EQ(Json::parse(postBody("/api/save", changed.dump())),
              (Json{{"error", c.error}, {"ok", false}}))
        << c.value;
  }

  // Deleting the preset that the space switches to, and keeping the switch.
  Json deleted = stored;
  deleted["folders"][0]["autoApply"] = secondID;
  ASSERT_EQ(postBody("/api/save", deleted.dump()), "{\"ok\":true}\n");
  const std::string withSwitch = readFile(configPath());
  deleted["folders"][0]["presets"].erase(1);
  EXPECT_EQ(Json::parse(postBody("/api/save", deleted.dump()))["error"],
            "Space \"Renamed\" switches automatically to \"" + secondID +
                "\", which is none of its presets");
  EXPECT_EQ(readFile(configPath()), withSwitch) << "a refused save wrote the file";

  // Readable hotkeys in any form are kept as written, and the switch can name
  // a preset of the space or none.
  Json usable = stored;
  usable["folders"][0]["presets"][0]["hotkey"] = "alt+ctrl+1";
  usable["folders"][0]["presets"][1]["hotkey"] = "F9";
  usable["folders"][0]["autoApply"] = secondID;
  ASSERT_EQ(postBody("/api/save", usable.dump()), "{\"ok\":true}\n");
  EXPECT_EQ(Json::parse(readFile(configPath())), usable);
  usable["folders"][0].erase("autoApply");
  usable["folders"][0]["presets"][0].erase("hotkey");
  ASSERT_EQ(postBody("/api/save", usable.dump()), "{\"ok\":true}\n");
  EXPECT_EQ(Json::parse(readFile(configPath())), usable);
  EXPECT_THAT(before, HasSubstr("Ctrl+Foo"));
}

TEST_F(ServeModeTest, UnusableSaveBodiesChangeNothingAndSayWhy) {
  writeDisplays(kOneOutput);
  start();
  const std::string fileBefore = readFile(configPath());
  const std::string stateBefore = getBody("/api/state");
  const char* bodies[] = {
      "",
      "not json",
      "{}",
      R"({"version":3,"folders":null})",
      R"({"version":3,"folders":[]})",
      R"({"version":"3","folders":[{"id":"a"}]})",
      R"({"version":3,"folders":[{"id":"a","presets":{"id":"p"}}]})",
  };
  for (const char* body : bodies) {
    const std::string answer = postBody("/api/save", body);
    EXPECT_THAT(answer, StartsWith("{\"error\":\"")) << body;
    EXPECT_THAT(answer, EndsWith("\",\"ok\":false}\n")) << body;
  }
  // A GET carries no body at all.
  EXPECT_THAT(getBody("/api/save"), EndsWith("\",\"ok\":false}\n"));
  EXPECT_EQ(readFile(configPath()), fileBefore);
  EXPECT_EQ(getBody("/api/state"), stateBefore);
}

// The process's peak resident memory so far, in MB.
long peakMemoryMb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) / 1024;
  }
  return -1;
}

// A 30 MB body of "[" is refused at its 10,001st bracket, and the service's
// peak memory stays under three times the body's size plus 16 MB.
TEST_F(ServeModeTest, DeeplyNestedSaveBodyIsRefusedEarly) {
  writeDisplays(kOneOutput);
  start();
  const std::string fileBefore = readFile(configPath());
  EXPECT_EQ(postBody("/api/save", std::string(30u << 20, '[')),
            "{\"error\":\"the document is nested too deeply\",\"ok\":false}\n");
  EXPECT_EQ(readFile(configPath()), fileBefore);
  // The sanitizers' own memory would hide the program's peak.
  if (!testing::programIsSanitized()) {
    const long peakMb = peakMemoryMb(server_->pid());
    const long limitMb = 3 * 30 + 16;
    std::cout << "held: 30 MB save body of '[': refused, peak memory " << peakMb << " MB (limit "
              << limitMb << " MB)\n";
    EXPECT_GT(peakMb, 0);
    EXPECT_LT(peakMb, limitMb);
  }
}

TEST_F(ServeModeTest, SaveThatCannotWriteSaysSoAndKeepsTheNewDocumentInMemory) {
  writeDisplays(kOneOutput);
  start();
  Json document = Json::parse(getBody("/api/state"))["root"];
  document["folders"][0]["name"] = "Kept in memory";
  // A file where the presets folder belongs: neither folder nor file can be made.
  std::filesystem::remove_all(home_.file(".config/lumivane"));
  writeFile(home_.file(".config/lumivane"), "in the way");

  const std::string answer = postBody("/api/save", document.dump());
  EXPECT_THAT(answer, StartsWith("{\"error\":\""));
  EXPECT_THAT(answer, EndsWith("\",\"ok\":false}\n"));
  EXPECT_EQ(Json::parse(getBody("/api/state"))["root"], document);
  EXPECT_EQ(readFile(home_.file(".config/lumivane")), "in the way");
}

// The state's ETag, "<revision>.<n>", names the document's revision, as a
// save's ETag does; a save naming an older one is refused and changes nothing.
TEST_F(ServeModeTest, SavesNamingAnOlderRevisionAreRefused) {
  writeDisplays(kOneOutput);
  start();
  const auto etagOfState = [this] {
    auto state = client().Get("/api/state");
    return state ? state->get_header_value("ETag") : "no answer";
  };
  const auto revisionOfState = [&] {
    const std::string etag = etagOfState();
    return etag.substr(0, etag.rfind('.')) + "\"";
  };
  const auto save = [this](const Json& document, const char* ifMatch) {
    httplib::Headers headers;
    if (ifMatch) headers.emplace("If-Match", ifMatch);
    return client().Post("/api/save", headers, document.dump(), "application/json");
  };
  const std::string refused = "{\"error\":\"the presets changed elsewhere\",\"ok\":false}\n";

  Json document = Json::parse(getBody("/api/state"))["root"];
  const std::string first = etagOfState();
  EXPECT_THAT(first, StartsWith("\""));
  EXPECT_THAT(first, EndsWith("\""));
  EXPECT_EQ(etagOfState(), first) << "a state request changes no revision";

  document["folders"][0]["name"] = "Second";
  auto saved = save(document, first.c_str());
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->status, 200);
  EXPECT_EQ(saved->body, "{\"ok\":true}\n");
  const std::string second = saved->get_header_value("ETag");
  EXPECT_NE(second, first);
  EXPECT_EQ(revisionOfState(), second);

  const std::string fileBefore = readFile(configPath());
  Json stale = document;
  stale["folders"][0]["name"] = "Stale";
  for (const std::string& ifMatch : {first, "W/" + second, std::string("\"other\"")}) {
    auto answer = save(stale, ifMatch.c_str());
    ASSERT_TRUE(answer) << ifMatch;
    EXPECT_EQ(answer->status, 412) << ifMatch;
    EXPECT_EQ(answer->body, refused) << ifMatch;
    EXPECT_FALSE(answer->has_header("ETag")) << ifMatch;
  }
  EXPECT_EQ(readFile(configPath()), fileBefore);
  EXPECT_EQ(Json::parse(getBody("/api/state"))["root"], document);

  // A recorded preset is a new revision; a quick command without one is not.
  ASSERT_EQ(postBody("/api/apply", Json{{"presetId", ""}, {"command", kMoveCommand}}.dump()),
            "{\"ok\":true}\n");
  EXPECT_EQ(revisionOfState(), second);
  ASSERT_EQ(
      postBody("/api/apply", Json{{"presetId", "velmo-tv-main"}, {"command", kMoveCommand}}.dump()),
      "{\"ok\":true}\n");
  const std::string third = revisionOfState();
  EXPECT_NE(third, second);
  EXPECT_EQ(save(stale, second.c_str())->status, 412);

  // "*", a list naming the revision, and no If-Match at all are accepted.
  for (const std::string form : {"*", "list", "none"}) {
    const std::string ifMatch = form == "list" ? "\"other\", " + etagOfState() : form;
    document["folders"][0]["description"] = form;
    auto answer = save(document, form == "none" ? nullptr : ifMatch.c_str());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "{\"ok\":true}\n") << form;
    EXPECT_EQ(answer->get_header_value("ETag"), revisionOfState()) << form;
  }
  EXPECT_EQ(Json::parse(readFile(configPath()))["folders"][0]["description"], "none");
}

// Another program's change of the presets file is seen by the next state
// answer, and a save based on the document before it is refused.
TEST_F(ServeModeTest, AHandEditIsSeenAndNotReplacedUnseen) {
  writeDisplays(kOneOutput);
  start();
  auto before = client().Get("/api/state");
  ASSERT_TRUE(before);
  const Json document = Json::parse(before->body)["root"];
  Json edited = document;
  edited["folders"][0]["name"] = "Edited by hand";
  writeFile(configPath(), edited.dump(2));

  auto after = client().Get("/api/state");
  ASSERT_TRUE(after);
  EXPECT_EQ(Json::parse(after->body)["root"], edited);
  EXPECT_NE(after->get_header_value("ETag"), before->get_header_value("ETag"));

  // The save comes without a state request between: it still sees the change.
  Json other = edited;
  other["folders"][0]["name"] = "From a page that saw neither";
  writeFile(configPath(), other.dump(2));
  auto answer = client().Post("/api/save", {{"If-Match", after->get_header_value("ETag")}},
                              document.dump(), "application/json");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 412);
  EXPECT_EQ(Json::parse(readFile(configPath())), other);
  EXPECT_EQ(Json::parse(getBody("/api/state"))["root"], other);
}

// A hand edit that is not a usable document: the service keeps its document,
// leaves the file alone and refuses to save until the file reads again.
TEST_F(ServeModeTest, AnUnusableHandEditBlocksSavesUntilMended) {
  writeDisplays(kOneOutput);
  start();
  const Json document = Json::parse(getBody("/api/state"))["root"];
  // Beside the presets file, only what serve mode keeps there while it runs.
  const std::set<std::string> names = {"presets.json", "serve.lock", "serve.port"};
  writeFile(configPath(), "{\"version\":3,\"folders\":[]}");

  EXPECT_EQ(Json::parse(getBody("/api/state"))["root"], document);
  const std::string problem = "{\"error\":\"the presets file " + configPath() +
                              " was changed and cannot be read: the document holds no space\","
                              "\"ok\":false}\n";
  EXPECT_EQ(postBody("/api/save", document.dump()), problem);
  auto withIfMatch = client().Post(
      "/api/save", {{"If-Match", client().Get("/api/state")->get_header_value("ETag")}},
      document.dump(), "application/json");
  ASSERT_TRUE(withIfMatch);
  EXPECT_EQ(withIfMatch->body, problem);
  // An apply still runs its command but writes nothing.
  EXPECT_EQ(
      postBody("/api/apply", Json{{"presetId", "velmo-tv-main"}, {"command", kMoveCommand}}.dump()),
      "{\"ok\":true}\n");
  EXPECT_EQ(readFile(configPath()), "{\"version\":3,\"folders\":[]}");
  std::set<std::string> present;
  for (const auto& entry : std::filesystem::directory_iterator(home_.file(".config/lumivane"))) {
    present.insert(entry.path().filename().string());
  }
  EXPECT_EQ(present, names);

  Json mended = document;
  mended["folders"][0]["name"] = "Mended";
  writeFile(configPath(), mended.dump());
  EXPECT_EQ(Json::parse(getBody("/api/state"))["root"], mended);
  mended["folders"][0]["description"] = "Saved again";
  EXPECT_EQ(postBody("/api/save", mended.dump()), "{\"ok\":true}\n");
  EXPECT_EQ(Json::parse(readFile(configPath())), mended);
}

}  // namespace
}  // namespace tessaview
