/*
 * Finds the page file that a request path names, falling back to the shell, and answers it.
 * pageFileFor chooses the file, then sendPageFile sets its headers and, unless a 304 applies,
 * streams a body from bytes the program holds.
 */
#include "src/service/page_route.h"

#include <string>

#include "src/service/header_lists.h"

namespace tessaview {
namespace {

constexpr std::string_view kShell = "/index.html";

void sendBytes(httplib::Response& response, std::string_view bytes, std::string_view type) {
  response.set_content_provider(
      bytes.size(), std::string(type),
      [bytes](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        // The lambda holds only a view of the bytes, and writes each slice that the library asks
        // for at its offset.
        return sink.write(bytes.data() + offset, length);
      });
}

}  // namespace

const PageFile& pageFileFor(const PageFiles& files, std::string_view path) {
  // Starts at the first file, so a list without the shell still answers something. A later shell
  // entry replaces it, and an exact match returns at once.
  const PageFile* shell = &files.front();
  for (const PageFile& file : files) {
    if (file.path == path) return file;
    if (file.path == kShell) shell = &file;
  }
  return *shell;
}

void sendPageFile(const httplib::Request& request, httplib::Response& response,
                  const PageFile& file) {
  // ETag, Cache-Control, Vary and X-Frame-Options are set before the 304 check, so a not-modified
  // answer carries them too.
  response.set_header("ETag", std::string(file.etag));
  // Kept, but asked about again on every load: a new program serves new files.
  response.set_header("Cache-Control", "no-cache");
  response.set_header("Vary", "Accept-Encoding");
  if (file.contentType.substr(0, 9) == "text/html") response.set_header("X-Frame-Options", "DENY");
  if (namesEtag(request.get_header_value("If-None-Match"), file.etag)) {
    response.status = 304;
    return;
  }
  if (acceptsGzip(request.get_header_value("Accept-Encoding"))) {
    response.set_header("Content-Encoding", "gzip");
    sendBytes(response, file.gzipped, file.contentType);
  } else {
    sendBytes(response, file.body, file.contentType);
  }
}

}  // namespace tessaview
