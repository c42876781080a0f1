#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "host_client/redial.h"
#include "host_wire/relay.h"
#include "korvaled/ports/host_services.h"

// One schedule per machine for every link of this computer to it: the
// relayer's own, and each desktop's remote hub, which asks before it dials
// and tells what it met (machine_reach). One try at a time holds the
// machine; one back-off (host_client/redial.h) counts every party's logins,
// so two parties never double them; the last failure stands in words until
// a try gets through; and one "try now" (Reconnect now, a new sign-in
// prompt, the machine reached by anyone) starts it over for all.
//
//   auto turn = reach.ask(machine, Reach::kService, now);
//   if (auto* go = std::get_if<Reach::Go>(&turn)) { ...dial...; reach.failed(machine, go->ticket, way, why, now); }
//
// Thread-safe: connection threads step it, the relayer's thread asks it.
namespace korvaled::relayer {

class Reach final : public ports::MachineReach {
 public:
  using Clock = std::chrono::steady_clock;

  // A try holds its machine until it is told what it met, its party lets
  // go, or this long has passed (a sign-in prompt left open, a party gone
  // silent): longer than a try that waits for a prompt lasts.
  static constexpr auto kHeldFor = std::chrono::minutes(6);
  // The party of the service's own links; a desktop's is its connection's
  // number, never 0.
  static constexpr std::uint64_t kService = 0;

  // `changed` (may be null) is called, with no lock held, whenever a party
  // waiting may go sooner: a try through, given up or started over.
  explicit Reach(std::function<void()> changed = nullptr) : changed_(std::move(changed)) {}

  struct Go {
    std::uint64_t ticket = 0;
  };
  struct Wait {
    // No try before; `now` itself while another party's try is under way.
    Clock::time_point until;
    std::optional<std::string> why;
  };
  std::variant<Go, Wait> ask(const std::string& machine, std::uint64_t party, Clock::time_point now);

  // The try `ticket` failed: the wait before the next try, whoever makes it.
  Clock::duration failed(const std::string& machine, std::uint64_t ticket, host_client::Way way, std::string why,
                         Clock::time_point now);
  // The try `ticket` got through: the machine took the login. Every other
  // party may try at once.
  void reached(const std::string& machine, std::uint64_t ticket);
  // The try `ticket` was never made.
  void give_back(const std::string& machine, std::uint64_t ticket);
  // A connection made before ended after standing `stood`: the wait.
  Clock::duration lost(const std::string& machine, Clock::duration stood, Clock::time_point now);
  // Starts the back-off over: tried at once, by whoever asks first.
  void try_now(const std::string& machine, Clock::time_point now);
  // The same for every machine (this computer woke from sleep).
  void try_all_now(Clock::time_point now);

  host_wire::relay::MachineTurn step(std::uint64_t conn, const host_wire::relay::MachineTarget& machine,
                                     const host_wire::relay::ReachOp& op) override;
  void release(std::uint64_t conn) override;

 private:
  struct Held {
    std::uint64_t party = 0;
    std::uint64_t ticket = 0;
    Clock::time_point until;
  };
  struct Machine {
    host_client::Redial redial;
    Clock::time_point retry_at{};
    std::optional<std::string> why;
    std::optional<Held> held;
  };

  // Ends the hold of `ticket`: true when it held the machine.
  static bool let_go(Machine& m, std::uint64_t ticket);
  void tell();

  std::function<void()> changed_;
  mutable std::mutex mutex_;
  std::map<std::string, Machine> machines_;
  std::uint64_t next_ticket_ = 1;
};

// The machine a target names, as the schedules are kept: its place
// ("user@host:port", "wsl:distro"), never the far program's path.
std::string machine_of(const host_wire::relay::MachineTarget& target);

}  // namespace korvaled::relayer
