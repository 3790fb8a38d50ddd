#include "windows/service/service.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "windows/base/console.h"
#include "windows/service/answers.h"
#include "windows/service/handlers.h"
#include "windows/service/http.h"
#include "windows/service/launcher.h"
#include "windows/service/listener.h"
#include "windows/service/request_guard.h"

namespace tessaview {
namespace {

constexpr char kHost[] = "127.0.0.1";
constexpr char kJsonType[] = "application/json";
constexpr char kPageType[] = "text/html; charset=utf-8";

// Each connection holds a worker for as long as it is kept alive. A browser
// keeps up to six open to one host; 32 serve a few windows of the page and a
// burst of short-lived connections at once. (More cost memory and gain nothing.)
constexpr std::size_t kWorkerThreads = 32;

// Requests served on one connection before it is closed: reconnecting costs
// more than a request does.
constexpr std::size_t kRequestsPerConnection = 1000;

using HandlerResponse = httplib::Server::HandlerResponse;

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

void sendPage(httplib::Response& response, std::string_view page) {
  response.set_header("X-Frame-Options", "DENY");
  response.set_content_provider(
      page.size(), kPageType,
      [page](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        return sink.write(page.data() + offset, length);
      });
}

// A refused request's body is never read, so the connection must end with the
// answer: what follows the headers must never be taken for a next request.
// A provider that reports failure after writing everything makes the library
// close the connection.
void sendRefusal(httplib::Response& response, const std::string& reason) {
  response.status = 403;
  const std::string body = resultAnswer(Status::InvalidArgument(reason));
  response.set_content_provider(
      body.size(), kJsonType,
      [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        sink.write(body.data() + offset, length);
        return false;
      });
}

void reportFailure(const std::string& what, const std::string& reason) {
  writeError("tessaview: " + what + ": " + reason + "\n");
}

// The four routes, for every method the library routes (HEAD goes with GET).
void addRoutes(httplib::Server& server, Service& service, std::string_view pageBytes) {
  const httplib::Server::Handler state = [&service](const httplib::Request&,
                                                    httplib::Response& response) {
    sendBody(response, answerState(service), kJsonType);
  };
  const httplib::Server::Handler apply = [&service](const httplib::Request& request,
                                                    httplib::Response& response) {
    sendBody(response, answerApply(service, request.body), kJsonType);
  };
  const httplib::Server::Handler save = [&service](const httplib::Request& request,
                                                   httplib::Response& response) {
    sendBody(response, answerSave(service, request.body), kJsonType);
  };
  const httplib::Server::Handler page = [pageBytes](const httplib::Request&,
                                                    httplib::Response& response) {
    sendPage(response, pageBytes);
  };
  using Register =
      httplib::Server& (httplib::Server::*)(const std::string&, httplib::Server::Handler);
  const Register methods[] = {&httplib::Server::Get,     &httplib::Server::Post,
                              &httplib::Server::Put,     &httplib::Server::Delete,
                              &httplib::Server::Options, &httplib::Server::Patch};
  for (const Register method : methods) {
    (server.*method)("/api/state", state);
    (server.*method)("/api/apply", apply);
    (server.*method)("/api/save", save);
    (server.*method)(".*", page);
  }
}

}  // namespace

ServeResult runServeMode(Store& store, Env& env, Platform& platform, std::int64_t port,
                         std::string_view page) {
  const std::string address = std::string(kHost) + ":" + std::to_string(port);
  if (port < 0 || port > 65535) {
    reportFailure("cannot listen on " + address, "the port must be between 0 and 65535");
    return {1, false};
  }

  httplib::Server server;
  server.set_socket_options(setListenerOptions);
  // Answers go out at once instead of waiting for the client's acknowledgement.
  server.set_tcp_nodelay(true);
  server.set_keep_alive_max_count(kRequestsPerConnection);
  server.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };

  clearSocketError();
  const int requested = static_cast<int>(port);
  const int bound = requested == 0 ? server.bind_to_any_port(kHost)
                                   : (server.bind_to_port(kHost, requested) ? requested : -1);
  if (bound < 0) {
    reportFailure("cannot listen on " + address, lastSocketError());
    return {1, false};
  }

  Service service{store, env, platform, {}};
  server.set_pre_routing_handler(
      [bound](const httplib::Request& request, httplib::Response& response) {
        // Every answer is whole, with status 200: the library would answer a
        // Range header with part of it. The request is the library's own,
        // not a constant, so forgetting the parsed ranges is allowed.
        const_cast<httplib::Request&>(request).ranges.clear();
        const std::string reason = refusalReason(request, bound);
        if (reason.empty()) return HandlerResponse::Unhandled;
        sendRefusal(response, reason);
        return HandlerResponse::Handled;
      });
  server.set_post_routing_handler([](const httplib::Request&, httplib::Response& response) {
    if (response.status != 403) return;
    response.headers.erase("Keep-Alive");
    response.headers.erase("Connection");
    response.set_header("Connection", "close");
  });
  addRoutes(server, service, page);

  const std::string url = "http://" + std::string(kHost) + ":" + std::to_string(bound);
  std::thread([&env, url] { launchAppWindow(env, url); }).detach();

  clearSocketError();
  server.listen_after_bind();
  reportFailure("stopped serving on " + std::string(kHost) + ":" + std::to_string(bound),
                lastSocketError());
  return {1, true};
}

}  // namespace tessaview
