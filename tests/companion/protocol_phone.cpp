/*
 * Plays the phone's end of the relay protocol over a TLS WebSocket. The constructor derives the
 * key and the channel from the pairing code, then starts one io thread that connects, joins the
 * channel and keeps reading. Messages go out sealed in an envelope through a queue that thread
 * alone touches; incoming frames are opened there and stored for the test. The test's thread reads
 * results as copies under the mutex, and hands over work by posting it. Connection errors do not
 * throw but end up in failure().
 */
#include "protocol_phone.h"

#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include "beast_tls.h"
#include "standin_crypto.h"

namespace companion_standin {
namespace {

using namespace beast_tls;
using nlohmann::json;

// The protocol's labels and role bytes.
constexpr std::string_view kKeyLabel = "korvale-relay-key-v1";
// A label of its own makes the channel name independent of the key, though both come from one
// secret. The name is sent in the join in the clear, so it must not give the key away.
constexpr std::string_view kChannelLabel = "korvale-relay-channel-v1";
// The role byte is authenticated with each frame but not sent in it. A frame sealed with 'C'
// therefore fails to open as one from the desktop, even under the same key.
constexpr char kFromDesktop = 'D';
constexpr char kFromCompanion = 'C';

// Takes each byte as unsigned, since a negative char would index before the digits. Byte 0xAF
// gives "af".
std::string hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

uint64_t wall_ms() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

}  // namespace

std::string random_uuid() {
  std::string b = random_bytes(16);
  // Sets the version to 4 and, in byte 8, the variant, leaving the other bits random: 0xff becomes
  // 0x4f here and 0xbf there.
  b[6] = static_cast<char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<char>((b[8] & 0x3f) | 0x80);
  const std::string h = hex(b);
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
}

// Shared, because every pending handler holds a reference: the state outlives any operation still
// using its buffers.
struct ProtocolPhone::State : std::enable_shared_from_this<State> {
  net::io_context ioc{1};
  ssl::context tls{ssl::context::tls_client};
  // Empty until the constructor has loaded the CA file. It stands after the io and TLS contexts,
  // so it is destroyed before them.
  std::optional<websocket::stream<beast::ssl_stream<beast::tcp_stream>>> ws;
  tcp::resolver resolver{ioc};
  beast::flat_buffer buffer;
  std::deque<std::string> outbox;  // the io thread's alone
  // Set once the WebSocket handshake is done; until then write() only queues.
  bool open = false;
  std::string key;
  std::string channel;
  std::optional<std::string> sender;
  std::string host;
  std::string port;
  std::string path;

  mutable std::mutex mutex;  // guards what the test reads
  bool joined = false;
  std::optional<std::string> failure;
  std::vector<json> received;
  std::vector<std::string> sent;
  size_t unreadable = 0;

  void fail(const std::string& what) {
    std::lock_guard lock(mutex);
    // Keeps the first failure, since later ones often just follow from it. The mutex is not
    // recursive, so callers must not hold it.
    if (!failure) failure = what;
  }

  // Resolves, connects, then does the TLS and WebSocket handshakes, each step starting the next
  // only on success. The prefix of the failure text tells which step stopped.
  void start() {
    auto self = shared_from_this();
    resolver.async_resolve(host, port, [self](beast::error_code ec, tcp::resolver::results_type found) {
      if (ec) return self->fail("resolve: " + ec.message());
      beast::get_lowest_layer(*self->ws).async_connect(found, [self](beast::error_code ec2, auto) {
        if (ec2) return self->fail("connect: " + ec2.message());
        self->ws->next_layer().set_verify_mode(ssl::verify_peer);
        self->ws->next_layer().async_handshake(ssl::stream_base::client, [self](beast::error_code ec3) {
          if (ec3) return self->fail("tls: " + ec3.message());
          self->ws->async_handshake(self->host + ":" + self->port, self->path, [self](beast::error_code ec4) {
            if (ec4) return self->fail("websocket: " + ec4.message());
            // The join first, then whatever the test queued meanwhile.
            self->outbox.push_front(
                json{{"op", "join"}, {"channel", self->channel}, {"role", "companion"}, {"protocol", 1}}.dump());
            // With A and B queued during the handshake, the queue is now join, A, B, and this one
            // write_next() sends them in that order.
            self->open = true;
            self->write_next();
            self->read();
          });
        });
      });
    });
  }

  void read() {
    auto self = shared_from_this();
    ws->async_read(buffer, [self](beast::error_code ec, size_t) {
      if (ec) return self->fail("read: " + ec.message());
      const std::string text = beast::buffers_to_string(self->buffer.data());
      // Emptied before the next read, which would otherwise append to this message.
      self->buffer.consume(self->buffer.size());
      self->on_text(text);
      self->read();
    });
  }

  void on_text(const std::string& text) {
    // Parsing without exceptions yields a non-object for bad text, which is then ignored.
    const json op = json::parse(text, nullptr, false);
    if (!op.is_object() || !op.contains("op")) return;
    if (op["op"] == "peers") {
      std::lock_guard lock(mutex);
      joined = true;
    } else if (op["op"] == "error") {
      fail("refused: " + op.value("message", std::string()));
    } else if (op["op"] == "msg" && op.contains("data") && op["data"].is_string()) {
      // Decrypted before the lock is taken, so the test's readers do not wait for it.
      auto envelope = open_frame(op["data"].get<std::string>());
      std::lock_guard lock(mutex);
      if (envelope && envelope->contains("message")) {
        // A phone that names itself shows what is for all, or for it.
        const auto to = envelope->find("to");
        // A phone without a sender keeps everything. One named "a" skips a message to "b", which
        // counts as neither received nor unreadable.
        const bool for_another = sender && to != envelope->end() && to->is_string() && *to != *sender;
        if (!for_another) received.push_back((*envelope)["message"]);
      } else {
        ++unreadable;
      }
    }
  }

