#include "src/service/http_server.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "src/service/listener.h"
#include "src/service/request_framing.h"
#include "src/service/sockets.h"

namespace tessaview {

using Clock = std::chrono::steady_clock;

// A connection and what has been read of it but not yet taken by a request.
// It is in one place at a time: the reception, the workers' queue or a
// worker, so its requests are answered in order.
struct Connection {
  socket_t sock = INVALID_SOCKET;
  std::string bytes;
  std::size_t taken = 0;
  // The request being received must be whole by then; while awaiting its
  // first byte, the connection is closed then instead.
  Clock::time_point deadline;
  bool awaitingFirstByte = false;
  std::size_t requestsLeft = 0;
  // Its two ends, looked up for its first request.
  std::string remoteAddress;
  std::string localAddress;
  int remotePort = 0;
  int localPort = 0;

  std::string_view unread() const { return std::string_view(bytes).substr(taken); }
};

namespace {

// How long one write may wait for the client to make room.
constexpr std::chrono::seconds kWriteWait{5};

// What a closing connection still reads of a request it did not take whole,
// so that the client gets the answer instead of a reset.
constexpr std::chrono::milliseconds kDrainTime{500};
constexpr std::size_t kDrainBytes = 1024 * 1024;

// An answer's bytes gathered before they are sent: most answers whole.
constexpr std::size_t kGatherBytes = 64 * 1024;

// Bytes read from a connection at a time.
constexpr std::size_t kReadBytes = 64 * 1024;

// A connection's buffer larger than this is given back once read.
constexpr std::size_t kLargeBuffer = 1024 * 1024;

// Set while a request is handled: its answer must end the connection, or a
// route takes the connection over.
thread_local bool answerEndsConnection = false;
thread_local std::function<void(socket_t)> connectionTaker;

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
      const ssize_t n = readSocket(sock, scratch.data(), scratch.size());
      if (n <= 0) break;
      drained += static_cast<std::size_t>(n);
    }
  }
  closeSocket(sock);
}

// A request's bytes for the library: first those the reception read, then,
// where the request was handed on before it was whole, the socket's until
// the connection's deadline. What the library writes is gathered up to
// kGatherBytes and sent when the answer is done (flush), so that the head and
// a small body go out in one write.
class ConnectionStream final : public httplib::Stream {
 public:
  explicit ConnectionStream(Connection& connection) : connection_(connection) {}

  // Sends what was gathered; false when the client did not take it.
  bool flush() {
    const bool sent = sendAll(gathered_.data(), gathered_.size());
    gathered_.clear();
    return sent;
  }

  bool is_readable() const override {
    return !connection_.unread().empty() ||
           socketReady(connection_.sock, false, connection_.deadline - Clock::now());
  }
  bool is_writable() const override { return socketReady(connection_.sock, true, kWriteWait); }

