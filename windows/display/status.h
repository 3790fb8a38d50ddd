// Status: the outcome of an operation whose caller acts on a failure.
#ifndef TESSAVIEW_DISPLAY_STATUS_H_
#define TESSAVIEW_DISPLAY_STATUS_H_

#include <string>
#include <utility>

namespace tessaview {

class Status {
 public:
  Status() = default;  // success

  static Status OK() { return Status(); }
  static Status Error(std::string message) { return Status(std::move(message), true); }

  bool ok() const { return !failed_; }
  // The failure's description; empty on success.
  const std::string& message() const { return message_; }

 private:
  Status(std::string message, bool failed) : message_(std::move(message)), failed_(failed) {}

  std::string message_;
  bool failed_ = false;
};

}  // namespace tessaview

#endif  // TESSAVIEW_DISPLAY_STATUS_H_
