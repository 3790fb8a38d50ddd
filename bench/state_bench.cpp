// The state answer against nginx serving the same bytes as a static file: the
// program on core 12, nginx (one worker) on core 13 and wrk (one thread, one
// pool of 32 connections) on core 14, so that each server has one core of its
// own; the median of three rounds that alternate between the two. The
// starter document on the built-in simulated desk.
//   state_bench [program]   (the program built with this bench by default)
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "src/service/http.h"
#include "tests/support/process.h"

namespace {

using tessaview::testing::BackgroundProcess;
using tessaview::testing::freeLoopbackPort;
using tessaview::testing::kUnset;
using tessaview::testing::runProgram;
using tessaview::testing::TempDir;
using tessaview::testing::writeExecutable;
using tessaview::testing::writeFile;

// Every process is started through taskset so it runs only on the listed core.
constexpr char kTaskset[] = "/usr/bin/taskset";
constexpr char kWrk[] = "/usr/bin/wrk";
constexpr char kNginx[] = "/usr/sbin/nginx";
// These are strings because each one is passed straight to taskset -c as an argument.
constexpr char kProgramCore[] = "12";
constexpr char kNginxCore[] = "13";
constexpr char kWrkCore[] = "14";
constexpr int kRounds = 3;
// Met when the median rate of the program divided by nginx's median rate is 0.5 or more.
constexpr double kTarget = 0.5;

// Polls up to 250 times at 20 ms intervals, roughly 5 s plus request time. The empty result is
// what main treats as "never came up".
std::string fetchWhenUp(int port, const std::string& path) {
  httplib::Client client("127.0.0.1", port);
  for (int i = 0; i < 250; ++i) {
    if (auto result = client.Get(path.c_str()); result && result->status == 200) {
      return result->body;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return "";
}

// Requests per second; 0 when wrk failed or an answer was not 2xx.
double wrkRate(const std::string& url) {
  // wrk uses one thread, 32 connections and 5 s, pinned to core 14 so it competes with neither
  // server.
  const auto run = runProgram({kTaskset, "-c", kWrkCore, kWrk, "-t1", "-c32", "-d5s", url});
  const auto rate = run.out.find("Requests/sec:");
  // Any non-2xx answer or socket error makes the round count 0, which drags the median down rather
  // than being dropped.
  if (run.exitCode != 0 || rate == std::string::npos ||
      run.out.find("Non-2xx") != std::string::npos ||
      run.out.find("Socket errors") != std::string::npos) {
    std::fprintf(stderr, "wrk on %s:\n%s%s", url.c_str(), run.out.c_str(), run.err.c_str());
    return 0;
  }
  // 13 is the length of "Requests/sec:" and stod skips the spaces after it, so "Requests/sec:
  // 41234.56" gives 41234.56.
  return std::stod(run.out.substr(rate + 13));
}

// Takes the vector by value so sorting leaves the caller's order alone. With three rounds it
// returns the middle one.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::unique_ptr<BackgroundProcess> startNginx(const std::string& folder, const std::string& root,
                                              int port) {
  const std::string config = folder + "/nginx.conf";
  std::string temp;
  // Each temp path goes under `folder`, e.g. "  proxy_temp_path <folder>/proxy;", so nginx writes
  // nothing elsewhere.
  for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
    temp += std::string("  ") + kind + "_temp_path " + folder + "/" + kind + ";\n";
  }
  writeFile(config, "daemon off;\nworker_processes 1;\npid " + folder + "/nginx.pid;\nerror_log " +
                        folder + "/error.log;\nevents { worker_connections 1024; }\nhttp {\n" +
                        "  access_log off;\n" + temp +
                        "  types { application/json json; }\n  server { listen 127.0.0.1:" +
                        std::to_string(port) + "; root " + root + "; }\n}\n");
  // -p sets the prefix and -e the error log to files in `folder`; taskset confines nginx to core
  // 13.
  return std::make_unique<BackgroundProcess>(
      std::vector<std::string>{kTaskset, "-c", kNginxCore, kNginx, "-e", folder + "/error.log",
                               "-p", folder, "-c", config},
      tessaview::testing::EnvChanges{}, folder + "/out", folder + "/err");
}

}  // namespace

int main(int argc, char** argv) {
  // An optional first argument measures another build of the program instead.
  const std::string program = argc > 1 ? argv[1] : TESSAVIEW_PROGRAM;
  for (const char* tool : {kTaskset, kWrk, kNginx}) {
    if (access(tool, X_OK) != 0) {
      std::fprintf(stderr, "state_bench needs %s (Debian util-linux, wrk, nginx-light)\n", tool);
      return 1;
    }
  }
  TempDir work;
  // nginx's worker may run as another user: it must reach the files.
  chmod(work.path().c_str(), 0755);
  // A script named xdg-open that exits 0, found first on the service's PATH.
  writeExecutable(work.file("bin/xdg-open"), "#!/bin/sh\nexit 0\n");
  const int servicePort = freeLoopbackPort();
  // Both display variables are unset so inherited values cannot change what the state answer
  // contains.
  BackgroundProcess service(
      {kTaskset, "-c", kProgramCore, program, "-port", std::to_string(servicePort)},
      {{"HOME", work.file("home")},
       {"PATH", work.file("bin") + ":/usr/bin:/bin"},
       {"TESSAVIEW_DISPLAYS", kUnset},
       {"TESSAVIEW_DISPLAYS_LOG", kUnset}},
      work.file("service.out"), work.file("service.err"));
  const std::string state = fetchWhenUp(servicePort, "/api/state");
  if (state.empty()) {
    std::fprintf(stderr, "%s did not answer on port %d\n", program.c_str(), servicePort);
    return 1;
  }
  const std::string root = work.file("html");
  writeFile(root + "/state.json", state);
  chmod(root.c_str(), 0755);
  chmod((root + "/state.json").c_str(), 0644);
  const int nginxPort = freeLoopbackPort();
  const auto nginx = startNginx(work.file("nginx"), root, nginxPort);
  // The measured bytes must match exactly before any rate is taken; a mismatch exits with 1.
  if (fetchWhenUp(nginxPort, "/state.json") != state) {
    std::fprintf(stderr, "nginx does not serve the same bytes\n");
    return 1;
  }

  std::vector<double> ours;
  std::vector<double> theirs;
  // Each round measures the program, then nginx, so slow drift over time affects both.
  for (int round = 0; round < kRounds; ++round) {
    ours.push_back(wrkRate("http://127.0.0.1:" + std::to_string(servicePort) + "/api/state"));
    theirs.push_back(wrkRate("http://127.0.0.1:" + std::to_string(nginxPort) + "/state.json"));
  }
  // For example, 20000 against 40000 requests/s is 0.50, which is met because the test is >=.
  const double ratio = median(ours) / median(theirs);
  std::printf("state answer (%zu bytes): %.0f requests/s; nginx, the same file: %.0f requests/s\n",
              state.size(), median(ours), median(theirs));
  std::printf("ratio %.2fx of nginx (target %.2fx or better): %s\n", ratio, kTarget,
              ratio >= kTarget ? "met" : "NOT met");
  return 0;
}
