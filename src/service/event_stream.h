// The live event stream of "/api/events": every open page's connection hears
// of each change of the document's revision and of the connected displays.
// The connections are kept without a thread each; one watcher looks at the
// presets file and the displays while any is open.
#ifndef TESSAVIEW_SERVICE_EVENT_STREAM_H_
#define TESSAVIEW_SERVICE_EVENT_STREAM_H_

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "src/display/connected_display.h"
#include "src/service/http.h"
#include "src/store/store.h"

namespace tessaview {

// How often the watcher looks while a stream is open, and how long a stream
// may go without a byte before it gets a ping comment.
constexpr std::chrono::seconds kLookInterval{1};
constexpr std::chrono::seconds kPingInterval{10};

// The most streams open at once: 256, or a quarter of the files the process
// may open (0: no such number) when that is fewer, so that streams never take
// the descriptors every other request needs.
constexpr std::size_t kMostStreams = 256;
std::size_t streamCapacity(std::size_t openFileLimit);

class EventStreams {
 public:
  // At most `capacity` streams are open at once. `question`, when given,
  // counts the changes of the keep-or-revert question, which the events
  // carry too.
  explicit EventStreams(Store& store, std::size_t capacity = kMostStreams,
                        std::function<std::uint64_t()> question = nullptr);
  EventStreams(const EventStreams&) = delete;
  EventStreams& operator=(const EventStreams&) = delete;
  // Ends the watcher and closes every stream.
  ~EventStreams();

  // Looks at the presets file and the displays, and gives the event that
  // tells where they stand:
  //   event: change
  //   data: {"revision":"<revision>","displays":<changes of the displays>,
  //          "question":<changes of the question, once there were any>}
  std::string currentEvent();

  // A place for one stream being opened; it is given up when dropped before
  // the stream is adopted (the opening failed).
  class Place {
   public:
    explicit Place(EventStreams& owner) : owner_(owner) {}
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;
    ~Place();

   private:
    friend class EventStreams;
    EventStreams& owner_;
    bool taken_ = false;  // by the adopted stream
  };

  // A place for one more stream; nothing when every place is taken.
  std::shared_ptr<Place> reservePlace();

  // Keeps the connection of a stream whose answer so far ends with `sent`,
  // in the place reserved for it, and sends it every later event (at once,
  // when things changed meanwhile).
  void adopt(socket_t connection, const std::string& sent, Place& place);

  // Has the watcher look at once, as after an apply or a save.
  void lookNow();

 private:
  void watch();
  // Sends `text` to every stream; drops those that cannot take it whole now
  // or that their client closed. Under mu_.
  void sendToAll(const std::string& text);
  void dropClosed();

  Store& store_;
  const std::function<std::uint64_t()> question_;
  std::mutex mu_;
  std::condition_variable wake_;
  std::vector<socket_t> streams_;
  const std::size_t capacity_;
  std::size_t reserved_ = 0;  // places of streams being opened
  bool lookRequested_ = false;
  bool stopping_ = false;
  // What the last look found: the connected list, how many times it has
  // changed, and the event that told it.
  bool looked_ = false;
  std::vector<ConnectedDisplay> connected_;
  std::uint64_t displayChanges_ = 0;
  std::string lastEvent_;
  std::thread watcher_;
};

}  // namespace tessaview

#endif  // TESSAVIEW_SERVICE_EVENT_STREAM_H_
