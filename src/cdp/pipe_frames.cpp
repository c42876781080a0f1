/*
 * Cuts a byte stream into NUL-ended messages and queues them, and picks ids out of messages by
 * plain text search. A message may reach feed() in pieces of any size, so its unfinished part
 * stays in the reader between calls, while finished frames wait in done_ until next() takes them.
 * The two hint functions need no valid JSON, so they also work on the joined ends of a message
 * that was too big.
 */
#include "cdp/pipe_frames.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace cdp::pipe {

FrameReader::FrameReader(std::size_t max_size) : max_size_(max_size) {}

void FrameReader::feed(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\0');
    std::string_view piece = bytes.substr(0, end);
    if (!skipping_ && partial_.size() + piece.size() > max_size_) {
      // Past the limit: the head is kept as far as it goes, then only a
      // rolling tail.
      skipping_ = true;
      // With a limit of 1000, a message of 2000 bytes leaves its first 256 and its last 256, a
      // text of 512.
      if (partial_.size() > kKeptEnds) partial_.resize(kKeptEnds);
      const std::size_t fill = std::min(piece.size(), kKeptEnds - partial_.size());
      partial_.append(piece.substr(0, fill));
      piece.remove_prefix(fill);
    }
    if (!skipping_) {
      partial_.append(piece);
    } else {
      tail_.append(piece.substr(piece.size() > kKeptEnds ? piece.size() - kKeptEnds : 0));
      if (tail_.size() > kKeptEnds) tail_.erase(0, tail_.size() - kKeptEnds);
    }
    if (end == std::string_view::npos) return;
    Frame frame;
    frame.too_big = skipping_;
    frame.text = std::move(partial_);
    if (skipping_) frame.text += tail_;
    done_.push_back(std::move(frame));
    // A moved-from string has an unspecified value, so it is emptied before the next message.
    partial_.clear();
    tail_.clear();
    skipping_ = false;
    bytes.remove_prefix(end + 1);
  }
}

std::optional<Frame> FrameReader::next() {
  if (done_.empty()) return std::nullopt;
  Frame frame = std::move(done_.front());
  done_.pop_front();
  return frame;
}

std::optional<std::string> session_hint(std::string_view text) {
  constexpr std::string_view kKey = "\"sessionId\":\"";
  const std::size_t at = text.rfind(kKey);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t start = at + kKey.size();
  const std::size_t end = text.find('"', start);
  if (end == std::string_view::npos || end == start) return std::nullopt;
  const std::string_view id = text.substr(start, end - start);
  // Browser ids are plain hexadecimal: anything else is not one.
  for (const char c : id) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_';
    if (!ok) return std::nullopt;
  }
  return std::string(id);
}

std::optional<std::uint64_t> id_hint(std::string_view text) {
  constexpr std::string_view kHead = "{\"id\":";
  if (!text.starts_with(kHead)) return std::nullopt;
  text.remove_prefix(kHead.size());
  std::uint64_t id = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  // Digits running to the end of the text are refused, since the number may have been cut there;
  // an overflow is refused too.
  if (ec != std::errc() || end == text.data() || end == text.data() + text.size() || (*end != ',' && *end != '}')) {
    return std::nullopt;
  }
  return id;
}

}  // namespace cdp::pipe
