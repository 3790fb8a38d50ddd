// Answers the page's files: each under its own path with its content type and
// ETag, revalidated on every load (a reload costs a 304 per file) and sent
// gzip-compressed to a client that accepts it.
#ifndef TESSAVIEW_SERVICE_PAGE_ROUTE_H_
#define TESSAVIEW_SERVICE_PAGE_ROUTE_H_

#include <string_view>

#include "src/service/http.h"
#include "src/service/page_files.h"

namespace tessaview {

// The file at `path`, or the shell, "/index.html", for every other path.
const PageFile& pageFileFor(const PageFiles& files, std::string_view path);

void sendPageFile(const httplib::Request& request, httplib::Response& response,
                  const PageFile& file);

}  // namespace tessaview

#endif  // TESSAVIEW_SERVICE_PAGE_ROUTE_H_
