/*
 * Decides which machines may sync by comparing root commits on background threads, and turns the
 * reports of the sync runs into audit entries, intent answers and status lines. A tick starts the
 * checks that are due; their threads leave results in the shared Results, and apply carries these
 * over to the stamps, so a result takes effect at the next apply. An attempt number ties each
 * started check in in_flight_ to the result it awaits, so that late answers can be told apart. The
 * callbacks given to the stamps hold shared pointers to the guarded data and not the CanvasGit
 * itself.
 */
#include "korvale-desktop/machines/git/canvas_git.h"

#include <algorithm>

#include <fmt/format.h>

#include "diag/logging.h"
#include "host_wire/files.h"
#include "layers/git.h"
#include "platform/sys/thread.h"

namespace korvale_desktop::machines::git {
namespace {

constexpr std::string_view kLog = "canvas_git";

// The label of a finished run for the audit trail.
std::string direction_of(const git_sync::Report& report) {
  // A failed run has no result and is labelled "both"; "fetch" needs a successful run that pushed
  // nothing.
  return report.result && report.result->pushed.empty() ? "fetch" : "both";
}

}  // namespace

// The waits run 10, 20, 40, 80 and 160 s; the sixth would be 320 s and is cut to 300 s. The loop
// stops once the limit is reached, so a large count can't overflow the wait. A count of 0 gives
// the first wait.
std::uint64_t retry_after_ms(std::uint32_t failures) {
  std::uint64_t wait = kFirstRetryMs;
  for (std::uint32_t n = 1; n < failures && wait < kLongestRetryMs; ++n) wait *= 2;
  return std::min(wait, kLongestRetryMs);
}

CanvasGit CanvasGit::for_project(std::filesystem::path project_root, Askpass askpass) {
  auto stamps = git_sync::Stamps::with_runner(
      project_root, std::make_shared<const git_sync::Runner>(
                        [askpass](const std::filesystem::path& project, const std::string& machine,
                                  const git_sync::Remote& remote, const git_sync::Verdict& shared) {
                          return sync_and_settle(project, machine, remote, askpass, shared);
                        }));
  // An empty `waiting` means that no prompt is open; calling it without the test would throw.
  stamps.prompt_open = std::make_shared<const git_sync::PromptOpen>(
      [waiting = askpass.waiting](std::string_view token) { return waiting && waiting(token); });
  return CanvasGit(std::move(project_root), git_sync::SharedStamps(std::move(stamps)));
}

CanvasGit::CanvasGit(std::filesystem::path project_root, git_sync::SharedStamps stamps)
    : project_root_(std::move(project_root)), stamps_(std::move(stamps)) {
  stamps_.with([&](git_sync::Stamps& s) {
    s.far_moves = std::make_shared<const git_sync::FarMoves>(
        [watched = watched_](const std::string& machine) -> std::optional<git_sync::FarTold> {
          // The entry is copied out so that the hub is called after the guard is released.
          const auto found = watched->with([&](auto& hubs) -> std::optional<Watched> {
            const auto it = hubs.find(machine);
            return it == hubs.end() ? std::nullopt : std::optional<Watched>(it->second);
          });
          if (!found) return std::nullopt;
          const auto told = found->hub.checkout_told(found->root);
          if (!told) return std::nullopt;
          return git_sync::FarTold{told->generation, told->moves};
        });
    s.still_shared = std::make_shared<const git_sync::StillShared>(
        [watched = watched_, checks = checks_, project = project_root_](const std::string& machine,
                                                                         const std::set<std::string>& known) {
          return CanvasGit::still_shared(project, machine, known, *watched, checks);
        });
  });
}

// Works in two stages. The call itself looks up the machine's hub and may already send the roots
// request; the returned function decides once the run has its first look. An empty answer lets the
// run go on, a text stops it. `watched` is used only during the call, while `checks` moves into
// the returned function, which needs it later.
git_sync::Verdict CanvasGit::still_shared(const std::filesystem::path& project, const std::string& machine,
                                          const std::set<std::string>& known, WatchedHubs& watched,
                                          std::shared_ptr<Checks> checks) {
  const auto found = watched.with([&](auto& hubs) -> std::optional<Watched> {
    const auto it = hubs.find(machine);
    return it == hubs.end() ? std::nullopt : std::optional<Watched>(it->second);
  });
  using Answer = sys::OneShot<terminal_hub::Outcome<std::optional<host_wire::files::Reply>>>;
  const auto ask_roots = [found] {
    return std::make_shared<Answer>(found->hub.files(host_wire::files::request::RepoRoots{found->root}));
  };
  // With nothing of home's known to be there, the host is asked at once,
  // beside the run's first look.
  std::shared_ptr<Answer> asked;
  if (found && known.empty()) asked = ask_roots();
  return [project, machine, known, found, ask_roots, asked,
          checks = std::move(checks)](const git_sync::RemoteRefs& look) mutable -> std::optional<std::string> {
    // The machine still holds a commit of home's that the last sync left
    // there: the same history, told by the commit ids themselves.
    for (const auto& [name, id] : look.ids) {
      // One known commit among the ids is enough, and the host's answer, if one was asked for, is
      // then not waited for.
      if (known.contains(id)) return std::nullopt;
    }
    // The machine was not in the watched map when the run asked. The run gets a text, but no
    // result is stored, so the machine's check stays as it is.
    if (!found) return off_text(machine, check::Failed{std::string(kNoAnswer)});
    // Otherwise the machine's roots, asked of its host, against home's.
    if (!asked) asked = ask_roots();
    ::layers::git::Git runner(project);
    runner.timeout = kCheckLimit;
    const auto local = git_sync::GitSync(std::move(runner)).root_commits();
    // The request is already out while the local roots are listed, so the two overlap. The limit
    // applies to each on its own, not to their sum.
    auto answer = asked->wait_for(kCheckLimit);
    Check now = answer ? judge(local, *answer) : Check(check::Failed{std::string(kNoAnswer)});
    if (std::holds_alternative<check::Shared>(now)) return std::nullopt;
    // Worked out before `now` is moved into the results below.
    const std::optional<std::string> text = off_text(machine, now);
    // A check that could not be made leaves sync as it was: this run goes
    // without it, the next asks again.
    if (std::holds_alternative<check::Failed>(now)) return text;
    diag::info(kLog, "git sync off: the checkouts no longer share history", {{"machine", machine}});
    // Said at once: the check stands for the attempt the view awaits, which
    // the view then makes again later as for any check that found this.
    checks->with([&](Results& shared) {
      // No awaited attempt means that set_machines dropped the machine or its old access
      // meanwhile, and the result has nowhere to go. Otherwise it is stored under the awaited
      // number, because retry_due ignores a result whose attempt differs from the started one.
      const auto awaited = shared.awaited.find(machine);
      if (awaited == shared.awaited.end()) return;
      shared.results[machine] = Checked{std::move(now), awaited->second};
    });
    return text;
  };
}

// Collects the names that left, changed their url, env or root, or are new, and clears what is
// known of them. A machine with the same access keeps its result and its running check, so calling
// this again with equal data restarts nothing.
void CanvasGit::set_machines(std::map<std::string, MachineGit> next) {
  std::vector<std::string> fresh;
  for (const auto& [name, git] : machines_) {
    const auto now = next.find(name);
    if (now == next.end() || now->second.remote() != git.remote() || now->second.root != git.root) {
      fresh.push_back(name);
    }
  }
  for (const auto& [name, git] : next) {
    if (!machines_.contains(name)) fresh.push_back(name);
  }
  // A check still running for the old access stores under an attempt that
  // is no longer awaited; the next tick starts the machine's new one.
  for (const auto& name : fresh) in_flight_.erase(name);
  // Erasing `awaited` as well as the result is what makes a thread still at work on the old access
  // store nothing.
  checks_->with([&](Results& checks) {
    for (const auto& name : fresh) {
      checks.results.erase(name);
      checks.awaited.erase(name);
    }
  });
  // Replaced last, since both loops above compare against the old map.
  machines_ = std::move(next);
}

// False while the attempt has no result yet and once it found shared history. The first call that
// sees another result also sets the retry time, so the wait counts from that tick, not from the
// moment the thread finished.
bool CanvasGit::retry_due(const std::string& machine, Started& started, std::uint64_t now_ms) {
  const auto found = checks_->with([&](Results& checks) -> std::optional<Check> {
    const auto result = checks.results.find(machine);
    if (result == checks.results.end() || result->second.attempt != started.attempt) return std::nullopt;
    return result->second.check;
  });
  if (!found || std::holds_alternative<check::Shared>(*found)) return false;
  // Set once per attempt; without this test each tick would count the same failure again and push
  // the retry further away. A second failure first seen at 50,000 ms makes the check due at 70,000
  // ms.
  if (!started.retry_at_ms) {
    if (std::holds_alternative<check::Failed>(*found)) {
      ++started.failures;
      started.retry_at_ms = now_ms + retry_after_ms(started.failures);
    } else {
      started.retry_at_ms = now_ms + kRecheckMs;
    }
  }
  return now_ms >= *started.retry_at_ms;
}

void CanvasGit::tick(const std::map<std::string, terminal_hub::TerminalHub>& hubs, std::uint64_t now_ms) {
  for (const auto& [name, git] : machines_) {
    std::uint32_t failures = 0;
    if (auto started = in_flight_.find(name); started != in_flight_.end()) {
      if (!retry_due(name, started->second, now_ms)) continue;
      // The entry is replaced below, so the count is carried into the new one; otherwise each
      // retry would wait as briefly as the first.
      failures = started->second.failures;
    }
    const auto hub = hubs.find(name);
    // A machine that isn't connected uses up no attempt: it stays due and is started by the first
    // tick that finds it connected.
    if (hub == hubs.end() || !hub->second.state().connected()) continue;
    // One counter serves all machines and is not reset, so a machine that leaves and returns
    // doesn't get its old number again.
    const std::uint64_t attempt = ++attempts_;
    in_flight_[name] = Started{.attempt = attempt, .failures = failures, .retry_at_ms = std::nullopt};
    start_check(name, git, hub->second, attempt);
  }
  // The order matters: a run for a machine that apply hands over looks for its hub in the watched
  // map. Without an entry there, and with no known commit, still_shared can only answer that the
  // machine did not.
  watch_moves(hubs);
  apply();
  answer_asked(now_ms);
}

void CanvasGit::watch_moves(const std::map<std::string, terminal_hub::TerminalHub>& hubs) {
  std::map<std::string, Watched> watched;
  for (const auto& [name, git] : machines_) {
    const auto hub = hubs.find(name);
    // A machine without a check is treated as NotRepository here, which only serves to make the
    // test for Shared fail.
    if (hub == hubs.end() || !std::holds_alternative<check::Shared>(check_of(name).value_or(check::NotRepository{}))) {
      continue;
    }
    // Asked once a folder; the hub asks again on each new connection.
    hub->second.watch_checkout(git.root);
    watched.emplace(name, Watched{hub->second, git.root});
  }
  // The map is built anew and swapped in whole, so machines that left or no longer share history
  // drop out without being erased one by one.
  watched_->set(std::move(watched));
}

void CanvasGit::start_check(const std::string& machine, const MachineGit& git, const terminal_hub::TerminalHub& hub,
                            std::uint64_t attempt) {
  // Recorded before the thread starts; a quick thread would otherwise find no awaited attempt and
  // drop its result. The earlier result stays in place until the new one arrives, so a recheck
  // doesn't turn the machine back into an unchecked one.
  checks_->with([&](Results& checks) { checks.awaited[machine] = attempt; });
  auto reply = hub.files(host_wire::files::request::RepoRoots{git.root});
  // A thread of the hub asked, which ends with it.
  const auto started =
      hub.spawn("git-check-" + machine, [project = project_root_, machine, reply = std::move(reply), checks = checks_,
                                         attempt, limit = check_limit]() mutable {
        ::layers::git::Git runner(project);
        runner.timeout = limit;
        const auto local = git_sync::GitSync(std::move(runner)).root_commits();
        auto answer = reply.wait_for(limit);
        Check found = answer ? judge(local, *answer) : Check(check::Failed{std::string(kNoAnswer)});
        checks->with([&](Results& shared) {
          const auto awaited = shared.awaited.find(machine);
          // If attempt 4 is still running when the access changes and attempt 5 starts, 4 finds 5
          // awaited here and leaves the results alone.
          if (awaited == shared.awaited.end() || awaited->second != attempt) return;
          shared.results[machine] = Checked{std::move(found), attempt};
        });
      });
  // Without a thread the machine stays in flight: tried again only when its
  // access changes.
  if (!started) diag::warn(kLog, "repository check not started", {{"machine", machine}});
}

// Unwraps the reply layer by layer: an error of the hub, then no reply at all, then a refusal by
// the host, then a reply of another kind. Only after that are the lists compared. Local roots {a,
// b} against {b, c} give Shared, against {c} OtherRepository, and an empty list on either side
// NotRepository.
Check judge(const std::vector<std::string>& local_roots,
            const terminal_hub::Outcome<std::optional<host_wire::files::Reply>>& reply) {
  namespace rep = host_wire::files::reply;
  if (!reply) return check::Failed{reply.error()};
  if (!*reply) return check::Failed{std::string(kTooOld)};
  if (const auto* refused = std::get_if<rep::Refused>(&**reply)) return check::Failed{refused->message};
  const auto* roots = std::get_if<rep::Roots>(&**reply);
  if (!roots) return check::Failed{std::string(kTooOld)};
  if (local_roots.empty() || roots->commits.empty()) return check::NotRepository{};
  const bool shared = std::ranges::any_of(local_roots, [&](const std::string& commit) {
    return std::ranges::find(roots->commits, commit) != roots->commits.end();
  });
  if (shared) return check::Shared{};
  return check::OtherRepository{};
}

// Sorts the machines three ways: no result yet goes to `unsettled`, Shared becomes a remote, and a
// machine with any other result is in neither list. Both lists are gathered first and handed over
// after the checks' lock is released, as the two locks must not be held together.
void CanvasGit::apply() {
  std::map<std::string, git_sync::Remote> remotes;
  std::vector<std::string> unchecked;
  checks_->with([&](Results& checks) {
    for (const auto& [name, git] : machines_) {
      const auto found = checks.results.find(name);
      if (found == checks.results.end()) {
        unchecked.push_back(name);
      } else if (std::holds_alternative<check::Shared>(found->second.check)) {
        remotes.emplace(name, git.remote());
      }
    }
  });
  stamps_.with([&](git_sync::Stamps& stamps) {
    stamps.set_remotes(std::move(remotes));
    stamps.unsettled = std::move(unchecked);
  });
}

std::vector<Finished> CanvasGit::take_finished() {
  std::vector<Finished> finished;
  stamps_.with([&](git_sync::Stamps& stamps) {
    for (const auto& [name, git] : machines_) {
      const auto job = stamps.jobs.find(name);
      if (job == stamps.jobs.end()) continue;
      const auto report = job->second.report();
      if (!report) continue;
      const auto seen = reported_.find(name);
      // The start time identifies a run. One already reported is skipped, while a later run of the
      // same machine has another start time and is reported again.
      if (seen != reported_.end() && seen->second == job->second.started) continue;
      reported_[name] = job->second.started;
      finished.push_back(Finished{name, direction_of(*report), report->result.has_value()});
    }
  });
  return finished;
}

std::optional<Check> CanvasGit::check_of(const std::string& machine) const {
  return checks_->with([&](Results& checks) -> std::optional<Check> {
    const auto found = checks.results.find(machine);
    if (found == checks.results.end()) return std::nullopt;
    return found->second.check;
  });
}

std::optional<std::string> CanvasGit::off(const std::string& machine) const {
  const auto found = check_of(machine);
  return found ? off_text(machine, *found) : std::nullopt;
}

// An entry leaves the list in one of two ways: all its runs have reported, or its time is up. An
// entry that waits for no run has nothing pending and is answered at once with the lines it came
// with.
void CanvasGit::answer_asked(std::uint64_t now_ms) {
  std::vector<Asked> staying;
  for (auto& entry : asked_) {
    // Each wait's report, or none while it is pending.
    std::vector<std::optional<git_sync::Report>> reports;
    stamps_.with([&](git_sync::Stamps& stamps) {
      for (const auto& [machine, run] : entry.waits) {
        const auto job = stamps.jobs.find(machine);
        // A job that started before the awaited run is an earlier one, and its report would answer
        // the wrong question. A job that started later does count.
        if (job == stamps.jobs.end() || job->second.started < run) {
          reports.emplace_back();
        } else {
          reports.push_back(job->second.report());
        }
      }
    });
    const bool pending = std::ranges::any_of(reports, [](const auto& r) { return !r.has_value(); });
    // Guards the unsigned subtraction: a clock value before asked_at_ms would otherwise wrap to a
    // huge wait and force the answer.
    const std::uint64_t waited = now_ms > entry.asked_at_ms ? now_ms - entry.asked_at_ms : 0;
    // An entry asked at 5,000 ms with a run still pending is kept at 44,999 ms and answered at
    // 45,000 ms.
    if (pending && waited < kAnswerWithinMs) {
      staying.push_back(std::move(entry));
      continue;
    }
    std::vector<std::string> lines = std::move(entry.lines);
    for (std::size_t i = 0; i < entry.waits.size(); ++i) {
      const std::string& machine = entry.waits[i].first;
      // A run refused because the checkouts no longer share history says so
      // as the panel does.
      const auto off_now = reports[i] && !reports[i]->result ? off(machine) : std::nullopt;
      // The last text is reached only when the time ran out, since a pending run otherwise keeps
      // the entry waiting.
      lines.push_back(off_now      ? *off_now
                      : reports[i] ? report_line(machine, *reports[i])
                                   : fmt::format("{}: the sync is still running; its result shows in the app", machine));
    }
    entry.hub.answer_intent(host_wire::canvas::outcome::Synced{std::move(lines)}, entry.request_id);
  }
  asked_ = std::move(staying);
}

// A machine gets its off text if it has one, else the report of its last run, else a note on when
// syncing happens.
std::vector<Line> CanvasGit::lines() const {
  // The off texts first, under the checks' lock alone.
  std::map<std::string, std::optional<std::string>> offs;
  for (const auto& [name, git] : machines_) offs[name] = off(name);
  std::vector<Line> out;
  stamps_.with([&](git_sync::Stamps& stamps) {
    for (const auto& [name, git] : machines_) {
      if (const auto& text = offs[name]) {
        out.push_back(Line{*text, std::nullopt});
        continue;
      }
      // Neither off nor a remote: the check has no result yet, or apply has not handed it over, so
      // there is nothing to say.
      if (!stamps.remotes.contains(name)) continue;
      const auto job = stamps.jobs.find(name);
      const auto report = job == stamps.jobs.end() ? std::nullopt : job->second.report();
      out.push_back(report ? Line{report_line(name, *report), name}
                           : Line{fmt::format("Git with {}: synced when a task or result crosses", name), name});
    }
  });
  return out;
}

}  // namespace korvale_desktop::machines::git
