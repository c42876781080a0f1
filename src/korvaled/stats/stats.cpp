/*
 * Passes consumer requests, recorded facts and scanner cursors to one collector, with
 * collector_mutex_ held while it works. The enabled consumers determine active_, an atomic that
 * callers read without the lock to drop work early. A scan pass enters through logs, which writes
 * the facts first and considers a cursor save only after that succeeded.
 */
#include "korvaled/stats/stats.h"

#include "diag/logging.h"
#include "platform/errors/try.h"

namespace korvaled::stats {

namespace {

constexpr std::string_view kTarget = "korvaled::stats";

}  // namespace

Stats::Stats(usage_stats::collect::Collector collector, std::chrono::milliseconds cursors_every)
    : cursors_every_(cursors_every), collector_(std::move(collector)) {}

std::shared_ptr<Stats> Stats::open_with(const std::filesystem::path& folder, bool log_reading_disabled,
                                        usage_stats::collect::CollectorLimits limits, const EnvReader& env) {
  auto collector = usage_stats::collect::Collector::open(folder, host_name(env), limits, log_reading_disabled);
  // An unreadable spool does not stop the service; the collector is used all the same.
  if (const auto& error = collector.spool_error()) {
    diag::warn(kTarget, "usage statistics spool unreadable; starting a new one", {{"error", *error}});
  }
  std::shared_ptr<Stats> stats(new Stats(std::move(collector), stats::cursors_every(env)));
  {
    std::lock_guard lock(stats->collector_mutex_);
    // A consumer already enabled at this point turns collection on but leaves active_since_ms_ at
    // 0; a start is stamped only by a later switch from off to on.
    stats->recompute_active(false);
  }
  return stats;
}

void Stats::recompute_active(bool mark_start) {
  bool on = false;
  for (const auto& [id, consumer] : collector_.state().consumers) on = on || consumer.enabled;
  // exchange hands back the former state, so a second consumer coming on does not move the start
  // time.
  const bool was = active_.exchange(on);
  if (mark_start && on && !was) active_since_ms_.store(wall_now_ms());
}

sys::Result<void> Stats::config(const host_wire::usage::Config& cfg, std::string_view attached_id,
                                const SessionSource* sessions) {
  usage_stats::collect::ConfigOutcome outcome;
  {
    std::lock_guard lock(collector_mutex_);
    // A refused or failed request leaves the function here, before active_ is computed again.
    auto done = TRY(collector_.config(cfg, attached_id, wall_now_ms()));
    outcome = done;
    recompute_active(true);
  }
  // The announcements come after the collector lock is released: both end in record, which takes
  // that non-recursive mutex itself.
  if (outcome.newly_enabled) {
    {
      std::lock_guard lock(told_mutex_);
      // With told_ empty, tell_peers sends all known peers again, since the new consumer has heard
      // of none.
      told_.clear();
    }
    tell_peers();
    if (sessions != nullptr) announce_sessions(*sessions);
  }
  return {};
}

sys::Result<host_wire::usage::Batch> Stats::pull(const host_wire::usage::Pull& req, std::string_view attached_id) {
  std::lock_guard lock(collector_mutex_);
  return collector_.pull(req, attached_id, wall_now_ms());
}

sys::Result<void> Stats::ack(const host_wire::usage::Ack& ack, std::string_view attached_id) {
  std::lock_guard lock(collector_mutex_);
  return collector_.ack(ack, attached_id, wall_now_ms());
}

sys::Result<void> Stats::clear(std::string_view consumer_id, std::string_view attached_id) {
  std::lock_guard lock(collector_mutex_);
  auto done = collector_.clear(consumer_id, attached_id, wall_now_ms());
  if (!done) return done;
  recompute_active(true);
  return {};
}

void Stats::record(std::vector<facts::Fact> facts) {
  if (facts.empty() || !active_.load()) return;
  std::lock_guard lock(collector_mutex_);
  if (auto written = collector_.record(facts, wall_now_ms()); !written) {
    diag::warn(kTarget, "usage statistics not written", {{"error", written.error().text()}});
  }
}

std::uint64_t Stats::rolls() const {
  const auto* spool = collector_.spool();
  return spool != nullptr ? spool->rolls() : 0;
}

void Stats::logs(const std::vector<facts::Fact>& facts, CursorSource& source) {
  const std::int64_t now = wall_now_ms();
  std::lock_guard lock(collector_mutex_);
  if (!facts.empty()) {
    // Calls the collector directly: record would lock the mutex a second time and would not report
    // a failure back.
    if (auto written = collector_.record(facts, wall_now_ms()); !written) {
      // The scanner takes the pass back and the cursors stay behind these
      // facts, so that the next pass reads them again.
      diag::warn(kTarget, "usage statistics not written", {{"error", written.error().text()}});
      source.pass_recorded(false);
      return;
    }
  }
  source.pass_recorded(true);
  save_cursors(source, now, false);
}

void Stats::save_cursors_now(CursorSource& source) {
  if (!active_.load()) return;
  std::lock_guard lock(collector_mutex_);
  save_cursors(source, wall_now_ms(), true);
}

void Stats::save_cursors(CursorSource& source, std::int64_t now_ms, bool always) {
  // last_cursor_save takes this lock alone, so readers need not wait for the collector.
  std::lock_guard lock(save_mutex_);
  if (!always && last_cursor_save_) {
    // Either condition makes a save due. At the default 300,000 ms, a pass one minute after a save
    // skips it while the segment count is still the same, but saves if the count went from 2 to 3.
    // The steady clock keeps wall-clock changes out of this.
    const bool interval_passed = std::chrono::steady_clock::now() - last_cursor_save_->at >= cursors_every_;
    if (!interval_passed && last_cursor_save_->rolls == rolls()) return;
  }
  auto encoded = source.encode_cursors(now_ms, always);
  if (!encoded) return;
  if (auto saved = collector_.save_cursors(encoded->document); !saved) {
    diag::warn(kTarget, "usage statistics cursors not saved", {{"error", saved.error().text()}});
    return;
  }
  // Noted only after a successful write, so a failed save does not start a new interval and the
  // next pass can try again.
  last_cursor_save_ = CursorSave{std::chrono::steady_clock::now(), rolls()};
  source.cursors_saved(encoded->progress);
}

std::optional<CursorSave> Stats::last_cursor_save() {
  std::lock_guard lock(save_mutex_);
  return last_cursor_save_;
}

std::optional<std::string> Stats::cursors() {
  std::lock_guard lock(collector_mutex_);
  return collector_.load_cursors();
}

std::string Stats::host_id() {
  std::lock_guard lock(collector_mutex_);
  return collector_.host_id().value_or(std::string());
}

void Stats::maintain() {
  std::lock_guard lock(collector_mutex_);
  if (auto kept = collector_.maintain(wall_now_ms()); !kept) {
    diag::warn(kTarget, "usage statistics upkeep failed", {{"error", kept.error().text()}});
  }
  recompute_active(false);
}

}  // namespace korvaled::stats
