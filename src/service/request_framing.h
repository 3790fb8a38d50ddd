// Where a request ends in the bytes a connection has sent, as far as the
// service's reception needs to know to hand it on whole: the head up to its
// empty line and a body framed by one plain length or by chunks. A pure
// function of the bytes; the library parses the request itself afterwards.
#ifndef TESSAVIEW_SERVICE_REQUEST_FRAMING_H_
#define TESSAVIEW_SERVICE_REQUEST_FRAMING_H_

#include <cstddef>
#include <string_view>

namespace tessaview {

// Request heads, and chunk-size and trailer lines, longer than this are
// handed on as they are, for the library to refuse.
constexpr std::size_t kMaxHeadBytes = 64 * 1024;

struct RequestFraming {
  // The request has arrived whole, or it is plain that the reception cannot
  // wait for the rest: no clear length, a body over the limit, "100
  // Continue" awaited, a chunk size that is no number. Once true for some
  // bytes, it is true for every longer run of bytes that begins with them.
  bool arrived = false;
  // How many bytes the whole request takes, when its head gives a plain
  // length; 0 when unknown.
  std::size_t expected = 0;
};

RequestFraming frameRequest(std::string_view bytes, std::size_t maxBody);

}  // namespace tessaview

#endif  // TESSAVIEW_SERVICE_REQUEST_FRAMING_H_
