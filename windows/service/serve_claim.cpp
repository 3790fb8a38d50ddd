/*
 * Decides whether this process serves or hands over to a running service. claimServeMode takes the
 * user lock on serve.lock beside the presets file; when another process holds it, it keeps
 * rereading serve.port, which recordServePort writes, until a parsed port passes the answers check
 * or patience runs out.
 */
#include "windows/service/serve_claim.h"

#include "windows/base/file_path.h"
#include "windows/service/http.h"

namespace tessaview {
namespace {

constexpr char kLockName[] = "Tessaview-serve";
// Pause between reads of the port file: with five seconds of patience, at most about fifty tries.
constexpr auto kRetryPause = std::chrono::milliseconds(100);

std::string besidePresets(const std::string& configPath, const char* name) {
  return joinPath({parentFolder(configPath, kNativePathStyle), name}, kNativePathStyle);
}

std::string urlOf(int port) { return "http://127.0.0.1:" + std::to_string(port); }

}  // namespace

std::string serveLockPath(const std::string& configPath) {
  return besidePresets(configPath, "serve.lock");
}

std::string servePortPath(const std::string& configPath) {
  return besidePresets(configPath, "serve.port");
}

std::optional<int> parseServePort(const std::string& text) {
  std::string digits = text;
  // The one final line feed recordServePort writes is dropped; a second one fails the digit check.
  if (!digits.empty() && digits.back() == '\n') digits.pop_back();
  // At most five digits keeps the value below 100000, so it cannot overflow an int; 99999 is then
  // refused by the range check.
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  int port = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + (c - '0');
  }
  if (port < 1 || port > 65535) return std::nullopt;
  return port;
}

bool serviceAnswersAt(int port) {
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(std::chrono::seconds(1));
  client.set_read_timeout(std::chrono::seconds(5));
  const httplib::Result answer = client.Get("/api/state");
  // The answer must look like this program's state document, so another program on a reused port
  // is not taken for the service.
  return answer && answer->status == 200 &&
         answer->get_header_value("Content-Type") == "application/json" &&
         answer->body.rfind("{\"connected\":", 0) == 0;
}

ServeClaim claimServeMode(Env& env, const std::string& configPath,
                          const std::function<bool(int)>& answers,
                          std::chrono::milliseconds patience) {
  ServeClaim claim;
  // The folder is made first so the lock file can be created; a failure is ignored and left to the
  // lock attempt.
  env.CreateFolders(parentFolder(configPath, kNativePathStyle)).IgnoreError();
  claim.lock = tryTakeUserLock(kLockName, serveLockPath(configPath));
  if (claim.lock) return claim;
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    std::string text;
    // Read afresh on each pass, since the holder writes the port only once it listens.
    if (env.ReadFile(servePortPath(configPath), &text).ok()) {
      const std::optional<int> port = parseServePort(text);
      if (port && answers(*port)) {
        claim.runningUrl = urlOf(*port);
        return claim;
      }
    }
    // Out of patience: neither lock nor URL, so this process serves without the lock.
    if (std::chrono::steady_clock::now() >= deadline) return claim;
    env.Sleep(kRetryPause);
  }
}

void recordServePort(Env& env, const std::string& configPath, int port) {
  // Errors are ignored: without the file, a later start finds no port and serves as well.
  env.WriteUserOnlyFileAtomically(servePortPath(configPath), std::to_string(port) + "\n")
      .IgnoreError();
}

}  // namespace tessaview
