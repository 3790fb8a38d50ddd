#include "src/service/service.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "src/base/console.h"
#include "src/base/unicode.h"
#include "src/service/answers.h"
#include "src/service/desktop_presence.h"
#include "src/service/event_stream.h"
#include "src/service/gzip_body.h"
#include "src/service/handlers.h"
#include "src/service/header_lists.h"
#include "src/service/http.h"
#include "src/service/http_server.h"
#include "src/service/launcher.h"
#include "src/service/listener.h"
#include "src/service/page_route.h"
#include "src/service/request_guard.h"
#include "src/service/startup_route.h"

namespace tessaview {
namespace {

constexpr char kHost[] = "127.0.0.1";
constexpr char kJsonType[] = "application/json";
constexpr char kEventType[] = "text/event-stream";

// Requests served on one connection before it is closed: reconnecting costs
// more than a request does.
constexpr std::size_t kRequestsPerConnection = 1000;

// Request bodies larger than this are refused before they are read.
constexpr std::size_t kMaxBodyBytes = 64 * 1024 * 1024;
constexpr char kBodyTooLarge[] = "the request body is larger than 64 MB";

using HandlerResponse = httplib::Server::HandlerResponse;

// JSON bodies from this size on go gzip-compressed to a client that accepts
// it; below it the compression costs more time than the bytes it saves.
constexpr std::size_t kGzipFromBytes = 1024;

// Sends `body` as it is. The library never compresses what a provider of
// known length gives, so every client gets these bytes, on both builds.
void sendBody(httplib::Response& response, std::string body, const char* contentType) {
  const std::size_t size = body.size();
  response.set_content_provider(
      size, contentType,
      [body = std::move(body)](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        return sink.write(body.data() + offset, length);
      });
}

void sendGzipped(httplib::Response& response, std::shared_ptr<const std::string> gzipped) {
  response.set_header("Content-Encoding", "gzip");
  const std::size_t size = gzipped->size();
  response.set_content_provider(
      size, kJsonType,
      [gzipped = std::move(gzipped)](std::size_t offset, std::size_t length,
                                     httplib::DataSink& sink) {
        return sink.write(gzipped->data() + offset, length);
      });
}

// Whether a JSON body goes gzip-compressed: when the client accepts it and
// the body is large enough to gain.
bool gzipWanted(const httplib::Request& request, const std::string& body) {
  return body.size() >= kGzipFromBytes && acceptsGzip(request.get_header_value("Accept-Encoding"));
}

// Sends a JSON answer, gzip-compressed where gzipWanted; as it is when zlib
// fails.
void sendJson(const httplib::Request& request, httplib::Response& response, std::string body) {
  // Either form may come from the same address, so a cache keeps one per
  // Accept-Encoding.
  response.set_header("Vary", "Accept-Encoding");
  if (gzipWanted(request, body)) {
    if (std::optional<std::string> made = gzipBody(body)) {
      return sendGzipped(response, std::make_shared<const std::string>(std::move(*made)));
    }
  }
  sendBody(response, std::move(body), kJsonType);
}

void sendAnswer(const httplib::Request& request, httplib::Response& response, RouteAnswer answer) {
  response.status = answer.status;
  if (!answer.etag.empty()) response.set_header("ETag", answer.etag);
  sendJson(request, response, std::move(answer.body));
}

// The state answer as built, compressed once: 304 when the request names
// its ETag.
void sendState(const httplib::Request& request, httplib::Response& response,
               std::shared_ptr<const BuiltState> answer) {
  response.set_header("Vary", "Accept-Encoding");
  response.set_header("ETag", answer->etag());
  if (namesEtag(request.get_header_value("If-None-Match"), answer->etag())) {
    response.status = 304;
    return;
  }
  if (gzipWanted(request, answer->body())) {
    if (std::shared_ptr<const std::string> gzipped = answer->gzipped()) {
      return sendGzipped(response, std::move(gzipped));
    }
  }
  const std::string& body = answer->body();
  response.set_content_provider(body.size(), kJsonType,
                                [answer = std::move(answer)](std::size_t offset, std::size_t length,
                                                             httplib::DataSink& sink) {
                                  return sink.write(answer->body().data() + offset, length);
                                });
}

// Every If-Match header of the request as one list; none without one.
std::optional<std::string> ifMatchOf(const httplib::Request& request) {
  const auto [first, last] = request.headers.equal_range("If-Match");
  if (first == last) return std::nullopt;
  std::string list;
  for (auto header = first; header != last; ++header) {
    if (!list.empty()) list += ',';
    list += header->second;
  }
  return list;
}

void sendStartupAnswer(const httplib::Request& request, httplib::Response& response,
                       StartupAnswer answer) {
  response.status = answer.status;
  sendJson(request, response, std::move(answer.body));
}

// An error answer; the server ends the connection after it, so whatever is
// left of the request is never read as a next one.
void sendError(httplib::Response& response, int status, const std::string& reason) {
  response.status = status;
  sendBody(response, resultAnswer(Status::InvalidArgument(reason)), kJsonType);
}

// Answers a request that is not to be taken, before its body is read: a
// refused one (the guard comes first, so that it is told nothing else), one
// whose body has no clear end, or one whose body is too large.
bool answeredBeforeBody(const httplib::Request& request, httplib::Response& response, int port) {
  const std::string reason = refusalReason(request, port);
  if (!reason.empty()) {
    sendError(response, 403, reason);
    return true;
  }
  const std::size_t encodings = request.get_header_value_count("Transfer-Encoding");
  const bool unclearEnd =
      request.get_header_value_count("Content-Length") > 1 || encodings > 1 ||
      (encodings == 1 &&
       !equalIgnoringAsciiCase(request.get_header_value("Transfer-Encoding"), "chunked"));
  if (unclearEnd) {
    sendError(response, 400, "the end of the request body is unclear");
    return true;
  }
  if (request.get_header_value_u64("Content-Length") > kMaxBodyBytes) {
    sendError(response, 413, kBodyTooLarge);
    return true;
  }
  return false;
}

// The text of an error the library found in a request.
const char* libraryErrorText(int status) {
  switch (status) {
    case 400:
      return "the request cannot be read";
    case 413:
      return kBodyTooLarge;
    case 414:
      return "the request line is too long";
    case 416:
      return "the Range header cannot be read";
    default:
      return "the request cannot be answered";
  }
}

void reportFailure(const std::string& what, const std::string& reason) {
  writeErrorLine("tessaview: " + what + ": " + reason);
}

// The service a console's Ctrl+C or close, or SIGTERM, finds its pending
// revert in.
std::atomic<Service*> endingService{nullptr};

void revertBeforeProcessEnds() {
  if (Service* service = endingService.load()) revertBeforeEnding(*service);
}

// The answer to a method a route does not take: nothing is done.
void refuseMethod(httplib::Response& response, const char* allowed) {
  response.set_header("Allow", allowed);
  sendError(response, 405, std::string("this address answers ") + allowed + " only");
}

// Opens an event stream: the first event at once, then the connection is the
// streams' to keep.
void openEventStream(EventStreams& streams, httplib::Response& response) {
  std::shared_ptr<EventStreams::Place> place = streams.reservePlace();
  if (!place) {
    // The page asks for the state meanwhile, and opens a stream again later.
    response.set_header("Retry-After", "2");
    return sendError(response, 503, "too many event streams are open; try again in a moment");
  }
  const std::string first = streams.currentEvent();
  response.set_header("Cache-Control", "no-cache");
  response.set_content_provider(kEventType, [first](std::size_t, httplib::DataSink& sink) {
    const bool written = sink.write(first.data(), first.size());
    sink.done();
    return written;
  });
  HttpServer::handOverConnection(
      [&streams, first, place](socket_t connection) { streams.adopt(connection, first, *place); });
}

// The routes, for every method the library routes (HEAD goes with GET).
void addRoutes(httplib::Server& server, Service& service, EventStreams& streams,
               const PageFiles& pageFiles, const ServeRecord& claimRecord) {
  // The state is asked for on every page load and after every change, and
  // mostly unchanged; its refresh button asks for the displays to be
  // enumerated again whatever word of changes said.
  const httplib::Server::Handler state = [&service](const httplib::Request& request,
                                                    httplib::Response& response) {
    sendState(request, response, stateRoute(service, request.get_param_value("refresh") == "1"));
  };
  const httplib::Server::Handler apply = [&service](const httplib::Request& request,
                                                    httplib::Response& response) {
    sendJson(request, response, applyRoute(service, request.body));
  };
  const httplib::Server::Handler save = [&service](const httplib::Request& request,
                                                   httplib::Response& response) {
    sendAnswer(request, response, saveRoute(service, request.body, ifMatchOf(request)));
  };
  const httplib::Server::Handler capture = [&service](const httplib::Request& request,
                                                      httplib::Response& response) {
    sendJson(request, response, captureRoute(service));
  };
  const httplib::Server::Handler plan = [&service](const httplib::Request& request,
                                                   httplib::Response& response) {
    sendJson(request, response, planRoute(service, request.body));
  };
  const httplib::Server::Handler match = [&service](const httplib::Request& request,
                                                    httplib::Response& response) {
    sendJson(request, response, matchRoute(service, request.body));
  };
  const httplib::Server::Handler keep = [&service](const httplib::Request& request,
                                                   httplib::Response& response) {
    sendJson(request, response, keepRoute(service, request.body));
  };
  const httplib::Server::Handler identify = [&service](const httplib::Request& request,
                                                       httplib::Response& response) {
    sendJson(request, response, identifyRoute(service));
  };
  const httplib::Server::Handler page = [&pageFiles](const httplib::Request& request,
                                                     httplib::Response& response) {
    sendPageFile(request, response, pageFileFor(pageFiles, request.path));
  };
  const httplib::Server::Handler events = [&streams](const httplib::Request& request,
                                                     httplib::Response& response) {
    // HEAD would get the headers and no events.
    if (request.method == "HEAD") return refuseMethod(response, "GET");
    openEventStream(streams, response);
  };
  const httplib::Server::Handler onlyPost =
      [](const httplib::Request&, httplib::Response& response) { refuseMethod(response, "POST"); };
  const httplib::Server::Handler onlyGet =
      [](const httplib::Request&, httplib::Response& response) { refuseMethod(response, "GET"); };
  // Starting at sign-in changes only by POST, so a link or a prefetch never
  // switches it.
  const std::string configPath = service.store.ConfigPath;
  const httplib::Server::Handler startupState = [configPath](const httplib::Request& request,
                                                             httplib::Response& response) {
    sendStartupAnswer(request, response, startupStateRoute(configPath));
  };
  const httplib::Server::Handler startupChange = [configPath](const httplib::Request& request,
                                                              httplib::Response& response) {
    sendStartupAnswer(request, response, startupChangeRoute(configPath, request.body));
  };
  const httplib::Server::Handler startupOther = [](const httplib::Request&,
                                                   httplib::Response& response) {
    response.set_header("Allow", "GET, HEAD, POST");
    sendError(response, 405, "/api/startup is read with GET and changed with POST");
  };
  // A later start proves this is the process that wrote the record.
  const httplib::Server::Handler claim = [claimRecord](const httplib::Request& request,
                                                       httplib::Response& response) {
    const std::optional<std::string> answer =
        claimAnswer(claimRecord, request.get_header_value(kClaimHeader));
    if (!answer) return sendError(response, 403, "the claim is not this service's");
    response.set_content(*answer, "text/plain");
  };
  using Register =
      httplib::Server& (httplib::Server::*)(const std::string&, httplib::Server::Handler);
  const struct {
    Register add;
    std::string_view name;
  } methods[] = {{&httplib::Server::Get, "GET"},         {&httplib::Server::Post, "POST"},
                 {&httplib::Server::Put, "PUT"},         {&httplib::Server::Delete, "DELETE"},
                 {&httplib::Server::Options, "OPTIONS"}, {&httplib::Server::Patch, "PATCH"}};
  for (const auto& [method, name] : methods) {
    const bool post = name == "POST";
    const bool get = name == "GET";
    (server.*method)("/api/state", state);
    // The routes that act answer POST alone, so that no link, image or form
    // of another site reaches them by another method.
    (server.*method)("/api/apply", post ? apply : onlyPost);
    (server.*method)("/api/save", post ? save : onlyPost);
    (server.*method)("/api/capture", capture);
    (server.*method)("/api/plan", post ? plan : onlyPost);
    (server.*method)("/api/keep", post ? keep : onlyPost);
    (server.*method)("/api/match", post ? match : onlyPost);
    (server.*method)("/api/identify", post ? identify : onlyPost);
    (server.*method)("/api/events", get ? events : onlyGet);
    (server.*method)("/api/startup", get ? startupState : post ? startupChange : startupOther);
    (server.*method)(kClaimRoute, get ? claim : onlyGet);
    (server.*method)(".*", page);
  }
}

}  // namespace

ServeResult runServeMode(Store& store, Env& env, Platform& platform, std::int64_t port,
                         const PageFiles& page, const std::string& revertedAtStart, bool openPage,
                         bool tray, const std::function<void(int port)>& listening,
                         const ServeRecord& claimRecord) {
  const std::string address = std::string(kHost) + ":" + std::to_string(port);
  if (port < 0 || port > 65535) {
    reportFailure("cannot listen on " + address, "the port must be between 0 and 65535");
    return {1, false};
  }

  const std::size_t openFileLimit = raiseOpenFileLimit();
  HttpServer server;
  server.set_socket_options(setListenerOptions);
  // Answers go out at once instead of waiting for the client's acknowledgement.
  server.set_tcp_nodelay(true);
  server.set_keep_alive_max_count(kRequestsPerConnection);
  server.set_payload_max_length(kMaxBodyBytes);

  clearSocketError();
  const int requested = static_cast<int>(port);
  const int bound = requested == 0 ? server.bind_to_any_port(kHost)
                                   : (server.bind_to_port(kHost, requested) ? requested : -1);
  if (bound < 0) {
    reportFailure("cannot listen on " + address, lastSocketError());
    return {1, false};
  }

  Service service{store, env, platform, {}};
  service.revertedAtStart = revertedAtStart;
  EventStreams streams(store, streamCapacity(openFileLimit),
                       [&service] { return service.questionChanges.load(); });
  endingService = &service;
  callBeforeConsoleEnds(revertBeforeProcessEnds);
  // A client that waits for leave to send its body gets it only when the
  // request is to be taken.
  server.set_expect_100_continue_handler(
      [bound](const httplib::Request& request, httplib::Response& response) {
        return answeredBeforeBody(request, response, bound) ? response.status : 100;
      });
  server.set_pre_routing_handler([bound](const httplib::Request& request,
                                         httplib::Response& response) {
    // The request is the library's own, not a constant, and is changed
    // before its body is read:
    //  - every answer is whole, with status 200: the library would answer
    //    a Range header with part of it;
    //  - every route reads the body's bytes as sent: the library would
    //    parse a form or multipart body into fields instead (refusing
    //    forms over 8 KB), and refuse an encoding it cannot undo;
    //  - a request with neither length nor chunks has no body; the
    //    library would read one until the connection ends.
    auto& editable = const_cast<httplib::Request&>(request);
    editable.ranges.clear();
    editable.headers.erase("Content-Type");
    editable.headers.erase("Content-Encoding");
    if (answeredBeforeBody(request, response, bound)) return HandlerResponse::Handled;
    if (!request.has_header("Content-Length") && !request.has_header("Transfer-Encoding")) {
      editable.set_header("Content-Length", "0");
    }
    // Room for the whole body at once: read in pieces into a growing
    // text, it would cost up to twice its size.
    editable.body.reserve(static_cast<std::size_t>(request.get_header_value_u64("Content-Length")));
    return HandlerResponse::Unhandled;
  });
  // Errors the library answers by itself (a request it cannot read, a body
  // over the limit, a Range it cannot read) get the JSON error form; one
  // read whole enough to be judged is refused first where the guard says so.
  server.set_error_handler([bound](const httplib::Request& request, httplib::Response& response) {
    if (response.has_header("Content-Type")) return HandlerResponse::Unhandled;
    const bool readWhole = response.status != 400 && response.status != 414;
    const std::string reason = readWhole ? refusalReason(request, bound) : "";
    if (!reason.empty()) {
      sendError(response, 403, reason);
    } else {
      sendError(response, response.status, libraryErrorText(response.status));
    }
    return HandlerResponse::Handled;
  });
  addRoutes(server, service, streams, page, claimRecord);

  if (listening) listening(bound);
  const std::string url = "http://" + std::string(kHost) + ":" + std::to_string(bound);
  if (openPage) std::thread([&env, url] { launchAppWindow(env, url); }).detach();

  // Every change reaches the desktop too, so that it registers the hotkeys
  // again. It is told under desktopMu, which its end takes, so no task tells
  // it once it is gone.
  std::mutex desktopMu;
  DesktopPresence* desktop = nullptr;
  service.changed = [&streams, &desktopMu, &desktop] {
    streams.lookNow();
    std::lock_guard<std::mutex> lock(desktopMu);
    if (desktop) desktop->documentChanged();
  };
  service.tellDesktop = [&desktopMu, &desktop](const std::string& text) {
    std::lock_guard<std::mutex> lock(desktopMu);
    if (desktop) desktop->tell(text);
  };
  service.identifyDisplays = [&desktopMu, &desktop](const std::vector<DisplayMark>& marks) {
    std::lock_guard<std::mutex> lock(desktopMu);
    return desktop != nullptr && desktop->identify(marks);
  };
  std::atomic<bool> quitting{false};
  auto presence = std::make_unique<DesktopPresence>(
      service, env, PresenceOptions{tray, url, [&server, &quitting] {
                                      quitting = true;
                                      server.stop();
                                    }});
  {
    std::lock_guard<std::mutex> lock(desktopMu);
    desktop = presence.get();
  }

  clearSocketError();
  server.listen_after_bind();
  {
    std::lock_guard<std::mutex> lock(desktopMu);
    desktop = nullptr;
  }
  // Its own applies end with it.
  presence.reset();
  // No request runs any more; the revert timer may still tell of a change.
  endingService = nullptr;
  {
    std::lock_guard<std::mutex> running(service.commandMu);
    service.changed = nullptr;
    service.tellDesktop = nullptr;
  }
  if (quitting) {
    // Quitting ends the process as Ctrl+C does: an arrangement not yet kept
    // goes back first.
    revertBeforeEnding(service);
    return {0, true};
  }
  reportFailure("stopped serving on " + std::string(kHost) + ":" + std::to_string(bound),
                lastSocketError());
  return {1, true};
}

}  // namespace tessaview
