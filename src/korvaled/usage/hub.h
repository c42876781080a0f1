#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host_wire/attention.h"
#include "korvaled/stats/stats.h"
#include "korvaled/terminals/usage_port.h"
#include "korvaled/usage/settings.h"
#include "platform/sys/channel.h"
#include "usage/meter/meter.h"
#include "usage/scan/scanner.h"

// The service's usage scanner. It reads the agents' transcript folders
// incrementally on a thread of its own and feeds a live meter of the last
// eight days, from which it answers the bridges' token totals and whether a
// Codex terminal is held by a usage limit. Once the statistics are connected
// and collection is on, every pass's records become usage facts and the
// scanner's position is saved beside them, so a restart goes on from there.
// A second thread follows the attention updates to learn which agent
// sessions run in which terminal peer.
//
//   auto hub = UsageHub::create(env);
//   hub->set_stats(stats);                       // resumes from the saved cursors
//   threads.spawn("korvaled-usage-scan", [hub, fd] { hub->run(fd); });
//
// Locks: the scanner, the meter, the sessions and the terminals' accounts,
// never two at once, except that the scanner lock is held while the roots
// terminals named are taken from their own small lock; a cursor save and
// the end of a recorded pass run under the statistics' collector (and
// cursor-save) locks and then take the scanner. Nothing but the scan thread
// waits for the scanner without a limit: terminals hand their roots over
// without it, and the end of the service waits kEndWait at most, so a scan
// stuck in a read holds up neither.
namespace korvaled::usage {

using PeerSessions = stats::PeerSessions;
using UpdateChannel = std::shared_ptr<sys::Channel<host_wire::attention::AttentionUpdate>>;

// A saved scanner state older than this, and samples older than this, are
// of no further use: the meter covers eight days.
inline constexpr std::int64_t kKeepMs = 691'200'000;
// At most this many roots named by terminals' environments per service.
inline constexpr std::size_t kMaxTerminalRoots = 64;
// How long the cursor save at the end of the service waits for a pass.
inline constexpr std::chrono::seconds kEndWait{5};
// Between passes, how often the transcripts agents wrote lately are looked
// at: a call one writes is read within about this, not a whole pause later.
inline constexpr std::chrono::milliseconds kLookEvery{1000};

class UsageHub final : public terminals::UsageHub, public stats::SessionSource, public stats::CursorSource {
 public:
  // From the service's environment: no roots when KORVALE_NO_USAGE is "1"
  // or no home is known, else the default roots that exist under it.
  static std::shared_ptr<UsageHub> create(EnvReader env);
  // Over these roots, without a home (so without root refreshes).
  static std::shared_ptr<UsageHub> with_roots(std::vector<::usage::scan::Root> roots, bool disabled, EnvReader env);

  // ---- threads
  // Passes with a pause between them, until `stop_fd` becomes readable; a
  // pause ends early once a transcript read lately has changed.
  void run(int stop_fd);
  // One pass: roots refreshed when due, old parser state forgotten, new
  // records read, recorded as facts while collection is on, fed to the meter.
  // A pass whose facts could not be written is taken back: its calls are
  // read again by the next pass (the meter gets them then), so the saved
  // cursors never pass a call that is not in the spool.
  void scan();
  // Learns agent sessions from attention updates until the channel ends.
  void follow(const UpdateChannel& updates);

  // ---- the statistics
  // Resumes the scanner from the cursors they keep (every call), and keeps
  // the first handle it is given.
  void set_stats(std::shared_ptr<stats::Stats> stats);
  // The cursors saved now, while collection is on (the end of the service);
  // given up, with a warning, when a pass holds the scanner for kEndWait.
  void save_cursors_now();
  PeerSessions sessions() const override;

  // ---- questions of the service
  // The transcript roots a new terminal's environment names.
  void watch_env(std::string_view peer_id, const terminals::EnvPairs& env);
  std::optional<std::string> codex_hold(std::string_view peer_id, std::int64_t now_ms);
  // Tokens of the peer's sessions since then (eight days at most); nothing
  // for a peer in which no session was seen.
  std::optional<std::uint64_t> tokens(std::string_view peer_id, std::uint64_t since_ms) override;

  // The registry's side: a new terminal, and the hold check (Codex only).
  void watch(std::string_view peer_id, const std::optional<std::string>& agent,
             const terminals::EnvPairs& env) override;
  std::optional<std::string> usage_hold(std::string_view peer_id, std::int64_t now_ms) override;

  bool disabled() const { return disabled_; }
  const std::optional<std::filesystem::path>& home() const { return home_; }
  std::uint64_t passes() const { return passes_.load(); }
  std::vector<::usage::scan::Root> roots() const;
  // The meter, looked at under its lock (for tests and readers).
  template <typename Fn>
  auto with_meter(Fn&& fn) const {
    std::lock_guard lock(meter_mutex_);
    return fn(meter_);
  }

  // ---- the cursor source of a save
  std::optional<stats::EncodedCursors> encode_cursors(std::int64_t now_ms, bool always) override;
  void cursors_saved(std::uint64_t progress) override { saved_progress_.store(progress); }
  void pass_recorded(bool written) override;

 private:
  UsageHub(std::vector<::usage::scan::Root> roots, bool disabled, std::optional<std::filesystem::path> home,
           EnvReader env);
  std::shared_ptr<stats::Stats> stats() const;
  // The pause after a pass; true when `stop_fd` was raised.
  bool rest(int stop_fd, std::chrono::milliseconds pause);

  const EnvReader env_;
  const bool disabled_;
  const std::optional<std::filesystem::path> home_;

  // Adds the roots terminals named since the last pass; under the scanner lock.
  void take_terminal_roots();

  mutable std::mutex scanner_mutex_;
  ::usage::scan::Scanner scanner_;

  // The roots the hub was made with and those terminals named (counted),
  // and the named ones waiting for the next pass to add them.
  mutable std::mutex terminal_roots_mutex_;
  std::set<std::pair<::usage::Agent, std::filesystem::path>> watched_;
  std::size_t terminal_roots_ = 0;
  std::vector<::usage::scan::Root> new_terminal_roots_;

  mutable std::mutex meter_mutex_;
  ::usage::meter::Meter meter_;

  mutable std::mutex sessions_mutex_;
  PeerSessions peer_sessions_;

  mutable std::mutex accounts_mutex_;
  std::map<std::string, std::string, std::less<>> codex_accounts_;
  std::map<std::string, std::string, std::less<>> agents_;  // the program each peer was launched with

  mutable std::mutex stats_mutex_;
  std::shared_ptr<stats::Stats> stats_;

  // The scanner's progress at the last stored save; the largest value until
  // then, so that the first save always encodes.
  std::atomic<std::uint64_t> saved_progress_{UINT64_MAX};
  std::atomic<std::uint64_t> passes_{0};
  // Whether the last pass's records were kept (on the scan thread only).
  std::atomic<bool> last_pass_kept_{true};
};

}  // namespace korvaled::usage
