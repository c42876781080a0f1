/*
 * Carries NUL-terminated JSON messages between one browser and many sessions. The thread in run()
 * cuts the incoming stream into frames and hands each to file(), which queues it in its session's
 * inbox; receive() takes from that inbox and sleeps on arrived_ while it is empty. mutex_ guards
 * the inboxes and the closed state, and write_mutex_ keeps the bytes of two senders from mixing.
 * Messages are kept only for a session that has an inbox, which the attach reply creates and
 * forget() removes.
 */
#include "cdp/connection.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/core.h>

#include "cdp/message.h"
#include "cdp/pipe_frames.h"
#include "platform/sys/error_text.h"
#include "platform/sys/thread.h"

namespace cdp {

namespace {

CdpError too_big() {
  return CdpError::protocol(
      fmt::format("a DevTools message was larger than {} MiB", message::kMaxIncoming / (1024 * 1024)));
}

CdpError gone() { return CdpError::connection("the browser's DevTools pipe closed"); }

// The session a browser-level reply opened (Target.attachToTarget's).
std::optional<std::string> opened_session(const json::Tree& body) {
  // Events carry a method and replies do not, so only a reply can open an inbox.
  if (message::member(body, "method") != nullptr) return std::nullopt;
  const json::Tree* result = message::member(body, "result");
  return result == nullptr ? std::nullopt : message::text_member(*result, "sessionId");
}

}  // namespace

std::shared_ptr<Connection> Connection::open(sys::Fd to_browser, sys::Fd from_browser) {
  sys::Fd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  std::shared_ptr<Connection> connection(
      new Connection(std::move(to_browser), std::move(from_browser), std::move(wake)));
  try {
    if (connection->to_browser_.valid() && connection->from_browser_.valid() && connection->wake_.valid()) {
      connection->thread_ = sys::spawn_thread("korvale-devtools", [c = connection.get()] { c->run(); });
      return connection;
    }
  } catch (const std::system_error&) {
  }
  // Reached when a descriptor is invalid or the thread did not start. No other thread knows the
  // connection yet, so closed_ is set without the lock.
  connection->closed_ = CdpError::connection("the DevTools pipe could not be read");
  return connection;
}

Connection::Connection(sys::Fd to_browser, sys::Fd from_browser, sys::Fd wake)
    : to_browser_(std::move(to_browser)), from_browser_(std::move(from_browser)), wake_(std::move(wake)) {
  inboxes_[""];  // the browser's own session is always there
}

Connection::~Connection() {
  // run() works through a plain pointer to this object, so the thread has to end before the
  // members are destroyed. Without a thread there is nothing to wake or join.
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t ignored = ::write(wake_.get(), &one, sizeof one);
    thread_.join();
  }
}

void Connection::put(Inbox& inbox, Entry entry) {
  // The count rises before the test, so the 1001st event removes the oldest one and brings the
  // count back to 1000. The search steps over replies, which keep their place in the queue.
  if (entry.event && ++inbox.events > kMaxQueuedEvents) {
    for (auto it = inbox.entries.begin(); it != inbox.entries.end(); ++it) {
      if (!it->event) continue;
      inbox.entries.erase(it);
      --inbox.events;
      break;
    }
  }
  inbox.entries.push_back(std::move(entry));
}

void Connection::file(std::string_view text, bool oversized) {
  // An oversized frame is not parsed; its session is looked for in the raw text. If that names no
  // known inbox, the error goes to the browser's own. It is filed as no event, so it is never
  // dropped to make room.
  if (oversized) {
    std::lock_guard lock(mutex_);
    auto found = inboxes_.find(pipe::session_hint(text).value_or(""));
    if (found == inboxes_.end()) found = inboxes_.find("");
    put(found->second, Entry{std::unexpected(too_big()), false});
    arrived_.notify_all();
    return;
  }
  // Parsed before the lock is taken, so a large message does not hold up threads that are
  // receiving or sending.
  auto parsed = json::parse_tree(text);
  std::string session;
  bool event = false;
  if (parsed && parsed->is_object()) {
    session = message::text_member(*parsed, "sessionId").value_or("");
    event = message::member(*parsed, "method") != nullptr;
  } else {
    session = pipe::session_hint(text).value_or("");
  }
  std::lock_guard lock(mutex_);
  if (parsed && parsed->is_object() && session.empty()) {
    // Filed before the reply itself, so nothing the new session sends right
    // after it is lost.
    if (auto opened = opened_session(*parsed)) inboxes_[*opened];
    // The inbox is marked and not erased, so that receive() can still find what was queued before
    // the detach.
    if (message::text_member(*parsed, "method") == "Target.detachedFromTarget") {
      const json::Tree* params = message::member(*parsed, "params");
      if (auto detached = params == nullptr ? std::nullopt : message::text_member(*params, "sessionId")) {
        // An empty id would mark the browser's own session as ended, so it is left out.
        if (auto found = inboxes_.find(*detached); found != inboxes_.end() && !detached->empty()) {
          found->second.ended = true;
        }
      }
    }
  }
  const auto found = inboxes_.find(session);
  // A session nobody listens to any more.
  if (found == inboxes_.end()) return;
  if (!parsed) {
    put(found->second, Entry{std::unexpected(CdpError::protocol(parsed.error().text())), false});
  } else if (!parsed->is_object()) {
    put(found->second, Entry{std::unexpected(CdpError::protocol("a DevTools message is not an object")), false});
  } else {
    put(found->second, Entry{std::move(*parsed), event});
  }
  // All waiters share one condition variable, so each is woken and looks in its own inbox.
  arrived_.notify_all();
}

