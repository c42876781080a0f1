#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "companion_client/seal.h"
#include "companion_wire/message.h"
#include "companion_wire/relay_op.h"

// One pairing's session with the cloud relay: a thread named "relay" keeps
// a WebSocket to it, joins the pairing's channel, seals what it is given to
// send, opens and replay-checks what arrives, and reports through a
// callback on that thread. A session that ends without a stop is opened
// again after 1, 2, 4, ... 30 seconds; one that had joined, after 1. A relay
// that stops reading (a write waits 10 s) or stops answering pings (none
// heard back before the next is due) is dropped and opened again.
namespace companion_client {

struct CloudRelayEvent {
  struct Connected {
    friend bool operator==(const Connected&, const Connected&) = default;
  };
  struct Peers {
    bool desktop = false;
    uint32_t companions = 0;
    friend bool operator==(const Peers&, const Peers&) = default;
  };
  struct Message {
    companion_wire::Message message;
    uint64_t at_ms = 0;                 // the sender's stamp on the envelope
    uint64_t received_ms = 0;           // this clock's when the frame came
    std::optional<std::string> sender;  // the envelope's
    friend bool operator==(const Message&, const Message&) = default;
  };
  // A frame that opened and that the replay window refused: the sender is
  // told, as its own message may have been refused (a stamp far off, a flood).
  struct Refused {
    companion_wire::Message message;
    uint64_t at_ms = 0;
    uint64_t received_ms = 0;
    seal::SealError error;
    std::optional<std::string> sender;  // the envelope's
    friend bool operator==(const Refused&, const Refused&) = default;
  };
  struct Closed {
    std::string reason;
    friend bool operator==(const Closed&, const Closed&) = default;
  };
  struct Rejected {
    std::string message;
    friend bool operator==(const Rejected&, const Rejected&) = default;
  };
  std::variant<Connected, Peers, Message, Closed, Rejected, Refused> value;
  friend bool operator==(const CloudRelayEvent&, const CloudRelayEvent&) = default;
};

using EventCallback = std::function<void(CloudRelayEvent)>;

// The relay's WebSocket address from its configured base: https becomes
// wss, http ws, and "/v1/relay" is appended unless it is there.
std::string socket_url(std::string_view base);

// Milliseconds since the epoch by the real-time clock; 0 before it.
uint64_t now_ms();

// The wait after a session: doubled up to 30 s, or back to 1 s after a
// session that joined.
uint32_t next_backoff_s(uint32_t waited_s);

struct ClientOptions {
  // Only tests set these four: the product trusts the system's store alone,
  // pings every 20 s and waits whole seconds between sessions.
  std::string ca_file;
  std::chrono::milliseconds ping_every{20'000};
  std::chrono::milliseconds backoff_unit{1'000};
  std::function<void(uint32_t units)> on_backoff;  // on the client thread, as each wait begins
  // The window the caller kept from this pairing's last run (see
  // CloudRelayClient::replay), so a frame accepted then is refused now.
  seal::Replay replay;
  // The name this end gives itself in every envelope it seals: a device's
  // (tests play devices with this client); the desktop names none.
  std::optional<std::string> sender;
};

// The session as the client's own thread last left it: joined to the
// relay now, or not, with why its last session ended.
struct CloudRelayLink {
  bool joined = false;
  std::optional<std::string> failure;  // none before the first session ended
  friend bool operator==(const CloudRelayLink&, const CloudRelayLink&) = default;
};

class CloudRelayClient {
 public:
  static CloudRelayClient start(std::string url, seal::Pairing pairing, companion_wire::Role role,
                                EventCallback callback, ClientOptions options = {});

  CloudRelayClient(CloudRelayClient&&) noexcept = default;
  CloudRelayClient& operator=(CloudRelayClient&&) = delete;
  // Stops the session (a close frame when joined) and waits for the thread.
  ~CloudRelayClient();

  // Queued at once, never blocking; sent after the next join at the latest,
  // or dropped when the session it waited for failed. `to`: the device it
  // is for, by the name that device gives itself (the envelope's "to").
  void send(companion_wire::Message message, std::optional<std::string> to = std::nullopt) const;

  bool running() const { return thread_.joinable(); }

  // Set by the session's thread as it joins and as a session ends, so it
  // says what that loop saw; any thread.
  CloudRelayLink link() const;

  // A copy of the replay window as it stands: what the caller keeps, to
  // hand back through ClientOptions::replay when the pairing starts again.
  seal::Replay replay() const;

  struct Queue;
  struct Window;
  struct Link;

 private:
  CloudRelayClient() = default;
  std::shared_ptr<Queue> queue_;
  std::shared_ptr<Window> window_;
  std::shared_ptr<Link> link_;
  std::shared_ptr<std::atomic<bool>> stop_;
  std::thread thread_;
};

}  // namespace companion_client