  ssize_t read(char* ptr, size_t size) override {
    const std::string_view unread = connection_.unread();
    if (unread.empty()) {
      // An interim answer ("100 Continue") goes out before the body is awaited.
      if (!gathered_.empty() && !flush()) return -1;
      if (!socketReady(connection_.sock, false, connection_.deadline - Clock::now())) return -1;
      return readSocket(connection_.sock, ptr, size);
    }
    const std::size_t n = std::min(size, unread.size());
    std::memcpy(ptr, unread.data(), n);
    connection_.taken += n;
    // A large body's bytes, once taken, are not held while it is handled.
    if (connection_.taken == connection_.bytes.size() &&
        connection_.bytes.capacity() > kLargeBuffer) {
      std::string().swap(connection_.bytes);
      connection_.taken = 0;
    }
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (gathered_.size() + size <= kGatherBytes) {
      gathered_.append(ptr, size);
    } else if (!flush() || !sendAll(ptr, size)) {
      return -1;
    }
    return static_cast<ssize_t>(size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    remoteAddressOf(connection_.sock, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    localAddressOf(connection_.sock, ip, port);
  }
  socket_t socket() const override { return connection_.sock; }

 private:
  bool sendAll(const char* bytes, std::size_t size) {
    for (std::size_t sent = 0; sent < size;) {
      if (!is_writable()) return false;
      const ssize_t n = writeSocket(connection_.sock, bytes + sent, size - sent);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  Connection& connection_;
  std::string gathered_;
};

// The library's accept loop hands each connection to the server at once, on
// its own thread; the server then receives it without holding that thread.
// When the loop ends, so does all serving, before the routes' state goes.
class AcceptedAtOnce final : public httplib::TaskQueue {
 public:
  explicit AcceptedAtOnce(std::function<void()> end) : end_(std::move(end)) {}
  bool enqueue(std::function<void()> task) override {
    task();
    return true;
  }
  void shutdown() override { end_(); }

 private:
  std::function<void()> end_;
};

}  // namespace

// Runs requests that have arrived, on threads started as they are needed and
// ended when idle.
class Workers {
 public:
  explicit Workers(std::function<void(std::unique_ptr<Connection>)> serve)
      : serve_(std::move(serve)) {}

  ~Workers() {
    std::unique_lock<std::mutex> lock(mu_);
    stopping_ = true;
    ready_.notify_all();
    ended_.wait(lock, [this] { return threads_ == 0; });
    for (std::unique_ptr<Connection>& connection : queue_) {
      closeSocket(connection->sock);
    }
  }

  void add(std::unique_ptr<Connection> connection) {
    std::lock_guard<std::mutex> lock(mu_);
    queue_.push_back(std::move(connection));
    if (queue_.size() > idle_ && threads_ < kMaxWorkers) {
      try {
        std::thread([this] { work(); }).detach();
        ++threads_;
        return;
      } catch (const std::system_error&) {
        // No thread to be had: the request waits for one that is running.
      }
    }
    ready_.notify_one();
  }

 private:
  void work() {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      ++idle_;
      const bool woken =
          ready_.wait_for(lock, kIdleWorkerTime, [this] { return !queue_.empty() || stopping_; });
      --idle_;
      if (!woken || stopping_) break;
      std::unique_ptr<Connection> connection = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      // A request that waited past its deadline for a thread is not run: its
      // client has been kept waiting long enough, and others are behind it.
      if (Clock::now() >= connection->deadline) {
        closeConnection(connection->sock, true);
      } else {
        serve_(std::move(connection));
      }
      lock.lock();
    }
    // The last use of this object: the destructor waits for it under mu_.
    --threads_;
    ended_.notify_all();
  }

  const std::function<void(std::unique_ptr<Connection>)> serve_;
  std::mutex mu_;
  std::condition_variable ready_;
  std::condition_variable ended_;
  std::deque<std::unique_ptr<Connection>> queue_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

// Receives every connection's requests on one thread, waiting on all of them
// at once, and hands each request that has arrived whole to the workers.
class Reception {
 public:
  Reception(Workers& workers, std::size_t maxBody, std::size_t requestsPerConnection,
            Clock::duration idleTime)
      : workers_(workers),
        maxBody_(maxBody),
        requestsPerConnection_(requestsPerConnection),
        idleTime_(idleTime) {
    wakeSocket_ = openWakeSocket();
    thread_ = std::thread([this] { run(); });
  }

  ~Reception() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stopping_ = true;
    }
    wake();
    thread_.join();
    for (std::unique_ptr<Connection>& connection : arrivals_) {
      closeSocket(connection->sock);
    }
    for (std::unique_ptr<Connection>& connection : waiting_) {
      closeSocket(connection->sock);
    }
    if (wakeSocket_ != INVALID_SOCKET) closeSocket(wakeSocket_);
  }

  // A new connection: its first request must have arrived kRequestTime after now.
  void admit(socket_t sock) {
    auto connection = std::make_unique<Connection>();
    connection->sock = sock;
    connection->deadline = Clock::now() + kRequestTime;
    connection->requestsLeft = requestsPerConnection_;
    give(std::move(connection));
  }

  // A connection whose request has been answered, to wait for its next one.
  void readmit(std::unique_ptr<Connection> connection) {
    connection->bytes.erase(0, connection->taken);
    connection->taken = 0;
    if (connection->bytes.capacity() > kLargeBuffer) connection->bytes.shrink_to_fit();
    if (connection->bytes.empty()) {
      connection->awaitingFirstByte = true;
      connection->deadline = Clock::now() + idleTime_;
    } else {
      connection->awaitingFirstByte = false;
      connection->deadline = Clock::now() + kRequestTime;
    }
    give(std::move(connection));
  }

 private:
  // A loopback datagram socket connected to itself: a byte sent to it ends
  // the reception's wait.
  static socket_t openWakeSocket() {
    const socket_t sock = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (sock == INVALID_SOCKET) return sock;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
        ::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      closeSocket(sock);
      return INVALID_SOCKET;
    }
    setNonblocking(sock, true);
    return sock;
  }

