#include "windows/service/last_gzipped.h"

#include <optional>
#include <utility>

#include "windows/service/gzip_body.h"

namespace tessaview {

std::shared_ptr<const std::string> LastGzipped::of(const std::string& body) {
  // Compressed under the lock: threads asking for the same new body wait for
  // one compression instead of each making its own.
  std::lock_guard<std::mutex> lock(mu_);
  if (gzip_ && body_ == body) return gzip_;
  std::optional<std::string> gzipped = gzipBody(body);
  if (!gzipped) return nullptr;
  body_ = body;
  gzip_ = std::make_shared<const std::string>(std::move(*gzipped));
  return gzip_;
}

}  // namespace tessaview
