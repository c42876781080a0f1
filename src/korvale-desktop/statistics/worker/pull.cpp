// Pull rounds: every connected host is told what this desktop collects (when
// that changed), then its fact lines after the stored cursor are pulled,
// stored and acknowledged, batch by batch. A batch is acknowledged only
// after the transaction that stored it committed, so a crash at any moment
// loses nothing the host was told is kept: the host sends it again and the
// store knows it by key.
#include <fmt/format.h>

#include "diag/logging.h"
#include "korvale-desktop/statistics/worker/worker.h"
#include "usage_stats/facts/fact.h"

namespace korvale_desktop::statistics::worker {
namespace {

namespace wire = host_wire::usage;
namespace facts = ::usage_stats::facts;

constexpr std::string_view kTarget = "korvale_desktop::statistics::worker";

facts::Gap gap_fact(std::string host, std::string consumer, std::int64_t from_ms, std::int64_t to_ms,
                    std::uint64_t seq_from, std::uint64_t seq_to, facts::GapReason reason) {
  facts::Gap gap;
  gap.host = std::move(host);
  gap.from_ms = from_ms;
  gap.to_ms = to_ms;
  gap.seq_from = seq_from;
  gap.seq_to = seq_to;
  gap.consumers = {std::move(consumer)};
  gap.reason = reason;
  return gap;
}

}  // namespace

void Worker::back_off(const std::string& key, std::string_view error) {
  const auto found = backoff.find(key);
  const std::chrono::seconds delay =
      found == backoff.end() ? kFirstBackoff : std::min(found->second.delay * 2, kLongestBackoff);
  diag::debug(kTarget, "usage statistics: host failed",
              {{"host", key}, {"error", error}, {"wait_s", static_cast<std::int64_t>(delay.count())}});
  backoff[key] = Backoff{mono() + delay, delay};
}

void Worker::older_host(const std::string& key) {
  const std::int64_t now = clock();
  // One gap per host for as long as this worker lives: the host stays an
  // older one, and a fresh gap every ten minutes would only repeat it.
  if (store && !older_noted.contains(key)) {
    auto gap = gap_fact(key, consumer_id, now, now, 0, 0, facts::GapReason::OlderHost);
    if (auto recorded = store->record_gap(key, gap); !recorded) {
      fail("coverage not kept", recorded.error());
    } else {
      older_noted.insert(key);
    }
  }
  backoff[key] = Backoff{mono() + kLongestBackoff, kLongestBackoff};
}

bool Worker::take_batch(const std::string& key, const wire::Batch& batch, std::uint64_t& kept) {
  const std::string host_id = batch.host_id.value_or(key);
  hub_hosts[key] = host_id;
  if (!batch.spool_id) {
    // Nothing to keep: only what the host says of itself.
    if (store) {
      if (auto noted = store->note_host(host_id, batch.host_name, batch.log_reading_disabled, key); !noted) {
        fail("coverage not kept", noted.error());
      }
    }
    return true;
  }
  std::vector<usage_db::Line> lines;
  lines.reserve(std::max<std::size_t>(4, batch.facts.size()));
  std::uint64_t unread = 0;
  std::string first_error;
  for (const auto& line : batch.facts) {
    auto envelope = facts::Envelope::decode(line.fact.text);
    if (!envelope) {
      if (unread++ == 0) first_error = envelope.error().text();
      continue;
    }
    lines.push_back(usage_db::Line{line.seq, std::move(envelope->fact)});
  }
  if (unread > 0) {
    // Skipped and acknowledged with the rest: a line that does not read now
    // never will.
    diag::warn(kTarget, "usage statistics: fact lines not read",
               {{"host", host_id}, {"count", unread}, {"error", first_error}});
  }
  const std::int64_t now = clock();
  if (!store) {
    back_off(key, "the store is not open");
    return false;
  }
  auto stop = [&](const usage_db::Error& error) {
    fail("facts not kept", error);
    back_off(key, error.text());
    return false;
  };
  auto ingested = store->ingest_deferred(host_id, *batch.spool_id, lines, now, batch.last_seq);
  if (!ingested) return stop(ingested.error());
  // Stored for good: counts for the round whatever comes after.
  kept += ingested->stored;
  if (auto noted = store->note_host(host_id, batch.host_name, batch.log_reading_disabled, key); !noted) {
    return stop(noted.error());
  }
  if (batch.gap) {
    const auto reason = batch.gap->reason == wire::GapReason::Evicted ? facts::GapReason::Evicted
                                                                      : facts::GapReason::ConsumerExpired;
    auto gap = gap_fact(host_id, consumer_id, now, now, batch.gap->seq_from, batch.gap->seq_to, reason);
    if (auto recorded = store->record_gap(host_id, gap); !recorded) return stop(recorded.error());
  }
  if (batch.expired_ms) {
    auto gap = gap_fact(host_id, consumer_id, *batch.expired_ms, now, 0, 0, facts::GapReason::ConsumerExpired);
    if (auto recorded = store->record_gap(host_id, gap); !recorded) return stop(recorded.error());
    // The host had forgotten this desktop: every host hears its
    // configuration again at its next visit.
    told.clear();
  }
  return true;
}

// Steps of one host; false when it failed (and was put off).
bool Worker::visit(Source& source, const wire::Config& config, std::uint64_t& kept) {
  const std::string key = source.key();
  if (const auto found = backoff.find(key); found != backoff.end() && mono() < found->second.retry_at) return true;
  const std::uint64_t generation = source.generation();
  auto failed = [&](const SourceError& error) {
    if (error.kind == SourceError::Kind::NotCollecting) {
      older_host(key);
    } else {
      back_off(key, error.text);
    }
    return false;
  };
  if (const auto was = told.find(key); was == told.end() || was->second != Told{generation, config.enabled}) {
    auto answer = source.call(config);
    if (!answer) return failed(answer.error());
    told[key] = Told{generation, config.enabled};
  }
  const bool drained_now = !config.enabled && drained.contains({key, generation});
  for (std::uint32_t pull = 0; !drained_now && pull < kPullsPerRound; ++pull) {
    std::optional<std::string> host_id;
    if (const auto known = hub_hosts.find(key); known != hub_hosts.end()) {
      host_id = known->second;
    } else if (store) {
      if (auto last = store->host_of_hub(key)) host_id = *last;
    }
    std::optional<usage_db::HostCursor> cursor;
    if (host_id && store) {
      if (auto stored = store->host_cursor(*host_id)) cursor = *stored;
    }
    wire::Pull request{consumer_id, cursor ? std::optional(cursor->spool_id) : std::nullopt,
                       cursor ? cursor->last_seq : 0, kPullBytes};
    auto answer = source.call(std::move(request));
    if (!answer) return failed(answer.error());
    if (!*answer) {
      back_off(key, "not a batch");
      return false;
    }
    const wire::Batch& batch = **answer;
    if (!take_batch(key, batch, kept)) return false;
    if (batch.spool_id) {
      auto acked = source.call(wire::Ack{consumer_id, *batch.spool_id, batch.last_seq});
      if (!acked) return failed(acked.error());
    }
    if (!batch.more) break;
  }
  if (!config.enabled) drained.emplace(key, generation);
  backoff.erase(key);
  return true;
}

void Worker::pull_round() {
  usage_db::Db* db_now = db(false);
  if (!db_now) return;
  auto periods = db_now->periods();
  if (!periods || periods->empty()) return;
  const usage_db::Period& last = periods->back();
  wire::Config config{consumer_id, enabled, std::nullopt, std::nullopt};
  if (enabled) {
    config.since_ms = last.from_ms;
  } else {
    config.until_ms = last.to_ms.value_or(clock());
  }
  std::vector<std::unique_ptr<Source>> round = std::move(sources);
  sources.clear();
  std::uint64_t kept = 0;
  for (auto& source : round) {
    if (!source->connected()) continue;
    (void)visit(*source, config, kept);
  }
  sources = std::move(round);
  if (kept == 0) return;
  if (auto derived = store->derive(); !derived) fail("statistics not worked out", derived.error());
  bool newly = false;
  for (const auto& project : projects) {
    auto& has = has_stats[project.id];
    if (has) continue;
    has = store->has_statistics(project.id).value_or(false);
    newly = newly || has;
  }
  if (newly) layers_due = mono();
}

}  // namespace korvale_desktop::statistics::worker
