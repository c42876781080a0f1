/*
 * Moves host frames over a file descriptor, each as a four-byte little-endian length followed by
 * that many bytes of JSON. Writing builds the whole frame in memory and then sends it until
 * nothing is left. Reading goes through a buffer that may hold the start of later frames, so one
 * FrameReader must do all the reading from its descriptor. Both directions refuse lengths above
 * kFrameBound, and failures come back as CodecError values.
 */
#include "host_wire/codec.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "platform/sys/sigpipe_guard.h"
#include "platform/sys/thread_set.h"

namespace host_wire::codec {
namespace {

// Waits without a time limit. A poll failure other than EINTR also ends the wait, and the caller's
// retried read or write then has to report the trouble.
void wait_for(int fd, short events) {
  pollfd p{fd, events, 0};
  while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
}

std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace

CodecError CodecError::too_large(uint64_t declared) {
  CodecError e(Kind::TooLarge);
  e.number_ = declared;
  return e;
}

CodecError CodecError::truncated_prefix(uint32_t received) {
  CodecError e(Kind::TruncatedPrefix);
  e.number_ = received;
  return e;
}

CodecError CodecError::truncated_body() { return CodecError(Kind::TruncatedBody); }

CodecError CodecError::malformed(json::Error error) {
  CodecError e(Kind::Malformed);
  e.json_ = std::move(error);
  return e;
}

CodecError CodecError::io(std::error_code error) {
  CodecError e(Kind::Io);
  e.io_ = error;
  return e;
}

// The meaning of number_ depends on the kind: the declared length for TooLarge, the count of
// prefix bytes received for TruncatedPrefix.
std::string CodecError::text() const {
  switch (kind_) {
    case Kind::TooLarge:
      return fmt::format("frame declares {} bytes, exceeding the {}-byte bound", number_, kFrameBound);
    case Kind::TruncatedPrefix:
      return fmt::format("connection ended after {} bytes of a length prefix", number_);
    case Kind::TruncatedBody:
      return "connection ended inside a frame body";
    case Kind::Malformed:
      return "refused a malformed frame: " + json_.text();
    case Kind::Io:
      return "i/o error: " + io_.message();
  }
  return {};
}

std::string CodecError::debug_text() const {
  switch (kind_) {
    case Kind::TooLarge:
      return fmt::format("TooLarge {{ declared: {} }}", number_);
    case Kind::TruncatedPrefix:
      return fmt::format("TruncatedPrefix({})", number_);
    case Kind::TruncatedBody:
      return "TruncatedBody";
    case Kind::Malformed:
      // Passing the message through json::write quotes and escapes it, which keeps its end
      // recognizable inside the parentheses.
      return fmt::format("Malformed({})", json::write(json_.text()));
    case Kind::Io:
      return fmt::format("Io({})", json::write(io_.message()));
  }
  return {};
}

std::expected<std::string, CodecError> encode_frame(const HostFrame& frame) {
  // The prefix is reserved in front and filled in once the length is
  // known, so the frame is built in its final buffer.
  std::string out(4, '\0');
  append_frame_json(out, frame);
  const size_t length = out.size() - 4;
  // The bound covers the JSON alone, without the prefix, which matches the check in read_body.
  if (length > kFrameBound) return std::unexpected(CodecError::too_large(length));
  // Lowest byte first: a length of 300 is stored as 2C 01 00 00.
  for (int k = 0; k < 4; ++k) out[k] = static_cast<char>((length >> (8 * k)) & 0xFF);
  return out;
}

// Tries the descriptor as a socket first and changes to plain write for the rest of the call once
// send reports ENOTSOCK. On an error part of the bytes may already be out, so the stream can no
// longer be relied on to stand at a frame boundary.
std::expected<void, CodecError> write_all(int fd, std::string_view bytes) {
  bool socket = true;
  // A pipe (a remote host's standard input) has no MSG_NOSIGNAL: a reader
  // gone must end this write with EPIPE, not the process with SIGPIPE.
  std::optional<sys::SigpipeGuard> guard;
  while (!bytes.empty()) {
    ssize_t n = socket ? ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) : -1;
    if (n < 0 && socket && errno == ENOTSOCK) {
      socket = false;
      guard.emplace();
      // Nothing was sent, so the same bytes go round again through write.
      continue;
    }
    if (!socket) {
      n = ::write(fd, bytes.data(), bytes.size());
      if (n < 0 && errno == EPIPE) guard->note_epipe();
    }
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      wait_for(fd, POLLOUT);
    } else {
      // A result of 0 sets no errno, so it gets a fixed error here; retrying it could loop
      // forever.
      return std::unexpected(CodecError::io(n < 0 ? last_error() : std::make_error_code(std::errc::io_error)));
    }
  }
  return {};
}

std::expected<void, CodecError> write_frame(int fd, const HostFrame& frame) {
  auto bytes = encode_frame(frame);
  if (!bytes) return std::unexpected(bytes.error());
  return write_all(fd, *bytes);
}

