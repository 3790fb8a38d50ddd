// gzip compression of an answer's body, for a client that accepts it.
#ifndef TESSAVIEW_SERVICE_GZIP_BODY_H_
#define TESSAVIEW_SERVICE_GZIP_BODY_H_

#include <optional>
#include <string>
#include <string_view>

namespace tessaview {

// zlib's level 6: most of level 9's gain at a fraction of its time, and the
// large state answer still compresses in a few milliseconds.
constexpr int kGzipLevel = 6;

// `bytes` as one gzip member (no name, no time, so the same bytes always give
// the same form); nothing when zlib fails.
std::optional<std::string> gzipBody(std::string_view bytes, int level = kGzipLevel);

}  // namespace tessaview

#endif  // TESSAVIEW_SERVICE_GZIP_BODY_H_
