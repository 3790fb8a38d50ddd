// Serve mode runs once per user: a second start finds the first one by a
// lock and the record it keeps beside the presets file, opens that one's
// page and ends, so there are never two services answering for one file.
#ifndef TESSAVIEW_SERVICE_SERVE_CLAIM_H_
#define TESSAVIEW_SERVICE_SERVE_CLAIM_H_

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "src/base/env.h"
#include "src/base/status.h"
#include "src/base/user_lock.h"

namespace tessaview {

// Beside the presets file: the file the lock is taken on (simulated
// displays' build) and the file holding the running service's record.
std::string serveLockPath(const std::string& configPath);
std::string servePortPath(const std::string& configPath);

// What the serving process records, readable by the user alone: its port and
// two random values. A later start sends `challenge` to the port and hands
// over only to a listener that answers with `response`; a listener that
// merely receives the challenge learns nothing it can answer with.
struct ServeRecord {
  int port = 0;
  std::string challenge;
  std::string response;
};

// The header a later start sends the challenge in, to the route kClaimRoute.
inline constexpr char kClaimRoute[] = "/api/claim";
inline constexpr char kClaimHeader[] = "X-Tessaview-Claim";

// Draws the two values from the system's random source; the port is left.
Status drawServeRecord(Env& env, ServeRecord* record);

// The record in a port file's text: "<port>\n<challenge>\n<response>\n", the
// port decimal digits from 1 to 65535, each value 32 lower-case hex digits.
std::optional<ServeRecord> parseServeRecord(const std::string& text);

// The claim route's answer to a request carrying `challenge`: the response
// when it is this process's challenge, nothing otherwise.
std::optional<std::string> claimAnswer(const ServeRecord& own, std::string_view challenge);

// Whether this program's service, the one that wrote `record`, answers on
// 127.0.0.1 at its port.
bool serviceAnswersAt(const ServeRecord& record);

struct ServeClaim {
  // Held for as long as this process serves.
  std::unique_ptr<UserLock> lock;
  // The page of the serve mode that already runs, when there is one to hand
  // over to.
  std::string runningUrl;
  // Another process holds the lock and did not answer in time: it is still
  // starting, or it is not this program's. This process must not serve.
  bool ownerStarting = false;
};

// Takes the user's serve-mode lock. While another process holds it, its
// record is tried until the service answers as the record says, the lock is
// given up (its owner ended: this process takes it over) or `patience` has
// passed (ownerStarting). A recorded port is never trusted without the
// answer, as it may be a dead process's or another program's.
ServeClaim claimServeMode(Env& env, const std::string& configPath,
                          const std::function<bool(const ServeRecord&)>& answers = serviceAnswersAt,
                          std::chrono::milliseconds patience = std::chrono::seconds(10));

// Records this process's record, for a later start to find: written whole
// (replacing the file in one step), readable and writable by the user alone.
void recordServePort(Env& env, const std::string& configPath, const ServeRecord& record);

}  // namespace tessaview

#endif  // TESSAVIEW_SERVICE_SERVE_CLAIM_H_
