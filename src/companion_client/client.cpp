/*
 * Runs one pairing's relay session on a background thread and gives its owner a handle to it.
 * start builds a Session around state shared with that handle: the queue, the replay window, the
 * link and the stop flag. The thread stays in run, which calls session for a connection and waits
 * with a growing backoff after a failure. session seals what is queued, then polls the socket, and
 * handle_text turns arriving text into callback events. The destructor sets the stop flag and
 * joins the thread, so no event comes after it.
 */
#include "companion_client/client.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <deque>
#include <mutex>
#include <system_error>
#include <utility>

#include "companion_client/socket.h"
#include "platform/sys/random.h"
#include "platform/sys/thread.h"
#include "platform/text/utf8.h"

namespace companion_client {

// One message waiting to go, and the device it is for.
struct Outgoing {
  companion_wire::Message message;
  std::optional<std::string> to;
};

struct CloudRelayClient::Queue {
  std::mutex mutex;
  std::deque<Outgoing> messages;
  // Once set, send drops its message instead of queueing it for a thread that is not there.
  bool receiver_gone = false;
  bool sender_gone = false;
};

// The replay window, kept across sessions, read by the owner to save it.
struct CloudRelayClient::Window {
  std::mutex mutex;
  seal::Replay replay;
};

namespace {

constexpr uint32_t kMaxBackoffS = 30;

}  // namespace

// The link as the session's thread last set it.
struct CloudRelayClient::Link {
  void set(CloudRelayLink value) {
    std::lock_guard lock(mutex);
    link = std::move(value);
  }
  CloudRelayLink get() const {
    std::lock_guard lock(mutex);
    return link;
  }
  mutable std::mutex mutex;
  CloudRelayLink link;
};

namespace {

// What the thread works with. The shared pointers are the same ones the client handle holds, so
// either side can go first without leaving the other a dangling reference.
struct Session {
  Session(std::string url, seal::Pairing pairing, companion_wire::Role role, ClientOptions options,
          std::shared_ptr<CloudRelayClient::Queue> queue, std::shared_ptr<CloudRelayClient::Window> window,
          std::shared_ptr<CloudRelayClient::Link> link, std::shared_ptr<std::atomic<bool>> stop, EventCallback callback)
      : url(std::move(url)),
        pairing(pairing),
        role(role),
        options(std::move(options)),
        queue(std::move(queue)),
        window(std::move(window)),
        link(std::move(link)),
        stop(std::move(stop)),
        callback(std::move(callback)) {}
  std::string url;
  seal::Pairing pairing;
  companion_wire::Role role;
  ClientOptions options;
  std::shared_ptr<CloudRelayClient::Queue> queue;
  std::shared_ptr<CloudRelayClient::Window> window;
  std::shared_ptr<CloudRelayClient::Link> link;
  std::shared_ptr<std::atomic<bool>> stop;
  EventCallback callback;
};

struct Stopped {};
struct Ended {
  // True when the relay itself answered with an error, false for failures of the socket, the
  // sealing or the pings.
  bool rejected = false;
  std::string text;
};
using SessionEnd = std::variant<Stopped, Ended>;

// What is waiting in the queue, or nothing and whether the sender is gone.
std::deque<Outgoing> take_all(CloudRelayClient::Queue& queue, bool& sender_gone) {
  std::lock_guard lock(queue.mutex);
  sender_gone = queue.sender_gone;
  // Emptying the queue in one exchange keeps the lock short: sealing and socket writes happen
  // without it, so send is not held up by a slow relay.
  return std::exchange(queue.messages, {});
}

// The relay's refusal, if the text is one; anything else is handled here.
std::optional<std::string> handle_text(Session& s, std::string_view text) {
  auto op = companion_wire::CloudRelayOp::from_text(text);
  if (!op) return std::nullopt;
  if (const auto* error = op->get_if<companion_wire::CloudRelayOp::Error>()) return error->message;
  if (const auto* msg = op->get_if<companion_wire::CloudRelayOp::Msg>()) {
    // Opened as a frame from the other role. One that does not open is logged at debug level and
    // skipped; the session goes on and the callback hears nothing.
    auto envelope = s.pairing.open(companion_wire::peer_of(s.role), msg->data);
    if (!envelope) {
      spdlog::debug("relay frame dropped error={:?}", envelope.error().text());
      return std::nullopt;
    }
    std::expected<void, seal::SealError> fresh;
    const uint64_t received = now_ms();
    {
      // The lock covers the check alone. It is released before the callbacks below, which may
      // therefore call replay() without locking the same mutex twice.
      std::lock_guard lock(s.window->mutex);
      fresh = s.window->replay.check(*envelope, received);
    }
    if (!fresh) {
      spdlog::debug("relay frame dropped error={:?}", fresh.error().text());
      s.callback(CloudRelayEvent{CloudRelayEvent::Refused{std::move(envelope->message), envelope->at_ms, received,
                                                          fresh.error(), std::move(envelope->sender)}});
      return std::nullopt;
    }
    s.callback(CloudRelayEvent{CloudRelayEvent::Message{std::move(envelope->message), envelope->at_ms, received,
                                                        std::move(envelope->sender)}});
  } else if (const auto* peers = op->get_if<companion_wire::CloudRelayOp::Peers>()) {
    s.callback(CloudRelayEvent{CloudRelayEvent::Peers{peers->desktop, peers->companions}});
  }
  return std::nullopt;
}

// What the log last said went wrong with the relay: a failure that comes
// back at every retry is said once, and its end once.
struct Said {
  std::string failure;
};

SessionEnd session(Session& s, bool& connected, Said& said) {
  auto socket = CloudRelaySocket::open(s.url, s.options.ca_file);
  if (!socket) return Ended{false, socket.error()};
  const companion_wire::CloudRelayOp join = companion_wire::CloudRelayOp::Join{s.pairing.channel(), s.role, 1};
  if (auto written = socket->write_text(join.to_text()); !written) return Ended{false, written.error()};
  // Set once the join is written, before the relay has answered it, so a pairing the relay then
  // refuses also counts as connected and restarts the backoff at 1.
  connected = true;
  // Before the callback, so that a handler of Connected that asks for link() finds it joined.
  s.link->set({.joined = true, .failure = std::nullopt});
  // Logged only if a failure was logged before; clearing it lets the next failure be logged even
  // if its text is the same.
  if (!std::exchange(said.failure, {}).empty()) spdlog::info("relay reached again url={}", s.url);
  s.callback(CloudRelayEvent{CloudRelayEvent::Connected{}});
  auto last_ping = std::chrono::steady_clock::now();
  bool ping_out = false;
  for (;;) {
    if (s.stop->load()) {
      socket->close();
      return Stopped{};
    }
    bool sender_gone = false;
    // The whole batch has left the queue here. If a write fails halfway, the messages after it are
    // lost with the session.
    for (auto& [message, to] : take_all(*s.queue, sender_gone)) {
      const auto id = sys::random_uuid(sys::UuidForm::Grouped);
      if (!id) return Ended{false, seal::SealError::no_randomness(id.error().text()).text()};
      // The id and the stamp are made at sealing, not at send(), so a message that waited in the
      // queue does not carry an old time into the receiver's replay check.
      auto sealed = s.pairing.seal(
          s.role, companion_wire::Envelope{*id, now_ms(), std::move(message), s.options.sender, std::move(to)});
      if (!sealed) return Ended{false, sealed.error().text()};
      const companion_wire::CloudRelayOp send = companion_wire::CloudRelayOp::Send{std::move(*sealed)};
      if (auto written = socket->write_text(send.to_text()); !written) return Ended{false, written.error()};
    }
    if (sender_gone) return Stopped{};
    if (std::chrono::steady_clock::now() - last_ping >= s.options.ping_every) {
      // Not a word since the last ping, not even its pong: the relay is
      // there for TCP alone, and would hold this pairing's messages forever.
      if (ping_out && socket->last_heard() < last_ping) return Ended{false, "the relay stopped answering pings"};
      last_ping = std::chrono::steady_clock::now();
      ping_out = true;
      if (auto pinged = socket->ping(); !pinged) return Ended{false, pinged.error()};
    }
    // The poll's length bounds how long an idle session takes to notice a stop or a newly queued
    // message.
    auto read = socket->read_for(std::chrono::milliseconds(100));
    if (!read) return Ended{false, read.error()};
    if (!read->has_value()) continue;  // nothing within the poll
    if (auto refusal = handle_text(s, **read)) return Ended{true, std::move(*refusal)};
  }
}

void run(Session& s) {
  if (s.stop->load()) return;
  uint32_t backoff = 1;
  Said said;
  for (;;) {
    bool connected = false;
    const SessionEnd end = session(s, connected, said);
    // A stop wins over a failure that came at the same time: no Closed or Rejected is reported
    // once the owner is leaving.
    if (s.stop->load() || std::holds_alternative<Stopped>(end)) return;
    if (connected) backoff = 1;
    const auto& ended = std::get<Ended>(end);
    // The prefix also keeps a refusal distinct from a connection failure with the same text when
    // compared with the last one logged.
    const std::string failure = fmt::format("{}{}", ended.rejected ? "refused: " : "", ended.text);
    s.link->set({.joined = false, .failure = failure});
    if (failure != said.failure) {
      if (ended.rejected) {
        spdlog::warn("relay refused this pairing url={} error={:?}", s.url, ended.text);
      } else if (connected) {
        spdlog::warn("relay connection lost url={} error={:?}", s.url, ended.text);
      } else {
        spdlog::warn("relay not reached url={} error={:?}", s.url, ended.text);
      }
      said.failure = failure;
    }
    if (ended.rejected) {
      s.callback(CloudRelayEvent{CloudRelayEvent::Rejected{ended.text}});
    } else {
      s.callback(CloudRelayEvent{CloudRelayEvent::Closed{ended.text}});
    }
    bool sender_gone = false;
    // Messages queued after this point, during the wait, stay for the next session.
    take_all(*s.queue, sender_gone);  // what waited for that session is dropped
    if (s.options.on_backoff) s.options.on_backoff(backoff);
    const auto until = std::chrono::steady_clock::now() + backoff * s.options.backoff_unit;
    // Sleeps in short slices so that the destructor, which joins this thread, need not sit out a
    // wait of up to 30 units.
    while (std::chrono::steady_clock::now() < until && !s.stop->load()) {
      std::this_thread::sleep_for(std::min(std::chrono::milliseconds(100), s.options.backoff_unit));
    }
    backoff = next_backoff_s(backoff);
    if (s.stop->load()) return;
  }
}

}  // namespace

std::string socket_url(std::string_view base) {
  base = text::trim(base);
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  std::string url;
  if (base.starts_with("https://")) {
    url = "wss://" + std::string(base.substr(8));
  } else if (base.starts_with("http://")) {
    url = "ws://" + std::string(base.substr(7));
  } else {
    // Other schemes pass unchanged, and so does an empty base, which becomes "/v1/relay" and fails
    // when the session opens it.
    url = std::string(base);
  }
  if (!url.ends_with("/v1/relay")) url += "/v1/relay";
  return url;
}

uint64_t now_ms() {
  // The system clock, since these stamps travel to another machine; ping and backoff timing use
  // the steady clock, which clock changes do not move.
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// 16 gives 32, cut to 30, where it stays. Waits never exceed 30, so the doubling cannot overflow.
uint32_t next_backoff_s(uint32_t waited_s) { return std::min(waited_s * 2, kMaxBackoffS); }

CloudRelayClient CloudRelayClient::start(std::string url, seal::Pairing pairing, companion_wire::Role role,
                                         EventCallback callback, ClientOptions options) {
  CloudRelayClient client;
  client.queue_ = std::make_shared<Queue>();
  client.stop_ = std::make_shared<std::atomic<bool>>(false);
  client.window_ = std::make_shared<Window>();
  // Taken out before the options move into the session: the window belongs in the shared Window,
  // where replay() can read it.
  client.window_->replay = std::move(options.replay);
  client.link_ = std::make_shared<Link>();
  auto session = std::make_shared<Session>(std::move(url), pairing, role, std::move(options), client.queue_,
                                           client.window_, client.link_, client.stop_, std::move(callback));
  try {
    client.thread_ = sys::spawn_thread("relay", [session] {
      run(*session);
      std::lock_guard lock(session->queue->mutex);
      session->queue->receiver_gone = true;
      session->queue->messages.clear();
    });
  } catch (const std::system_error& e) {
    // The client is still returned, but running() is false, sends are dropped and no event is
    // reported.
    spdlog::error("relay client thread could not start error={:?}", e.what());
    std::lock_guard lock(client.queue_->mutex);
    client.queue_->receiver_gone = true;
  }
  return client;
}

CloudRelayLink CloudRelayClient::link() const {
  if (!link_) return {};
  return link_->get();
}

CloudRelayClient::~CloudRelayClient() {
  if (!stop_) return;  // moved from
  stop_->exchange(true);
  // The client must not be destroyed from its own callback: that runs on this thread, and a thread
  // cannot join itself.
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(queue_->mutex);
  queue_->sender_gone = true;
}

seal::Replay CloudRelayClient::replay() const {
  if (!window_) return {};  // moved from
  std::lock_guard lock(window_->mutex);
  return window_->replay;
}

void CloudRelayClient::send(companion_wire::Message message, std::optional<std::string> to) const {
  std::lock_guard lock(queue_->mutex);
  if (queue_->receiver_gone) return;
  queue_->messages.push_back({std::move(message), std::move(to)});
}

}  // namespace companion_client
