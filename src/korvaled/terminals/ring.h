#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "host_wire/terminal.h"

// The replay buffer of one terminal: every event it published, numbered from
// 1, kept within a byte budget so that a desktop that attaches (again) gets
// what it missed. Output bytes of all records share one ring of bytes; the
// few other events are kept one by one.
//
// No lock of its own: the terminal uses it under its `live` lock only.
namespace korvaled::terminals::ring {

using host_wire::terminal::TerminalCursor;
using host_wire::terminal::TerminalEvent;
using host_wire::terminal::TerminalRecord;
using host_wire::terminal::TerminalSize;

inline constexpr size_t kDefaultBudget = 4194304;  // 4 MiB
inline constexpr size_t kMinBudget = 65536;
inline constexpr size_t kMaxBudget = 67108864;
// Accounting cost of a record: not the memory really used, a fixed figure.
inline constexpr size_t kOutputOverhead = 64;
inline constexpr size_t kEventCost = 80;

// The budget of new rings from the value of KORVALE_RING_BYTES (nullptr:
// unset), clamped to the limits above. An unusable value is logged as a
// warning and gives 4 MiB.
size_t ring_bytes_from(const char* value);

// The cost of one record in the budget.
size_t cost_of(const TerminalEvent& event);

struct Replay {
  std::vector<TerminalRecord> records;  // oldest first
  std::optional<TerminalEvent> gap;     // sent ahead of them as sequence 0
  // The size in force just before the first of the records (the newest
  // size when there are none): the width their output was written at.
  // Absent only for a ring that was never told a size.
  std::optional<TerminalSize> start_size;
};

// How much of a replay to copy at once: at most `records` records, and no
// record whose output would bring the bytes copied above `bytes` (the first
// record always comes).
struct ReplayLimit {
  size_t records = 0;
  size_t bytes = 0;
};

class RecordRing {
 public:
  // `size` is the terminal's size when the ring starts; every resized
  // record pushed later changes it.
  explicit RecordRing(size_t budget, std::optional<TerminalSize> size = std::nullopt)
      : size_before_(size), size_now_(size), budget_(budget) {}

  // Numbers the event, keeps a copy and hands the record back (with the
  // caller's own event) for the subscribers. Evicts oldest records first and
  // whole until the new one fits; a record larger than the whole budget is
  // kept alone until the next push.
  TerminalRecord push(TerminalEvent event);

  // Copies of the retained records after the cursor (the first of them
  // only, within `limit`), and the gap notice when some of those records
  // are gone or the cursor is of another epoch.
  Replay replay_from(const std::optional<TerminalCursor>& cursor, std::uint64_t epoch,
                     std::optional<ReplayLimit> limit = std::nullopt) const;

  std::uint64_t next_sequence() const { return next_sequence_; }
  // Newest sequence given out; 0 before the first push.
  std::uint64_t last_sequence() const { return next_sequence_ - 1; }
  std::uint64_t earliest_retained() const { return next_sequence_ - slots_.size(); }
  size_t len() const { return slots_.size(); }
  size_t used() const { return used_; }
  size_t budget() const { return budget_; }
  // Bytes reserved for output, for memory figures.
  size_t byte_capacity() const { return capacity_; }
  size_t byte_len() const { return size_; }

 private:
  // A retained record: output (its bytes are the next `length` bytes of the
  // byte ring) or another event.
  struct Slot {
    size_t length = 0;
    std::unique_ptr<TerminalEvent> event;  // null for output
  };

  void reserve_bytes(size_t needed);
  void append_bytes(const std::uint8_t* data, size_t n);
  void drop_front_bytes(size_t n);
  void copy_bytes(size_t offset, size_t n, std::uint8_t* out) const;

  std::unique_ptr<std::uint8_t[]> storage_;
  size_t capacity_ = 0;
  size_t head_ = 0;  // index of the oldest byte
  size_t size_ = 0;
  std::deque<Slot> slots_;
  // The size in force before the earliest retained record, and after the
  // newest: eviction may drop the resized record that set the width of the
  // output still kept, so the size it set is remembered here.
  std::optional<TerminalSize> size_before_;
  std::optional<TerminalSize> size_now_;
  size_t used_ = 0;
  const size_t budget_;
  std::uint64_t next_sequence_ = 1;
};

}  // namespace korvaled::terminals::ring
