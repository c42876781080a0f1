#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "attention/tracker.h"
#include "host_wire/attention.h"
#include "platform/sys/channel.h"

// The one way attention news leaves the terminals. Every batch of events a
// terminal's tracker produces is published here: the usage statistics get
// the raw events, notable states (turn done, waiting, exited, failed) go
// into a journal of the last 1,000, and every subscriber (a desktop that
// asked for attention, the usage sessions thread) gets the updates.
//
//   auto hub = std::make_shared<attention::AttentionHub>();
//   auto updates = sys::make_channel<host_wire::attention::AttentionUpdate>();
//   hub->subscribe(updates);
//   hub->publish("w:c:7", tracker.observe(now, attention::observe::Bell{}));
//
// Thread-safe. The journal lock and the subscriber lock are never held
// together; sends never wait (subscriber channels are unbounded).
namespace attention {

using host_wire::attention::AttentionUpdate;
using host_wire::attention::JournalEntry;
using UpdateSender = std::shared_ptr<sys::Channel<AttentionUpdate>>;

// Where the usage statistics learn from attention: every event of one
// publish, submitted prompts included, in order.
class StatsSink {
 public:
  virtual ~StatsSink() = default;
  virtual void attention(std::string_view peer_id, std::span<const Event> events) = 0;
};

inline constexpr std::size_t kJournalEntries = 1'000;
inline constexpr std::size_t kJournalReasonChars = 200;

class AttentionHub {
 public:
  // Updates published from now on reach the channel until it is closed.
  void subscribe(UpdateSender sender);

  // The statistics sink; the first one set stays.
  void set_stats(std::shared_ptr<StatsSink> stats);

  void publish(std::string_view peer_id, std::vector<Event> events);

  // Entries at or after `since_ms`, oldest first.
  std::vector<JournalEntry> journal_since(std::uint64_t since_ms) const;

 private:
  void journal(std::string_view peer_id, const host_wire::attention::Status& status);

  mutable std::mutex subscribers_mutex_;
  std::vector<UpdateSender> subscribers_;

  std::mutex stats_mutex_;
  std::shared_ptr<StatsSink> stats_;

  mutable std::mutex journal_mutex_;
  std::deque<JournalEntry> journal_;
};

// The attention kind of an agent program: claude_code, gemini_cli,
// copilot_cli and grok report through hooks; no program and "shell" are a
// shell; any other name is an agent read from its screen.
Kind kind_for(const std::optional<std::string>& program);

}  // namespace attention
