// Accept-Encoding as RFC 9110 reads it: which values let an answer be gzipped.
#include "src/service/header_lists.h"

#include <gtest/gtest.h>

namespace tessaview {
namespace {

TEST(AcceptEncodingTest, GzipIsChosenOnlyWhereTheListAcceptsIt) {
  const struct {
    const char* value;
    bool gzip;
  } cases[] = {
      {"gzip", true},
      {"GZip", true},
      {"x-gzip", true},
      {"deflate, gzip;q=0.5", true},
      {"gzip ; q=1.000", true},
      {"gzip;q=0.001", true},
      {"*", true},
      {"br, *;q=0.1", true},
      {"", false},
      {"identity", false},
      {"br, deflate", false},
      {"gzip;q=0", false},
      {"gzip;Q=0", false},
      {"gzip; q = 0.000", false},
      {"gzip;level=1;Q=0", false},
      // A coding refused by name is not covered by "*".
      {"gzip;q=0, *", false},
      {"*, gzip;q=0", false},
      {"*;q=0", false},
      {"*;q=0, gzip", true},
      // Weights that are not qvalues accept nothing.
      {"gzip;q=2", false},
      {"gzip;q=1.5", false},
      {"gzip;q=0.0001", false},
      {"gzip;q=abc", false},
      {"gzip;q=", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(acceptsGzip(c.value), c.gzip) << "Accept-Encoding: " << c.value;
  }
}

}  // namespace
}  // namespace tessaview
