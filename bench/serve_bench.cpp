// Serve mode against nginx on loopback: requests per second, measured with
// wrk (2 threads, 32 connections), for the state answer (the starter document
// with the built-in simulated desk) and for the page, each beside nginx
// serving the same bytes as static files; then serve mode's peak memory once
// it has answered at least 100,000 requests, and how long a state request
// takes beside 64 connections that send their requests slowly. Prints medians
// over a few rounds that alternate between the servers; the targets are shown
// beside them.
// Then the time of one plan ("/api/plan") against one state answer, each
// asked one after another on one connection.
// Last, what attacks cost, each on a service of its own: how long a state
// request takes beside 1,000 slow connections, and the threads and memory
// left once they and three bursts of 256 idle connections are closed; the
// peak and settled memory of a 64 MB body of "[" and of a flat list to each
// route that reads its body; and what an open page's event stream costs.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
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
using tessaview::testing::processFigure;
using tessaview::testing::readFile;
using tessaview::testing::runProgram;
using tessaview::testing::TempDir;
using tessaview::testing::writeExecutable;
using tessaview::testing::writeFile;

constexpr char kWrk[] = "/usr/bin/wrk";
constexpr char kNginx[] = "/usr/sbin/nginx";
constexpr int kRounds = 3;
constexpr char kSeconds[] = "4s";
constexpr long kMemoryRequests = 100000;
constexpr double kPageTarget = 0.6;
constexpr double kStateTarget = 0.4;
constexpr long kMemoryTargetKb = 8 * 1024;
constexpr int kSlowConnections = 64;
constexpr int kManySlowConnections = 1000;
constexpr int kIdleBurst = 256;
constexpr long kThreadsAfterAttackTarget = 40;
constexpr long kMemoryAfterAttackTargetKb = 32 * 1024;
constexpr std::size_t kLargeBody = 64 * 1024 * 1024;
constexpr int kStreams = 500;
constexpr double kSlowStateTargetMs = 1000;
constexpr int kTimedRequests = 500;
constexpr double kPlanTarget = 2.0;
// The starter preset that extends three displays, as the page would preview it.
constexpr char kPlanBody[] =
    R"({"command":"displayplacer \"id:VELMO-DESK-MONITOR res:1920x1080 origin:(0,0)\" )"
    R"(\"id:VELMO-PC-SCREEN res:1920x1080 origin:(-1920,0)\" )"
    R"(\"id:VELMO-KVM-TV res:1920x1080 origin:(1920,0)\""})";

// The body at `path`, once the server answers it with 200; empty if it never does.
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

struct WrkResult {
  double requestsPerSecond = 0;
  long requests = 0;
  bool clean = false;  // every answer 2xx, no socket errors
};

