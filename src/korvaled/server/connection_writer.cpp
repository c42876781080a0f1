/*
 * Carries items from the outbound channel to the socket on the thread that calls writer_loop.
 * Records gather in one pending batch, which is written before a frame, a record that cannot join
 * it, or the end of the cycle. Batches and frames are encoded into the SocketBuffer, which sends
 * when it fills and when a cycle or tick flushes it. A false result passes up from the socket
 * through each layer and ends the loop.
 */
#include "korvaled/server/connection_writer.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "diag/logging.h"
#include "host_wire/codec.h"
#include "korvaled/server/catch_up.h"
#include "korvaled/terminals/record_batches.h"

namespace korvaled::server {

namespace {

constexpr std::string_view kTarget = "korvaled::server";
// How long a write waits for the socket before it looks at the clock.
constexpr std::chrono::milliseconds kWaitSlice{1000};
namespace terminal = host_wire::terminal;

struct Batch {
  std::uint64_t terminal_id = 0;
  std::vector<terminal::TerminalRecord> records;
  size_t weight = 0;
};

}  // namespace

// Reports changes only: repeated timeouts give one call with true, and the first send that moves
// bytes afterwards gives one with false.
void SocketBuffer::stalled(bool now) {
  if (stalled_ == now) return;
  stalled_ = now;
  if (watch_.changed) watch_.changed(now);
}

bool SocketBuffer::send_all(std::string_view bytes) {
  using Clock = std::chrono::steady_clock;
  // The stall is checked only after a poll, so it can be noticed late: with `after` at 1,500 ms
  // the slice is 1,000 ms, and an unready socket is reported at about 2,000 ms.
  const auto slice = watch_.after.count() > 0 ? std::min(watch_.after, kWaitSlice) : kWaitSlice;
  auto moved = Clock::now();
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      // Even a partial send restarts the stall time, so a slow reader does not count as stalled
      // while bytes still move.
      moved = Clock::now();
      stalled(false);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
      // The poll's outcome is not examined beyond its own failure: ready, timed out or hung up,
      // the next send decides. A stall is only reported; the wait goes on until the socket moves
      // or fails.
      pollfd ready{.fd = fd_, .events = POLLOUT, .revents = 0};
      if (::poll(&ready, 1, static_cast<int>(slice.count())) < 0 && errno != EINTR) {
        failed_ = true;
        return false;
      }
      if (watch_.after.count() > 0 && Clock::now() - moved >= watch_.after) stalled(true);
      continue;
    }
    failed_ = true;
    return false;
  }
  return true;
}

bool SocketBuffer::append(std::string_view bytes) {
  if (failed_) return false;
  // The subtraction cannot wrap, because the buffer never holds more than capacity_. With 8,000 of
  // 8,192 bytes held, 300 more exceed the 192 left, so the held bytes go out first and order is
  // kept.
  if (bytes.size() > capacity_ - buffer_.size()) {
    if (!flush()) return false;
    if (bytes.size() >= capacity_) return send_all(bytes);
  }
  buffer_.append(bytes);
  return true;
}

bool SocketBuffer::flush() {
  if (failed_) return false;
  if (buffer_.empty()) return true;
  const bool sent = send_all(buffer_);
  // Cleared after a failure too; failed_ stays set, so later appends and the destructor's flush
  // send nothing after a partly written frame.
  buffer_.clear();
  return sent;
}

bool write_unflushed(SocketBuffer& out, const host_wire::HostFrame& frame) {
  auto encoded = host_wire::codec::encode_frame(frame);
  if (encoded) return out.append(*encoded);
  const std::string reason = encoded.error().text();
  diag::warn(kTarget, "frame not sent", {{"error", reason}});
  if (!frame.request_id) return true;
  host_wire::HostFrame answer =
      make_frame(frame.session_epoch, frame.request_id,
                 host_wire::error_response(host_wire::ErrorCode::Internal, "the answer could not be sent: " + reason));
  auto replacement = host_wire::codec::encode_frame(answer);
  if (!replacement) return false;
  return out.append(*replacement);
}

bool write_batch(SocketBuffer& out, std::uint64_t epoch, std::uint64_t terminal_id,
                 std::vector<terminal::TerminalRecord> records) {
  return write_unflushed(out, make_frame(epoch, std::nullopt,
                                         host_wire::body::TerminalRecords{terminal::TerminalRecords{
                                             terminal_id, epoch, false, std::move(records)}}));
}

