/*
 * Checks request bodies beyond their decoding. Each reader decodes into a local value and writes
 * the caller's only on success, so a refused body leaves the output as it was.
 */
#include "src/service/requests.h"

#include "src/base/unicode.h"

namespace tessaview {
namespace {

constexpr std::int64_t kShortestRevert = 5;
constexpr std::int64_t kLongestRevert = 60;

}  // namespace

Status readApplyRequest(std::string_view body, ApplyRequest* request) {
  ApplyRequest read;
  if (Status status = decodeApplyRequest(body, &read); !status.ok()) return status;
  // Bounds are inclusive: 5 and 60 pass, while 4 and 61 are refused. An absent revertAfter is not
  // checked.
  if (read.revertAfter &&
      (*read.revertAfter < kShortestRevert || *read.revertAfter > kLongestRevert)) {
    return Status::InvalidArgument("\"revertAfter\" must be whole seconds from 5 to 60");
  }
  *request = std::move(read);
  return Status::OK();
}

Status readPlanRequest(std::string_view body, PlanRequest* request) {
  // A command of one NUL, which no preset holds, stays only where the body
  // names no command.
  const std::string absent(1, '\0');
  PlanRequest read{absent};
  if (Status status = decodePlanRequest(body, &read); !status.ok()) return status;
  if (read.command == absent) {
    return Status::InvalidArgument("\"command\" must be a text");
  }
  *request = std::move(read);
  return Status::OK();
}

Status readKeepRequest(std::string_view body, KeepRequest* request) {
  // A body that is empty or only whitespace reads as a default KeepRequest, without decoding.
  if (trimSpace(body).empty()) {
    *request = KeepRequest{};
    return Status::OK();
  }
  return decodeKeepRequest(body, request);
}

}  // namespace tessaview
