#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "attention/hub.h"
#include "bridge_core/observer.h"
#include "host_wire/bridge.h"
#include "host_wire/usage.h"
#include "korvaled/stats/names.h"
#include "korvaled/stats/settings.h"
#include "platform/sys/error.h"
#include "usage_stats/collect/collector.h"
#include "usage_stats/facts/fact.h"

// The service's one shared object for usage statistics. It owns the fact
// collector behind one lock, answers the desktops' four usage requests, and
// turns what the service itself sees (bridge topologies, attention events,
// bridge task events) into usage facts, only while some consumer has
// collection on. The usage hub records what it reads from transcripts
// through it and keeps its cursor-save bookkeeping here.
//
//   auto stats = Stats::open_with(state_dir / "usage-stats", usage_off, {}, env);
//   stats->config(request, attached_desktop_id, &hub);
//   registry->attention()->set_stats(stats);
//
// Locks: the collector lock, the cursor-save lock, the peers, told and turns
// locks. Only one is held at a time, except that a cursor save takes the
// collector lock, then the cursor-save lock, then (through its source) the
// usage hub's scanner lock.
namespace korvaled::stats {

namespace facts = usage_stats::facts;

// For each terminal peer, the agent sessions seen in it, first seen first.
using PeerSessions = std::map<std::string, std::vector<std::string>>;

// Where the sessions known per peer come from (the usage hub).
class SessionSource {
 public:
  virtual ~SessionSource() = default;
  virtual PeerSessions sessions() const = 0;
};

// The scanner cursors a save writes, and how far the scanner had read then.
struct EncodedCursors {
  std::string document;
  std::uint64_t progress = 0;
};

// Where a cursor save gets its document (the usage hub). Called with the
// collector and cursor-save locks held.
class CursorSource {
 public:
  virtual ~CursorSource() = default;
  // The document to save; nothing when there is nothing to save (the
  // scanner has read nothing since the last save, unless `always`) or it
  // could not be encoded (logged there).
  virtual std::optional<EncodedCursors> encode_cursors(std::int64_t now_ms, bool always) = 0;
  // The document of that progress is stored.
  virtual void cursors_saved(std::uint64_t progress) = 0;
  // The facts of the source's last pass are in the spool (`written`), or
  // could not be written and must be read again.
  virtual void pass_recorded(bool written) = 0;
};

struct CursorSave {
  std::chrono::steady_clock::time_point at;
  std::uint64_t rolls = 0;  // the spool's segment count then
};

class Stats final : public ::attention::StatsSink {
 public:
  static std::shared_ptr<Stats> open_with(const std::filesystem::path& folder, bool log_reading_disabled,
                                          usage_stats::collect::CollectorLimits limits, const EnvReader& env);

  // ---- the desktops' requests, for the desktop the connection attached as
  sys::Result<void> config(const host_wire::usage::Config& cfg, std::string_view attached_id,
                           const SessionSource* sessions);
  sys::Result<host_wire::usage::Batch> pull(const host_wire::usage::Pull& req, std::string_view attached_id);
  sys::Result<void> ack(const host_wire::usage::Ack& ack, std::string_view attached_id);
  sys::Result<void> clear(std::string_view consumer_id, std::string_view attached_id);

  // ---- facts
  // Dropped while collection is off; a failed write is logged and lost.
  void record(std::vector<facts::Fact> facts);
  // A scan pass's facts, then the cursors when a save is due: the first
  // pass after start, then once `cursors_every` has passed or the spool
  // began a new segment file. The source hears whether the facts were
  // written before anything is saved; no save after a failed write.
  void logs(const std::vector<facts::Fact>& facts, CursorSource& source);
  // The cursors saved at once, due or not (the end of the service).
  void save_cursors_now(CursorSource& source);

  // The scanner cursors saved for the present collection, if any.
  std::optional<std::string> cursors();
  // This host's id; empty when it has none yet.
  std::string host_id();
  // The collector's upkeep; may switch collection off.
  void maintain();

  // ---- what the service observes
  void topology(const host_wire::bridge::Topology& topology);
  // Peer facts for every peer new or changed since its last announcement.
  void tell_peers();
  static std::unique_ptr<bridge_core::observer::TaskObserver> observer(std::shared_ptr<Stats> stats,
                                                                       const host_wire::bridge::LayerKey& layer);
  void attention(std::string_view peer_id, std::span<const ::attention::Event> events) override;

  bool active() const { return active_.load(); }
  std::int64_t active_since_ms() const { return active_since_ms_.load(); }
  std::chrono::milliseconds cursors_every() const { return cursors_every_; }
  std::optional<CursorSave> last_cursor_save();

 private:
  Stats(usage_stats::collect::Collector collector, std::chrono::milliseconds cursors_every);
  // Under the collector lock.
  void recompute_active(bool mark_start);
  std::uint64_t rolls() const;
  void save_cursors(CursorSource& source, std::int64_t now_ms, bool always);
  void announce_sessions(const SessionSource& sessions);

  const std::chrono::milliseconds cursors_every_;

  std::mutex collector_mutex_;
  usage_stats::collect::Collector collector_;
  std::atomic<bool> active_{false};
  std::atomic<std::int64_t> active_since_ms_{0};

  std::mutex save_mutex_;
  std::optional<CursorSave> last_cursor_save_;

  std::mutex peers_mutex_;
  std::unordered_map<std::string, PeerInfo> peers_;
  std::mutex told_mutex_;
  std::unordered_map<std::string, PeerInfo> told_;
  std::mutex turns_mutex_;
  std::unordered_map<std::string, std::int64_t> turns_;
  // The turn each peer last ended done, until its next turn opens: its
  // screen may show it interrupted after its program said it ended (a
  // question denied), which makes it an interrupted turn. Under turns_mutex_.
  std::unordered_map<std::string, facts::Turn> ended_done_;
};

}  // namespace korvaled::stats