WrkResult runWrk(const std::string& url) {
  const auto run = runProgram({kWrk, "-t2", "-c32", std::string("-d") + kSeconds, url});
  WrkResult result;
  const std::string& out = run.out;
  const auto rate = out.find("Requests/sec:");
  const auto count = out.find(" requests in ");
  if (run.exitCode != 0 || rate == std::string::npos || count == std::string::npos) {
    std::fprintf(stderr, "wrk failed on %s:\n%s%s", url.c_str(), out.c_str(), run.err.c_str());
    return result;
  }
  result.requestsPerSecond = std::stod(out.substr(rate + 13));
  result.requests = std::stol(out.substr(out.rfind('\n', count) + 1));
  result.clean =
      out.find("Non-2xx") == std::string::npos && out.find("Socket errors") == std::string::npos;
  return result;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

long peakMemoryKb(pid_t pid) { return processFigure(pid, "VmHWM"); }

// nginx serving `root` on `port` with `workers` worker processes (a number or
// "auto"), all its files in `folder`.
std::unique_ptr<BackgroundProcess> startNginx(const std::string& folder, const std::string& root,
                                              int port, const std::string& workers) {
  const std::string config = folder + "/nginx.conf";
  writeFile(config,
            "daemon off;\n"
            "worker_processes " +
                workers +
                ";\n"
                "pid " +
                folder +
                "/nginx.pid;\n"
                "error_log " +
                folder +
                "/error.log;\n"
                "events { worker_connections 1024; }\n"
                "http {\n"
                "  access_log off;\n"
                "  client_body_temp_path " +
                folder +
                "/body;\n"
                "  proxy_temp_path " +
                folder +
                "/proxy;\n"
                "  fastcgi_temp_path " +
                folder +
                "/fastcgi;\n"
                "  uwsgi_temp_path " +
                folder +
                "/uwsgi;\n"
                "  scgi_temp_path " +
                folder +
                "/scgi;\n"
                "  types { text/html html; application/json json; }\n"
                "  server { listen 127.0.0.1:" +
                std::to_string(port) + "; root " + root +
                "; }\n"
                "}\n");
  return std::make_unique<BackgroundProcess>(
      std::vector<std::string>{kNginx, "-e", folder + "/error.log", "-p", folder, "-c", config},
      tessaview::testing::EnvChanges{}, folder + "/out", folder + "/err");
}

// Milliseconds until a state request is answered while `count` connections
// hold requests whose body has not come yet; negative when it is not answered.
double stateBesideSlowClients(int port, int count) {
  std::vector<int> slow;
  const std::string head = "POST /api/save HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                           "\r\nContent-Length: 1000\r\n\r\n{";
  for (int i = 0; i < count; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    }
    slow.push_back(fd);
  }
  // Each has sent its first bytes before the state request goes out.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(30, 0);
  const auto began = std::chrono::steady_clock::now();
  const auto result = client.Get("/api/state");
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
  for (const int fd : slow) close(fd);
  return result && result->status == 200 ? ms : -1;
}

// The median time of one answer, in microseconds, over kTimedRequests asked
// one after another; negative when an answer is not 200.
double medianMicroseconds(int port, const char* path, const char* body) {
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  // A POST goes out as headers then body; without this the body waits for
  // the service's delayed acknowledgement, which would be timed instead.
  client.set_tcp_nodelay(true);
  std::vector<double> times;
  for (int i = 0; i < kTimedRequests; ++i) {
    const auto begin = std::chrono::steady_clock::now();
    auto result = body ? client.Post(path, body, "application/json") : client.Get(path);
    const auto end = std::chrono::steady_clock::now();
    if (!result || result->status != 200) return -1;
    times.push_back(std::chrono::duration<double, std::micro>(end - begin).count());
  }
  return median(times);
}

// A connected socket to the port, or -1.
int connectTo(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Serve mode of its own in `home`, answering on the port it gives.
std::unique_ptr<BackgroundProcess> startService(const std::string& home, const std::string& bin,
                                                int* port) {
  std::filesystem::create_directories(home);
  *port = freeLoopbackPort();
  auto service = std::make_unique<BackgroundProcess>(
      std::vector<std::string>{TESSAVIEW_PROGRAM, "-port", std::to_string(*port)},
      tessaview::testing::EnvChanges{{"HOME", home},
                                     {"PATH", bin + ":/usr/bin:/bin"},
                                     {"TESSAVIEW_DISPLAYS", kUnset},
                                     {"TESSAVIEW_DISPLAYS_LOG", kUnset}},
      home + "/service.out", home + "/service.err");
  fetchWhenUp(*port, "/api/state");
  return service;
}

long openFiles(pid_t pid) {
  long open = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    (void)entry;
    ++open;
  }
  return open;
}

// Waits until the process holds `files` open files or more (`atLeast`), or
// no more than that, up to 60 s.
void awaitOpenFiles(pid_t pid, long files, bool atLeast) {
  for (int i = 0; i < 600; ++i) {
    const long open = openFiles(pid);
    if (atLeast ? open >= files : open <= files) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

void attackFigures(const std::string& home, const std::string& bin) {
  int port = 0;
  const auto service = startService(home, bin, &port);
  const pid_t pid = service->pid();
  const long files = openFiles(pid);
  const double slowMs = stateBesideSlowClients(port, kManySlowConnections);
  awaitOpenFiles(pid, files, false);
  const long threadsAfterSlow = processFigure(pid, "Threads");
  const long memoryAfterSlowKb = processFigure(pid, "VmRSS");
  for (int burst = 0; burst < 3; ++burst) {
    std::vector<int> idle;
    for (int i = 0; i < kIdleBurst; ++i) idle.push_back(connectTo(port));
    awaitOpenFiles(pid, files + kIdleBurst, true);
    awaitOpenFiles(pid, files, false);
    for (const int fd : idle) close(fd);
  }
  std::printf("state answered beside %d slow connections: %.0f ms (target under %.0f ms)\n",
              kManySlowConnections, slowMs, kSlowStateTargetMs);
  std::printf(
      "after them: %ld threads, %.1f MB; after 3 bursts of %d idle connections: %ld threads, "
      "%.1f MB (targets at most %ld threads, under %ld MB)\n",
      threadsAfterSlow, memoryAfterSlowKb / 1024.0, kIdleBurst, processFigure(pid, "Threads"),
      processFigure(pid, "VmRSS") / 1024.0, kThreadsAfterAttackTarget,
      kMemoryAfterAttackTargetKb / 1024);
}

void largeBodyFigures(const std::string& home, const std::string& bin) {
  int port = 0;
  const auto service = startService(home, bin, &port);
  const pid_t pid = service->pid();
  std::string flat = "[";
  while (flat.size() < kLargeBody - 3) flat += "[],";
  flat.resize(kLargeBody - 3);
  if (flat.back() == ',') flat.back() = ' ';
  flat += "[]]";
  const std::string brackets(kLargeBody, '[');
  std::printf(
      "64 MB bodies: peak memory, then 10 s later, from where it started (target peak "
      "under %zu MB, back within 16 MB)\n",
      3 * (kLargeBody >> 20) + 16);
  for (const char* path : {"/api/save", "/api/apply", "/api/plan", "/api/keep"}) {
    const std::string* const bodies[] = {&brackets, &flat};
    for (const std::string* body : bodies) {
      const long startKb = processFigure(pid, "VmRSS");
      tessaview::testing::resetPeakMemory(pid);
      httplib::Client client("127.0.0.1", port);
      client.set_read_timeout(120, 0);
      client.set_write_timeout(120, 0);
      const auto began = std::chrono::steady_clock::now();
      const auto answer = client.Post(path, *body, "application/json");
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
      const long peakKb = processFigure(pid, "VmHWM");
      std::this_thread::sleep_for(std::chrono::seconds(10));
      std::printf("  %-11s %-12s %s in %.1f s: peak %.0f MB, then %.1f MB from %.1f MB\n", path,
                  body == &flat ? "flat list" : "[ only", answer ? "answered" : "NOT answered",
                  seconds, peakKb / 1024.0, processFigure(pid, "VmRSS") / 1024.0, startKb / 1024.0);
    }
  }
}

void eventStreamFigures(const std::string& home, const std::string& bin) {
  int port = 0;
  const auto service = startService(home, bin, &port);
  const pid_t pid = service->pid();
  const long threadsBefore = processFigure(pid, "Threads");
  const long memoryBeforeKb = processFigure(pid, "VmRSS");
  const std::string open =
      "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
  std::vector<int> streams;
  char buffer[4096];
  for (int i = 0; i < kStreams; ++i) {
    const int fd = connectTo(port);
    send(fd, open.data(), open.size(), MSG_NOSIGNAL);
    recv(fd, buffer, sizeof buffer, 0);  // the head and the first event
    streams.push_back(fd);
  }
  // The workers that opened them end once idle.
  std::this_thread::sleep_for(std::chrono::seconds(7));
  const long threads = processFigure(pid, "Threads");
  const long memoryKb = processFigure(pid, "VmRSS");
  const double stateMs = stateBesideSlowClients(port, 0);
  std::printf(
      "%d open event streams: threads %ld before, %ld with them; %.1f kB of memory each; a state "
      "request beside them %.1f ms\n",
      kStreams, threadsBefore, threads, (memoryKb - memoryBeforeKb) * 1.0 / kStreams, stateMs);
  for (const int fd : streams) close(fd);
}

struct Server {
  std::string name;
  int port = 0;
  std::string statePath;
  std::string pagePath;
  std::vector<double> state;
  std::vector<double> page;
};

}  // namespace

int main() {
  if (access(kWrk, X_OK) != 0 || access(kNginx, X_OK) != 0) {
    std::fprintf(stderr, "serve_bench needs %s and %s (Debian wrk and nginx-light)\n", kWrk,
                 kNginx);
    return 1;
  }
  TempDir work;
  // nginx's workers may run as another user: they must reach the files.
  chmod(work.path().c_str(), 0755);
  const std::string home = work.file("home");
  // Stands in for the browser that serve mode opens.
  writeExecutable(work.file("bin/xdg-open"), "#!/bin/sh\nexit 0\n");

  const int servicePort = freeLoopbackPort();
  BackgroundProcess service({TESSAVIEW_PROGRAM, "-port", std::to_string(servicePort)},
                            {{"HOME", home},
                             {"PATH", work.file("bin") + ":/usr/bin:/bin"},
                             {"TESSAVIEW_DISPLAYS", kUnset},
                             {"TESSAVIEW_DISPLAYS_LOG", kUnset}},
                            work.file("service.out"), work.file("service.err"));
  const std::string state = fetchWhenUp(servicePort, "/api/state");
  const std::string page = fetchWhenUp(servicePort, "/");
  if (state.empty() || page.empty()) {
    std::fprintf(stderr, "serve mode did not answer on port %d\n", servicePort);
    return 1;
  }
  const long startKb = peakMemoryKb(service.pid());

  const std::string root = work.file("html");
  writeFile(root + "/state.json", state);
  writeFile(root + "/index.html", page);
  chmod(root.c_str(), 0755);
  chmod((root + "/state.json").c_str(), 0644);
  chmod((root + "/index.html").c_str(), 0644);

  std::vector<Server> servers = {
      {"tessaview", servicePort, "/api/state", "/", {}, {}},
      {"nginx, 1 worker", freeLoopbackPort(), "/state.json", "/index.html", {}, {}},
      {"nginx, 1 worker per core", 0, "/state.json", "/index.html", {}, {}},
  };
  const auto nginxOne = startNginx(work.file("nginx-1"), root, servers[1].port, "1");
  servers[2].port = freeLoopbackPort();
  const auto nginxAuto = startNginx(work.file("nginx-auto"), root, servers[2].port, "auto");
  for (const Server& server : servers) {
    if (fetchWhenUp(server.port, server.statePath) != state ||
        fetchWhenUp(server.port, server.pagePath) != page) {
      std::fprintf(stderr, "%s does not serve the same bytes\n", server.name.c_str());
      return 1;
    }
  }

  long serviceRequests = 0;
  bool clean = true;
  for (int round = 0; round < kRounds; ++round) {
    for (Server& server : servers) {
      const std::string base = "http://127.0.0.1:" + std::to_string(server.port);
      const WrkResult stateRun = runWrk(base + server.statePath);
      const WrkResult pageRun = runWrk(base + server.pagePath);
      clean = clean && stateRun.clean && pageRun.clean;
      server.state.push_back(stateRun.requestsPerSecond);
      server.page.push_back(pageRun.requestsPerSecond);
      if (server.port == servicePort) serviceRequests += stateRun.requests + pageRun.requests;
    }
  }
  while (serviceRequests < kMemoryRequests) {
    const WrkResult more = runWrk("http://127.0.0.1:" + std::to_string(servicePort) + "/api/state");
    if (more.requests == 0) break;
    serviceRequests += more.requests;
  }
  const long peakKb = peakMemoryKb(service.pid());
  const double slowStateMs = stateBesideSlowClients(servicePort, kSlowConnections);

  std::printf("serve mode against nginx, wrk -t2 -c32 -d%s, median of %d rounds\n", kSeconds,
              kRounds);
  std::printf("%-34s %14s %14s\n", "", "/api/state", "page");
  for (const Server& server : servers) {
    std::printf("%-34s %12.0f/s %12.0f/s\n", server.name.c_str(), median(server.state),
                median(server.page));
  }
  for (std::size_t i = 1; i < servers.size(); ++i) {
    std::printf("%-34s %13.2fx %13.2fx\n", ("ratio to " + servers[i].name).c_str(),
                median(servers[0].state) / median(servers[i].state),
                median(servers[0].page) / median(servers[i].page));
  }
  std::printf("%-34s %13.2fx %13.2fx\n", "target ratio, at least", kStateTarget, kPageTarget);
  std::printf("answers all 2xx, no socket errors: %s\n", clean ? "yes" : "NO");
  std::printf(
      "serve mode peak memory (VmHWM): %ld kB at start, %ld kB after %ld requests "
      "(target under %ld kB)\n",
      startKb, peakKb, serviceRequests, kMemoryTargetKb);
  if (slowStateMs < 0) {
    std::printf("state beside %d slow connections: NOT answered\n", kSlowConnections);
  } else {
    std::printf("state answered beside %d slow connections: %.0f ms (target under %.0f ms)\n",
                kSlowConnections, slowStateMs, kSlowStateTargetMs);
  }

  const double stateUs = medianMicroseconds(servicePort, "/api/state", nullptr);
  const double planUs = medianMicroseconds(servicePort, "/api/plan", kPlanBody);
  std::printf(
      "one answer, median of %d on one connection: /api/state %.0f us, /api/plan %.0f us, "
      "%.2fx (target at most %.1fx)\n",
      kTimedRequests, stateUs, planUs, planUs / stateUs, kPlanTarget);

  tessaview::testing::raiseOpenFileLimit();
  attackFigures(work.file("home-attack"), work.file("bin"));
  largeBodyFigures(work.file("home-bodies"), work.file("bin"));
  eventStreamFigures(work.file("home-streams"), work.file("bin"));
  return 0;
}
