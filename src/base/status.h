// Status: the outcome of an operation whose caller acts on a failure. A
// failure has a code, for callers that treat kinds of failure differently,
// and a description for the user. A result that is dropped on purpose says
// so with IgnoreError().
#ifndef TESSAVIEW_BASE_STATUS_H_
#define TESSAVIEW_BASE_STATUS_H_

#include <string>
#include <utility>

namespace tessaview {

class [[nodiscard]] Status {
 public:
  enum class Code { kOk, kNotFound, kInvalidArgument, kIOError };

  Status() = default;  // success

  static Status OK() { return Status(); }
  // Nothing is at the path or by the name asked for.
  static Status NotFound(std::string message) {
    return Status(Code::kNotFound, std::move(message));
  }
  // The input cannot be used as given.
  static Status InvalidArgument(std::string message) {
    return Status(Code::kInvalidArgument, std::move(message));
  }
  // The system refused or failed an operation.
  static Status IOError(std::string message) { return Status(Code::kIOError, std::move(message)); }

  bool ok() const { return code_ == Code::kOk; }
  bool IsNotFound() const { return code_ == Code::kNotFound; }
  Code code() const { return code_; }
  // The failure's description; empty on success.
  const std::string& message() const { return message_; }

  // The caller goes on whatever the outcome.
  void IgnoreError() const {}

 private:
  Status(Code code, std::string message) : code_(code), message_(std::move(message)) {}

  Code code_ = Code::kOk;
  std::string message_;
};

}  // namespace tessaview

#endif  // TESSAVIEW_BASE_STATUS_H_
