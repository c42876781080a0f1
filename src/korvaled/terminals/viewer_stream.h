#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <variant>

#include "host_wire/terminal.h"

// The live output of one terminal to one connection, and the bound on what
// a connection may have queued of it.
//
// A terminal hands every record it publishes to each attached connection at
// once; the connection's writer sends them on as fast as its desktop reads.
// A desktop that reads slower than its terminals print, or not at all, would
// leave an ever longer queue in the service. So a connection keeps its
// queued live records within an `OutputBound` (see `queued_cost`), and a
// record that does not fit cuts the stream it was for:
//   - the stream is marked lagging and gets no more live records; what it
//     has queued is dropped (taken out of the queue, or skipped by the
//     writer when already on its way);
//   - the writer brings the stream up to date from the terminal's ring, one
//     message at a time as the desktop's socket takes them, from the last
//     record it wrote for it (`Terminal::catch_up`). When the ring no longer
//     holds the next record, the step begins with the gap notice a late
//     attach gets;
//   - the step that reaches the newest record makes the stream live again,
//     under the terminal's lock, so that nothing is lost or sent twice.
namespace korvaled::terminals {

class Terminal;

// What one connection may have queued of live terminal output.
inline constexpr size_t kConnectionOutputBound = size_t{4} << 20;

// What a queued live record counts against the bound: its output bytes and
// about what it takes besides them (its places in the connection's queues,
// the allocation of its bytes).
inline constexpr size_t kQueuedRecordOverhead = 128;
size_t queued_cost(const host_wire::terminal::TerminalRecord& record);

// The queued cost of one connection's live records, shared by its streams
// and its writer.
class OutputBound {
 public:
  explicit OutputBound(size_t bound) : bound_(bound) {}

  // Counts `cost` as queued unless that would pass the bound; a record
  // always fits when nothing is queued. False when nothing was counted.
  bool take(size_t cost);
  void give_back(size_t cost) { queued_.fetch_sub(cost, std::memory_order_relaxed); }
  size_t queued() const { return queued_.load(std::memory_order_relaxed); }
  size_t bound() const { return bound_; }

 private:
  std::atomic<size_t> queued_{0};
  const size_t bound_;
};

// One terminal's live output to one connection, from its attach on.
class ViewerStream {
 public:
  // `delivered`: the newest record the attach's replay held.
  ViewerStream(std::uint64_t terminal_id, std::shared_ptr<OutputBound> bound, std::uint64_t delivered)
      : terminal_id_(terminal_id), bound_(std::move(bound)), delivered_(delivered) {}

  std::uint64_t terminal_id() const { return terminal_id_; }
  OutputBound& bound() const { return *bound_; }

  // ---- under the terminal's `live` lock
  bool lagging() const { return lagging_; }
  void cut() {
    lagging_ = true;
    generation_.fetch_add(1, std::memory_order_acq_rel);
  }
  void resume() { lagging_ = false; }

  // Records sent on the stream before its latest cut carry an older
  // generation: they are dropped, the catch-up brings them.
  std::uint64_t generation() const { return generation_.load(std::memory_order_acquire); }

  // ---- the connection's writer (and the attach, before any record)
  // The newest record handed to the desktop's socket: where a catch-up
  // goes on from.
  std::uint64_t delivered() const { return delivered_.load(std::memory_order_acquire); }
  void set_delivered(std::uint64_t sequence) { delivered_.store(sequence, std::memory_order_release); }

 private:
  const std::uint64_t terminal_id_;
  const std::shared_ptr<OutputBound> bound_;
  bool lagging_ = false;
  std::atomic<std::uint64_t> generation_{0};
  std::atomic<std::uint64_t> delivered_;
};

// One live record for a connection. Without a stream (a connection that
// keeps no bound, as in tests) it is always delivered.
struct LiveRecord {
  std::uint64_t terminal_id = 0;
  host_wire::terminal::TerminalRecord record;
  std::shared_ptr<ViewerStream> stream;
  std::uint64_t generation = 0;  // the stream's when the record was sent
};

// The notice that a stream was cut: the connection drops what it queued of
// it and its writer catches it up from the terminal, held here until then.
struct StreamCut {
  std::shared_ptr<ViewerStream> stream;
  std::shared_ptr<Terminal> terminal;
};

// What a terminal sends a connection, in the order it happened.
using RecordMessage = std::variant<LiveRecord, StreamCut>;

}  // namespace korvaled::terminals
