/*
 * Cuts a queued item's bytes into input operations by moving an offset through them, and numbers
 * each one from the thread's shared counter, which follows the wall clock but never falls back.
 */
#include "korvale-desktop/machines/terminal_hub/input/input_chunks.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace korvale_desktop::machines::terminal_hub {
namespace {

// Microseconds since the Unix epoch, saturating; 1 before the epoch.
std::uint64_t wall_micros() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 1;
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(since).count();
  return static_cast<std::uint64_t>(micros);
}

}  // namespace

std::uint64_t InputSeq::next() { return next_at(wall_micros()); }

std::uint64_t InputSeq::next_at(std::uint64_t now_micros) {
  // Holds at the maximum, since wrapping to 0 would put later numbers below earlier ones.
  const std::uint64_t after_last = last_ == std::numeric_limits<std::uint64_t>::max() ? last_ : last_ + 1;
  last_ = std::max(now_micros, after_last);
  return last_;
}

// Keeps references, so the item and the counter must outlive it. A chunk size of 0 becomes 1, or
// the offset would never advance.
InputChunks::InputChunks(const InputItem& item, InputSeq& seqs, std::size_t chunk_bytes)
    : item_(item), seqs_(seqs), chunk_bytes_(std::max<std::size_t>(chunk_bytes, 1)) {}

std::optional<host_wire::terminal::op::Input> InputChunks::next() {
  const std::size_t size = item_.bytes.size();
  // For an empty item offset and size are both 0 from the start; started_ still lets its single
  // chunk out.
  if (started_ && offset_ >= size) return std::nullopt;
  started_ = true;
  const std::size_t length = std::min(chunk_bytes_, size - offset_);
  const std::string_view chunk = std::string_view(item_.bytes).substr(offset_, length);
  offset_ += length;
  const bool last = offset_ >= size;
  return host_wire::terminal::op::Input{item_.terminal_id, host_wire::Bytes(chunk), seqs_.next(), item_.submit && last};
}

}  // namespace korvale_desktop::machines::terminal_hub