  void wake() {
    // Without a wake socket, the reception looks at its arrivals every 50 ms.
    if (wakeSocket_ != INVALID_SOCKET) {
      const char byte = 0;
      ::send(wakeSocket_, &byte, 1, 0);
    }
  }

  void give(std::unique_ptr<Connection> connection) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      arrivals_.push_back(std::move(connection));
    }
    wake();
  }

  // Hands the connection on when its request has arrived; true then.
  bool handedOn(std::unique_ptr<Connection>& connection) {
    const RequestFraming framing = frameRequest(connection->unread(), maxBody_);
    if (!framing.arrived) {
      // Room for the whole request at once, so a large body is not copied
      // as its buffer grows.
      if (framing.expected > connection->bytes.capacity()) {
        connection->bytes.reserve(connection->taken + framing.expected);
      }
      return false;
    }
    workers_.add(std::move(connection));
    return true;
  }

  // Reads what has come; false when the connection ended. Through a buffer
  // of the reception's, so a waiting connection holds only what it sent.
  bool receive(Connection& connection) {
    const ssize_t n = readSocket(connection.sock, scratch_.data(), scratch_.size());
    if (n <= 0) return false;
    connection.bytes.append(scratch_.data(), static_cast<std::size_t>(n));
    return true;
  }

  void run() {
    std::vector<pollfd> polled;
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mu_);
        if (stopping_) return;
        for (std::unique_ptr<Connection>& connection : arrivals_) {
          if (!handedOn(connection)) waiting_.push_back(std::move(connection));
        }
        arrivals_.clear();
      }

      auto now = Clock::now();
      Clock::time_point next = now + std::chrono::seconds(1);
      polled.clear();
      polled.push_back({wakeSocket_, POLLIN, 0});
      for (const std::unique_ptr<Connection>& connection : waiting_) {
        polled.push_back({connection->sock, POLLIN, 0});
        next = std::min(next, connection->deadline);
      }
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now);
      int timeout = static_cast<int>(std::max<long long>(0, wait.count() + 1));
      if (wakeSocket_ == INVALID_SOCKET) timeout = std::min(timeout, 50);
      pollSockets(polled.data(), polled.size(), timeout);

      if (polled[0].revents != 0) {
        char scratch[256];
        while (::recv(wakeSocket_, scratch, sizeof scratch, 0) > 0) {
        }
      }
      now = Clock::now();
      std::vector<std::unique_ptr<Connection>> still;
      still.reserve(waiting_.size());
      for (std::size_t i = 0; i < waiting_.size(); ++i) {
        std::unique_ptr<Connection>& connection = waiting_[i];
        if (polled[i + 1].revents != 0) {
          if (!receive(*connection)) {
            // A client that ended its side in the middle of a request gets
            // the library's answer to what it sent.
            if (!connection->unread().empty()) {
              workers_.add(std::move(connection));
            } else {
              closeConnection(connection->sock, false);
            }
            continue;
          }
          if (connection->awaitingFirstByte) {
            connection->awaitingFirstByte = false;
            connection->deadline = now + kRequestTime;
          }
          if (handedOn(connection)) continue;
        }
        if (now >= connection->deadline) {
          closeConnection(connection->sock, false);
          continue;
        }
        still.push_back(std::move(connection));
      }
      waiting_ = std::move(still);
    }
  }

  Workers& workers_;
  const std::size_t maxBody_;
  const std::size_t requestsPerConnection_;
  const Clock::duration idleTime_;
  socket_t wakeSocket_ = INVALID_SOCKET;
  std::mutex mu_;
  bool stopping_ = false;                              // under mu_
  std::vector<std::unique_ptr<Connection>> arrivals_;  // under mu_
  // The reception's thread's own.
  std::vector<std::unique_ptr<Connection>> waiting_;
  std::vector<char> scratch_ = std::vector<char>(kReadBytes);
  std::thread thread_;
};