std::expected<HostFrame, CodecError> decode_body(std::string_view text) {
  auto frame = read_frame_json(text);
  if (!frame) return std::unexpected(CodecError::malformed(std::move(frame.error())));
  return std::move(*frame);
}

// A negative stop_fd means that there is no stop signal to watch.
FrameReader::FrameReader(int fd, int stop_fd) : fd_(fd), stop_fd_(stop_fd), buffer_(new char[kReadBufferSize]) {}

// Returns 0 both at the end of the stream and when the stop descriptor wins, so callers treat a
// stop like a closed connection.
std::expected<size_t, CodecError> FrameReader::read_some(char* out, size_t size) {
  for (;;) {
    if (stop_fd_ >= 0 && !sys::readable_before_stop(fd_, stop_fd_)) return 0;
    const ssize_t n = ::read(fd_, out, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      wait_for(fd_, POLLIN);
      continue;
    }
    return std::unexpected(CodecError::io(last_error()));
  }
}

// Discards whatever the buffer holds, so call it only once begin_ has reached end_. After a failed
// read the buffer counts as empty.
std::expected<size_t, CodecError> FrameReader::fill() {
  begin_ = 0;
  end_ = 0;
  auto n = read_some(buffer_.get(), kReadBufferSize);
  if (n) end_ = *n;
  return n;
}

std::expected<std::optional<std::string>, CodecError> FrameReader::read_body() {
  unsigned char prefix[4];
  uint32_t got = 0;
  while (got < 4) {
    if (begin_ == end_) {
      auto n = fill();
      if (!n) return std::unexpected(n.error());
      if (*n == 0) {
        // An end before any prefix byte falls between two frames and is a normal finish, reported
        // as an empty optional. After one to three bytes it is an error.
        if (got == 0) return std::optional<std::string>();
        return std::unexpected(CodecError::truncated_prefix(got));
      }
    }
    const size_t take = std::min<size_t>(4 - got, end_ - begin_);
    std::memcpy(prefix + got, buffer_.get() + begin_, take);
    begin_ += take;
    got += static_cast<uint32_t>(take);
  }
  const uint32_t length = static_cast<uint32_t>(prefix[0]) | static_cast<uint32_t>(prefix[1]) << 8 |
                          static_cast<uint32_t>(prefix[2]) << 16 | static_cast<uint32_t>(prefix[3]) << 24;
  // Refused before the body is allocated, so a false length cannot demand a huge buffer.
  if (length > kFrameBound) return std::unexpected(CodecError::too_large(length));

  std::string body;
  // The callback's size may be the capacity the string rounded up to, not
  // the length asked for (libstdc++ 12 passes its grown capacity): filling
  // that much would wait for, and swallow, bytes of the next frame. Only
  // `length` bytes belong to this body.
  body.resize_and_overwrite(length, [&](char* out, size_t) {
    const size_t size = length;
    // Uses up what arrived along with the prefix first. If that is not enough the buffer is now
    // empty, as fill requires.
    size_t have = std::min(size, end_ - begin_);
    std::memcpy(out, buffer_.get() + begin_, have);
    begin_ += have;
    while (have < size) {
      const size_t missing = size - have;
      std::expected<size_t, CodecError> n;
      // A large remainder is read straight into the string, capped at what is missing, which saves
      // a copy. A smaller one goes through the buffer, so bytes of the next frame read along with
      // it are kept for the next call.
      if (missing >= kReadBufferSize) {
        n = read_some(out + have, missing);
        if (n && *n > 0) have += *n;
      } else {
        n = fill();
        if (n && *n > 0) {
          const size_t take = std::min(missing, end_ - begin_);
          std::memcpy(out + have, buffer_.get() + begin_, take);
          begin_ += take;
          have += take;
        }
      }
      if (!n || *n == 0) {
        // The callback can return only a size, so the error is left in fault_ and the short size
        // signals it.
        fault_ = n ? CodecError::truncated_body() : n.error();
        return have;
      }
    }
    return have;
  });
  // A short body always has fault_ set. A declared length of 0 is no fault and yields an empty
  // string.
  if (body.size() != length) {
    CodecError e = *fault_;
    fault_.reset();
    return std::unexpected(std::move(e));
  }
  return std::optional<std::string>(std::move(body));
}

std::expected<std::optional<HostFrame>, CodecError> FrameReader::read_frame() {
  auto body = read_body();
  if (!body) return std::unexpected(body.error());
  // Tests the inner optional, which is empty at the end of the stream. An empty body is still a
  // value and goes on to decode_body.
  if (!*body) return std::optional<HostFrame>();
  auto frame = decode_body(**body);
  if (!frame) return std::unexpected(frame.error());
  return std::optional<HostFrame>(std::move(*frame));
}

}  // namespace host_wire::codec
