// The work behind the three JSON routes, each giving its answer's text.
#ifndef TESSAVIEW_SERVICE_HANDLERS_H_
#define TESSAVIEW_SERVICE_HANDLERS_H_

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "windows/base/env.h"
#include "windows/display/platform.h"
#include "windows/store/store.h"

namespace tessaview {

// What the routes share while serving.
struct Service {
  Store& store;
  Env& env;
  Platform& platform;
  // Display commands run one at a time, each on the displays as the previous
  // one left them. A lock of its own: state requests, which take only the
  // store's mu, are answered while a command runs.
  std::mutex commandMu;
};

// A route's answer: its status, its JSON text, and the value of its ETag
// header, which names the document's revision (no header when empty).
struct RouteAnswer {
  int status = 200;
  std::string body;
  std::string etag;
};

// "/api/state": reads the presets file again when another program changed
// it, enumerates the displays again and answers them with the document and
// its revision.
RouteAnswer answerState(Service& service);

// "/api/apply": carries out the body's "command" and, only when it succeeded,
// records its "presetId" (when not empty) as the last applied preset. An
// unreadable body leaves the members it could not read empty.
std::string answerApply(Service& service, std::string_view body);

// "/api/save": replaces the document by the body's and writes it; the answer
// names the new revision. Changes nothing, and says why, when the body is not
// a usable document, when the presets file was changed by another program and
// cannot be read, or (status 412) when `ifMatch`, the request's If-Match
// header if it has one, does not name the revision in memory.
RouteAnswer answerSave(Service& service, std::string_view body,
                       const std::optional<std::string>& ifMatch);

}  // namespace tessaview

#endif  // TESSAVIEW_SERVICE_HANDLERS_H_
