// Serve mode runs once per user: a second start finds the first one by a
// lock and the port it recorded beside the presets file, opens that one's
// page and ends, so there are never two services answering for one file.
#ifndef TESSAVIEW_SERVICE_SERVE_CLAIM_H_
#define TESSAVIEW_SERVICE_SERVE_CLAIM_H_

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "windows/base/env.h"
#include "windows/base/user_lock.h"

namespace tessaview {

// Beside the presets file: the file the lock is taken on (simulated
// displays' build) and the file holding the running service's port.
std::string serveLockPath(const std::string& configPath);
std::string servePortPath(const std::string& configPath);

// The port in a port file's text: decimal digits, 1 to 65535, and nothing
// else but a final line feed.
std::optional<int> parseServePort(const std::string& text);

// Whether this program's service answers on 127.0.0.1:<port>.
bool serviceAnswersAt(int port);

struct ServeClaim {
  // Held for as long as this process serves.
  std::unique_ptr<UserLock> lock;
  // The page of the serve mode that already runs, when there is one to hand
  // over to; empty when this process is to serve.
  std::string runningUrl;
};

// Takes the user's serve-mode lock. When another process holds it, the port
// it recorded is tried until it answers or `patience` has passed (it records
// the port only once it listens). With neither the lock nor an answering port
// this process serves all the same, without the lock: better two services
// than none. A recorded port is never trusted without an answer, as it may be
// a dead process's.
ServeClaim claimServeMode(Env& env, const std::string& configPath,
                          const std::function<bool(int)>& answers = serviceAnswersAt,
                          std::chrono::milliseconds patience = std::chrono::seconds(5));

// Records the port this process serves on, for a later start to find: written
// whole (replacing the file in one step), readable by the user alone.
void recordServePort(Env& env, const std::string& configPath, int port);

}  // namespace tessaview

#endif  // TESSAVIEW_SERVICE_SERVE_CLAIM_H_
