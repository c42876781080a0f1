// Looking again which agent programs this computer has: along the login
// shell's PATH that the home hub's service reports, on a thread of its own,
// at most once every few seconds unless forced; with the versions of the
// programs found, and the launches that waited for the look or were
// refused for a program it found tried again.
#include <fmt/format.h>

#include "agents/resolve/env_path.h"
#include "diag/logging.h"
#include "korvale-desktop/canvas/agents/programs/programs.h"
#include "korvale-desktop/crew/launch/startup_threads/versions_thread.h"
#include "korvale-desktop/crew/manifests/manifests.h"
#include "platform/sys/thread_set.h"

namespace korvale_desktop::canvas::agents::programs {
namespace {

constexpr std::string_view kLog = "canvas";

constexpr int kLoginPathRetries = 4;
constexpr std::chrono::seconds kRetryStep{4};
// How soon a look that waits for the login PATH sees that its view went.
constexpr std::chrono::milliseconds kStopLook{100};

bool same_found(const crew::launch::Installed& a, const crew::launch::Installed& b) {
  if (!a || !b) return a == b;
  return *a == *b;
}

size_t found_count(const crew::launch::Installed& list) {
  size_t count = 0;
  if (list) {
    for (const auto& [preset, found] : *list) count += found ? 1 : 0;
  }
  return count;
}

}  // namespace

void Programs::recheck_agents(bool force, Clock::time_point now) {
  auto& r = recheck_;
  if (force && document().remote_binding) {
    request_programs_recheck();
    programs_tick(now);
  }
  if (r.answer) return;
  // A clock that went backwards counts as too soon.
  if (!force && r.last && (now < *r.last || now - *r.last < kRecheckEvery)) return;
  r.last = now;
  r.before = deps_.launch.programs->installed_agents(deps_.manifests);

  auto path = deps_.home_calls.login_path();
  sys::OneShot<Recheck::Found> answer;
  auto sender = answer.sender();
  r.answer = std::move(answer);
  // The thread touches only the launches' program lookup, which it holds,
  // and the view takes its result on a later tick. The view joins it when
  // it goes: a view that goes while the thread waits for the login PATH
  // ends the look unscanned.
  const auto started = r.threads.spawn(
      "korvale-recheck", [&threads = r.threads, path = std::move(path), sender = std::move(sender),
                          manifests = deps_.manifests, programs = deps_.launch.programs]() mutable {
        bool arrived = false;
        auto login = programs->login_path();
        const auto until = std::chrono::steady_clock::now() + kLoginPathLimit;
        while (!threads.stopped()) {
          sys::RecvStatus status{};
          if (auto told = path.wait_for(kStopLook, &status)) {
            if (*told && **told) {
              login = std::move(**told);
              arrived = true;
            }
            break;
          }
          if (status == sys::RecvStatus::Closed || std::chrono::steady_clock::now() >= until) break;
        }
        if (threads.stopped()) return;
        auto lookup = ::agents::env_path::lookup(std::nullopt, programs->process_path(), login);
        auto found = crew::launch::scan(manifests, lookup);
        // Counted from before the new path: a probe along the old one that
        // it cuts short stores nothing, and the launches waiting for their
        // versions wait for this probe's instead.
        programs->versions_probe_started();
        programs->set_lookup(std::move(login), std::move(lookup), found);
        // Before the answer: the launches it lets go pick their hooks by
        // the versions found along the same path.
        crew::launch::probe_versions(*programs, crew::launch::versioned_programs(manifests));
        programs->versions_probe_ended();
        sender.send(Recheck::Found{std::move(found), arrived});
      });
  if (!started) {
    diag::warn(kLog, "agents not rechecked", {{"error", started.error()}});
    r.answer.reset();
  }
}

bool Programs::recheck_running() const { return recheck_.answer.has_value(); }

void Programs::settle_recheck(Clock::time_point now) {
  auto& r = recheck_;
  if (r.retry_at && now >= *r.retry_at && !r.answer) {
    r.retry_at.reset();
    recheck_agents(true, now);
  }
  if (!r.answer) return;
  sys::RecvStatus status{};
  auto found = r.answer->wait_for(std::chrono::milliseconds(0), &status);
  if (!found && status != sys::RecvStatus::Closed) return;
  r.answer.reset();
  r.last = now;
  if (found && found->login_path) r.login_path_arrived = true;
  if (found && !same_found(r.before, found->installed)) {
    diag::info(kLog, "agents on this computer rescanned", {{"found", found_count(found->installed)}});
  }
  r.before.reset();
  nodes_.redraw();
  if (!document().remote_binding && !r.login_path_arrived && r.retries < kLoginPathRetries) {
    ++r.retries;
    r.retry_at = now + kRetryStep * r.retries;
  }
  retry_missing();
}

bool Programs::looking_for_programs() const {
  const auto& r = recheck_;
  // Once a login PATH is known the search path has it; a canvas kept on
  // another machine looks nothing up here.
  if (document().remote_binding || deps_.launch.programs->login_path()) return false;
  return r.answer.has_value() || !r.last.has_value();
}

std::expected<launches::TerminalLaunch, crew::launch::LaunchError> Programs::while_looking(
    NodeId id, std::expected<launches::TerminalLaunch, crew::launch::LaunchError> launch) {
  auto& missing = recheck_.missing;
  if (launch || !launch.error().missing_program) {
    missing.erase(id);
    return launch;
  }
  const std::string program = *launch.error().missing_program;
  missing.insert_or_assign(id, program);
  if (!looking_for_programs()) return launch;
  return std::unexpected(crew::launch::LaunchError{
      crew::launch::LaunchError::Kind::Waiting,
      fmt::format("Waiting: looking for `{}` along the login shell's PATH…", program)});
}

void Programs::retry_missing() {
  auto& notes = nodes_.notes();
  bool again = false;
  for (auto it = recheck_.missing.begin(); it != recheck_.missing.end();) {
    auto note = notes.find(it->first);
    if (note == notes.end()) {
      it = recheck_.missing.erase(it);
      continue;
    }
    // A waiting launch is tried again by the next pass anyway; a refused
    // one only once its program is there.
    if (note->second.kind == NodeNote::Kind::Waiting) {
      again = true;
    } else if (!stopped_by_user(note->second) && deps_.launch.programs->resolve_launch(it->second)) {
      diag::info(kLog, "agent program found: launching it again",
                 {{"node", it->first.value}, {"program", it->second}});
      notes.erase(note);
      again = true;
    }
    ++it;
  }
  if (again) sync_terminals_();
}

void Programs::look_for_agents(Clock::time_point now) {
  // Only a canvas kept on another machine has a program list, and only
  // one whose first question went out is asked again here.
  if (probe_started_ && now > *probe_started_ && now - *probe_started_ > kProgramsStale) {
    request_programs_recheck();
    programs_tick(now);
  }
  recheck_agents(false, now);
}

}  // namespace korvale_desktop::canvas::agents::programs
