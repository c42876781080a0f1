/*
 * Stores usage facts as numbered lines in a spool on disk and hands them to consumers, each of
 * which reads at its own pace. record() keeps the facts some enabled consumer wants and appends
 * them; pull() reads lines after a given number, and ack() notes how far a consumer has got.
 * config(), ack() and clear() change the consumer state, save it and then call maintain(), which
 * expires silent consumers and drops lines that no active one still needs. Lines lost to damage or
 * eviction are replaced by gap facts addressed to the consumers who had not read them.
 */
#include "usage_stats/collect/collector.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "platform/sys/atomic_file.h"
#include "platform/sys/random.h"
#include "store/file_io.h"
#include "usage_stats/spool/line.h"

namespace usage_stats::collect {

namespace fs = std::filesystem;
namespace wire = host_wire::usage;

namespace {

constexpr std::string_view kConsumersName = "consumers.json";
constexpr std::string_view kHostIdName = "host_id";
constexpr std::string_view kCursorsName = "cursors.json";
constexpr std::string_view kSpoolName = "spool";
constexpr uint64_t kMinPullBytes = 1024;
constexpr uint64_t kMaxPullBytes = 786'432;
// Bounds the bytes one pull walks through even if it delivers little, as when few lines fall into
// the consumer's periods.
constexpr uint64_t kMaxScannedBytes = 16'777'215;

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  return text.substr(first, last - first + 1);
}

// Both ends are inclusive, and a period without an end is still open.
bool in_period(const Period& p, int64_t t) { return p.since_ms <= t && (!p.until_ms || t <= *p.until_ms); }

// First line of the cursors file. It ties the saved scanner position to the collection it was made
// in.
struct CursorsHeader {
  int64_t since_ms = 0;
};

}  // namespace

}  // namespace usage_stats::collect

// A specialization has to be declared in a namespace that encloses json, so usage_stats::collect
// is closed and reopened around it. It must also come before load_cursors(), which reads the
// header.
template <>
struct json::Describe<usage_stats::collect::CursorsHeader> {
  using T = usage_stats::collect::CursorsHeader;
  static constexpr auto record =
      json::record<T>("CursorsHeader", json::field("since_ms", &T::since_ms)).with_array_form();
};

