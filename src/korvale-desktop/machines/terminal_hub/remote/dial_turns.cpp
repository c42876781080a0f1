#include "korvale-desktop/machines/terminal_hub/remote/dial_turns.h"

#include <fmt/format.h>

#include <algorithm>

#include "host_client/link_words.h"
#include "korvale-desktop/machines/terminal_hub/hub.h"
#include "korvale-desktop/machines/terminal_hub/hub_inner.h"
#include "korvale-desktop/machines/terminal_hub/job.h"
#include "korvale-desktop/machines/terminal_hub/worker.h"

namespace korvale_desktop::machines::terminal_hub {
namespace {

namespace op = host_wire::relay::reach_op;
using namespace std::chrono_literals;

// How often a hub waiting for its turn asks again: while another link's
// try is under way, and at most a second apart otherwise, so that the
// machine reached by the service's link is tried here within a second.
constexpr auto kUnderWay = 500ms;
constexpr auto kAskEvery = 1000ms;

std::uint64_t seconds_of(std::uint64_t ms) { return std::max<std::uint64_t>(1, (ms + 999) / 1000); }

// The link as the wait shows it: the machine's last failure in words as the
// home service knows it (the service's link may have met it since this
// hub's own try), with the hub's own last failure behind them, and the wait.
std::optional<RemoteLink> shown_wait(const std::optional<RemoteLink>& now, const RemoteLink& shown,
                                     const host_wire::relay::MachineTurn& turn) {
  RemoteLink link = now && now->error ? *now : shown;
  if (turn.why) {
    if (!link.error) link.error = turn.why;
    link.said = turn.why;
  } else if (!link.error) {
    return std::nullopt;
  }
  link.retry_secs = seconds_of(turn.wait_ms);
  return link;
}

}  // namespace

std::optional<host_wire::relay::MachineTurn> DialTurns::ask() {
  ticket_ = 0;
  auto turn = home_.step(machine_, op::Ask{});
  if (turn && turn->go) ticket_ = turn->ticket;
  return turn;
}

DialTurns::Clock::duration DialTurns::failed(const host_client::client::ClientError& error, std::string_view label) {
  const host_client::Way way = host_client::way_of(error);
  const Clock::duration own = own_.failed(way);
  const auto turn = home_.step(
      machine_, op::Failed{std::exchange(ticket_, 0), way == host_client::Way::Closed,
                           host_client::link_words(error, label).why});
  home_waits_ = turn.has_value();
  return turn ? Clock::duration(std::chrono::milliseconds(turn->wait_ms)) : own;
}

void DialTurns::reached(Clock::time_point now) {
  own_.connected(now);
  since_ = now;
  (void)home_.step(machine_, op::Reached{std::exchange(ticket_, 0)});
}

DialTurns::Clock::duration DialTurns::lost(Clock::time_point now) {
  const Clock::duration own = own_.lost(now);
  const auto stood = std::chrono::duration_cast<std::chrono::milliseconds>(now - since_).count();
  const auto turn = home_.step(machine_, op::Lost{static_cast<std::uint64_t>(std::max<long long>(0, stood))});
  home_waits_ = turn.has_value();
  return turn ? Clock::duration(std::chrono::milliseconds(turn->wait_ms)) : own;
}

void DialTurns::try_now() { (void)home_.step(machine_, op::TryNow{}); }

Turned wait_for_turn(const TerminalHub& hub, DialTurns& turns, const RemoteLink& shown,
                     const std::optional<host_client::remote::AskpassEnv>& askpass, JobReceiver& jobs) {
  Inner& inner = shared(hub);
  for (;;) {
    const auto turn = turns.ask();
    if (!turn || turn->go) return Turned::Go;
    const auto before = inner.remote_link.copy();
    if (auto link = shown_wait(before, shown, *turn); link && before != link) {
      inner.remote_link.set(*link);
      inner.state.set(hub_state::Failed{fmt::format("{}: {}. Retrying in {} s.", link->host, *link->error,
                                                    link->retry_secs)});
      inner.wake();
    }
    const auto slice =
        turn->wait_ms == 0 ? kUnderWay : std::min<std::chrono::milliseconds>(kAskEvery, std::chrono::milliseconds(turn->wait_ms));
    sys::RecvStatus status = sys::RecvStatus::Timeout;
    auto job = jobs.recv_for(slice, &status);
    if (status == sys::RecvStatus::Closed) return Turned::Closed;
    if (!job) continue;
    if (std::holds_alternative<job::Retry>(*job)) {
      turns.try_now();
    } else if (const auto* end = std::get_if<job::EndService>(&*job)) {
      end_remote(inner, shown.host, askpass, end->pid);
    }
    // Any other job is dropped here; its reply sender goes with it.
  }
}

}  // namespace korvale_desktop::machines::terminal_hub
