#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

// The browser's DevTools stream cut into its messages: each one ends with a
// NUL byte. A message that grows past the limit is not held: its bytes are
// skipped up to its NUL, and what is kept of its two ends tells whose it
// was. Pure, so that any stream can be tried without a browser.
namespace cdp::pipe {

// How much of each end of a skipped message is kept.
inline constexpr std::size_t kKeptEnds = 256;

struct Frame {
  std::string text;       // the whole message, or its two ends joined when too big
  bool too_big = false;
};

class FrameReader {
 public:
  explicit FrameReader(std::size_t max_size);

  // Takes the next bytes of the stream.
  void feed(std::string_view bytes);
  // The next whole message, in stream order.
  std::optional<Frame> next();
  // Bytes of a message not yet ended (its head and tail only, when too big).
  std::size_t pending() const { return partial_.size() + tail_.size(); }

 private:
  const std::size_t max_size_;
  std::string partial_;
  bool skipping_ = false;  // the message in progress went past the limit
  std::string tail_;       // the newest bytes of a message being skipped
  std::deque<Frame> done_;
};

// The "sessionId" text a message carries at top level, found without
// parsing (the browser writes it last): for a message too big to parse.
std::optional<std::string> session_hint(std::string_view text);
// The leading "id" of a reply, found the same way ({"id":12,...}).
std::optional<std::uint64_t> id_hint(std::string_view text);

}  // namespace cdp::pipe
