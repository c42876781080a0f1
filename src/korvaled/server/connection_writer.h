#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvaled/server/outbound.h"

// The one thread that writes a connection's socket: it takes what producers
// queued, merges consecutive live records of one terminal into
// "terminal_records" frames (at most 64 records or 196,608 weight units, a
// heavier record alone), and flushes once per burst of at most 1,024 items.
// Nothing is reordered and no record waits for a later one. Live records of
// a stream cut since they were queued are dropped; the stream is brought
// up to date from its terminal's ring instead, one message after each
// burst, as the desktop takes them (korvaled/terminals/viewer_stream.h).
namespace korvaled::server {

inline constexpr size_t kOutputBufferBytes = 8192;
inline constexpr size_t kItemsPerCycle = 1024;

// Told, on the writer thread, when writes to the socket have made no
// progress for `after` (true: the desktop stopped reading) and when they
// move again (false). `after` zero: never.
struct StallWatch {
  std::chrono::milliseconds after{0};
  std::function<void(bool stalled)> changed;
};

// A write buffer over a socket; writes use MSG_NOSIGNAL, so a desktop that
// went away is a write error, never SIGPIPE. A write that cannot go on
// waits for the socket in slices, so that a stall is noticed.
class SocketBuffer {
 public:
  explicit SocketBuffer(int fd, size_t capacity = kOutputBufferBytes, StallWatch watch = {})
      : fd_(fd), capacity_(capacity), watch_(std::move(watch)) {
    buffer_.reserve(capacity);
  }
  // Writes out what it holds, ignoring a failure.
  ~SocketBuffer() { (void)flush(); }
  SocketBuffer(const SocketBuffer&) = delete;
  SocketBuffer& operator=(const SocketBuffer&) = delete;

  // Buffers the bytes; when they do not fit, writes out what it holds first,
  // and writes bytes as large as the buffer straight to the socket. False on
  // a write error.
  bool append(std::string_view bytes);
  bool flush();

 private:
  bool send_all(std::string_view bytes);
  void stalled(bool now);
  int fd_;
  size_t capacity_;
  StallWatch watch_;
  std::string buffer_;
  bool failed_ = false;
  bool stalled_ = false;
};

// Encodes the frame and buffers it. A frame that cannot be encoded is logged
// ("frame not sent"): a push is dropped, an answer becomes an internal error
// answer under the same request id. False when the writer must stop.
bool write_unflushed(SocketBuffer& out, const host_wire::HostFrame& frame);

// One live "terminal_records" frame.
bool write_batch(SocketBuffer& out, std::uint64_t epoch, std::uint64_t terminal_id,
                 std::vector<host_wire::terminal::TerminalRecord> records);

// Asked on the writer thread at least every `every` (also while the
// channel is busy) while `wanted` says so: a frame to write at once, when
// one is due (the service's ping of a driver). `every` zero: never.
// `wanted` is asked after each item; it may turn true only with an item
// queued (an answer, an access change), so an idle writer waits without
// waking up.
struct WriterTick {
  std::chrono::milliseconds every{0};
  std::function<bool()> wanted;
  std::function<std::optional<host_wire::HostFrame>()> due;
};

// Runs until the channel is closed and drained, or a write fails.
void writer_loop(OutboundChannel& outbound, SocketBuffer& out, std::uint64_t epoch, const WriterTick& tick = {});

}  // namespace korvaled::server
