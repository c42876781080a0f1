#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host_wire/usage.h"
#include "platform/sys/error.h"
#include "usage_stats/collect/consumers.h"
#include "usage_stats/facts/fact.h"
#include "usage_stats/spool/spool.h"

// The host service's store of usage facts for its consumers (desktops), in
// one folder: consumers.json, host_id, cursors.json (a header line tying the
// transcript scanner's saved document to the current collection start; the
// document itself is never read here) and spool/.
//
// Facts are kept only while some consumer has collection on, and only those
// whose time an open period covers; consumers pull them by cursor and
// acknowledge them; the spool is trimmed by acknowledgements and evicted by
// size and age, each eviction leaving a "spool_full" gap fact.
//
// Requests on behalf of a connection name the desktop id that connection
// attached with: a consumer_id other than that is refused before anything
// changes, so no desktop can switch off, acknowledge for or clear another's
// consumer.
//
// No locks and no threads: the statistics service calls every operation
// under its one lock, with now = wall-clock Unix milliseconds. I/O errors
// come back as they are; what changed in memory before stays.
namespace usage_stats::collect {

struct CollectorLimits {
  uint64_t max_spool_bytes = 268'435'456;     // 256 MiB
  uint64_t max_spool_age_ms = 7'776'000'000;  // 90 days
  uint64_t max_file_bytes = 4'194'304;        // 4 MiB
};

struct ConfigOutcome {
  bool collection_started = false;  // no consumer was on before, one is now
  bool newly_enabled = false;       // this consumer was switched on by this call
};

inline constexpr int64_t kConsumerExpiryMs = 2'592'000'000;  // 30 days

class Collector {
 public:
  // Never fails: an unreadable consumers.json starts empty (and stays on
  // disk until the next save), an unreadable spool is left absent with its
  // error text in spool_error().
  static Collector open(const std::filesystem::path& dir, std::string host_name, CollectorLimits limits,
                        bool log_reading_disabled);

  sys::Result<ConfigOutcome> config(const host_wire::usage::Config& cfg, std::string_view attached_id, int64_t now);
  sys::Result<host_wire::usage::Batch> pull(const host_wire::usage::Pull& req, std::string_view attached_id,
                                            int64_t now);
  sys::Result<void> ack(const host_wire::usage::Ack& ack, std::string_view attached_id, int64_t now);
  sys::Result<void> clear(std::string_view consumer_id, std::string_view attached_id, int64_t now);

  // Spools the facts some consumer wants (gap facts always while one is on)
  // in one append, creating the spool when there is none, then evicts old
  // segment files; gives how many of the facts were kept. A failure means
  // none of them is in the spool; an eviction that fails after the append
  // is logged, not reported.
  sys::Result<size_t> record(const std::vector<facts::Fact>& facts, int64_t now);
  // Some enabled consumer's open period began at or before t.
  bool wants(int64_t t) const;
  // Expires consumers, trims what every active consumer acknowledged, and
  // deletes the spool when no consumer is active; saves only on change.
  sys::Result<void> maintain(int64_t now);
  sys::Result<void> save() const;

  // The scanner's document saved for the current collection start.
  std::optional<std::string> load_cursors() const;
  sys::Result<void> save_cursors(std::string_view document);

  const Consumers& state() const { return state_; }
  const std::optional<std::string>& host_id() const { return host_id_; }
  const std::string& host_name() const { return host_name_; }
  const spool::Spool* spool() const { return spool_ ? &*spool_ : nullptr; }
  const std::optional<std::string>& spool_error() const { return spool_error_; }
  const std::filesystem::path& dir() const { return dir_; }

  // The answer to a request whose consumer_id is not the caller's own
  // attached desktop id (errno EACCES), before anything is touched.
  static sys::Error foreign_consumer(std::string_view consumer_id);

 private:
  Collector() = default;
  bool any_enabled() const;
  uint64_t acked_position(const Consumer& c) const;
  bool active(const Consumer& c) const { return c.enabled || c.hold_to_seq.has_value(); }
  std::vector<std::string> consumers_below(uint64_t seq) const;
  sys::Result<void> write_host_id();
  sys::Result<void> evict(int64_t now);
  void delete_cursors() const;

  std::filesystem::path dir_;
  std::string host_name_;
  CollectorLimits limits_;
  bool log_reading_disabled_ = false;
  Consumers state_;
  std::optional<std::string> host_id_;
  std::optional<spool::Spool> spool_;
  std::optional<std::string> spool_error_;
  // Lines the spool found lost at open, still to be reported as gap facts.
  std::vector<spool::LostLines> lost_;
};

}  // namespace usage_stats::collect
