/*
 * A loop of passes and pauses turns transcript files into token samples, usage facts and limit
 * readings. A pass takes records from the scanner under its lock, hands facts to the statistics
 * while they collect, learns whether they were kept, and then feeds the meter, which the token and
 * hold questions read. Terminal threads leave new roots in a queue that the next pass empties, and
 * session updates fill a separate map. The statistics call back into the hub to settle a pass and
 * to fetch cursors, so the scanner lock must be free whenever control goes to them.
 */
#include "korvaled/usage/hub.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <thread>

#include "diag/logging.h"
#include "korvaled/usage/hold.h"
#include "usage_stats/facts/from_record.h"

namespace korvaled::usage {

namespace {

constexpr std::string_view kTarget = "korvaled::usage";

// Scanner state of files and calls older than the meter's eight days.
std::chrono::system_clock::time_point keep_cutoff() {
  return std::chrono::system_clock::now() - std::chrono::milliseconds(kKeepMs);
}

// Waits for the descriptor to become readable, at most `pause`; true when it did.
bool stop_raised(int stop_fd, std::chrono::milliseconds pause) {
  const auto until = std::chrono::steady_clock::now() + pause;
  for (;;) {
    // Worked out afresh on each turn, so a poll cut short by a signal goes back to waiting for the
    // rest of the pause, not the whole of it.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{stop_fd, POLLIN, 0};
    // poll takes an int of milliseconds; a longer wait is capped here and finished by further
    // turns.
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left.count(), INT_MAX)));
    if (ready > 0) return true;
  }
}

}  // namespace

UsageHub::UsageHub(std::vector<::usage::scan::Root> roots, bool disabled, std::optional<std::filesystem::path> home,
                   EnvReader env)
    : env_(std::move(env)), disabled_(disabled), home_(std::move(home)), scanner_(std::move(roots)) {
  // What was last written before the service started counts as read;
  // saved cursors, once resumed, say otherwise.
  scanner_.cutoff(std::chrono::system_clock::now() - std::chrono::seconds(2));
  // A pass whose facts the spool refused is read again.
  scanner_.undoable = true;
  for (const auto& root : scanner_.roots) watched_.emplace(root.agent, root.dir);
}

std::shared_ptr<UsageHub> UsageHub::create(EnvReader env) {
  const bool off = usage_off(env);
  auto home = usage_home(env);
  // The constructor is private, out of reach of std::make_shared, hence the plain new. Passing no
  // home also turns off the root refreshes in scan() and rest().
  if (!home || off) return std::shared_ptr<UsageHub>(new UsageHub({}, off, std::nullopt, std::move(env)));
  auto roots = ::usage::scan::default_roots(*home, env);
  return std::shared_ptr<UsageHub>(new UsageHub(std::move(roots), off, std::move(home), std::move(env)));
}

std::shared_ptr<UsageHub> UsageHub::with_roots(std::vector<::usage::scan::Root> roots, bool disabled, EnvReader env) {
  return std::shared_ptr<UsageHub>(new UsageHub(std::move(roots), disabled, std::nullopt, std::move(env)));
}

std::shared_ptr<stats::Stats> UsageHub::stats() const {
  std::lock_guard lock(stats_mutex_);
  return stats_;
}

void UsageHub::run(int stop_fd) {
  for (;;) {
    scan();
    // The stop descriptor is looked at only here, between passes, so a pass under way is finished
    // first.
    if (rest(stop_fd, scan_pause(env_))) return;
  }
}

bool UsageHub::rest(int stop_fd, std::chrono::milliseconds pause) {
  const auto until = std::chrono::steady_clock::now() + pause;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (stop_raised(stop_fd, std::min(left, kLookEvery))) return true;
    {
      // Released before the scanner is locked: roots() and take_terminal_roots() lock the scanner
      // first and this queue second, and the reverse order here could deadlock with them.
      std::lock_guard waiting(terminal_roots_mutex_);
      if (!new_terminal_roots_.empty()) return false;
    }
    std::lock_guard lock(scanner_mutex_);
    if (scanner_.changed_since(std::chrono::system_clock::now())) return false;
    // An agent's folder made on its first run is read at once.
    bool found = false;
    if (home_) {
      // add_root() stands left of the || so that it runs for each root; the other way round, a
      // first find would skip the remaining ones.
      for (auto& root : ::usage::scan::default_roots(*home_, env_)) found = scanner_.add_root(std::move(root)) || found;
    }
    if (found) return false;
  }
}