  std::optional<json> open_frame(const std::string& data) const {
    std::string frame;
    try {
      frame = b64url_decode(data);
    } catch (const std::exception&) {
      return std::nullopt;
    }
    // 12 bytes of nonce and 16 of tag are the least a frame can have.
    if (frame.size() < 28) return std::nullopt;
    auto plain = gcm256_open(key, frame.substr(0, 12), channel + kFromDesktop, frame.substr(12));
    if (!plain) return std::nullopt;
    json envelope = json::parse(*plain, nullptr, false);
    if (!envelope.is_object()) return std::nullopt;
    return envelope;
  }

  std::string seal(const json& envelope) const {
    // A fresh nonce for each frame: GCM loses its protection if one repeats under the same key. It
    // travels in front, where open_frame() cuts it off.
    const std::string nonce = random_bytes(12);
    return b64url_encode(nonce + gcm256_seal(key, nonce, channel + kFromCompanion, envelope.dump()));
  }

  // On the io thread.
  void write(std::string text) {
    outbox.push_back(std::move(text));
    // The front entry stays queued while it is being written, so a size of 1 means no write is in
    // flight. Beast allows one at a time; a second text waits for write_next() to reach it.
    if (outbox.size() == 1 && open) write_next();
  }

  void write_next() {
    auto self = shared_from_this();
    ws->text(true);
    // The buffer only points at the front string, so it may be popped only once the write has
    // completed. After an error it stays, and no further write starts.
    ws->async_write(net::buffer(outbox.front()), [self](beast::error_code ec, size_t) {
      if (ec) return self->fail("write: " + ec.message());
      self->outbox.pop_front();
      if (!self->outbox.empty()) self->write_next();
    });
  }
};

ProtocolPhone::ProtocolPhone(const std::string& url, const std::string& pairing_code, const std::string& ca_file,
                             std::optional<std::string> sender)
    : state_(std::make_shared<State>()) {
  // Filled in without a lock, as the io thread does not exist yet. Key, channel and sender do not
  // change afterwards, so both threads may read them freely.
  State& s = *state_;
  s.sender = std::move(sender);
  const std::string secret = b64url_decode(pairing_code);
  s.key = hkdf_sha256("", secret, std::string(kKeyLabel), 32);
  s.channel = hex(hkdf_sha256("", secret, std::string(kChannelLabel), 16));
  // wss://host:port/path
  const std::string rest = url.substr(url.find("://") + 3);
  const std::string authority = rest.substr(0, rest.find('/'));
  s.path = rest.substr(authority.size());
  s.host = authority.substr(0, authority.rfind(':'));
  s.port = authority.substr(authority.rfind(':') + 1);
  s.tls.load_verify_file(ca_file);
  s.ws.emplace(s.ioc, s.tls);
  // Must come before the thread: run() returns at once if no operation is pending.
  s.start();
  thread_ = std::thread([state = state_] { state->ioc.run(); });
}

ProtocolPhone::~ProtocolPhone() {
  // Closing the socket ends every operation in flight, each with an error
  // that starts no other, so the io thread runs out of work and ends.
  net::post(state_->ioc, [state = state_] {
    // Errors are ignored because the socket may never have been connected.
    beast::error_code ignored;
    beast::get_lowest_layer(*state->ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(*state->ws).socket().close(ignored);
    state->resolver.cancel();
  });
  thread_.join();
  // What was posted after the thread had ended (and holds the state) runs
  // here, so that nothing keeps the state alive.
  state_->ioc.restart();
  // Without the restart, run() would return at once, as the context stopped when its work ran out.
  state_->ioc.run();
}

bool ProtocolPhone::joined() const {
  std::lock_guard lock(state_->mutex);
  return state_->joined;
}

std::optional<std::string> ProtocolPhone::failure() const {
  std::lock_guard lock(state_->mutex);
  return state_->failure;
}

void ProtocolPhone::send(const json& message, std::optional<uint64_t> at_ms, std::optional<std::string> id) {
  json envelope{{"id", id ? *id : random_uuid()}, {"at_ms", at_ms ? *at_ms : wall_ms()}, {"message", message}};
  if (state_->sender) envelope["sender"] = *state_->sender;
  const std::string data = state_->seal(envelope);
  {
    std::lock_guard lock(state_->mutex);
    // Records the sealed data when queued, not when delivered. Texts given straight to send_raw()
    // are not listed.
    state_->sent.push_back(data);
  }
  send_raw(json{{"op", "send"}, {"data", data}}.dump());
}

void ProtocolPhone::send_raw(const std::string& op_text) {
  // The text is copied into the handler, since the caller's string may be gone when it runs.
  net::post(state_->ioc, [state = state_, op_text] { state->write(op_text); });
}

std::vector<std::string> ProtocolPhone::frames_sent() const {
  std::lock_guard lock(state_->mutex);
  return state_->sent;
}

std::vector<json> ProtocolPhone::received() const {
  std::lock_guard lock(state_->mutex);
  return state_->received;
}

std::vector<json> ProtocolPhone::of_type(std::string_view type) const {
  std::vector<json> out;
  // Works on the copy from received(), so the mutex is not held while filtering.
  for (const json& m : received()) {
    if (m.is_object() && m.value("type", std::string()) == type) out.push_back(m);
  }
  return out;
}

size_t ProtocolPhone::unreadable() const {
  std::lock_guard lock(state_->mutex);
  return state_->unreadable;
}

std::string ProtocolPhone::channel() const { return state_->channel; }

}  // namespace companion_standin
