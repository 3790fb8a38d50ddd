/*
 * Inflates a gzip stream with zlib into a string, 16384 bytes of output at a time, and gives a
 * result only when the stream reaches its end.
 */
#include "tests/support/gunzip.h"

#include <zlib.h>

namespace tessaview::testing {

std::optional<std::string> gunzip(std::string_view gzipped) {
  z_stream stream{};
  // 15 + 16: a gzip header and trailer, not zlib's own.
  if (inflateInit2(&stream, 15 + 16) != Z_OK) return std::nullopt;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gzipped.data()));
  stream.avail_in = static_cast<uInt>(gzipped.size());
  std::string out;
  char buffer[16384];
  int result = Z_OK;
  while (result == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof(buffer);
    result = inflate(&stream, Z_NO_FLUSH);
    out.append(buffer, sizeof(buffer) - stream.avail_out);
  }
  // Bytes left after the member keep avail_in above zero, so trailing data fails just as truncated
  // input does.
  const bool whole = result == Z_STREAM_END && stream.avail_in == 0;
  inflateEnd(&stream);
  if (!whole) return std::nullopt;
  return out;
}

}  // namespace tessaview::testing