void Connection::run() {
  pipe::FrameReader reader(message::kMaxIncoming);
  std::string chunk(256 * 1024, '\0');
  for (;;) {
    pollfd ready[2] = {{from_browser_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    if (::poll(ready, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Looked at before the data, so on destruction whatever is still unread in the socket is
    // dropped.
    if (ready[1].revents != 0) break;
    // A hang-up reported without POLLIN also goes on to read(), whose 0 or error ends the loop.
    if (ready[0].revents == 0) continue;
    const ssize_t got = ::read(from_browser_.get(), chunk.data(), chunk.size());
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) break;
    reader.feed(std::string_view(chunk.data(), static_cast<std::size_t>(got)));
    while (auto frame = reader.next()) file(frame->text, frame->too_big);
  }
  // From here receivers drain what is left in their inboxes and then get this error instead of
  // waiting for their deadline.
  std::lock_guard lock(mutex_);
  if (!closed_) closed_ = gone();
  arrived_.notify_all();
}

Result<void> Connection::send(std::string_view text, std::chrono::milliseconds wait) {
  {
    // Released before the write starts, so a send that waits for a full socket does not keep the
    // reader thread from filing messages.
    std::lock_guard lock(mutex_);
    if (closed_) return std::unexpected(*closed_);
  }
  std::lock_guard lock(write_mutex_);
  std::string framed(text);
  // The NUL marks the end of the message, so the text must not contain one itself.
  framed.push_back('\0');
  std::string_view rest = framed;
  const auto deadline = Clock::now() + wait;
  while (!rest.empty()) {
    // Each call takes what fits and returns at once; the waiting is left to poll(), which knows
    // the time that remains.
    const ssize_t put = ::send(to_browser_.get(), rest.data(), rest.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (put > 0) {
      rest.remove_prefix(static_cast<std::size_t>(put));
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      if (errno == EPIPE || errno == ECONNRESET) return std::unexpected(gone());
      return std::unexpected(CdpError::connection(sys::error_text(errno)));
    }
    // Checked only after an attempt to send, so even a wait of zero writes what the socket can
    // take right away.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::unexpected(CdpError::connection("the browser takes no more DevTools messages"));
    pollfd ready{to_browser_.get(), POLLOUT, 0};
    (void)::poll(&ready, 1, static_cast<int>(left.count()));
  }
  return {};
}

Result<json::Tree> Connection::receive(const std::string& session, Clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  for (;;) {
    // Looked up again on each pass, because waiting releases mutex_ and forget() may erase the
    // inbox meanwhile.
    auto found = inboxes_.find(session);
    if (found == inboxes_.end()) return std::unexpected(CdpError::connection("the page closed"));
    Inbox& inbox = found->second;
    // Entries come before the ended and closed checks, so a reply that arrived just ahead of the
    // end is still delivered.
    if (!inbox.entries.empty()) {
      Entry entry = std::move(inbox.entries.front());
      inbox.entries.pop_front();
      if (entry.event) --inbox.events;
      return std::move(entry.body);
    }
    if (inbox.ended) return std::unexpected(CdpError::connection("the page closed"));
    if (closed_) return std::unexpected(*closed_);
    if (arrived_.wait_until(lock, deadline) == std::cv_status::timeout) {
      // One last look: what came with the time-out still counts.
      found = inboxes_.find(session);
      // The lock is still held when the loop starts over, so the entry seen here is the one taken.
      if (found != inboxes_.end() && !found->second.entries.empty()) continue;
      return std::unexpected(CdpError::timeout(""));
    }
  }
}

bool Connection::ended(const std::string& session) {
  std::lock_guard lock(mutex_);
  const auto found = inboxes_.find(session);
  return found != inboxes_.end() && found->second.ended;
}

void Connection::forget(const std::string& session) {
  // The browser's own inbox must stay: file() falls back on it without testing that it exists.
  if (session.empty()) return;
  std::uint64_t id = 0;
  {
    // The block ends before send(), which locks mutex_ itself and would deadlock if it were still
    // held here.
    std::lock_guard lock(mutex_);
    // Erased before the detach goes out, so messages the browser still sends for the session are
    // dropped on arrival.
    inboxes_.erase(session);
    if (closed_) return;
    // Ids run 2147483647, 2147483646 and so on. The reply lands in the browser's own inbox, where
    // a low number could be taken for the answer to another command.
    id = next_detach_id_--;
  }
  json::Tree params = json::Tree::object();
  params["sessionId"] = session;
  (void)send(message::command(id, "Target.detachFromTarget", params), std::chrono::seconds(1));
}

// closed_ is set by open() and run() alone, so a failed send does not by itself turn this false.
bool Connection::is_open() {
  std::lock_guard lock(mutex_);
  return !closed_.has_value();
}

}  // namespace cdp
