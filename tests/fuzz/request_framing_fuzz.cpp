// Request framing on fuzzed bytes: it never reads past them, once a request
// has arrived it stays arrived as more bytes come, and a request of known
// length has arrived exactly when that many bytes are there.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "src/service/request_framing.h"

using namespace tessaview;

// The input: one byte choosing where the bytes are cut, one the largest body
// allowed (a power of two), then the bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t maxBody = std::size_t{1} << (data[1] % 24);
  const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);
  const std::size_t cut = bytes.size() * data[0] / 255;
  const RequestFraming whole = frameRequest(bytes, maxBody);
  const RequestFraming prefix = frameRequest(bytes.substr(0, cut), maxBody);
  if (prefix.arrived && !whole.arrived) std::abort();
  for (const auto& [framing, length] : {std::pair{whole, bytes.size()}, std::pair{prefix, cut}}) {
    if (framing.expected != 0 && framing.arrived != (length >= framing.expected)) std::abort();
  }
  return 0;
}
