/*
 * Finds or takes this user's single serve mode through two files in the presets file's folder: a
 * lock and a record of port, challenge and response. claimServeMode loops: it tries the lock, then
 * parses the record and asks the `answers` check whether the recorded port proves itself, then
 * waits until `patience` runs out. drawServeRecord, recordServePort and claimAnswer are the
 * serving side of that exchange. serviceAnswersAt, the default check, sends the challenge and
 * compares the reply body with the response.
 */
#include "src/service/serve_claim.h"

#include "src/base/file_path.h"
#include "src/service/http.h"

namespace tessaview {
namespace {

constexpr char kLockName[] = "Tessaview-serve";
constexpr auto kRetryPause = std::chrono::milliseconds(100);
constexpr std::size_t kValueBytes = 16;

std::string besidePresets(const std::string& configPath, const char* name) {
  return joinPath({parentFolder(configPath, kNativePathStyle), name}, kNativePathStyle);
}

std::string urlOf(int port) { return "http://127.0.0.1:" + std::to_string(port); }

// Takes 1 to 5 ASCII digits, so `port` peaks at 99999 and cannot overflow. Its value must then lie
// in 1..65535: "0" and "65536" are refused.
std::optional<int> portOf(std::string_view digits) {
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  int port = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + (c - '0');
  }
  if (port < 1 || port > 65535) return std::nullopt;
  return port;
}

// Exactly 32 lower-case hex characters, the form drawServeRecord writes.
bool isValue(std::string_view text) {
  if (text.size() != 2 * kValueBytes) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Compares in a time that does not depend on where the texts differ.
bool sameValue(std::string_view a, std::string_view b) {
  // Only the length check returns early. Equal-length texts are always read to the end, with every
  // byte difference ORed in.
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return difference == 0;
}

}  // namespace

std::string serveLockPath(const std::string& configPath) {
  return besidePresets(configPath, "serve.lock");
}

std::string servePortPath(const std::string& configPath) {
  return besidePresets(configPath, "serve.port");
}

Status drawServeRecord(Env& env, ServeRecord* record) {
  // 32 random bytes give 64 hex characters, two per byte (0xA3 gives "a3"). The first 32
  // characters become the challenge and the last 32 the response.
  unsigned char bytes[2 * kValueBytes];
  if (Status drawn = env.RandomBytes(bytes, sizeof bytes); !drawn.ok()) return drawn;
  static const char kHex[] = "0123456789abcdef";
  std::string values;
  for (const unsigned char b : bytes) {
    values += kHex[b >> 4];
    values += kHex[b & 0xF];
  }
  record->challenge = values.substr(0, 2 * kValueBytes);
  record->response = values.substr(2 * kValueBytes);
  return Status::OK();
}

std::optional<ServeRecord> parseServeRecord(const std::string& text) {
  std::string_view rest = text;
  // Needs exactly three newline-ended lines. A missing final newline, or any text after the third
  // line, rejects the record.
  std::string_view lines[3];
  for (std::string_view& line : lines) {
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
  }
  const std::optional<int> port = portOf(lines[0]);
  if (!rest.empty() || !port || !isValue(lines[1]) || !isValue(lines[2])) return std::nullopt;
  return ServeRecord{*port, std::string(lines[1]), std::string(lines[2])};
}

std::optional<std::string> claimAnswer(const ServeRecord& own, std::string_view challenge) {
  // With an empty own challenge every claim is refused, so a default-constructed record never
  // answers.
  if (own.challenge.empty() || !sameValue(own.challenge, challenge)) return std::nullopt;
  return own.response;
}

bool serviceAnswersAt(const ServeRecord& record) {
  httplib::Client client("127.0.0.1", record.port);
  client.set_connection_timeout(std::chrono::seconds(1));
  client.set_read_timeout(std::chrono::seconds(5));
  const httplib::Result answer = client.Get(kClaimRoute, {{kClaimHeader, record.challenge}});
  // A failed connection, any status but 200, or a body other than the response all count as no
  // answer.
  return answer && answer->status == 200 && sameValue(answer->body, record.response);
}

ServeClaim claimServeMode(Env& env, const std::string& configPath,
                          const std::function<bool(const ServeRecord&)>& answers,
                          std::chrono::milliseconds patience) {
  ServeClaim claim;
  // Creates the folder so the lock file can be made there; any error is ignored.
  env.CreateFolders(parentFolder(configPath, kNativePathStyle)).IgnoreError();
  // The deadline is checked after the lock and the record, so even zero patience tries each once.
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    // Tried again each time: an owner that ends gives the lock up.
    claim.lock = tryTakeUserLock(kLockName, serveLockPath(configPath));
    if (claim.lock) return claim;
    std::string text;
    if (env.ReadFile(servePortPath(configPath), &text).ok()) {
      const std::optional<ServeRecord> record = parseServeRecord(text);
      if (record && answers(*record)) {
        claim.runningUrl = urlOf(record->port);
        return claim;
      }
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      claim.ownerStarting = true;
      return claim;
    }
    env.Sleep(kRetryPause);
  }
}

void recordServePort(Env& env, const std::string& configPath, const ServeRecord& record) {
  // A failed write is ignored. A later start then finds no record and, while the lock is held,
  // returns ownerStarting once its patience ends.
  env.WriteUserOnlyFileAtomically(
         servePortPath(configPath),
         std::to_string(record.port) + "\n" + record.challenge + "\n" + record.response + "\n")
      .IgnoreError();
}

}  // namespace tessaview
