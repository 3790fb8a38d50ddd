// A three-display switch on the built-in desk, the two-GPU laptop of
// tests/data/laptop-two-gpus.json (the TV switched on, the panel switched
// off, the desk monitor moved), through the command line and through
// /api/apply, as a ratio to -list on the same document. The display
// configuration is applied in one call, with no switcher run and no pause,
// and each apply waits for the change to settle (300 ms on this desk); the
// same switch on the desk without settling gives the settle's share.
// Prints medians; the target is under 3x.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "src/service/http.h"
#include "tests/support/process.h"

namespace {

using tessaview::testing::BackgroundProcess;
using tessaview::testing::EnvChanges;
using tessaview::testing::fileExists;
using tessaview::testing::readFile;
using tessaview::testing::runProgram;
using tessaview::testing::TempDir;
using tessaview::testing::writeExecutable;
using tessaview::testing::writeFile;

constexpr int kRuns = 15;
constexpr double kTarget = 3.0;

// There and back: each is a switch of all three displays.
constexpr char kThere[] =
    "\"id:SAM0F9E-DISPLAY5 origin:(2560,0)\" \"id:DEL41A8-DISPLAY4 origin:(0,0)\" "
    "\"id:SIM0001-DISPLAY1 enabled:false\"";
constexpr char kBack[] =
    "\"id:SIM0001-DISPLAY1 res:1920x1200 origin:(0,0)\" \"id:DEL41A8-DISPLAY4 origin:(1920,0)\" "
    "\"id:SAM0F9E-DISPLAY5 enabled:false\"";

// A text as a JSON string's content: only quotes need escaping here.
std::string quoted(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '"') out += '\\';
    out += c;
  }
  return out;
}

std::string presets() {
  return std::string(R"({"version":3,"folders":[{"id":"desk","name":"Desk","presets":[)") +
         R"({"id":"there","name":"There","command":")" + quoted(kThere) + R"("},)" +
         R"({"id":"back","name":"Back","command":")" + quoted(kBack) + R"("}]}]})";
}

double secondsOf(const std::vector<std::string>& argv, const EnvChanges& env) {
  const auto start = std::chrono::steady_clock::now();
  const auto run = runProgram(argv, env);
  const auto end = std::chrono::steady_clock::now();
  if (run.exitCode != 0) throw std::runtime_error(argv.back() + ": " + run.err);
  return std::chrono::duration<double>(end - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void report(const char* what, double seconds, double list) {
  std::printf("  %-34s %8.4f s  %6.2f x -list (target < %g: %s)\n", what, seconds, seconds / list,
              kTarget, seconds / list < kTarget ? "met" : "missed");
}

struct Figures {
  double list = 0;
  double cli = 0;
  double api = 0;
};

// The medians on the desk `state` (the laptop's JSON).
Figures measure(const std::string& program, const std::string& state) {
  TempDir home;
  writeFile(home.file(".config/lumivane/presets.json"), presets());
  writeFile(home.file("displays.json"), state);
  writeExecutable(home.file("bin/xdg-open"),
                  "#!/bin/sh\nprintf '%s' \"$1\" > \"" + home.file("url.tmp") + "\" && mv \"" +
                      home.file("url.tmp") + "\" \"" + home.file("url") + "\"\n");
  const EnvChanges env{{"HOME", home.path()},
                       {"PATH", home.file("bin") + ":/usr/bin:/bin"},
                       {"TESSAVIEW_DISPLAYS", home.file("displays.json")}};

  std::vector<double> list, cli;
  for (int i = 0; i < kRuns; ++i) {
    list.push_back(secondsOf({program, "-list"}, env));
    cli.push_back(secondsOf({program, "-apply", i % 2 == 0 ? "there" : "back"}, env));
  }
  if (kRuns % 2 == 1) secondsOf({program, "-apply", "back"}, env);

  BackgroundProcess server({program, "-port", "0"}, env, home.file("out"), home.file("err"));
  for (int i = 0; i < 500 && !fileExists(home.file("url")); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::string url = readFile(home.file("url"));
  const int port = std::stoi(url.substr(url.rfind(':') + 1));
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(10, 0);
  std::vector<double> api;
  for (int i = 0; i < kRuns; ++i) {
    const std::string body =
        std::string(R"({"command":")") + quoted(i % 2 == 0 ? kThere : kBack) + "\"}";
    const auto start = std::chrono::steady_clock::now();
    const auto result = client.Post("/api/apply", body, "application/json");
    const auto end = std::chrono::steady_clock::now();
    if (!result || result->body != "{\"ok\":true}\n") {
      throw std::runtime_error("/api/apply: " + (result ? result->body : "no answer"));
    }
    api.push_back(std::chrono::duration<double>(end - start).count());
  }
  return {median(list), median(cli), median(api)};
}

void settleShare(const char* what, double settled, double unsettled) {
  std::printf("  %-34s %8.4f s of it waiting for the settle (%.0f%%)\n", what, settled - unsettled,
              100 * (settled - unsettled) / settled);
}

}  // namespace

int main() {
  const std::string program = TESSAVIEW_PROGRAM;
  try {
    const std::string laptop =
        readFile(std::string(TESSAVIEW_SOURCE_DIR) + "/tests/data/laptop-two-gpus.json");
    nlohmann::json instant = nlohmann::json::parse(laptop);
    instant["settleMs"] = 0;
    const Figures settled = measure(program, laptop);
    const Figures unsettled = measure(program, instant.dump());

    std::printf("Three-display switch on the two-GPU laptop (%d runs, medians)\n", kRuns);
    std::printf("  %-34s %8.4f s\n", "tessaview -list", settled.list);
    report("tessaview -apply", settled.cli, settled.list);
    report("POST /api/apply", settled.api, settled.list);
    settleShare("tessaview -apply", settled.cli, unsettled.cli);
    settleShare("POST /api/apply", settled.api, unsettled.api);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "switch_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