namespace usage_stats::collect {

sys::Error Collector::foreign_consumer(std::string_view consumer_id) {
  return sys::Error::with_detail(
      EACCES, fmt::format("consumer_id {:?} is not the desktop id this connection attached with", consumer_id));
}

// Does not report failure: a consumers file that cannot be read or decoded leaves an empty state,
// a blank host id counts as none, and a spool that fails to open leaves its error text in
// spool_error_.
Collector Collector::open(const fs::path& dir, std::string host_name, CollectorLimits limits,
                          bool log_reading_disabled) {
  Collector c;
  c.dir_ = dir;
  c.host_name_ = std::move(host_name);
  c.limits_ = limits;
  c.log_reading_disabled_ = log_reading_disabled;
  if (auto text = store::read_file(dir / kConsumersName); text && *text) {
    if (auto doc = decode_consumers(**text)) c.state_ = std::move(*doc);
  }
  if (auto text = store::read_file(dir / kHostIdName); text && *text) {
    const std::string_view id = trim(**text);
    if (!id.empty()) c.host_id_ = std::string(id);
  }
  auto opened = spool::Spool::open(dir / kSpoolName);
  if (!opened) {
    c.spool_error_ = opened.error().text();
  } else if (*opened) {
    c.spool_ = std::move(**opened);
    c.spool_->set_max_file_bytes(limits.max_file_bytes);
    c.lost_ = c.spool_->lost();
  }
  return c;
}

bool Collector::any_enabled() const {
  return std::any_of(state_.consumers.begin(), state_.consumers.end(), [](const auto& e) { return e.second.enabled; });
}

// Sequence numbers mean something only within one spool. If 500 was acked in an earlier spool, the
// position in the present one is 0, not 500.
uint64_t Collector::acked_position(const Consumer& c) const {
  return spool_ && c.spool_id == spool_->spool_id() ? c.acked_seq : 0;
}

// Names those who have not read everything up to seq: for seq 50, a consumer at 40 is listed and
// one at 50 is not. Disabled consumers count as well.
std::vector<std::string> Collector::consumers_below(uint64_t seq) const {
  std::vector<std::string> out;
  for (const auto& [id, c] : state_.consumers) {
    if (acked_position(c) < seq) out.push_back(id);
  }
  return out;
}

// Looks at the last period only, and only while it is open. One interested consumer is enough to
// store a fact; pull() checks the periods again for the one who asks.
bool Collector::wants(int64_t t) const {
  return std::any_of(state_.consumers.begin(), state_.consumers.end(), [&](const auto& e) {
    const Consumer& c = e.second;
    return c.enabled && !c.periods.empty() && !c.periods.back().until_ms && t >= c.periods.back().since_ms;
  });
}

sys::Result<void> Collector::write_host_id() {
  auto id = sys::random_uuid(sys::UuidForm::Grouped);
  if (!id) return std::unexpected(id.error());
  if (auto written = sys::write_private(dir_ / kHostIdName, *id); !written) return std::unexpected(written.error());
  // Set only once the file is written, so the id in use is one that the next start will find
  // again.
  host_id_ = std::move(*id);
  return {};
}

// Errors are ignored. A file left behind does no harm, as load_cursors() rejects a header from
// another collection.
void Collector::delete_cursors() const {
  std::error_code ec;
  fs::remove(dir_ / kCursorsName, ec);
}

sys::Result<void> Collector::save() const {
  return sys::write_private(dir_ / kConsumersName, encode_consumers(state_));
}

sys::Result<ConfigOutcome> Collector::config(const wire::Config& cfg, std::string_view attached_id, int64_t now) {
  if (cfg.consumer_id != attached_id) return std::unexpected(foreign_consumer(cfg.consumer_id));
  // Taken before any change, so that the step from no enabled consumer to some can be told from
  // one more joining.
  const bool was_collecting = any_enabled();
  const uint64_t next = spool_ ? spool_->next_seq() : 1;
  ConfigOutcome outcome;

  auto found = state_.consumers.find(cfg.consumer_id);
  if (cfg.enabled) {
    // Done before the consumer state is touched, so a failed write leaves that state as it was.
    if (!host_id_) {
      if (auto written = write_host_id(); !written) return std::unexpected(written.error());
    }
    std::optional<Tombstone> tombstone;
    if (auto t = state_.tombstones.find(cfg.consumer_id); t != state_.tombstones.end()) {
      tombstone = t->second;
      state_.tombstones.erase(t);
    }
    if (found == state_.consumers.end()) {
      Consumer fresh;
      fresh.from_seq = next;
      fresh.last_seen_ms = now;
      // The expiry outlives the tombstone in the new entry, so pull() can still tell the consumer
      // that it had been forgotten.
      if (tombstone) fresh.expired_ms = tombstone->until_ms;
      found = state_.consumers.emplace(cfg.consumer_id, std::move(fresh)).first;
    }
    Consumer& c = found->second;
    // Repeating an enable opens no second period and leaves from_seq alone; it only refreshes the
    // time last seen.
    if (!c.enabled) {
      c.enabled = true;
      c.periods.push_back(Period{cfg.since_ms.value_or(now), std::nullopt});
      // Keeps pull() from reporting lines written before this point as a gap.
      c.from_seq = next;
      c.hold_to_seq.reset();
      outcome.newly_enabled = true;
    }
  } else if (found != state_.consumers.end() && found->second.enabled) {
    Consumer& c = found->second;
    c.enabled = false;
    if (!c.periods.empty()) {
      Period& last = c.periods.back();
      // A period cannot end before it starts: with a start of 100 and a requested end of 80, it
      // ends at 100.
      last.until_ms = std::max(last.since_ms, cfg.until_ms.value_or(now));
    }
    const uint64_t last_written = next - 1;
    // Marks what a disabled consumer has yet to read. With next at 51 and 30 acked, hold_to_seq
    // becomes 50, and ack() clears it once 50 is reached.
    if (acked_position(c) < last_written) {
      c.hold_to_seq = last_written;
    } else {
      c.hold_to_seq.reset();
    }
  }
  if (found != state_.consumers.end()) found->second.last_seen_ms = now;

  const bool collecting = any_enabled();
  // Only the first consumer to enable restarts the scanner; a second one joining leaves its saved
  // place alone.
  if (!was_collecting && collecting) {
    state_.collecting_since_ms = now;
    delete_cursors();  // a new collection starts the scanner afresh
    outcome.collection_started = true;
  } else if (!collecting) {
    state_.collecting_since_ms.reset();
  }
  // Saved here because maintain() writes the state only when it changes something itself.
  if (auto saved = save(); !saved) return std::unexpected(saved.error());
  if (auto kept = maintain(now); !kept) return std::unexpected(kept.error());
  return outcome;
}

sys::Result<void> Collector::ack(const wire::Ack& ack, std::string_view attached_id, int64_t now) {
  if (ack.consumer_id != attached_id) return std::unexpected(foreign_consumer(ack.consumer_id));
  const std::string current = spool_ ? spool_->spool_id() : std::string();
  if (auto found = state_.consumers.find(ack.consumer_id); found != state_.consumers.end()) {
    Consumer& c = found->second;
    c.last_seen_ms = now;
    // An ack for another spool still counts as a sign of life but moves no position.
    if (ack.spool_id == current) {
      if (c.spool_id != current) {
        c.spool_id = current;
        c.acked_seq = 0;
      }
      // A late or repeated ack cannot move the position back: at 40, an ack of 30 leaves 40.
      c.acked_seq = std::max(c.acked_seq, ack.seq);
      if (c.hold_to_seq && c.acked_seq >= *c.hold_to_seq) c.hold_to_seq.reset();
    }
  }
  // The position is on disk before maintain() drops lines on the strength of it.
  if (auto saved = save(); !saved) return std::unexpected(saved.error());
  return maintain(now);
}

// Unlike disabling, this holds back no unread lines and leaves no tombstone, so a later pull does
// not report an expiry.
sys::Result<void> Collector::clear(std::string_view consumer_id, std::string_view attached_id, int64_t now) {
  if (consumer_id != attached_id) return std::unexpected(foreign_consumer(consumer_id));
  const std::string id(consumer_id);
  state_.consumers.erase(id);
  state_.tombstones.erase(id);
  if (!any_enabled()) state_.collecting_since_ms.reset();
  if (auto saved = save(); !saved) return std::unexpected(saved.error());
  return maintain(now);
}

sys::Result<void> Collector::maintain(int64_t now) {
  const Consumers before = state_;
  for (auto it = state_.consumers.begin(); it != state_.consumers.end();) {
    if (now - it->second.last_seen_ms > kConsumerExpiryMs) {
      // Dated from when the consumer was last seen, not from now, so the time does not depend on
      // when this happens to run.
      state_.tombstones[it->first] = Tombstone{it->second.last_seen_ms + kConsumerExpiryMs};
      it = state_.consumers.erase(it);
    } else {
      ++it;
    }
  }
  if (!any_enabled()) state_.collecting_since_ms.reset();

  // The slowest active consumer decides: with positions 40 and 25, lines through 25 may go. Absent
  // means no active consumer, which differs from 0, one that has read nothing.
  std::optional<uint64_t> lowest;
  for (const auto& [id, c] : state_.consumers) {
    if (!active(c)) continue;
    const uint64_t pos = acked_position(c);
    lowest = lowest ? std::min(*lowest, pos) : pos;
  }
  if (spool_ && lowest) {
    if (auto dropped = spool_->drop_through(*lowest); !dropped) return std::unexpected(dropped.error());
  } else if (spool_) {
    // Nobody is left to read it: the spool, the tombstones and the scanner's
    // saved place all go.
    spool_.reset();
    // These losses have no reader left, and their numbers would mean nothing in the next spool.
    lost_.clear();
    std::error_code ec;
    fs::remove_all(dir_ / kSpoolName, ec);
    if (ec) return std::unexpected(sys::Error::from(ec, "remove " + (dir_ / kSpoolName).string()));
    state_.tombstones.clear();
    delete_cursors();
  }
  if (state_ != before) return save();
  return {};
}

// Returns how many of the given facts were written; gap lines added for earlier losses are not
// counted.
sys::Result<size_t> Collector::record(const std::vector<facts::Fact>& facts, int64_t now) {
  if (!any_enabled()) return size_t{0};
  std::vector<facts::Envelope> kept;
  for (const auto& fact : facts) {
    // Gaps are kept whatever their time, since they are addressed by consumer and not by period.
    if (std::holds_alternative<facts::Gap>(fact) || wants(fact.order_ms())) kept.push_back(facts::Envelope{1, fact});
  }
  if (kept.empty() && lost_.empty()) return size_t{0};

  // The spool is created with the first line to store, not when a consumer enables.
  if (!spool_) {
    auto created = spool::Spool::create(dir_ / kSpoolName, now);
    if (!created) return std::unexpected(created.error());
    spool_ = std::move(*created);
    spool_->set_max_file_bytes(limits_.max_file_bytes);
    spool_error_.reset();
    // Numbering starts again at 1, so every consumer, enabled or not, is moved to the start of the
    // new spool.
    for (auto& [id, c] : state_.consumers) {
      c.spool_id = spool_->spool_id();
      c.acked_seq = 0;
      c.from_seq = 1;
    }
    if (auto saved = save(); !saved) return std::unexpected(saved.error());
  }

  // Lines the spool lost at open go ahead of the new facts, so the consumers
  // who had not read them learn that they never will.
  std::vector<facts::Envelope> lines;
  for (const auto& lost : lost_) {
    lines.push_back(
        facts::Envelope{1, facts::Gap{host_id_.value_or(""), lost.at_ms, lost.at_ms, lost.seq_from, lost.seq_to,
                                      consumers_below(lost.seq_to), facts::GapReason::UnreadableLog}});
  }
  const size_t count = kept.size();
  lines.insert(lines.end(), std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()));
  if (auto appended = spool_->append(lines, now); !appended) return std::unexpected(appended.error());
  // Cleared only after the append succeeded; after a failure the gaps are tried again with the
  // next call.
  lost_.clear();
  // The facts are in the spool whatever the eviction does: reporting them
  // as not written would have them written again.
  if (auto evicted = evict(now); !evicted) {
    spdlog::warn("usage spool: old segment files not evicted error={:?}", evicted.error().text());
  }
  return count;
}

