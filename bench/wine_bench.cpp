// Figures of the Windows program: its size, and `-list` under Wine against
// `cmd /c type` printing the same presets file under Wine (medians).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/wine.h"

namespace {

using tessaview::testing::RunResult;
using tessaview::testing::windowsPath;
using tessaview::testing::WinePrefix;

// Odd, so the median is one real sample: with 11 runs it is the sixth fastest, index 5 after
// sorting.
constexpr int kRuns = 11;

// Times every run, failed or not: a non-zero exit is only reported on standard error, and its time
// still goes into the median.
double medianSeconds(const WinePrefix& wine, const std::vector<std::string>& args) {
  std::vector<double> samples;
  for (int i = 0; i < kRuns; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const RunResult result = wine.run(args);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (result.exitCode != 0) {
      std::fprintf(stderr, "%s failed: %s\n", args[0].c_str(), result.err.c_str());
    }
    samples.push_back(took.count());
  }
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

}  // namespace

int main() {
  const std::string program = TESSAVIEW_WINDOWS_PROGRAM;
  // Divides by 1 << 20 (1048576), so the figure is in mebibytes: a 3145728-byte file shows as
  // 3.00.
  const double megabytes = static_cast<double>(std::filesystem::file_size(program)) / (1 << 20);
  std::printf("tessaview.exe size                 %8.2f MB   (target < 4: %s)\n", megabytes,
              megabytes < 4 ? "met" : "MISSED");

  const WinePrefix wine;
  if (!wine.unavailable().empty()) {
    std::printf("Wine cannot start: %s\n", wine.unavailable().c_str());
    return 1;
  }
  // The first run writes the starter document; the Wine server stays warm from here on.
  wine.run({program, "-list"});
  // The file that the first -list wrote, so that type prints the same document that -list reads.
  const std::string presets = wine.profile(WinePrefix::kUser) + "/.config/lumivane/presets.json";

  const double list = medianSeconds(wine, {program, "-list"});
  const double type = medianSeconds(wine, {"cmd", "/c", "type", windowsPath(presets)});
  std::printf("Under Wine, %d runs, medians\n", kRuns);
  std::printf("  tessaview.exe -list              %8.4f s\n", list);
  std::printf("  cmd /c type presets.json         %8.4f s\n", type);
  // For example, 0.30 s for -list against 0.20 s for type gives 1.50, which meets the target.
  std::printf("  ratio                            %8.2f x   (target < 2: %s)\n", list / type,
              list / type < 2 ? "met" : "MISSED");
  return 0;
}
