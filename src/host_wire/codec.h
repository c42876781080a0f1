#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "host_wire/codec_error.h"
#include "host_wire/frame.h"
#include "platform/json/error.h"

// Frames on a byte stream: a 4-byte little-endian body length, then the
// HostFrame as compact JSON. Bodies are bounded, so a peer can make a reader
// allocate at most one bounded buffer per frame.
namespace host_wire::codec {

inline constexpr size_t kFrameBound = 1048576;  // body bytes, bound included
inline constexpr size_t kReadBufferSize = 8192;

// The complete frame, prefix and body, in one buffer.
std::expected<std::string, CodecError> encode_frame(const HostFrame& frame);

// Writes all of `bytes` to `fd`, retrying interrupted and short writes; a
// socket peer that went away is an Io error, never a SIGPIPE.
std::expected<void, CodecError> write_all(int fd, std::string_view bytes);

// encode_frame, then one write of the whole buffer.
std::expected<void, CodecError> write_frame(int fd, const HostFrame& frame);

// Reads one frame body (the JSON text) as a HostFrame.
std::expected<HostFrame, CodecError> decode_body(std::string_view text);

// Reads frames off a byte stream through an 8 KiB buffer. It does not own
// the descriptor (a connection's writer uses the same one), and belongs to
// the one thread that reads the connection. After an error nothing more
// should be read: the stream's frame boundaries are lost.
class FrameReader {
 public:
  // With `stop_fd`, the stream also ends (as if closed) once that
  // descriptor is readable: the owner of a thread blocked here wakes it.
  explicit FrameReader(int fd, int stop_fd = -1);

  // The next frame; nullopt when the stream ended cleanly between frames.
  std::expected<std::optional<HostFrame>, CodecError> read_frame();

  // Same, giving the body's JSON text instead of decoding it.
  std::expected<std::optional<std::string>, CodecError> read_body();

 private:
  // Reads more bytes into the buffer: the count, 0 at end of stream.
  std::expected<size_t, CodecError> fill();
  // Reads up to `size` bytes straight into `out`, bypassing the buffer.
  std::expected<size_t, CodecError> read_some(char* out, size_t size);

  int fd_;
  int stop_fd_;
  std::unique_ptr<char[]> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
  std::optional<CodecError> fault_;  // why a body read stopped short
};

}  // namespace host_wire::codec
