#include "src/service/event_stream.h"

#include <algorithm>
#include <utility>

#include "src/service/listener.h"
#include "src/service/sockets.h"

namespace tessaview {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kPing[] = ": ping\n\n";

// Sends all of `text` if the connection can take it now; a client that
// stopped reading is not waited for.
bool sendNow(socket_t connection, const std::string& text) {
  if (!socketReady(connection, true, std::chrono::steady_clock::duration::zero())) return false;
  const ssize_t n = writeSocket(connection, text.data(), text.size());
  return n == static_cast<ssize_t>(text.size());
}

void closeStream(socket_t connection) {
  stopSending(connection);
  closeSocket(connection);
}

}  // namespace

std::size_t streamCapacity(std::size_t openFileLimit) {
  if (openFileLimit == 0) return kMostStreams;
  return std::max<std::size_t>(1, std::min(kMostStreams, openFileLimit / 4));
}

EventStreams::EventStreams(Store& store, std::size_t capacity,
                           std::function<std::uint64_t()> question)
    : store_(store), question_(std::move(question)), capacity_(capacity) {
  watcher_ = std::thread([this] { watch(); });
}

std::shared_ptr<EventStreams::Place> EventStreams::reservePlace() {
  std::lock_guard<std::mutex> lock(mu_);
  // A stream whose client has gone frees its place at the next look, within
  // a second.
  if (streams_.size() + reserved_ >= capacity_) return nullptr;
  ++reserved_;
  return std::make_shared<Place>(*this);
}

EventStreams::Place::~Place() {
  std::lock_guard<std::mutex> lock(owner_.mu_);
  if (!taken_) --owner_.reserved_;
}

EventStreams::~EventStreams() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  watcher_.join();
  for (socket_t connection : streams_) closeStream(connection);
}

std::string EventStreams::currentEvent() {
  // Takes the store's mu itself, reads the presets file again when another
  // program changed it, and enumerates the displays after word of a change.
  RefreshIfChanged(store_);
  std::string revision;
  ConnectedList connected;
  {
    std::lock_guard<std::mutex> lock(store_.mu);
    revision = revisionName(store_);
    connected = store_.Connected;
  }
  const std::uint64_t question = question_ ? question_() : 0;
  std::lock_guard<std::mutex> lock(mu_);
  if (looked_ && *connected != connected_) ++displayChanges_;
  looked_ = true;
  connected_ = *connected;
  // The revision is digits and a dash: nothing in it needs escaping.
  return "event: change\ndata: {\"revision\":\"" + revision +
         "\",\"displays\":" + std::to_string(displayChanges_) +
         (question == 0 ? "" : ",\"question\":" + std::to_string(question)) + "}\n\n";
}

void EventStreams::adopt(socket_t connection, const std::string& sent, Place& place) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The stream takes its place over, whether it stays or is closed here.
    place.taken_ = true;
    --reserved_;
    if (stopping_) {
      closeStream(connection);
      return;
    }
    // What the stream was told may be older or newer than what the watcher
    // last told the others: it hears the latter, and a look follows that
    // tells everyone where things stand now. An event too many only has a
    // page read the state again.
    if (!lastEvent_.empty() && lastEvent_ != sent && !sendNow(connection, lastEvent_)) {
      closeStream(connection);
      return;
    }
    if (lastEvent_.empty()) lastEvent_ = sent;
    streams_.push_back(connection);
    lookRequested_ = true;
  }
  wake_.notify_all();
}

void EventStreams::lookNow() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    lookRequested_ = true;
  }
  wake_.notify_all();
}

void EventStreams::watch() {
  std::unique_lock<std::mutex> lock(mu_);
  auto nextLook = Clock::now();
  auto lastSent = Clock::now();
  while (!stopping_) {
    if (streams_.empty()) {
      // Nobody listens: nothing is looked at until a stream opens.
      lookRequested_ = false;
      wake_.wait(lock, [this] { return stopping_ || !streams_.empty(); });
      nextLook = Clock::now();
      lastSent = Clock::now();
      continue;
    }
    wake_.wait_until(lock, nextLook, [this] { return stopping_ || lookRequested_; });
    if (stopping_) break;
    lookRequested_ = false;
    lock.unlock();
    const std::string event = currentEvent();
    lock.lock();
    const auto now = Clock::now();
    nextLook = now + kLookInterval;
    if (event != lastEvent_) {
      lastEvent_ = event;
      sendToAll(event);
      lastSent = now;
    } else if (now - lastSent >= kPingInterval) {
      sendToAll(kPing);
      lastSent = now;
    }
    dropClosed();
  }
}

void EventStreams::sendToAll(const std::string& text) {
  std::vector<socket_t> kept;
  kept.reserve(streams_.size());
  for (socket_t connection : streams_) {
    if (sendNow(connection, text)) {
      kept.push_back(connection);
    } else {
      closeStream(connection);
    }
  }
  streams_ = std::move(kept);
}

void EventStreams::dropClosed() {
  std::vector<pollfd> polled;
  polled.reserve(streams_.size());
  for (socket_t connection : streams_) polled.push_back({connection, POLLIN, 0});
  if (polled.empty() || pollSockets(polled.data(), polled.size(), 0) <= 0) return;
  std::vector<socket_t> kept;
  kept.reserve(streams_.size());
  char scratch[1024];
  for (const pollfd& stream : polled) {
    // A client sends nothing on a stream; what it does send is dropped, and
    // the end of its side ends the stream.
    if (stream.revents != 0 && readSocket(stream.fd, scratch, sizeof scratch) <= 0) {
      closeStream(stream.fd);
      continue;
    }
    kept.push_back(stream.fd);
  }
  streams_ = std::move(kept);
}

}  // namespace tessaview
