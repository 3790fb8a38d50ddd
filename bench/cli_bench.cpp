// Whole-process figures of the command line: list mode against cat on the
// starter document, list mode on a large document (time and peak memory), and
// command-line apply on that document with the simulated displays. Prints
// medians over several runs; the targets are shown beside them.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/process.h"

// The parent's environment, walked by runOnce to build each child's environment before the
// overrides are added.
extern char** environ;

namespace {

using tessaview::testing::TempDir;

// Each measurement is 15 timed runs after one untimed run, so the median is the 8th of the sorted
// 15.
constexpr int kRuns = 15;
// Subtracted from the apply median before that figure is compared with its target, as the "less
// 350 ms" label says.
constexpr double kSwitchPauseSeconds = 0.350;

// One run's wall time, and the child's peak resident size taken from wait4's rusage (ru_maxrss,
// kilobytes on Linux).
struct Sample {
  double seconds = 0;
  long maxRssKb = 0;
};

// Runs argv with `env` added to this process's environment, its output going
// to /dev/null, and measures the wall time from start to reaping.
Sample runOnce(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  // posix_spawnp takes non-const char* arguments, so the strings are copied and their data()
  // pointers are passed, with a terminating nullptr.
  std::vector<std::string> strings(argv);
  std::vector<char*> args;
  for (std::string& s : strings) args.push_back(s.data());
  args.push_back(nullptr);

  std::vector<std::string> envStrings;
  // An inherited entry is dropped when `env` sets the same name. Comparing the name plus '=' keeps
  // "HOMEDIR=x" when `env` holds "HOME=/tmp/a".
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    const bool replaced = std::any_of(env.begin(), env.end(), [&](const std::string& v) {
      return v.compare(0, name.size() + 1, name + "=") == 0;
    });
    if (!replaced) envStrings.push_back(entry);
  }
  // The overrides go after the kept inherited entries, so each name appears at most once.
  envStrings.insert(envStrings.end(), env.begin(), env.end());
  std::vector<char*> envp;
  for (std::string& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In the child these replace stdout and stderr, so output volume does not slow the measured
  // process.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

  // The clock starts before the spawn, so process creation and start-up are part of the time.
  const auto start = std::chrono::steady_clock::now();
  pid_t pid;
  // posix_spawnp looks the program up in this process's PATH, not in envp. A PATH override only
  // affects what the child itself searches for.
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) {
    throw std::runtime_error("cannot start " + argv[0]);
  }
  int status = 0;
  rusage usage{};
  // wait4 reaps this child only and fills `usage` with its resources, including its peak memory.
  if (wait4(pid, &status, 0, &usage) != pid) throw std::runtime_error("wait4 failed");
  const auto end = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&actions);
  // A non-zero exit or death by a signal throws, naming the program and its first argument, e.g.
  // "cat /tmp/x/presets.json failed".
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(argv[0] + " " + (argv.size() > 1 ? argv[1] : "") + " failed");
  }
  return {std::chrono::duration<double>(end - start).count(), usage.ru_maxrss};
}

// Times and memory are sorted separately, so the returned pair can come from two different runs.
Sample median(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  runOnce(argv, env);  // warm the page cache
  std::vector<double> times;
  std::vector<long> rss;
  for (int i = 0; i < kRuns; ++i) {
    const Sample s = runOnce(argv, env);
    times.push_back(s.seconds);
    rss.push_back(s.maxRssKb);
  }
  std::sort(times.begin(), times.end());
  std::sort(rss.begin(), rss.end());
  return {times[times.size() / 2], rss[rss.size() / 2]};
}

// For space 3 and preset 7 the tag is "3-7", giving ids DESK-3-7 at origin (0,0), PC-3-7 at
// (-1920,0) and TV-3-7 at (1920,0).
std::string segmentCommand(int space, int preset) {
  const std::string tag = std::to_string(space) + "-" + std::to_string(preset);
  return "displayplacer \"id:DESK-" + tag + " res:1920x1080 origin:(0,0)\" \"id:PC-" + tag +
         " res:1920x1080 origin:(-1920,0)\" \"id:TV-" + tag + " res:1920x1080 origin:(1920,0)\"";
}

// 1,000 spaces, each with three monitors, three aliases and 25 presets whose
// commands have three segments; the last preset is "space-999-preset-24".
std::string largeDocument() {
  std::string out = "{\n  \"version\": 3,\n  \"selectedFolderID\": \"space-0\",\n  \"folders\": [";
  for (int s = 0; s < 1000; ++s) {
    const std::string id = "space-" + std::to_string(s);
    // A separator goes before every folder except the first, so the array has no trailing comma.
    out += s ? ",\n" : "\n";
    out += "    {\n      \"id\": \"" + id + "\",\n      \"name\": \"Room " + std::to_string(s) +
           "\",\n      \"description\": \"Desk monitor, laptop panel and the TV of room " +
           std::to_string(s) + "\",\n      \"signatureUUIDs\": [],\n      \"displayAliases\": {";
    const char* kinds[] = {"DESK", "PC", "TV"};
    for (int m = 0; m < 3; ++m) {
      out += std::string(m ? "," : "") + "\n        \"" + kinds[m] + "-" + std::to_string(s) +
             "\": \"" + kinds[m] + " display\"";
    }
    out += "\n      },\n      \"monitors\": [";
    for (int m = 0; m < 3; ++m) {
      out += std::string(m ? "," : "") + "\n        {\n          \"id\": \"" + kinds[m] + "-" +
             std::to_string(s) + "\",\n          \"label\": \"" + kinds[m] +
             " display\",\n          \"note\": \"On the desk\",\n          \"icon\": "
             "\"display\",\n          \"ignoredInSpace\": false\n        }";
    }
    out += "\n      ],\n      \"presets\": [";
    for (int p = 0; p < 25; ++p) {
      out += std::string(p ? "," : "") + "\n        {\n          \"id\": \"" + id + "-preset-" +
             std::to_string(p) + "\",\n          \"name\": \"Arrangement " + std::to_string(p) +
             " \xc2\xb7 Desk + PC + TV\",\n          \"subtitle\": \"Desk monitor as main, the "
             "panel on the left and the TV on the right\",\n          \"icon\": "
             "\"rectangle.split.3x1.fill\",\n          \"command\": \"";
      // The command is embedded as a JSON string. It contains no backslashes, so escaping its
      // double quotes is enough.
      for (const char c : segmentCommand(s, p)) {
        if (c == '"') out += '\\';
        out += c;
      }
      out += "\"\n        }";
    }
    out += "\n      ]\n    }";
  }
  out += "\n  ]\n}";
  return out;
}

