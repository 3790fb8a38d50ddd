// Undoes gzip, for tests that check a compressed answer against the plain one.
#ifndef TESSAVIEW_TESTS_SUPPORT_GUNZIP_H_
#define TESSAVIEW_TESTS_SUPPORT_GUNZIP_H_

#include <optional>
#include <string>
#include <string_view>

namespace tessaview::testing {

// The bytes that `gzipped`, one whole gzip member and nothing after it, holds;
// nothing when it is not that.
std::optional<std::string> gunzip(std::string_view gzipped);

}  // namespace tessaview::testing

#endif  // TESSAVIEW_TESTS_SUPPORT_GUNZIP_H_
