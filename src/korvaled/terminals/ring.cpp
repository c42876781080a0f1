/*
 * Keeps a terminal's most recent events in a double-ended queue of slots, with output bytes held
 * apart in one circular buffer in the same order. A push evicts from the front until the new
 * event's cost fits, then stores it and numbers it. A replay walks the slots from the oldest,
 * working out each sequence and byte offset as it goes, since slots store neither. Both paths
 * track size changes, so a replay can start at the right width.
 */
#include "korvaled/terminals/ring.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>

#include "diag/logging.h"
#include "platform/text/utf8.h"

namespace korvaled::terminals::ring {

namespace {

namespace terminal = host_wire::terminal;

std::optional<std::uint64_t> parse_count(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so the largest 64-bit value ending in 5 still parses, while the
    // same digits ending in 6 are refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

size_t ring_bytes_from(const char* value) {
  if (value == nullptr) return kDefaultBudget;
  const std::string_view raw(value);
  if (!text::is_valid_utf8(raw)) return kDefaultBudget;
  const auto count = parse_count(text::trim(raw));
  if (!count) {
    diag::warn("korvaled::terminals::ring", "KORVALE_RING_BYTES is not a number of bytes; using 4 MiB",
               {{"value", raw}});
    return kDefaultBudget;
  }
  // Zero is a valid number, so it gives kMinBudget, not the default.
  return static_cast<size_t>(std::clamp<std::uint64_t>(*count, kMinBudget, kMaxBudget));
}

size_t cost_of(const TerminalEvent& event) {
  if (const auto* output = std::get_if<terminal::event::Output>(&event)) return kOutputOverhead + output->bytes.size();
  return kEventCost;
}

namespace {

// The size a resized event sets, or nothing for any other event.
std::optional<TerminalSize> size_set_by(const TerminalEvent& event) {
  if (const auto* resized = std::get_if<terminal::event::Resized>(&event)) {
    return TerminalSize{resized->columns, resized->rows};
  }
  return std::nullopt;
}

}  // namespace

TerminalRecord RecordRing::push(TerminalEvent event) {
  const size_t cost = cost_of(event);
  // Stopping at an empty ring lets an oversized record in. A 100-byte output costs 164 here.
  while (used_ + cost > budget_ && !slots_.empty()) {
    Slot& oldest = slots_.front();
    if (oldest.event) {
      used_ -= cost_of(*oldest.event);
      // Later replays start from this size once the record is gone.
      if (auto size = size_set_by(*oldest.event)) size_before_ = size;
    } else {
      drop_front_bytes(oldest.length);
      used_ -= kOutputOverhead + oldest.length;
    }
    slots_.pop_front();
  }
  used_ += cost;

  if (const auto* output = std::get_if<terminal::event::Output>(&event)) {
    // Must follow eviction, so the buffer grows only for bytes still kept, and precede the append,
    // which doesn't check capacity.
    reserve_bytes(size_ + output->bytes.size());
    append_bytes(output->bytes.data(), output->bytes.size());
    slots_.push_back(Slot{output->bytes.size(), nullptr});
  } else {
    if (auto size = size_set_by(event)) size_now_ = size;
    // Stored as a copy because the return below moves the caller's event out.
    slots_.push_back(Slot{0, std::make_unique<TerminalEvent>(event)});
  }
  return TerminalRecord{next_sequence_++, std::move(event)};
}

Replay RecordRing::replay_from(const std::optional<TerminalCursor>& cursor, std::uint64_t epoch,
                               std::optional<ReplayLimit> limit) const {
  const std::uint64_t earliest = earliest_retained();
  std::uint64_t after = 0;
  bool restarted = false;
  if (cursor) {
    if (cursor->epoch == epoch) {
      after = cursor->sequence;
    } else {
      restarted = true;
    }
  }

  Replay replay;
  // after + 1 < earliest, without overflowing at the top of the range.
  if (restarted || after < earliest - 1) {
    // With records 5 to 9 kept, a cursor at 4 has no gap, but one at 3 does.
    replay.gap = terminal::event::Gap{earliest, restarted};
  }
  if (after >= last_sequence()) {
    replay.start_size = size_now_;
    return replay;
  }
  // With records 5 to 9 kept, a cursor at 6 wants 3 and one at 2 wants 5.
  size_t wanted = static_cast<size_t>(last_sequence() - std::max(after, earliest - 1));
  if (limit) wanted = std::min(wanted, limit->records);
  replay.records.reserve(wanted);
  replay.start_size = size_before_;
  std::uint64_t sequence = earliest;
  size_t offset = 0;
  size_t copied = 0;
  for (const Slot& slot : slots_) {
    if (sequence <= after && slot.event) {
      // Skipped records still count towards the starting size.
      if (auto size = size_set_by(*slot.event)) replay.start_size = size;
    }
    if (sequence > after) {
      if (limit && !replay.records.empty() &&
          (replay.records.size() >= limit->records || copied + slot.length > limit->bytes)) {
        break;
      }
      copied += slot.length;
      if (slot.event) {
        replay.records.push_back(TerminalRecord{sequence, *slot.event});
      } else {
        host_wire::Bytes bytes(slot.length);
        copy_bytes(offset, slot.length, bytes.data());
        replay.records.push_back(TerminalRecord{sequence, terminal::event::Output{std::move(bytes)}});
      }
    }
    // Advances for skipped output too, or later copies would read the wrong bytes.
    if (!slot.event) offset += slot.length;
    ++sequence;
  }
  return replay;
}

void RecordRing::reserve_bytes(size_t needed) {
  if (capacity_ >= needed) return;
  // Doubling, but never past what the budget (or this one record) needs.
  const size_t grown = std::min(std::max(capacity_ * 2, needed), std::max(budget_, needed));
  auto fresh = std::make_unique<std::uint8_t[]>(grown);
  // Reads through the old head and capacity, so it must run before they are replaced; the bytes
  // land unwrapped from index 0.
  copy_bytes(0, size_, fresh.get());
  storage_ = std::move(fresh);
  capacity_ = grown;
  head_ = 0;
}

void RecordRing::append_bytes(const std::uint8_t* data, size_t n) {
  if (n == 0) return;
  size_t tail = head_ + size_;
  if (tail >= capacity_) tail -= capacity_;
  // With capacity 10, head 7 and size 2, four bytes go one at index 9 and three from index 0.
  const size_t first = std::min(n, capacity_ - tail);
  std::memcpy(storage_.get() + tail, data, first);
  if (n > first) std::memcpy(storage_.get(), data + first, n - first);
  size_ += n;
}

void RecordRing::drop_front_bytes(size_t n) {
  size_ -= n;
  // The zero case also avoids a modulo by zero when only empty outputs were ever stored.
  head_ = size_ == 0 ? 0 : (head_ + n) % capacity_;
}

void RecordRing::copy_bytes(size_t offset, size_t n, std::uint8_t* out) const {
  if (n == 0) return;
  size_t start = head_ + offset;
  // One subtraction is enough, as head is below capacity and offset never exceeds the stored size.
  if (start >= capacity_) start -= capacity_;
  const size_t first = std::min(n, capacity_ - start);
  std::memcpy(out, storage_.get() + start, first);
  if (n > first) std::memcpy(out + first, storage_.get(), n - first);
}

}  // namespace korvaled::terminals::ring
