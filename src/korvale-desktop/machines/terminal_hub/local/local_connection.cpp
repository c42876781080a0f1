// Getting a connection to the local service whatever it is doing: not
// started, starting, crashed, stuck, or missing. Between attempts the
// worker waits 1, 2, 4, 8, 16 and then 30 seconds, shows why and when it
// tries again, and still answers Retry and EndService.
#include <fmt/format.h>

#include <algorithm>

#include "diag/logging.h"
#include "host_client/service.h"
#include "korvale-desktop/machines/restart_service/refusal.h"
#include "korvale-desktop/machines/terminal_hub/hub_inner.h"
#include "korvale-desktop/machines/terminal_hub/job.h"
#include "korvale-desktop/machines/terminal_hub/worker.h"
#include "platform/sys/thread_set.h"

namespace korvale_desktop::machines::terminal_hub {
namespace {

namespace launcher = host_client::launcher;
namespace service = host_client::service;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The inner min keeps the shift at 5 or less, since shifting by 64 or more is undefined. Attempt 3
// gives 8; attempt 5 gives 32, which the outer min cuts to 30.
std::uint64_t pause_seconds(unsigned attempt) { return std::min<std::uint64_t>(1ull << std::min(attempt, 5u), 30); }

// Reports its result only as a notice and returns nothing: the caller tries to connect again
// whether the service was ended, had already stopped or could not be ended.
void end_stuck_service(Inner& inner, const std::filesystem::path& state_root, const std::filesystem::path& daemon,
                       std::uint32_t pid) {
  inner.local_service.set(service_probe::NotRunning{});
  // Stays set on return; if the next attempt fails too, fail() clears it.
  inner.restarting.store(true);
  inner.state.set(hub_state::Starting{});
  inner.wake();

  auto ended = service::end_service(state_root, pid, service::Install::local(daemon), inner.default_data_dir.copy());
  if (!ended) {
    diag::warn(kLog, "terminal service not ended", {{"pid", pid}, {"error", ended.error().text()}});
    tell(inner, restart_service::refusal_text(ended.error(), std::nullopt));
    return;
  }
  const bool already = *ended == service::Ended::NotRunning;
  diag::info(kLog, "terminal service end", {{"pid", pid}, {"ended", already ? "not_running" : "ended"}});
  tell(inner,
       already ? "The terminal service had already stopped; starting a new one" : "The terminal service was restarted");
}

}  // namespace

void fail(Inner& inner, const LaunchError& error) {
  const std::string text = error.kind() == LaunchError::Kind::NotFound
                               ? "The terminal service (korvaled) is not installed next to the app"
                               : error.text();
  diag::error(kLog, "terminal service unavailable", {{"error", text}});
  inner.state.set(hub_state::Failed{text});
  // Stored with release after the state is set: a reader that sees false through an acquire load
  // also sees the Failed state.
  inner.restarting.store(false, std::memory_order_release);
  inner.wake();
}

launcher::LaunchLimits launch_limits(const Inner& inner) {
  // Works on a copy, so kLimits keeps its values; only the stop descriptor differs, which ties a
  // launch to the stop of the hub's connection threads.
  launcher::LaunchLimits limits = launcher::kLimits;
  limits.stop_fd = inner.connection_threads->stop_fd();
  return limits;
}

// Failed attempts alone never end this loop. It returns none only when the job channel closes, and
// callers then leave the worker.
std::optional<launcher::Connected> connect_local(Inner& inner, const std::filesystem::path& state_root,
                                                 const std::filesystem::path& daemon, std::string_view desktop_id,
                                                 JobReceiver& jobs) {
  auto attempt_once = [&] { return launcher::ensure_with(state_root, daemon, desktop_id, false, launch_limits(inner)); };
  auto connected = attempt_once();
  unsigned attempt = 0;
  while (!connected) {
    const LaunchError error = std::move(connected.error());
    const std::uint64_t delay = pause_seconds(attempt);
    // Busy names a process that is there but does not answer; its pid is published so that an
    // EndService job can name it.
    if (error.kind() == LaunchError::Kind::Busy) {
      inner.local_service.set(service_probe::NotAnswering{error.pid()});
    } else {
      inner.local_service.set(service_probe::NotRunning{});
    }
    fail(inner, error);
    // Reads back the text fail() chose, so its wording for a missing program is kept. The copy
    // owns the string that text points to, which must outlive the state being replaced below.
    if (const auto failed = inner.state.copy(); const std::string* text = failed.failure()) {
      inner.retry.set(RetryWait{*text, delay});
      inner.state.set(hub_state::Failed{fmt::format("{}. Retrying in {} s.", *text, delay)});
    }
    inner.wake();

    const Waited waited = wait_for_retry_after_prompts(jobs, delay);
    switch (waited.kind) {
      case Waited::Kind::Closed:
        return std::nullopt;
      case Waited::Kind::Elapsed:
        // A Retry job returns the same value as a wait that ran out, so it also lengthens the next
        // pause: Retry during the 1 s wait is followed by 2 s if that attempt fails.
        ++attempt;
        break;
      case Waited::Kind::EndService:
        end_stuck_service(inner, state_root, daemon, waited.pid);
        attempt = 0;
        break;
    }
    inner.retry.set(std::nullopt);
    inner.state.set(hub_state::Starting{});
    inner.wake();
    connected = attempt_once();
  }
  return std::move(*connected);
}

Waited wait_for_retry_after_prompts(JobReceiver& jobs, std::uint64_t delay_s,
                                    const std::function<bool()>& prompt_open) {
  // Fixed once before the loop, so jobs arriving meanwhile do not extend the wait. An open prompt
  // can hold it past the deadline, but for 5 s at most: a 4 s delay ends by about 9 s.
  const auto deadline = Clock::now() + std::chrono::seconds(delay_s);
  const auto grace = deadline + 5s;
  for (;;) {
    const auto now = Clock::now();
    if (now >= deadline && (!prompt_open || !prompt_open() || now >= grace)) return {};
    auto slice = std::chrono::duration_cast<std::chrono::milliseconds>(std::max(deadline - now, Clock::duration{}));
    // With 3 s left the slice is 250 ms, so prompt_open is asked again soon after the deadline.
    // Past the deadline the remainder is 0 and becomes 100 ms, which keeps the grace period from
    // spinning.
    slice = std::clamp(slice, std::chrono::milliseconds(100), std::chrono::milliseconds(250));
    sys::RecvStatus status = sys::RecvStatus::Timeout;
    auto job = jobs.recv_for(slice, &status);
    // Must come before the empty-job check, which would take a closed channel for a timeout and
    // keep looping.
    if (status == sys::RecvStatus::Closed) return {Waited::Kind::Closed};
    if (!job) continue;
    if (std::holds_alternative<job::Retry>(*job)) return {};
    if (const auto* end = std::get_if<job::EndService>(&*job)) return {Waited::Kind::EndService, end->pid};
    // Any other job is dropped here; its reply sender goes with it.
  }
}

}  // namespace korvale_desktop::machines::terminal_hub
