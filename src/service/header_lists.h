// Reading the comma-separated request headers that choose an answer's form:
// Accept-Encoding and If-None-Match.
#ifndef TESSAVIEW_SERVICE_HEADER_LISTS_H_
#define TESSAVIEW_SERVICE_HEADER_LISTS_H_

#include <string_view>

namespace tessaview {

// Whether an Accept-Encoding value accepts gzip, as RFC 9110 reads it: named
// (or as x-gzip) with a weight above zero, or, when not named, covered by a
// "*" with a weight above zero. Parameter names are read in any letter case.
bool acceptsGzip(std::string_view acceptEncoding);

// Whether an If-None-Match value names `etag` (or is "*").
bool namesEtag(std::string_view ifNoneMatch, std::string_view etag);

}  // namespace tessaview

#endif  // TESSAVIEW_SERVICE_HEADER_LISTS_H_
