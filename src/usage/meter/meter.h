#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "usage/sample/record.h"
#include "usage/sample/sample.h"
#include "usage/sample/tokens.h"

// The live, in-memory view of recent agent usage: samples, the newest
// reading of every session run's cost and of every rate-limit window. No
// thread, file or clock of its own: every time comes in as an argument.
//
// No locking inside: each owner keeps its meter behind one mutex, held
// while a whole scan pass is recorded and pruned and while a reader looks
// (limits() answers references into the meter).
namespace usage::meter {

// Five hours, the length of a Claude Code usage window.
inline constexpr int64_t kWindowMs = 18'000'000;
// Samples within this much of a reported run are already in the run's report.
inline constexpr int64_t kRunSlackMs = 5'000;

struct Window {
  std::optional<std::string> account;
  int64_t start_ms = 0;  // the first counted sample's time floored to the hour
  int64_t end_ms = 0;    // start_ms + five hours
  Tokens tokens;
  uint64_t calls = 0;  // distinct call keys, plus one per sample without a key

  friend bool operator==(const Window&, const Window&) = default;
};

struct SessionId {
  Agent agent;
  std::string session;
  friend bool operator==(const SessionId&, const SessionId&) = default;
};

struct LimitId {
  Agent agent;
  std::optional<std::string> account;
  uint64_t window_minutes;
  friend bool operator==(const LimitId&, const LimitId&) = default;
};

struct SessionIdHash {
  size_t operator()(const SessionId& id) const noexcept;
};
struct LimitIdHash {
  size_t operator()(const LimitId& id) const noexcept;
};

class Meter {
 public:
  // Samples are appended; a session cost replaces the stored reading of its
  // run unless that one reaches further; a rate limit replaces the stored
  // reading of its window unless that one is newer. Other records are not
  // the meter's.
  void record(Record record);
  void extend(std::vector<Record> records);

  // Drops the samples stamped before the cutoff; readings stay.
  void prune(int64_t cutoff_ms);

  // The rate limits still in force at `now_ms` (no reset time, or a later
  // one), by agent, account (absent first) and window length.
  std::vector<const RateLimit*> limits(int64_t now_ms) const;

  // The current five-hour window of each Claude Code account, if it is
  // still open at `now_ms`.
  std::vector<Window> claude_windows(int64_t now_ms) const;

  Tokens total(const std::function<bool(const UsageSample&)>& wanted) const;

  // What a session used: its samples outside every reported run, plus the
  // per-model counts of its reported runs.
  Tokens session(Agent agent, std::string_view session) const;
  // The summed cost of its reported runs; nothing when it reported none.
  std::optional<double> session_cost(Agent agent, std::string_view session) const;

  std::vector<UsageSample> samples;
  std::unordered_map<SessionId, std::map<int64_t, SessionCost>, SessionIdHash> session_costs;
  std::unordered_map<LimitId, RateLimit, LimitIdHash> rate_limits;
};

// A model name without a bracketed suffix ("opus[1m]" -> "opus"): the part
// before the first "[" when the name ends in "]". A view, untrimmed.
std::string_view base_model(std::string_view model);

}  // namespace usage::meter