void UsageHub::scan() {
  const std::int64_t now = stats::wall_now_ms();
  const std::uint64_t n = passes_.fetch_add(1) + 1;
  const std::int64_t cutoff = now - kKeepMs;
  std::vector<::usage::Record> records;
  {
    // The block ends this lock before the pass is settled: pass_recorded() and encode_cursors()
    // lock the same mutex, which is not recursive.
    std::lock_guard lock(scanner_mutex_);
    // Passes count from 1, so a setting of 3 refreshes the roots on passes 3, 6 and 9.
    if (home_ && n % roots_every(env_) == 0) {
      for (auto& root : ::usage::scan::default_roots(*home_, env_)) scanner_.add_root(std::move(root));
    }
    take_terminal_roots();
    scanner_.forget_before(cutoff);
    records = scanner_.scan();
  }
  auto s = stats();
  if (s && s->active()) {
    std::vector<usage_stats::facts::Fact> facts;
    for (const auto& record : records) {
      if (auto fact = usage_stats::facts::from_record(record)) facts.push_back(std::move(*fact));
    }
    s->logs(facts, *this);
  } else {
    // With no facts to write nothing can be refused, so the pass is settled as kept and its
    // samples reach the meter.
    pass_recorded(true);
  }
  if (s) s->maintain();
  const bool kept = last_pass_kept_.load();
  std::lock_guard lock(meter_mutex_);
  for (auto& record : records) {
    // The samples of a pass taken back come again with the next one; the
    // other readings only ever replace older ones.
    if (!kept && record.get<::usage::UsageSample>() != nullptr) continue;
    meter_.record(std::move(record));
  }
  meter_.prune(cutoff);
}

void UsageHub::pass_recorded(bool written) {
  std::lock_guard lock(scanner_mutex_);
  if (written) {
    scanner_.keep_pass();
  } else {
    scanner_.undo_pass();
  }
  last_pass_kept_.store(written);
}

void UsageHub::take_terminal_roots() {
  std::vector<::usage::scan::Root> added;
  {
    std::lock_guard lock(terminal_roots_mutex_);
    // The swap empties the queue in one step, so a terminal's start waits at most for that and not
    // for the add_root() calls below.
    added.swap(new_terminal_roots_);
  }
  for (auto& root : added) scanner_.add_root(std::move(root));
}

void UsageHub::follow(const UpdateChannel& updates) {
  while (auto update = updates->recv()) {
    const auto* session = std::get_if<host_wire::attention::event::Session>(&update->event);
    if (session == nullptr) continue;
    // Taken per update and not around recv(), whose wait would otherwise block sessions() and
    // tokens().
    std::lock_guard lock(sessions_mutex_);
    auto& list = peer_sessions_[update->peer_id];
    if (std::ranges::find(list, session->session_id) == list.end()) list.push_back(session->session_id);
  }
}

void UsageHub::set_stats(std::shared_ptr<stats::Stats> given) {
  // The scanner resumes before the handle is published below. The other way round, a pass in
  // between could record calls that the saved cursors already count as read.
  if (auto document = given->cursors()) {
    std::lock_guard lock(scanner_mutex_);
    if (auto resumed = scanner_.resume(*document)) {
      diag::info(kTarget, "usage scanner resumed", {{"saved_ms", *resumed}});
    } else {
      diag::warn(kTarget, "usage scanner cursors not resumed", {{"error", resumed.error()}});
    }
  }
  std::lock_guard lock(stats_mutex_);
  if (!stats_) stats_ = std::move(given);
}

void UsageHub::save_cursors_now() {
  if (auto s = stats()) s->save_cursors_now(*this);
}

