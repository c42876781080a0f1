#include "bridge_wire/line_reader.h"

#include <algorithm>

namespace bridge_wire {

namespace {

// A buffer of up to this size is kept between lines; a larger one, grown
// for a long line, is given back so that a connection idle after it holds
// no more than this.
constexpr size_t kKeptBuffer = 65'536;

}  // namespace

std::optional<std::string> LineReader::next_line() {
  const size_t window = std::min(pending_.size(), limit_);
  const size_t newline = pending_.find('\n', scanned_);
  size_t length = 0;
  if (newline != std::string::npos && newline < window) {
    length = newline + 1;
  } else if (pending_.size() >= limit_) {
    length = limit_;  // no newline within the limit: cut off
  } else {
    scanned_ = pending_.size();
    return std::nullopt;
  }
  std::string line = pending_.substr(0, length);
  pending_.erase(0, length);
  if (pending_.capacity() > kKeptBuffer && pending_.size() <= kKeptBuffer) pending_.shrink_to_fit();
  scanned_ = 0;
  return line;
}

std::optional<std::string> LineReader::finish() {
  if (auto line = next_line()) return line;
  if (pending_.empty()) return std::nullopt;
  std::string rest = std::move(pending_);
  pending_ = std::string();
  scanned_ = 0;
  return rest;
}

}  // namespace bridge_wire
