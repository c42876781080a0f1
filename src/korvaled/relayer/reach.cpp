/*
 * Decides when each machine may be tried, from one entry per machine that all parties share under
 * mutex_. A party asks first and gets either a ticket, which holds the machine, or a time to wait
 * for; it then reports with that ticket through failed, reached or give_back. Failures and losses
 * feed the back-off that sets retry_at. The changed_ callback runs after the lock is released, so
 * it may call back in here.
 */
#include "korvaled/relayer/reach.h"

#include <algorithm>

#include "diag/logging.h"
#include "korvaled/relayer/link.h"

namespace korvaled::relayer {

namespace op = host_wire::relay::reach_op;

namespace {

constexpr std::string_view kTarget = "korvaled::relayer";

// Rounds up, so that a party sleeping this long does not ask again just before the time: 1.2 ms
// becomes 2. A time already past gives 0.
std::uint64_t ms_of(Reach::Clock::duration wait) {
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

}  // namespace

std::string machine_of(const host_wire::relay::MachineTarget& t) { return display_name(t); }

// Matching the ticket keeps a late report from ending someone else's hold: if ticket 1 ran out and
// ticket 2 was given, a report for 1 leaves 2 in place.
bool Reach::let_go(Machine& m, std::uint64_t ticket) {
  if (!m.held || m.held->ticket != ticket) return false;
  m.held.reset();
  return true;
}

void Reach::tell() {
  if (changed_) changed_();
}

std::variant<Reach::Go, Reach::Wait> Reach::ask(const std::string& machine, std::uint64_t party,
                                                Clock::time_point now) {
  std::lock_guard lock(mutex_);
  Machine& m = machines_[machine];
  // A hold that ran out is noticed only here, when someone next asks; no timer ends it and
  // changed_ is not called.
  if (m.held && now >= m.held->until) {
    diag::info(kTarget, "a try of the machine said nothing of how it went: others may try",
               {{"machine", machine}, {"party", std::to_string(m.held->party)}});
    m.held.reset();
  }
  // Checked before retry_at, so even a machine that is due waits while another try is under way.
  if (m.held) return Wait{now, m.why};
  if (now < m.retry_at) return Wait{m.retry_at, m.why};
  const std::uint64_t ticket = next_ticket_++;
  m.held = Held{party, ticket, now + kHeldFor};
  return Go{ticket};
}

Reach::Clock::duration Reach::failed(const std::string& machine, std::uint64_t ticket, host_client::Way way,
                                     std::string why, Clock::time_point now) {
  Clock::duration wait{};
  {
    std::lock_guard lock(mutex_);
    Machine& m = machines_[machine];
    (void)let_go(m, ticket);
    // Every login counts, even one whose hold had run out.
    wait = m.redial.failed(way);
    m.retry_at = now + wait;
    m.why = std::move(why);
  }
  tell();
  return wait;
}

void Reach::reached(const std::string& machine, std::uint64_t ticket) {
  {
    std::lock_guard lock(mutex_);
    Machine& m = machines_[machine];
    (void)let_go(m, ticket);
    // The back-off in redial is left as it is: a login alone does not clear earlier refusals, and
    // lost later weighs how long the connection stood.
    m.retry_at = Clock::time_point{};
    m.why.reset();
  }
  tell();
}

void Reach::give_back(const std::string& machine, std::uint64_t ticket) {
  bool held = false;
  {
    std::lock_guard lock(mutex_);
    held = let_go(machines_[machine], ticket);
  }
  if (held) tell();
}

Reach::Clock::duration Reach::lost(const std::string& machine, Clock::duration stood, Clock::time_point now) {
  Clock::duration wait{};
  {
    std::lock_guard lock(mutex_);
    Machine& m = machines_[machine];
    wait = m.redial.lost_after(stood);
    // Never brings the next try forward: if one lost link set a wait of 4 s, another lost at the
    // same moment with a wait of zero leaves the 4 s standing.
    m.retry_at = std::max(m.retry_at, now + wait);
  }
  tell();
  return wait;
}

void Reach::try_now(const std::string& machine, Clock::time_point now) {
  {
    std::lock_guard lock(mutex_);
    Machine& m = machines_[machine];
    // A hold and the last reason stay, so a try already under way still has to end before another
    // party gets a ticket.
    m.redial = host_client::Redial{};
    m.retry_at = now;
  }
  diag::info(kTarget, "trying the machine again now", {{"machine", machine}});
  tell();
}

void Reach::try_all_now(Clock::time_point now) {
  {
    std::lock_guard lock(mutex_);
    for (auto& [machine, m] : machines_) {
      m.redial = host_client::Redial{};
      m.retry_at = now;
    }
  }
  tell();
}

host_wire::relay::MachineTurn Reach::step(std::uint64_t conn, const host_wire::relay::MachineTarget& target,
                                          const host_wire::relay::ReachOp& step) {
  const std::string machine = machine_of(target);
  const auto now = Clock::now();
  host_wire::relay::MachineTurn turn;
  std::visit(
      [&](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, op::Ask>) {
          const auto asked = ask(machine, conn, now);
          if (const auto* go = std::get_if<Go>(&asked)) {
            turn.go = true;
            turn.ticket = go->ticket;
          } else {
            const auto& wait = std::get<Wait>(asked);
            turn.wait_ms = ms_of(wait.until - now);
          }
        } else if constexpr (std::is_same_v<S, op::Failed>) {
          turn.wait_ms = ms_of(failed(machine, s.ticket, s.closed ? host_client::Way::Closed : host_client::Way::Answered,
                                      s.why, now));
        } else if constexpr (std::is_same_v<S, op::Reached>) {
          reached(machine, s.ticket);
        } else if constexpr (std::is_same_v<S, op::Lost>) {
          turn.wait_ms = ms_of(lost(machine, std::chrono::milliseconds(s.stood_ms), now));
        } else {
          try_now(machine, now);
        }
      },
      static_cast<const host_wire::relay::ReachOp::variant&>(step));
  // Locked only now because the operations above take this non-recursive mutex themselves. The
  // reason is the one standing at this moment, which after a failure is the text just reported.
  std::lock_guard lock(mutex_);
  turn.why = machines_[machine].why;
  return turn;
}

void Reach::release(std::uint64_t conn) {
  bool let = false;
  {
    std::lock_guard lock(mutex_);
    // One connection may hold several machines, so all are searched, and waiting parties are told
    // once at the end.
    for (auto& [machine, m] : machines_) {
      if (m.held && m.held->party == conn) {
        m.held.reset();
        let = true;
      }
    }
  }
  if (let) tell();
}

}  // namespace korvaled::relayer
