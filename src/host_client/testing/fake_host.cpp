/*
 * Plays the service's side of a connection for tests. A reader thread takes frames off the host
 * end of a socket pair, logs a copy of each, answers the opening itself if the options say so, and
 * queues the rest for next(). Whatever the test sends and what the reader answers go out under one
 * write lock, so frames do not mix on the wire. The listener further down has a thread of its own
 * that accepts connections and keeps them open without reading or writing.
 */
#include "host_client/testing/fake_host.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include "host_wire/codec.h"
#include "platform/sys/random.h"
#include "platform/sys/socket.h"

namespace host_client::testing {

namespace hw = host_wire;

// Two locks, so that a write that blocks on a full socket does not hold up received(): `mutex`
// guards `frames`, `write_mutex` keeps each write whole.
struct FakeHost::Log {
  mutable std::mutex mutex;
  std::vector<hw::HostFrame> frames;
  std::mutex write_mutex;
};

FakeHost::FakeHost(FakeHostOptions options)
    : options_(std::move(options)),
      incoming_(std::make_shared<sys::Channel<hw::HostFrame>>()),
      log_(std::make_shared<Log>()) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0) {
    host_end_.reset(ends[0]);
    client_end_.reset(ends[1]);
  }
  // Started last, once the descriptors, the channel and the log it uses are in place.
  reader_ = std::thread([this] { read_loop(); });
}

// The shutdown wakes the reader from a blocking read; without it the join would wait for the
// client to hang up.
FakeHost::~FakeHost() {
  ::shutdown(host_end_.get(), SHUT_RDWR);
  if (reader_.joinable()) reader_.join();
}

transport::SharedStream FakeHost::client_stream() { return transport::SharedStream::socket(std::move(client_end_)); }

void FakeHost::read_loop() {
  hw::codec::FrameReader reader(host_end_.get());
  for (;;) {
    auto frame = reader.read_frame();
    // A read error and an orderly end of the stream both end the loop.
    if (!frame || !*frame) break;
    {
      std::lock_guard lock(log_->mutex);
      // Logged before it is answered or queued, so a frame the test got from next() is already in
      // received(). It is a copy, as the original is moved into the channel below.
      log_->frames.push_back(**frame);
    }
    const hw::HostFrame& got = **frame;
    if (options_.answer_opening) {
      if (const auto* hello = std::get_if<hw::body::HandshakeRequest>(&got.body)) {
        hw::NegotiatedHandshake answer;
        answer.protocol_version = 1;
        answer.schema_version = 1;
        answer.host_epoch = options_.host_epoch;
        // Grants only what both sides name: with "notes" in the options, a client that asks for
        // "notes" and "attention" gets "notes" alone.
        for (const auto& word : hello->payload.capabilities) {
          if (hw::has_capability(options_.capabilities, word)) answer.capabilities.push_back(word);
        }
        reply(got, hw::body::Handshake{std::move(answer)});
        continue;
      }
      if (std::holds_alternative<hw::body::Attach>(got.body)) {
        reply(got, hw::body::AttachmentAdmission{hw::admission::Admitted{options_.granted, std::string(32, '0')}});
        continue;
      }
    }
    incoming_->send(std::move(**frame));
  }
  incoming_->close();
}

std::optional<hw::HostFrame> FakeHost::next(std::chrono::milliseconds limit) { return incoming_->recv_for(limit); }

std::vector<hw::HostFrame> FakeHost::received() const {
  std::lock_guard lock(log_->mutex);
  return log_->frames;
}

void FakeHost::send(std::optional<std::uint64_t> request_id, hw::FrameBody body) {
  hw::HostFrame frame;
  frame.session_epoch = options_.host_epoch;
  frame.request_id = request_id;
  frame.body = std::move(body);
  std::lock_guard lock(log_->write_mutex);
  (void)hw::codec::write_frame(host_end_.get(), frame);
}

void FakeHost::reply(const hw::HostFrame& request, hw::FrameBody body) { send(request.request_id, std::move(body)); }

void FakeHost::push(hw::FrameBody body) { send(std::nullopt, std::move(body)); }

void FakeHost::send_raw(std::string_view bytes) {
  std::lock_guard lock(log_->write_mutex);
  (void)hw::codec::write_all(host_end_.get(), bytes);
}

// Shuts the socket down but keeps the descriptor open, since the reader thread may still be using
// it.
void FakeHost::close() { ::shutdown(host_end_.get(), SHUT_RDWR); }

// ---- SilentListener

SilentListener::SilentListener() {
  auto suffix = sys::random_bytes(8);
  std::string name = "korvale-test-silent-";
  static constexpr char kHex[] = "0123456789abcdef";
  if (suffix) {
    for (const auto byte : *suffix) {
      // High half first: the byte 0xa7 becomes "a7", so eight bytes add sixteen digits.
      name.push_back(kHex[byte >> 4]);
      name.push_back(kHex[byte & 0x0f]);
    }
  }
  address_ = "pipe:" + name;
  auto listening = transport::listen(transport::Address{transport::Address::Pipe{name}});
  // `listening` goes out of scope with the constructor; the duplicate keeps the socket open for
  // the thread.
  if (listening) listener_.reset(::dup(listening->fd()));
  acceptor_ = std::thread([this] {
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
      }
      // Waits without the lock and for 20 ms at most, so the destructor's stopping_ is seen soon
      // and accepted() is not held up.
      auto accepted = sys::accept_for(listener_.get(), std::chrono::milliseconds(20));
      if (accepted && *accepted) {
        std::lock_guard lock(mutex_);
        accepted_.push_back(std::move(**accepted));
        ++count_;
      }
    }
  });
}

SilentListener::~SilentListener() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  if (acceptor_.joinable()) acceptor_.join();
}

size_t SilentListener::accepted() const {
  std::lock_guard lock(mutex_);
  return count_;
}

void SilentListener::hang_up() {
  std::lock_guard lock(mutex_);
  for (auto& fd : accepted_) ::shutdown(fd.get(), SHUT_RDWR);
  // count_ is left as it is, so accepted() still includes the connections hung up here.
  accepted_.clear();
}

}  // namespace host_client::testing
