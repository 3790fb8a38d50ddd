// The gzip form of the last body a route compressed, so that an answer asked
// for again and again (the state, on every page load and after every change)
// is compressed once while it stays the same.
#ifndef TESSAVIEW_SERVICE_LAST_GZIPPED_H_
#define TESSAVIEW_SERVICE_LAST_GZIPPED_H_

#include <memory>
#include <mutex>
#include <string>

namespace tessaview {

class LastGzipped {
 public:
  // The gzip form of `body`: the one kept when `body` is the bytes last
  // compressed, else compressed now and kept in its place. Null when zlib
  // fails. Safe to call from several threads at once.
  std::shared_ptr<const std::string> of(const std::string& body);

 private:
  std::mutex mu_;
  std::string body_;                         // under mu_
  std::shared_ptr<const std::string> gzip_;  // under mu_; null until one is made
};

}  // namespace tessaview

#endif  // TESSAVIEW_SERVICE_LAST_GZIPPED_H_
