/*
 * Carries usage records from the transcript scanner into a meter that other threads read. The loop
 * alternates passes with a pause taken in short steps, which ends early on a changed transcript, a
 * waiting root or a newly found folder. The scanner is local to the loop and needs no lock, while
 * the meter and the waiting roots each have a mutex, held briefly. Shutdown sets a flag, wakes the
 * resting thread and joins it.
 */
#include "korvale-desktop/statistics/worker/live_scan.h"

#include <fmt/format.h>

#include <algorithm>
#include <thread>

#include "diag/logging.h"
#include "korvale-desktop/statistics/worker/days.h"
#include "platform/sys/thread.h"

namespace korvale_desktop::statistics::worker {
namespace {

constexpr std::string_view kTarget = "korvale_desktop::usage";

// A sample of a session told takes the account the session was launched
// on, whatever root it was read from; whether it was told.
bool stamp(::usage::UsageSample& sample, const std::map<SessionKey, SessionAccount>& told) {
  if (told.empty()) return false;
  const auto it = told.find({sample.agent, sample.session});
  if (it == told.end()) return false;
  const auto& account = it->second.account;
  // Told with no account means the computer's own sign-in, so a label the sample got from its root
  // is cleared.
  sample.account = account ? std::optional<std::string>(account->label) : std::nullopt;
  return true;
}

}  // namespace

::usage::scan::Scanner home_scanner(const std::filesystem::path& home, const ::usage::scan::EnvReader& env,
                                    std::chrono::system_clock::time_point now) {
  ::usage::scan::Scanner scanner(::usage::scan::default_roots(home, env));
  scanner.cutoff(now - std::chrono::milliseconds(kLookBackMs));
  return scanner;
}

bool pass(::usage::scan::Scanner& scanner, Usage& usage, AccountRoots& waiting, std::int64_t now_ms,
          SessionAccounts& accounts) {
  std::vector<::usage::scan::Root> added;
  {
    std::lock_guard lock(waiting.mutex);
    // Swapped out under the lock and added after it, so a thread handing in a root does not wait
    // for the scanner.
    added.swap(waiting.roots);
  }
  for (auto& root : added) scanner.add_root(std::move(root));
  // The parsers keep calls and sessions as long as the meter does, no longer.
  scanner.forget_before(now_ms - kLookBackMs);
  // Runs before the meter's mutex is taken, so readers are not held up while transcripts are read.
  auto records = scanner.scan();
  auto [told, generation] = told_sessions(accounts);
  std::map<SessionKey, std::int64_t> latest;
  for (auto& record : records) {
    auto* sample = record.get<::usage::UsageSample>();
    if (!sample) continue;
    if (!stamp(*sample, told)) continue;
    // A new entry starts at 0; calls at 900 and 1000 leave 1000 in either order.
    auto& at = latest[{sample->agent, sample->session}];
    at = std::max(at, sample->at_ms);
  }
  const bool read = !records.empty();
  {
    std::lock_guard lock(usage.mutex);
    // Told since the last pass: what a session used before is its account's too.
    if (usage.accounts_stamped != generation) {
      // Only samples already in the meter need this; the new records were stamped above.
      for (auto& sample : usage.meter.samples) stamp(sample, told);
      usage.accounts_stamped = generation;
    }
    for (auto& record : records) usage.meter.record(std::move(record));
    usage.meter.prune(now_ms - kLookBackMs);
  }
  saw_calls(accounts, latest);
  save_session_accounts(accounts, now_ms);
  // Set last, so a reader that sees true finds the first pass's records in the meter.
  usage.scanned.store(true);
  return read;
}

void run(const ScanStart& how, Usage& usage, AccountRoots& waiting, SessionAccounts& accounts,
         const std::function<bool(std::chrono::milliseconds)>& rest, const std::function<void()>& read) {
  if (!how.home) return;
  auto scanner = home_scanner(*how.home, how.env, std::chrono::system_clock::now());
  // A setting of 0 would divide by zero below; with 3, roots are looked for before passes 3, 6 and
  // 9.
  const std::uint64_t every = std::max<std::uint64_t>(how.roots_every, 1);
  for (std::uint64_t n = 1;; ++n) {
    // A root the scanner has already is left as it is.
    if (n % every == 0) {
      for (auto& root : ::usage::scan::default_roots(*how.home, how.env)) scanner.add_root(std::move(root));
    }
    if (pass(scanner, usage, waiting, worker::now_ms(), accounts) && read) read();
    for (auto left = how.pause;;) {
      // With 2500 ms left the steps are 1000, 1000 and 500.
      const auto step = std::min<std::chrono::milliseconds>(left, kLookEvery);
      if (rest(step)) return;
      left -= step;
      if (left.count() <= 0 || scanner.changed_since(std::chrono::system_clock::now())) break;
      {
        std::lock_guard lock(waiting.mutex);
        // Only looked at here; the next pass takes the roots out.
        if (!waiting.roots.empty()) break;
      }
      // An agent's folder made on its first run is read at once.
      bool found = false;
      // add_root stands left of the ||, so that a root already found does not keep the later ones
      // from being added.
      for (auto& root : ::usage::scan::default_roots(*how.home, how.env)) found = scanner.add_root(std::move(root)) || found;
      if (found) break;
    }
  }
}

LiveUsage::~LiveUsage() {
  {
    std::lock_guard lock(stop_mutex_);
    // Set under the mutex, or the resting thread could test the flag, miss the notification and
    // sleep out its step.
    stopping_ = true;
  }
  stop_cv_.notify_all();
  // The thread uses this object's members, so it must end before they are destroyed.
  if (thread_.joinable()) thread_.join();
}

void LiveUsage::start(ScanStart how) {
  if (how.off || !how.home || thread_.joinable()) return;
  if (how.sessions_file) load_session_accounts(session_accounts, *how.sessions_file);
  // Set first, so that no reader sees a finished pass of a scan said not to run.
  usage.started.store(true);
  try {
    thread_ = sys::spawn_thread("usage-scan", [this, how = std::move(how)] {
      const auto rest = [this](std::chrono::milliseconds pause) {
        std::unique_lock lock(stop_mutex_);
        // Returns the flag's value: true on a stop, false when the time ran out; a spurious
        // wake-up goes on waiting.
        return stop_cv_.wait_for(lock, pause, [this] { return stopping_; });
      };
      const auto read = [this] {
        std::function<void()> wake;
        {
          std::lock_guard lock(wake_mutex_);
          // Copied so that the callback runs without the lock and may itself call set_wake.
          wake = wake_;
        }
        if (wake) wake();
      };
      run(how, usage, account_roots, session_accounts, rest, read);
    });
  } catch (const std::system_error&) {
    usage.started.store(false);
    diag::warn(kTarget, "usage scanning not started", {{"error", "the thread could not be started"}});
  }
}

void LiveUsage::set_wake(std::function<void()> wake) {
  std::lock_guard lock(wake_mutex_);
  wake_ = std::move(wake);
}

std::optional<::usage::scan::Root> account_root(const model::node::AgentPreset& agent,
                                                const std::filesystem::path& home, std::string account) {
  using ::usage::Agent;
  const std::string_view key = agent.key();
  ::usage::scan::Root root;
  root.account = std::move(account);
  if (key == "claude_code") {
    root.agent = Agent::ClaudeCode;
    root.dir = home / "projects";
  } else if (key == "codex") {
    root.agent = Agent::Codex;
    root.dir = home / "sessions";
  } else if (key == "gemini_cli") {
    root.agent = Agent::GeminiCli;
    root.dir = home / ".gemini" / "tmp";
  } else if (key == "copilot_cli") {
    root.agent = Agent::CopilotCli;
    root.dir = home / "session-state";
  } else {
    return std::nullopt;
  }
  return root;
}

std::string resets_in(std::int64_t reset_ms, std::int64_t now_ms) {
  std::int64_t left = 0;
  // Far-off instants: the difference is held at the ends of the range.
  if (__builtin_sub_overflow(reset_ms, now_ms, &left)) left = reset_ms > now_ms ? INT64_MAX : INT64_MIN;
  // A reset already past leaves a negative number and also ends here.
  if (left < 60'000) return "now";
  if (left < 3'600'000) return fmt::format("in {} m", left / 60'000);
  // Units are cut, not rounded: 7'500'000 ms is 2 whole hours and 125 minutes, 125 % 60 = 5, so
  // "in 2 h 5 m".
  if (left < 86'400'000) return fmt::format("in {} h {} m", left / 3'600'000, (left / 60'000) % 60);
  return fmt::format("in {} d {} h", left / 86'400'000, (left / 3'600'000) % 24);
}

}  // namespace korvale_desktop::statistics::worker
