/*
 * Each reader parses the body once through firstObject, looks up its one member and checks its
 * JSON type before taking it; an absent member gives a default, except for a plan's command, which
 * is required.
 */
#include "windows/service/requests.h"

#include <nlohmann/json.hpp>
#include <sstream>

#include "windows/base/unicode.h"

namespace tessaview {
namespace {

using Json = nlohmann::json;

// Inclusive bounds of "revertAfter": 5 and 60 are accepted, 4 and 61 refused.
constexpr int kShortestRevert = 5;
constexpr int kLongestRevert = 60;

// The body's first JSON value, when it is an object; what follows it is
// ignored, as in every request. Invalid UTF-8 reads as U+FFFD, as elsewhere.
bool firstObject(std::string_view body, Json* object) {
  // operator>> reads one value and stops there, so text after it is never parsed; a malformed
  // value throws, which becomes false.
  std::istringstream in(toValidUtf8(body));
  try {
    in >> *object;
  } catch (const Json::exception&) {
    return false;
  }
  return object->is_object();
}

}  // namespace

Status readPlanRequest(std::string_view body, std::string* command) {
  Json request;
  if (!firstObject(body, &request)) {
    return Status::InvalidArgument("the body must be a JSON object with a \"command\"");
  }
  const auto found = request.find("command");
  if (found == request.end() || !found->is_string()) {
    return Status::InvalidArgument("\"command\" must be a text");
  }
  *command = found->get<std::string>();
  return Status::OK();
}

Status readRevertAfter(std::string_view body, std::optional<int>* seconds) {
  // Cleared first, so every OK return without the member leaves no revert set.
  seconds->reset();
  Json request;
  // A body that is no object is not this reader's error: the apply's own reader judges it.
  if (!firstObject(body, &request)) return Status::OK();
  const auto found = request.find("revertAfter");
  if (found == request.end()) return Status::OK();
  // The range is checked on the 64-bit value before get<int>, so a huge number is refused instead
  // of being narrowed into range.
  if (!found->is_number_integer() || found->get<std::int64_t>() < kShortestRevert ||
      found->get<std::int64_t>() > kLongestRevert) {
    return Status::InvalidArgument("\"revertAfter\" must be whole seconds from 5 to 60");
  }
  *seconds = found->get<int>();
  return Status::OK();
}

Status readKeepRequest(std::string_view body, bool* keep) {
  *keep = true;
  // An empty or all-space body means keep, without parsing.
  if (trimSpace(body).empty()) return Status::OK();
  Json request;
  if (!firstObject(body, &request)) {
    return Status::InvalidArgument("the body must be empty or a JSON object");
  }
  const auto found = request.find("keep");
  if (found == request.end()) return Status::OK();
  if (!found->is_boolean()) return Status::InvalidArgument("\"keep\" must be true or false");
  *keep = found->get<bool>();
  return Status::OK();
}

}  // namespace tessaview
