// The page's files as the service serves them.
#ifndef TESSAVIEW_SERVICE_PAGE_FILES_H_
#define TESSAVIEW_SERVICE_PAGE_FILES_H_

#include <cstddef>
#include <string_view>
#include <vector>

namespace tessaview {

// One file of the page, held inside the program.
struct PageFile {
  std::string_view path;         // "/index.html", "/app.js", ...
  std::string_view contentType;  // with its charset
  std::string_view body;         // the bytes as they are
  std::string_view gzipped;      // the same bytes gzip-compressed
  std::string_view etag;         // quoted, and changing with the bytes
};

// The files, the shell "/index.html" among them.
using PageFiles = std::vector<PageFile>;

// The program's own page files, defined by the page library that the build
// makes from src/page; declared here so that the entry, which sits below
// the page in the layers, can hand them to the service.
extern const PageFile kPageFiles[];
extern const std::size_t kPageFileCount;

}  // namespace tessaview

#endif  // TESSAVIEW_SERVICE_PAGE_FILES_H_
