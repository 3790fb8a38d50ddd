/*
 * Finds where one request ends in a connection's bytes without parsing it. frameRequest walks the
 * head line by line, noting the framing headers, then judges the body by Content-Length or, when
 * chunked, by chunksArrived stepping over each chunk. Ambiguous, conflicting or oversized framing
 * gives arrived at once, so the bytes are handed on for the library to refuse rather than awaited.
 */
#include "src/service/request_framing.h"

#include <cstdint>
#include <string>

#include "src/base/unicode.h"

namespace tessaview {
namespace {

// Whether a chunked body has arrived whole, up to the empty line after the
// last chunk and its trailers; also true as soon as it is plain that the body
// cannot be read (a size that is no number, a line over the limit) or is
// over `maxBody`.
bool chunksArrived(std::string_view body, std::size_t maxBody) {
  std::uint64_t total = 0;
  std::size_t at = 0;
  for (;;) {
    const std::size_t lineEnd = body.find("\r\n", at);
    // An unfinished line counts as arrived only once it already exceeds the line limit.
    if (lineEnd == std::string_view::npos) return body.size() - at > kMaxHeadBytes;
    if (lineEnd - at >= kMaxHeadBytes) return true;
    std::string_view size = body.substr(at, lineEnd - at);
    size = trimOptionalSpace(size.substr(0, size.find(';')));
    // At most 15 hex digits keeps each size below 2^60, so stoull cannot overflow and the total,
    // checked against maxBody after each chunk, cannot wrap.
    if (size.empty() || size.size() > 15 ||
        size.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos) {
      return true;
    }
    const std::uint64_t length = std::stoull(std::string(size), nullptr, 16);
    total += length;
    if (total > maxBody) return true;
    at = lineEnd + 2;
    if (length == 0) {
      // Trailer lines, if any, then the empty line.
      for (;;) {
        const std::size_t end = body.find("\r\n", at);
        if (end == std::string_view::npos) return body.size() - at > kMaxHeadBytes;
        if (end == at || end - at >= kMaxHeadBytes) return true;
        at = end + 2;
      }
    }
    // Skips the data and its CRLF. For body "5\r\nhello\r\n0\r\n\r\n" the size line ends at 1, at
    // becomes 3, then 3+5+2=10, the start of the last-chunk line. Past the end means more bytes
    // are needed.
    at += static_cast<std::size_t>(length) + 2;
    if (at > body.size()) return false;
  }
}

}  // namespace

RequestFraming frameRequest(std::string_view bytes, std::size_t maxBody) {
  std::size_t lineStart = 0;
  std::size_t headEnd = std::string_view::npos;
  std::size_t lengths = 0;
  std::size_t encodings = 0;
  std::uint64_t length = 0;
  bool lengthReadable = true;
  bool chunked = false;
  bool awaitsContinue = false;
  // The first line is the request line: it is skipped, and an empty first line does not end the
  // head.
  for (bool first = true;; first = false) {
    const std::size_t lineEnd = bytes.find('\n', lineStart);
    if (lineEnd == std::string_view::npos) return {bytes.size() > kMaxHeadBytes, 0};
    std::string_view line = bytes.substr(lineStart, lineEnd - lineStart);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lineStart = lineEnd + 1;
    // Once the head has passed the limit without ending, waiting longer cannot help.
    if (lineStart > kMaxHeadBytes) return {true, 0};
    if (line.empty() && !first) {
      headEnd = lineStart;
      break;
    }
    if (first) continue;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = trimOptionalSpace(line.substr(0, colon));
    const std::string_view value = trimOptionalSpace(line.substr(colon + 1));
    if (equalIgnoringAsciiCase(name, "Content-Length")) {
      ++lengths;
      // At most 18 digits keeps the value under 10^18, well inside stoull's range.
      lengthReadable = !value.empty() && value.size() <= 18 &&
                       value.find_first_not_of("0123456789") == std::string_view::npos;
      if (lengthReadable) length = std::stoull(std::string(value));
    } else if (equalIgnoringAsciiCase(name, "Transfer-Encoding")) {
      ++encodings;
      chunked = equalIgnoringAsciiCase(value, "chunked");
    } else if (equalIgnoringAsciiCase(name, "Expect")) {
      awaitsContinue = true;
    }
  }
  // Duplicate or conflicting lengths and encodings, an encoding other than chunked, an Expect
  // header of any value, or a body over maxBody are all handed on at once.
  if (awaitsContinue || lengths > 1 || encodings > 1 || (encodings == 1 && !chunked) ||
      (lengths == 1 && encodings == 1) || !lengthReadable || length > maxBody) {
    return {true, 0};
  }
  const std::string_view body = bytes.substr(headEnd);
  if (chunked) return {chunksArrived(body, maxBody), 0};
  // A head ending at byte 120 with Content-Length 30 expects 150 bytes. Bytes past that belong to
  // what follows.
  const std::size_t expected = headEnd + static_cast<std::size_t>(length);
  return {body.size() >= length, expected};
}

}  // namespace tessaview
