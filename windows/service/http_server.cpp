#include "windows/service/http_server.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "windows/service/listener.h"

namespace tessaview {
namespace {

using Clock = std::chrono::steady_clock;

// How long one write may wait for the client to make room.
constexpr std::chrono::seconds kWriteWait{5};

// What a closing connection still reads of a request it did not take whole,
// so that the client gets the answer instead of a reset.
constexpr std::chrono::milliseconds kDrainTime{500};
constexpr std::size_t kDrainBytes = 1024 * 1024;

// Set while a request is handled when its answer must end the connection.
thread_local bool answerEndsConnection = false;

bool socketReady(socket_t sock, bool forWriting, Clock::duration wait) {
  const auto micros =
      std::max<long long>(0, std::chrono::duration_cast<std::chrono::microseconds>(wait).count());
  const time_t seconds = static_cast<time_t>(micros / 1000000);
  const time_t rest = static_cast<time_t>(micros % 1000000);
  return (forWriting ? httplib::detail::select_write(sock, seconds, rest)
                     : httplib::detail::select_read(sock, seconds, rest)) > 0;
}

// One connection's bytes, read through one buffer for all its requests.
class ConnectionStream final : public httplib::Stream {
 public:
  explicit ConnectionStream(socket_t sock) : sock_(sock), buffer_(16 * 1024) {}

  // Waits up to `idle` for the first byte of the next request; true when it
  // came, and from then on the request has kRequestTime to arrive whole.
  bool awaitRequest(Clock::duration idle) {
    if (start_ == end_ && !socketReady(sock_, false, idle)) return false;
    deadline_ = Clock::now() + kRequestTime;
    return true;
  }

  bool is_readable() const override {
    return start_ < end_ || socketReady(sock_, false, deadline_ - Clock::now());
  }
  bool is_writable() const override { return socketReady(sock_, true, kWriteWait); }

  ssize_t read(char* ptr, size_t size) override {
    if (start_ == end_) {
      if (!socketReady(sock_, false, deadline_ - Clock::now())) return -1;
      // Large reads (bodies) go straight to the caller.
      if (size >= buffer_.size()) {
        return httplib::detail::read_socket(sock_, ptr, size, CPPHTTPLIB_RECV_FLAGS);
      }
      const ssize_t n = httplib::detail::read_socket(sock_, buffer_.data(), buffer_.size(),
                                                     CPPHTTPLIB_RECV_FLAGS);
      if (n <= 0) return n;
      start_ = 0;
      end_ = static_cast<std::size_t>(n);
    }
    const std::size_t n = std::min(size, end_ - start_);
    std::memcpy(ptr, buffer_.data() + start_, n);
    start_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    return httplib::detail::send_socket(sock_, ptr, size, CPPHTTPLIB_SEND_FLAGS);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    httplib::detail::get_remote_ip_and_port(sock_, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    httplib::detail::get_local_ip_and_port(sock_, ip, port);
  }
  socket_t socket() const override { return sock_; }

 private:
  socket_t sock_;
  std::vector<char> buffer_;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  Clock::time_point deadline_;
};

// Runs each connection on a thread of its own, starting threads as they are
// needed (up to a limit) and keeping them for later connections.
class ConnectionThreads final : public httplib::TaskQueue {
 public:
  explicit ConnectionThreads(std::size_t limit) : limit_(limit) {}

  bool enqueue(std::function<void()> task) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (stopping_) return false;
    tasks_.push_back(std::move(task));
    if (tasks_.size() > idle_ && threads_.size() < limit_) {
      try {
        threads_.emplace_back([this] { work(); });
        return true;
      } catch (const std::system_error&) {
        // No thread to be had: the task waits for one that is running.
      }
    }
    ready_.notify_one();
    return true;
  }

  void shutdown() override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stopping_ = true;
    }
    ready_.notify_all();
    // No thread is added once stopping_ is set.
    for (std::thread& thread : threads_) thread.join();
  }

 private:
  void work() {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      ++idle_;
      ready_.wait(lock, [this] { return !tasks_.empty() || stopping_; });
      --idle_;
      if (tasks_.empty()) return;
      std::function<void()> task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
      lock.lock();
    }
  }

  const std::size_t limit_;
  std::mutex mu_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

// Ends the connection. Where a request was not taken whole, what the client
// still sends is read for a moment: closing on unread bytes resets the
// connection, and a reset can destroy the answer before the client reads it.
void closeConnection(socket_t sock, bool requestLeftUnread) {
  stopSending(sock);
  if (requestLeftUnread) {
    const auto until = Clock::now() + kDrainTime;
    std::vector<char> scratch(16 * 1024);
    std::size_t drained = 0;
    while (drained < kDrainBytes && socketReady(sock, false, until - Clock::now())) {
      const ssize_t n =
          httplib::detail::read_socket(sock, scratch.data(), scratch.size(), CPPHTTPLIB_RECV_FLAGS);
      if (n <= 0) break;
      drained += static_cast<std::size_t>(n);
    }
  }
  httplib::detail::close_socket(sock);
}

}  // namespace

HttpServer::HttpServer() {
  new_task_queue = [] { return new ConnectionThreads(kMaxConnectionThreads); };
  set_post_routing_handler([](const httplib::Request&, httplib::Response& response) {
    if (response.status < 400) return;
    answerEndsConnection = true;
    response.headers.erase("Keep-Alive");
    response.headers.erase("Connection");
    response.set_header("Connection", "close");
  });
}

bool HttpServer::process_and_close_socket(socket_t sock) {
  ConnectionStream stream(sock);
  std::string remoteAddress;
  std::string localAddress;
  int remotePort = 0;
  int localPort = 0;
  stream.get_remote_ip_and_port(remoteAddress, remotePort);
  stream.get_local_ip_and_port(localAddress, localPort);

  bool answered = true;
  for (std::size_t left = keep_alive_max_count_; left > 0; --left) {
    if (!stream.awaitRequest(std::chrono::seconds(keep_alive_timeout_sec_))) break;
    answerEndsConnection = false;
    bool clientEnds = false;
    answered = process_request(stream, remoteAddress, remotePort, localAddress, localPort,
                               left == 1, clientEnds, nullptr) &&
               !answerEndsConnection;
    if (!answered || clientEnds) break;
  }
  closeConnection(sock, !answered);
  return answered;
}

}  // namespace tessaview
