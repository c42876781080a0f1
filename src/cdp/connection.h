#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "cdp/error.h"
#include "platform/json/tree.h"
#include "platform/sys/fd.h"

// The browser's one DevTools connection: two sockets, one the browser reads
// as its descriptor 3 and one it writes as its descriptor 4, with no port
// anyone else could reach (sockets rather than pipes, so that a browser gone
// makes a write fail, never raise SIGPIPE). Every page is a session on it. A thread reads the stream and
// files each message under its session, so pages driven from different
// threads each wait for their own; sends are whole messages, one at a time.
namespace cdp {

class Connection {
 public:
  using Clock = std::chrono::steady_clock;
  // Events kept per session for a reader that is slow to come; the oldest
  // go first. Replies are always kept.
  static constexpr std::size_t kMaxQueuedEvents = 1000;

  // Takes our ends: the one we write the browser's commands to and the one
  // we read its messages from. A connection whose thread cannot start is
  // closed from the outset.
  static std::shared_ptr<Connection> open(sys::Fd to_browser, sys::Fd from_browser);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Writes one message and its NUL within `wait`.
  Result<void> send(std::string_view text, std::chrono::milliseconds wait);
  // The next message for the session ("" is the browser's own), parsed:
  // Timeout (with no text) when none came by the deadline, Connection once
  // the session or the whole stream has ended, Protocol for a message that
  // could not be read.
  Result<json::Tree> receive(const std::string& session, Clock::time_point deadline);
  // Stops filing messages for the session and asks the browser to detach it.
  void forget(const std::string& session);
  // Whether the browser's end is still there.
  bool is_open();
  // Whether the browser said the session's target went (its page closed).
  bool ended(const std::string& session);

 private:
  struct Entry {
    Result<json::Tree> body;
    bool event = false;
  };
  struct Inbox {
    std::deque<Entry> entries;
    std::size_t events = 0;
    bool ended = false;
  };

  Connection(sys::Fd to_browser, sys::Fd from_browser, sys::Fd wake);
  void run();
  void file(std::string_view text, bool too_big);
  // Caller holds `mutex_`.
  void put(Inbox& inbox, Entry entry);

  const sys::Fd to_browser_;
  const sys::Fd from_browser_;
  const sys::Fd wake_;  // eventfd: raised by the destructor
  std::mutex write_mutex_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::map<std::string, Inbox> inboxes_;
  std::optional<CdpError> closed_;
  std::uint64_t next_detach_id_ = 2147483647;  // counts down, apart from any page's ids
  std::thread thread_;
};

}  // namespace cdp