HttpServer::HttpServer() {
  new_task_queue = [this] {
    return new AcceptedAtOnce([this] {
      // The reception hands requests to the workers, so it ends first.
      reception_.reset();
      workers_.reset();
    });
  };
  set_post_routing_handler([](const httplib::Request&, httplib::Response& response) {
    // A kept connection's answer lasts as long as the connection.
    if (connectionTaker) response.headers.erase("Keep-Alive");
    if (response.status < 400) return;
    answerEndsConnection = true;
    response.headers.erase("Keep-Alive");
    response.headers.erase("Connection");
    response.set_header("Connection", "close");
  });
}

HttpServer::~HttpServer() {
  reception_.reset();
  workers_.reset();
}

void HttpServer::handOverConnection(std::function<void(socket_t)> adopt) {
  connectionTaker = std::move(adopt);
}

bool HttpServer::process_and_close_socket(socket_t sock) {
  // Made on the first connection, once the settings are final.
  if (!reception_) {
    workers_ = std::make_unique<Workers>(
        [this](std::unique_ptr<Connection> connection) { serve(std::move(connection)); });
    reception_ = std::make_unique<Reception>(*workers_, payload_max_length_, keep_alive_max_count_,
                                             std::chrono::seconds(keep_alive_timeout_sec_));
  }
  reception_->admit(sock);
  return true;
}

void HttpServer::serve(std::unique_ptr<Connection> connection) {
  if (connection->remotePort == 0) {
    remoteAddressOf(connection->sock, connection->remoteAddress, connection->remotePort);
    localAddressOf(connection->sock, connection->localAddress, connection->localPort);
  }
  do {
    ConnectionStream stream(*connection);
    answerEndsConnection = false;
    connectionTaker = nullptr;
    bool clientEnds = false;
    const bool processed = process_request(
        stream, connection->remoteAddress, connection->remotePort, connection->localAddress,
        connection->localPort, connection->requestsLeft == 1, clientEnds, nullptr);
    const bool answered = stream.flush() && processed && !answerEndsConnection;
    if (connectionTaker) {
      std::function<void(socket_t)> adopt = std::move(connectionTaker);
      connectionTaker = nullptr;
      if (answered) {
        adopt(connection->sock);
      } else {
        closeConnection(connection->sock, false);
      }
      return;
    }
    --connection->requestsLeft;
    if (!answered || clientEnds || connection->requestsLeft == 0) {
      closeConnection(connection->sock, !answered);
      return;
    }
    connection->bytes.erase(0, connection->taken);
    connection->taken = 0;
  } while (nextRequestHere(*connection));
  reception_->readmit(std::move(connection));
}

bool HttpServer::nextRequestHere(Connection& connection) {
  if (connection.bytes.empty()) {
    if (!socketReady(connection.sock, false, kLingerTime)) return false;
    char scratch[16 * 1024];
    const ssize_t n = readSocket(connection.sock, scratch, sizeof scratch);
    // The end of the client's side, or a failure, is the reception's to see.
    if (n <= 0) return false;
    connection.bytes.append(scratch, static_cast<std::size_t>(n));
  }
  connection.awaitingFirstByte = false;
  connection.deadline = Clock::now() + kRequestTime;
  return frameRequest(connection.unread(), payload_max_length_).arrived;
}

}  // namespace tessaview