// Drops the oldest segment until size and age are within limits, leaving at least one. Each drop
// is followed by a gap line for those who had not read that far.
sys::Result<void> Collector::evict(int64_t now) {
  // Each eviction appends a gap line, which may start a segment of its own;
  // with limits of a few segments those could be evicted in turn for ever.
  // Segments begun by this round's gap lines are never evicted in it.
  const uint64_t round_start = spool_->next_seq();
  for (;;) {
    const auto& segments = spool_->segments();
    // With round_start at 101, a segment beginning at 101 holds only this round's gap lines, so
    // the loop ends there even if the limits are still exceeded.
    if (segments.size() < 2 || segments.front().first_seq >= round_start) return {};
    uint64_t total = 0;
    for (const auto& s : segments) total += s.bytes;
    const bool too_big = total > limits_.max_spool_bytes;
    // Compared as signed numbers, so a clock set back gives a negative age and not a huge one.
    const bool too_old = now - segments.front().written_ms > static_cast<int64_t>(limits_.max_spool_age_ms);
    if (!too_big && !too_old) return {};
    auto dropped = spool_->drop_oldest();
    if (!dropped) return std::unexpected(dropped.error());
    if (!*dropped) return {};
    const spool::DroppedFile& d = **dropped;
    facts::Gap gap{host_id_.value_or(""),      d.from_ms, d.to_ms, d.seq_from, d.seq_to, consumers_below(d.seq_to),
                   facts::GapReason::SpoolFull};
    if (auto appended = spool_->append({facts::Envelope{1, std::move(gap)}}, now); !appended) {
      return std::unexpected(appended.error());
    }
  }
}

