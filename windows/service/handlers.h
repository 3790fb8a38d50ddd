// The work behind the three JSON routes, each giving its answer's text.
#ifndef TESSAVIEW_SERVICE_HANDLERS_H_
#define TESSAVIEW_SERVICE_HANDLERS_H_

#include <mutex>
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

// "/api/state": enumerates the displays again and answers them with the
// document.
std::string answerState(Service& service);

// "/api/apply": carries out the body's "command" and, only when it succeeded,
// records its "presetId" (when not empty) as the last applied preset. An
// unreadable body leaves the members it could not read empty.
std::string answerApply(Service& service, std::string_view body);

// "/api/save": replaces the document by the body's and writes it. A body
// that is not a usable document changes nothing and is answered with why.
std::string answerSave(Service& service, std::string_view body);

}  // namespace tessaview

#endif  // TESSAVIEW_SERVICE_HANDLERS_H_