void writer_loop(OutboundChannel& outbound, SocketBuffer& out, std::uint64_t epoch, const WriterTick& tick) {
  using Clock = std::chrono::steady_clock;
  const bool ticks = tick.every.count() > 0 && tick.due;
  bool ticking = false;
  auto next_tick = Clock::now() + tick.every;
  // Writes what the tick asks for when it is time; false when the writer
  // must stop.
  auto run_tick = [&]() -> bool {
    ticking = ticks && (!tick.wanted || tick.wanted());
    if (!ticking || Clock::now() < next_tick) return true;
    // Counted from now, not from the missed time, so a late tick runs once instead of catching up
    // in a burst. Set before due(), so an empty answer also waits a full interval.
    next_tick = Clock::now() + tick.every;
    auto frame = tick.due();
    if (!frame) return true;
    return write_unflushed(out, *frame) && out.flush();
  };
  std::optional<Batch> pending;
  CatchUps lagging;
  auto write_pending = [&]() -> bool {
    if (!pending) return true;
    const bool ok = write_batch(out, epoch, pending->terminal_id, std::move(pending->records));
    pending.reset();
    return ok;
  };
  // Handles one item; false when the writer must stop.
  auto handle = [&](Outbound item) -> bool {
    if (auto* record = std::get_if<RecordItem>(&item)) {
      if (const auto& stream = record->stream) {
        // Given back before the generation check, so that a dropped record frees its share of the
        // bound as well.
        stream->bound().give_back(terminals::queued_cost(record->record));
        // Cut since it was queued: its catch-up brings it.
        if (record->generation != stream->generation()) return true;
        stream->set_delivered(record->record.sequence);
      }
      const size_t w = terminals::record_weight(record->record);
      // A new batch takes its first record unchecked, which lets a heavy one through: weights
      // 100,000, 100,000 and 200,000 give three batches, since each sum passes 196,608.
      if (pending && pending->terminal_id == record->terminal_id &&
          pending->records.size() < terminals::kMaxRecordsPerMessage &&
          pending->weight + w <= terminals::kMaxMessageWeight) {
        pending->records.push_back(std::move(record->record));
        pending->weight += w;
        return true;
      }
      if (!write_pending()) return false;
      pending.emplace();
      pending->terminal_id = record->terminal_id;
      pending->records.push_back(std::move(record->record));
      pending->weight = w;
      return true;
    }
    if (auto* cut = std::get_if<CatchUpItem>(&item)) {
      // Needs no write of the pending batch here: catch-ups are stepped only after the cycle has
      // written it, so earlier records still go first.
      lagging.add(std::move(*cut));
      return true;
    }
    if (!write_pending()) return false;
    return write_unflushed(out, *std::get<FrameItem>(item).frame);
  };

  for (;;) {
    if (!run_tick()) return;
    // While streams catch up, the writer does not wait for the channel;
    // otherwise it waits, until the next tick when ticking.
    sys::RecvStatus status = sys::RecvStatus::Ok;
    auto first = !lagging.empty() ? outbound.try_recv()
                 : ticking        ? outbound.recv_for(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                   std::max(next_tick - Clock::now(), Clock::duration{})),
                                                      &status)
                                  : outbound.recv();
    if (!first && status == sys::RecvStatus::Timeout) continue;
    if (first) {
      if (!handle(std::move(*first))) return;
      // Starts at 1 because the first item is already handled. The cap gives the tick and the
      // catch-ups their turn even when the channel never runs empty.
      for (size_t count = 1; count < kItemsPerCycle; ++count) {
        auto next = outbound.try_recv();
        if (!next) break;
        if (!handle(std::move(*next))) return;
      }
      if (!write_pending()) return;
    } else if (lagging.empty() || outbound.closed()) {
      // Earlier cycles have flushed their output, so nothing is held back here; catch-ups
      // unfinished when the channel closes are abandoned.
      return;
    }
    // One message of each lagging stream per cycle: answers and the other
    // streams never wait for a whole catch-up.
    if (!lagging.step(out, epoch) || !out.flush()) return;
  }
}

}  // namespace korvaled::server
