#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

// Reading a Zstandard-compressed transcript: the frames of the file one
// after another, streamed through a small buffer, so a file far larger than
// the output cap costs only the cap in memory.
//
// A stream keeps its place between reads, so a file read a piece per scan
// is decoded once in all, not again from its start each time:
//
//   auto stream = ZstdStream::at(state.frame);
//   Step step = stream->read(fd, state.offset, cap, kScanBudget, state.frame, text);
//
// A stream belongs to one thread at a time; decompress is safe from any.
namespace usage::scan {

// Why a decompression stopped.
enum class Stop : uint8_t {
  End,     // the compressed data ended, or the next bytes cannot be read
  Broken,  // a frame cannot be decoded, or the data ends inside one
  Capped,  // the decoded text reached the cap
};

// Where decoding can start afresh: the first byte of a frame (or the end of
// the data), and how many bytes the frames before it decode to.
struct FramePlace {
  uint64_t input = 0;
  uint64_t decoded = 0;
  friend bool operator==(const FramePlace&, const FramePlace&) = default;
};

// How one read of a stream went.
struct Step {
  Stop stop = Stop::End;
  // With Broken: the data ended inside a frame, which more data may finish;
  // the stream can go on once the file has grown.
  bool waiting = false;
  uint64_t decoded = 0;  // bytes the decoder produced in this read, skipped ones included
  uint64_t input = 0;    // compressed bytes it took
  // The latest place passed, and the latest one at or before both the end
  // of the last line feed the read kept and the skip point: a caller that
  // consumes up to that line feed can start again there.
  FramePlace last_frame;
  FramePlace line_frame;
};

class ZstdStream {
 public:
  ~ZstdStream();
  ZstdStream(ZstdStream&&) noexcept;
  ZstdStream& operator=(ZstdStream&&) noexcept;

  // A stream about to decode the frame that starts at `place`; nothing when
  // the decoder cannot be made.
  static std::optional<ZstdStream> at(FramePlace place);

  // Decodes from where the stream stands, taking the compressed bytes from
  // `fd` (read at their offsets; the descriptor's own position is not
  // used). Decoded bytes before position `skip_to` are dropped, later ones
  // appended to `text`; stops with Capped once `max_decoded` bytes were
  // produced or `max_input` compressed bytes taken in this read. `floor` is
  // the caller's own place at or before `skip_to`, where line_frame starts.
  // After Broken without `waiting` the stream must not be read again.
  Step read(int fd, uint64_t skip_to, uint64_t max_decoded, uint64_t max_input, FramePlace floor, std::string& text);

  // The decoded bytes before the next one it gives, and the compressed
  // bytes before the next one it takes.
  uint64_t position() const { return position_; }
  uint64_t input() const { return input_; }

 private:
  struct Context;
  explicit ZstdStream(FramePlace place);

  std::unique_ptr<Context> context_;
  uint64_t input_ = 0;
  uint64_t position_ = 0;
  bool in_frame_ = false;
  FramePlace frame_;  // the latest place passed
};

struct Decoded {
  std::string text;       // decoded bytes after the skipped part, at most the cap
  uint64_t position = 0;  // skipped plus produced decoded bytes
  Stop stop = Stop::End;
};

inline constexpr size_t kReadBuffer = 8 * 1024;

// Decodes `path` from its start, discarding the first `skip` decoded bytes
// and keeping at most `cap` after them. Nothing when the file cannot be
// opened or is no regular file. What was decoded before a fault is kept,
// with Stop::Broken.
std::optional<Decoded> decompress(const std::filesystem::path& path, uint64_t skip, uint64_t cap);

}  // namespace usage::scan