// Gives nothing in three cases: the scanner stayed busy until the deadline, nothing was read since
// the last stored save, or encoding failed.
std::optional<stats::EncodedCursors> UsageHub::encode_cursors(std::int64_t now_ms, bool always) {
  // A save at once is the end of the service, which must not wait without
  // limit for a pass stuck in a read.
  // Tried in short steps rather than with a timed lock, whose wait the
  // thread checker does not see.
  std::unique_lock lock(scanner_mutex_, std::defer_lock);
  if (always) {
    const auto deadline = std::chrono::steady_clock::now() + kEndWait;
    while (!lock.try_lock()) {
      if (std::chrono::steady_clock::now() >= deadline) {
        diag::warn(kTarget, "usage cursors not saved: a scan pass is still running");
        return std::nullopt;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  } else {
    lock.lock();
  }
  // Goes out with the document and comes back through cursors_saved() once stored. After a failed
  // save the old value stands: with 400 saved and 650 read, the next call still sees a difference
  // and encodes again.
  const std::uint64_t progress = scanner_.bytes_read;
  if (!always && progress == saved_progress_.load()) return std::nullopt;
  // Files gone for good would otherwise stay in every saved document.
  scanner_.drop_gone_files(keep_cutoff());
  // A pass whose facts are not written yet is not saved as read.
  auto document = scanner_.pass_pending() ? scanner_.cursors_before_pass(now_ms) : scanner_.cursors(now_ms);
  if (!document) {
    diag::warn(kTarget, "usage cursors not encoded", {{"error", document.error()}});
    return std::nullopt;
  }
  return stats::EncodedCursors{std::move(*document), progress};
}

PeerSessions UsageHub::sessions() const {
  std::lock_guard lock(sessions_mutex_);
  return peer_sessions_;
}

std::vector<::usage::scan::Root> UsageHub::roots() const {
  std::lock_guard lock(scanner_mutex_);
  std::vector<::usage::scan::Root> all = scanner_.roots;
  // Both locks are held together, so a root on its way from the queue to the scanner cannot be
  // missing from both lists.
  std::lock_guard waiting(terminal_roots_mutex_);
  for (const auto& root : new_terminal_roots_) {
    const bool known = std::ranges::any_of(all, [&](const ::usage::scan::Root& r) {
      return r.agent == root.agent && ::usage::scan::same_path(r.dir, root.dir);
    });
    if (!known) all.push_back(root);
  }
  return all;
}

void UsageHub::watch_env(std::string_view peer_id, const terminals::EnvPairs& env) {
  auto named = terminal_roots(env);
  if (named.codex_account) {
    // Noted before the check for switched-off usage, so the account is known even when no folder
    // is watched.
    std::lock_guard lock(accounts_mutex_);
    codex_accounts_.insert_or_assign(std::string(peer_id), *named.codex_account);
  }
  // Usage switched off reads no transcript at all.
  if (disabled_ || named.roots.empty()) return;
  // Handed to the next pass rather than added here: a terminal's start
  // never waits for a pass.
  std::lock_guard lock(terminal_roots_mutex_);
  for (auto& root : named.roots) {
    // A folder already watched uses up none of the limit, whichever terminal names it.
    if (watched_.contains({root.agent, root.dir})) continue;
    if (terminal_roots_ >= kMaxTerminalRoots) {
      diag::warn(kTarget, "transcript folder of a terminal not watched: too many", {{"folder", root.dir}});
      continue;
    }
    // Copied into the set first, because the move below takes the path out of root.
    watched_.emplace(root.agent, root.dir);
    ++terminal_roots_;
    new_terminal_roots_.push_back(std::move(root));
  }
}

void UsageHub::watch(std::string_view peer_id, const std::optional<std::string>& agent,
                     const terminals::EnvPairs& env) {
  if (agent) {
    std::lock_guard lock(accounts_mutex_);
    agents_.insert_or_assign(std::string(peer_id), *agent);
  }
  watch_env(peer_id, env);
}

std::optional<std::string> UsageHub::usage_hold(std::string_view peer_id, std::int64_t now_ms) {
  {
    // Let go before codex_hold(), which locks this mutex again and would otherwise deadlock with
    // itself.
    std::lock_guard lock(accounts_mutex_);
    auto agent = agents_.find(peer_id);
    if (agent == agents_.end() || agent->second != "codex") return std::nullopt;
  }
  return codex_hold(peer_id, now_ms);
}

std::optional<std::string> UsageHub::codex_hold(std::string_view peer_id, std::int64_t now_ms) {
  std::optional<std::string> account;
  {
    std::lock_guard lock(accounts_mutex_);
    if (auto found = codex_accounts_.find(peer_id); found != codex_accounts_.end()) account = found->second;
  }
  std::lock_guard lock(meter_mutex_);
  // The qualified name picks the free function over this method. It works on pointers to limits,
  // so the meter stays locked until the text is made.
  return usage::codex_hold(meter_.limits(now_ms), account, now_ms);
}

std::optional<std::uint64_t> UsageHub::tokens(std::string_view peer_id, std::uint64_t since_ms) {
  std::vector<std::string> sessions;
  {
    // The list is copied out so that this lock is free before the meter's is taken.
    std::lock_guard lock(sessions_mutex_);
    auto found = peer_sessions_.find(std::string(peer_id));
    if (found == peer_sessions_.end()) return std::nullopt;
    sessions = found->second;
  }
  const std::int64_t since = stats::signed_ms(since_ms);
  std::uint64_t total = 0;
  std::lock_guard lock(meter_mutex_);
  for (const auto& sample : meter_.samples) {
    // The start time is inclusive: a sample stamped exactly at it is counted.
    if (sample.at_ms < since || std::ranges::find(sessions, sample.session) == sessions.end()) continue;
    total += sample.tokens.input + sample.tokens.output + sample.tokens.cache_read + sample.tokens.cache_write;
  }
  return total;
}

}  // namespace korvaled::usage