// Returns the lines after the requested number that concern this consumer, within a byte budget.
// Without a spool the batch carries only the host details, periods and expiry.
sys::Result<wire::Batch> Collector::pull(const wire::Pull& req, std::string_view attached_id, int64_t now) {
  if (req.consumer_id != attached_id) return std::unexpected(foreign_consumer(req.consumer_id));
  Consumer* consumer = nullptr;
  if (auto found = state_.consumers.find(req.consumer_id); found != state_.consumers.end()) {
    consumer = &found->second;
    consumer->last_seen_ms = now;
  }
  const auto tomb = state_.tombstones.find(req.consumer_id);
  const bool has_tombstone = tomb != state_.tombstones.end();
  // Covers both a consumer that is still only a tombstone and one that enabled again after
  // expiring.
  const bool expired = (consumer && consumer->expired_ms) || has_tombstone;

  wire::Batch batch;
  if (consumer) batch.periods = consumer->periods;
  if (consumer && consumer->expired_ms) {
    batch.expired_ms = consumer->expired_ms;
  } else if (has_tombstone) {
    batch.expired_ms = tomb->second.until_ms;
  }
  batch.host_id = host_id_;
  batch.host_name = host_name_;
  batch.log_reading_disabled = log_reading_disabled_;
  if (!spool_) return batch;

  batch.spool_id = spool_->spool_id();
  const uint64_t last_written = spool_->next_seq() - 1;
  // A number from another spool is worthless, so reading starts at the beginning. Within this
  // spool it is capped: 90 with only 60 lines written becomes 60.
  const uint64_t after = req.spool_id == spool_->spool_id() ? std::min(req.after_seq, last_written) : 0;

  if (consumer || has_tombstone) {
    uint64_t first = after + 1;
    // Lines from before the consumer enabled are not missing to it. One that had expired skips
    // this and is told of the whole lost range.
    if (consumer && !consumer->expired_ms) first = std::max(first, consumer->from_seq);
    const auto& segments = spool_->segments();
    const uint64_t available = segments.empty() ? spool_->next_seq() : segments.front().first_seq;
    // If the consumer has read through 10 and the oldest segment starts at 31, the gap is 11 to
    // 30. With no segments left, everything up to the last written line counts as gone.
    if (first < available) {
      batch.gap =
          wire::Gap{first, available - 1, expired ? wire::GapReason::ConsumerExpired : wire::GapReason::Evicted};
    }
  }

  const uint64_t budget = std::clamp<uint64_t>(req.max_bytes, kMinPullBytes, kMaxPullBytes);
  batch.last_seq = after;
  uint64_t delivered = 0;
  uint64_t scanned = 0;
  bool stopped = false;
  for (const auto& segment : spool_->segments()) {
    if (stopped) break;
    // Segments already read are skipped without opening their files.
    if (segment.last_seq <= after) continue;
    auto content = store::read_file(segment.path);
    if (!content) return std::unexpected(content.error());
    if (!*content) continue;
    const std::string_view bytes = **content;
    size_t start = 0;
    while (start < bytes.size()) {
      size_t end = bytes.find('\n', start);
      // A last line without a newline is still read; start then passes the end and the loop
      // finishes.
      if (end == std::string_view::npos) end = bytes.size();
      const std::string_view text = bytes.substr(start, end - start);
      start = end + 1;
      if (text.empty()) continue;
      const auto seq = spool::seq_of(text);
      if (!seq || *seq <= after) continue;
      // Tested before a line is taken, so the budget can be overshot by one line. That lets a line
      // larger than the whole budget through, and the consumer does not get stuck on it.
      if (delivered >= budget || scanned > kMaxScannedBytes) {
        stopped = true;
        break;
      }
      // Advanced before the line is parsed or filtered, so unreadable and unwanted lines are
      // passed for good and the next pull does not meet them again.
      batch.last_seq = *seq;
      scanned += text.size();
      auto line = spool::Line::read(text);
      if (!line) continue;
      auto fact = line->fact();
      if (!fact) continue;
      bool deliver = false;
      if (const auto* gap = std::get_if<facts::Gap>(&*fact)) {
        deliver = std::find(gap->consumers.begin(), gap->consumers.end(), req.consumer_id) != gap->consumers.end();
      } else if (consumer) {
        const int64_t t = fact->order_ms();
        // Closed periods count too, so a disabled consumer can still fetch what was stored for it.
        deliver = std::any_of(consumer->periods.begin(), consumer->periods.end(),
                              [&](const Period& p) { return in_period(p, t); });
      }
      if (!deliver) continue;
      batch.facts.push_back(wire::FactLine{*seq, std::move(line->fact_text)});
      delivered += text.size();
    }
  }
  // Tells the consumer to pull again from last_seq; it can be true even when this batch holds no
  // facts.
  batch.more = batch.last_seq < last_written;
  // Saves the time last seen, which keeps a consumer that pulls but does not ack from expiring.
  if (consumer) {
    if (auto saved = save(); !saved) return std::unexpected(saved.error());
  }
  return batch;
}

// Absent unless the header names the running collection, in which case the scanner has no saved
// place to go on from.
std::optional<std::string> Collector::load_cursors() const {
  if (!state_.collecting_since_ms) return std::nullopt;
  auto text = store::read_file(dir_ / kCursorsName);
  if (!text || !*text) return std::nullopt;
  const std::string& bytes = **text;
  const size_t feed = bytes.find('\n');
  if (feed == std::string::npos) return std::nullopt;
  auto header = json::read<CursorsHeader>(std::string_view(bytes).substr(0, feed));
  if (!header || header->since_ms != *state_.collecting_since_ms) return std::nullopt;
  // Only the first newline separates, so the document may contain more of them.
  return bytes.substr(feed + 1);
}

sys::Result<void> Collector::save_cursors(std::string_view document) {
  if (!state_.collecting_since_ms) return {};
  // Doubled braces print as single ones: a start of 5 gives {"since_ms":5} and a newline, the line
  // load_cursors() splits off.
  std::string bytes = fmt::format("{{\"since_ms\":{}}}\n", *state_.collecting_since_ms);
  bytes.append(document);
  return sys::write_private(dir_ / kCursorsName, bytes);
}

}  // namespace usage_stats::collect
