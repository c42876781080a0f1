/*
 * Hands each published batch on in a fixed order: first to the statistics sink, then to the
 * journal, last to the subscribers. Each of the three has its own mutex, released before the next
 * is taken. The journal is written before anything is sent, so a subscriber that reacts to an
 * update can already find its entry there.
 */
#include "attention/hub.h"

#include "attention/lines.h"
#include "diag/logging.h"
#include "platform/json/json.h"

namespace attention {

namespace {

using host_wire::attention::AttentionEvent;
using host_wire::attention::State;

bool journalled(State state) {
  switch (state) {
    case State::TurnDone:
    case State::NeedsInput:
    case State::NeedsApproval:
    case State::Exited:
    case State::Failed:
      return true;
    // Running, Idle, Starting and Disconnected end here, and so would a state added later, until
    // it is listed above.
    default:
      return false;
  }
}

std::optional<AttentionEvent> wire_event(const Event& event) {
  return std::visit(
      [](const auto& e) -> std::optional<AttentionEvent> {
        // Has to be `if constexpr`: the other branch is then not compiled for Prompt, so
        // AttentionEvent needs no such alternative.
        if constexpr (std::is_same_v<std::decay_t<decltype(e)>, event::Prompt>) {
          return std::nullopt;  // for the statistics only
        } else {
          return AttentionEvent{e};
        }
      },
      event);
}

}  // namespace

void AttentionHub::subscribe(UpdateSender sender) {
  std::lock_guard lock(subscribers_mutex_);
  subscribers_.push_back(std::move(sender));
}

void AttentionHub::set_stats(std::shared_ptr<StatsSink> stats) {
  std::lock_guard lock(stats_mutex_);
  if (!stats_) stats_ = std::move(stats);
}

void AttentionHub::publish(std::string_view peer_id, std::vector<Event> events) {
  if (events.empty()) return;
  std::shared_ptr<StatsSink> stats;
  {
    std::lock_guard lock(stats_mutex_);
    // Copies the pointer so that the sink is called without the lock and stays alive during the
    // call.
    stats = stats_;
  }
  if (stats) stats->attention(peer_id, events);

  std::vector<AttentionUpdate> updates;
  updates.reserve(events.size());
  for (auto& event : events) {
    if (auto wire = wire_event(event)) updates.push_back(AttentionUpdate{std::string(peer_id), std::move(*wire)});
  }
  const bool debug = diag::enabled(diag::Level::Debug, "korvaled::attention");
  for (const auto& update : updates) {
    if (debug) {
      diag::debug("korvaled::attention", "attention",
                  {{"peer", std::string(peer_id)}, {"event", json::write(update.event)}});
    }
    if (const auto* status = std::get_if<event::StatusChanged>(&update.event)) journal(peer_id, status->status);
  }
  // A batch of prompts alone has reached the sink by now but has nothing for subscribers.
  if (updates.empty()) return;

  std::lock_guard lock(subscribers_mutex_);
  // A failed send drops that subscriber and skips the rest of its batch. The lock covers the whole
  // batch, so batches of two threads never mix within a channel.
  std::erase_if(subscribers_, [&](const UpdateSender& sender) {
    for (const auto& update : updates) {
      if (!sender->send(update)) return true;
    }
    return false;
  });
}

void AttentionHub::journal(std::string_view peer_id, const host_wire::attention::Status& status) {
  if (!journalled(status.state)) return;
  std::lock_guard lock(journal_mutex_);
  for (auto entry = journal_.rbegin(); entry != journal_.rend(); ++entry) {
    if (entry->peer_id != peer_id) continue;
    if (entry->state == status.state && entry->at_ms == status.since_ms) return;  // the same status again
    // Only the peer's newest entry counts. After TurnDone at 10 and at 30, a TurnDone at 10 would
    // be recorded again.
    break;
  }
  if (journal_.size() >= kJournalEntries) journal_.pop_front();
  std::optional<std::string> reason;
  if (status.reason) reason.emplace(first_chars(*status.reason, kJournalReasonChars));
  journal_.push_back(JournalEntry{status.since_ms, std::string(peer_id), status.state, std::move(reason)});
}

std::vector<JournalEntry> AttentionHub::journal_since(std::uint64_t since_ms) const {
  std::lock_guard lock(journal_mutex_);
  std::vector<JournalEntry> out;
  for (const auto& entry : journal_) {
    // Looks at every entry, because they stand in order of arrival and nothing here sorts them by
    // time.
    if (entry.at_ms >= since_ms) out.push_back(entry);
  }
  return out;
}

Kind kind_for(const std::optional<std::string>& program) {
  if (!program || *program == "shell") return Kind::Shell;
  if (*program == "claude_code" || *program == "gemini_cli" || *program == "copilot_cli" || *program == "grok") {
    return Kind::AgentHooks;
  }
  return Kind::Agent;
}

}  // namespace attention