// Written to displays.json and named by TESSAVIEW_DISPLAYS for the apply runs. Its three outputs
// sit side by side: x 0 and width 1920, then 1920 and width 2560, then 4480, which is 1920 plus
// 2560.
const char kDesk[] = R"({"outputs": [
  {"deviceName": "\\\\.\\DISPLAY1", "stateFlags": 5,
   "monitor": {"deviceString": "Panel", "deviceID": "MONITOR\\PNL0001\\{x}\\0000"},
   "current": {"width": 1920, "height": 1080, "hz": 60, "x": 0, "y": 0}},
  {"deviceName": "\\\\.\\DISPLAY2", "stateFlags": 1,
   "monitor": {"deviceString": "Desk", "deviceID": "MONITOR\\DSK0002\\{x}\\0001"},
   "current": {"width": 2560, "height": 1440, "hz": 60, "x": 1920, "y": 0}},
  {"deviceName": "\\\\.\\DISPLAY3", "stateFlags": 1,
   "monitor": {"deviceString": "TV", "deviceID": "MONITOR\\TVS0003\\{x}\\0002"},
   "current": {"width": 1920, "height": 1080, "hz": 50, "x": 4480, "y": 0}}
]})";

// The verdict is "met" only when the value is strictly below the target. `rule` is only printed,
// so every target here is an upper bound; 2.5 against 3 is met and 3.0 is missed.
void report(const char* what, double value, const char* unit, double target, const char* rule) {
  std::printf("  %-46s %10.4f %-3s (target %s %g: %s)\n", what, value, unit, rule, target,
              value < target ? "met" : "missed");
}

}  // namespace

int main() {
  const std::string program = TESSAVIEW_PROGRAM;
  try {
    TempDir small;
    const std::string smallHome = "HOME=" + small.path();
    // The cat measurement needs the file at `starter`, so this first run must leave it there.
    // Otherwise cat exits non-zero and median throws.
    tessaview::testing::runProgram({program, "-list"}, {{"HOME", small.path()}});
    const std::string starter = small.file(".config/lumivane/presets.json");
    const Sample starterList = median({program, "-list"}, {smallHome});
    // An empty override list passes the environment through unchanged.
    const Sample cat = median({"cat", starter}, {});
    // The start-up alone: -h ends before the store is opened.
    const Sample help = median({program, "-h"}, {smallHome});
    std::printf("Starter document (%d runs, medians)\n", kRuns);
    std::printf("  %-46s %10.4f s\n", "tessaview -list", starterList.seconds);
    std::printf("  %-46s %10.4f s\n", "tessaview -h (start-up alone)", help.seconds);
    std::printf("  %-46s %10.4f s\n", "cat presets.json", cat.seconds);
    // For example, 0.006 s against 0.002 s is exactly 3 and counts as missed.
    report("ratio", starterList.seconds / cat.seconds, "x", 3, "<");

    TempDir large;
    const std::string largeHome = "HOME=" + large.path();
    const std::string document = largeDocument();
    tessaview::testing::writeFile(large.file(".config/lumivane/presets.json"), document);
    const Sample largeList = median({program, "-list"}, {largeHome});
    std::printf("Large document: %.1f MB, 1000 spaces of 25 presets (%d runs, medians)\n",
                document.size() / 1e6, kRuns);
    report("tessaview -list wall time", largeList.seconds, "s", 0.3, "<");
    report("tessaview -list peak memory", largeList.maxRssKb / 1024.0, "MB", 64, "<");

    tessaview::testing::writeFile(large.file("displays.json"), kDesk);
    // The directory holding this script that exits 0 is put first on the child's PATH below.
    tessaview::testing::writeExecutable(large.file("bin/DisplaySwitch.exe"), "#!/bin/sh\nexit 0\n");
    // getenv returns null when PATH is unset, hence the fallback.
    const char* path = std::getenv("PATH");
    const Sample apply =
        median({program, "-apply", "space-999-preset-24"},
               {largeHome, "TESSAVIEW_DISPLAYS=" + large.file("displays.json"),
                "PATH=" + large.file("bin") + ":" + (path ? path : "/usr/bin:/bin")});
    // With a list median of 0.1 s and an apply median of 0.55 s, this is 0.2 s against a target of
    // 0.3 s.
    const double applyWork = apply.seconds - kSwitchPauseSeconds;
    report("tessaview -apply (last preset), less 350 ms", applyWork, "s", 3 * largeList.seconds,
           "<");
    std::printf("  %-46s %10.4f x\n", "ratio to -list", applyWork / largeList.seconds);
    report("tessaview -apply peak memory", apply.maxRssKb / 1024.0, "MB", 64, "<");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cli_bench: %s\n", e.what());
  }
  return 0;
}
