#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "host_wire/bridge.h"
#include "platform/json/json.h"

// Machine federation on the host wire: the relay plan of a canvas layer,
// the grant of a relay claim, a desktop's answer whether to stamp an item,
// the askpass offer a desktop lends a host, and the steps of a desktop's
// dialing of a machine whose schedule the host keeps.
namespace host_wire::relay {

namespace target {
struct Ssh {
  std::string host;
  std::optional<std::string> user;
  std::optional<uint16_t> port;
  std::string server;
  friend bool operator==(const Ssh&, const Ssh&) = default;
};
struct Wsl {
  std::string distro;
  std::string server;
  friend bool operator==(const Wsl&, const Wsl&) = default;
};
struct StandIn {
  std::string exe;
  std::string state_dir;
  friend bool operator==(const StandIn&, const StandIn&) = default;
};

// The ssh host, user and server path end up on ssh's command line and in
// the remote shell: a value that could be taken as an option or split
// into several words is refused when it is read (the record's check).
std::optional<std::string> refusal(const Ssh& ssh);
}  // namespace target

// How the host service reaches another machine's host service. Equal when
// the same variant with equal fields.
struct MachineTarget : std::variant<target::Ssh, target::Wsl, target::StandIn> {
  using variant::variant;
};

namespace readiness {
struct Ready {
  friend bool operator==(const Ready&, const Ready&) = default;
};
struct Paused {
  std::string why;
  friend bool operator==(const Paused&, const Paused&) = default;
};
struct Broken {
  std::string why;
  friend bool operator==(const Broken&, const Broken&) = default;
};
}  // namespace readiness

struct MachineReadiness : std::variant<readiness::Ready, readiness::Paused, readiness::Broken> {
  using variant::variant;
};

struct PlannedMachine {
  std::string key;
  MachineTarget target;
  MachineReadiness state;
  bridge::Topology topology;
  bool unattended = true;
  friend bool operator==(const PlannedMachine&, const PlannedMachine&) = default;
};

struct RelayPlan {
  std::string desktop_id;
  uint64_t last_revision = 0;
  std::vector<PlannedMachine> machines;
  friend bool operator==(const RelayPlan&, const RelayPlan&) = default;
};

namespace grant {
struct Granted {
  uint64_t for_ms = 0;
  friend bool operator==(const Granted&, const Granted&) = default;
};
struct Held {
  std::string by;
  friend bool operator==(const Held&, const Held&) = default;
};
}  // namespace grant

// The answer to a relay claim.
struct RelayGrant : std::variant<grant::Granted, grant::Held> {
  using variant::variant;
};

// A desktop's answer to the relay's question whether to stamp an item:
// send it as it is, hold it for a later pass, or add a line first.
namespace stamp_answer {
struct Plain {
  friend bool operator==(const Plain&, const Plain&) = default;
};
struct Hold {
  friend bool operator==(const Hold&, const Hold&) = default;
};
struct Line {
  std::string text;
  friend bool operator==(const Line&, const Line&) = default;
};
}  // namespace stamp_answer

struct StampAnswer : std::variant<stamp_answer::Plain, stamp_answer::Hold, stamp_answer::Line> {
  using variant::variant;
};

struct AskpassOffer {
  std::string program;
  std::string socket;
  std::string token;
  std::string caller;
  // Leaves the token out.
  std::string debug_text() const;
  friend bool operator==(const AskpassOffer&, const AskpassOffer&) = default;
};

// One step of a desktop's dialing of a machine, told to its home service,
// which keeps the one schedule of every link of this computer to that
// machine: its back-off and its last failure in words.
namespace reach_op {
// May the machine be tried now?
struct Ask {
  friend bool operator==(const Ask&, const Ask&) = default;
};
// The try `ticket` failed: `closed` when nothing answered where the
// machine was looked for (else it answered and refused or dropped the
// link); `why` in words.
struct Failed {
  uint64_t ticket = 0;
  bool closed = false;
  std::string why;
  friend bool operator==(const Failed&, const Failed&) = default;
};
// The try `ticket` got through: the machine took the login.
struct Reached {
  uint64_t ticket = 0;
  friend bool operator==(const Reached&, const Reached&) = default;
};
// A connection made before ended after standing `stood_ms`.
struct Lost {
  uint64_t stood_ms = 0;
  friend bool operator==(const Lost&, const Lost&) = default;
};
// The user asked to try now: the back-off starts over for every link.
struct TryNow {
  friend bool operator==(const TryNow&, const TryNow&) = default;
};
}  // namespace reach_op

struct ReachOp
    : std::variant<reach_op::Ask, reach_op::Failed, reach_op::Reached, reach_op::Lost, reach_op::TryNow> {
  using variant::variant;
};

// The machine's turn as it stands after a step: `go` (only for an ask)
// with the ticket of the try the asker now holds, else the wait before the
// next try (0: a try is under way, ask again shortly), and the last
// failure in words while no try has got through since.
struct MachineTurn {
  bool go = false;
  uint64_t ticket = 0;
  uint64_t wait_ms = 0;
  std::optional<std::string> why;
  friend bool operator==(const MachineTurn&, const MachineTurn&) = default;
};

}  // namespace host_wire::relay

template <>
struct json::Describe<host_wire::relay::target::Ssh> {
  using T = host_wire::relay::target::Ssh;
  static constexpr auto record =
      json::record<T>("Ssh", json::field("host", &T::host), json::field("user", &T::user, json::OmitAbsent),
                      json::field("port", &T::port, json::OmitAbsent), json::field("server", &T::server));
  static std::optional<std::string> check(const T& ssh) { return host_wire::relay::target::refusal(ssh); }
};
template <>
struct json::Describe<host_wire::relay::target::Wsl> {
  using T = host_wire::relay::target::Wsl;
  static constexpr auto record =
      json::record<T>("Wsl", json::field("distro", &T::distro), json::field("server", &T::server));
};
template <>
struct json::Describe<host_wire::relay::target::StandIn> {
  using T = host_wire::relay::target::StandIn;
  static constexpr auto record =
      json::record<T>("StandIn", json::field("exe", &T::exe), json::field("state_dir", &T::state_dir));
};

template <>
struct json::Describe<host_wire::relay::MachineTarget> {
  static constexpr auto tagged =
      json::internally_tagged<host_wire::relay::MachineTarget>(
          "MachineTarget", "kind", json::alt<host_wire::relay::target::Ssh>("ssh"),
          json::alt<host_wire::relay::target::Wsl>("wsl"), json::alt<host_wire::relay::target::StandIn>("stand_in"))
          .with_array_form();
};

template <>
struct json::Describe<host_wire::relay::readiness::Ready> {
  static constexpr auto record = json::record<host_wire::relay::readiness::Ready>("Ready");
};
template <>
struct json::Describe<host_wire::relay::readiness::Paused> {
  using T = host_wire::relay::readiness::Paused;
  static constexpr auto record = json::record<T>("Paused", json::field("why", &T::why));
};
template <>
struct json::Describe<host_wire::relay::readiness::Broken> {
  using T = host_wire::relay::readiness::Broken;
  static constexpr auto record = json::record<T>("Broken", json::field("why", &T::why));
};

template <>
struct json::Describe<host_wire::relay::MachineReadiness> {
  static constexpr auto tagged =
      json::internally_tagged<host_wire::relay::MachineReadiness>(
          "MachineReadiness", "state", json::alt<host_wire::relay::readiness::Ready>("ready"),
          json::alt<host_wire::relay::readiness::Paused>("paused"),
          json::alt<host_wire::relay::readiness::Broken>("broken"))
          .with_array_form();
};

template <>
struct json::Describe<host_wire::relay::PlannedMachine> {
  using T = host_wire::relay::PlannedMachine;
  static constexpr auto record =
      json::record<T>("PlannedMachine", json::field("key", &T::key), json::field("target", &T::target),
                      json::field("state", &T::state), json::field("topology", &T::topology),
                      json::field("unattended", &T::unattended, json::Default))
          .with_array_form();
};

template <>
struct json::Describe<host_wire::relay::RelayPlan> {
  using T = host_wire::relay::RelayPlan;
  static constexpr auto record =
      json::record<T>("RelayPlan", json::field("desktop_id", &T::desktop_id),
                      json::field("last_revision", &T::last_revision), json::field("machines", &T::machines))
          .with_array_form();
};

template <>
struct json::Describe<host_wire::relay::grant::Granted> {
  using T = host_wire::relay::grant::Granted;
  static constexpr auto record = json::record<T>("Granted", json::field("for_ms", &T::for_ms));
};
template <>
struct json::Describe<host_wire::relay::grant::Held> {
  using T = host_wire::relay::grant::Held;
  static constexpr auto record = json::record<T>("Held", json::field("by", &T::by));
};

template <>
struct json::Describe<host_wire::relay::RelayGrant> {
  static constexpr auto tagged = json::internally_tagged<host_wire::relay::RelayGrant>(
      "RelayGrant", "lease", json::alt<host_wire::relay::grant::Granted>("granted"),
      json::alt<host_wire::relay::grant::Held>("held"));
};

template <>
struct json::Describe<host_wire::relay::stamp_answer::Plain> {
  static constexpr auto record = json::record<host_wire::relay::stamp_answer::Plain>("Plain");
};
template <>
struct json::Describe<host_wire::relay::stamp_answer::Hold> {
  static constexpr auto record = json::record<host_wire::relay::stamp_answer::Hold>("Hold");
};
template <>
struct json::Describe<host_wire::relay::stamp_answer::Line> {
  using T = host_wire::relay::stamp_answer::Line;
  static constexpr auto record = json::record<T>("Line", json::field("text", &T::text));
};

template <>
struct json::Describe<host_wire::relay::StampAnswer> {
  static constexpr auto tagged = json::internally_tagged<host_wire::relay::StampAnswer>(
      "StampAnswer", "stamp", json::alt<host_wire::relay::stamp_answer::Plain>("none"),
      json::alt<host_wire::relay::stamp_answer::Hold>("hold"), json::alt<host_wire::relay::stamp_answer::Line>("line"));
};

template <>
struct json::Describe<host_wire::relay::AskpassOffer> {
  using T = host_wire::relay::AskpassOffer;
  static constexpr auto record =
      json::record<T>("AskpassOffer", json::field("program", &T::program), json::field("socket", &T::socket),
                      json::field("token", &T::token), json::field("caller", &T::caller))
          .with_array_form();
};

template <>
struct json::Describe<host_wire::relay::reach_op::Ask> {
  static constexpr auto record = json::record<host_wire::relay::reach_op::Ask>("Ask");
};
template <>
struct json::Describe<host_wire::relay::reach_op::Failed> {
  using T = host_wire::relay::reach_op::Failed;
  static constexpr auto record = json::record<T>("Failed", json::field("ticket", &T::ticket),
                                                 json::field("closed", &T::closed), json::field("why", &T::why));
};
template <>
struct json::Describe<host_wire::relay::reach_op::Reached> {
  using T = host_wire::relay::reach_op::Reached;
  static constexpr auto record = json::record<T>("Reached", json::field("ticket", &T::ticket));
};
template <>
struct json::Describe<host_wire::relay::reach_op::Lost> {
  using T = host_wire::relay::reach_op::Lost;
  static constexpr auto record = json::record<T>("Lost", json::field("stood_ms", &T::stood_ms));
};
template <>
struct json::Describe<host_wire::relay::reach_op::TryNow> {
  static constexpr auto record = json::record<host_wire::relay::reach_op::TryNow>("TryNow");
};

template <>
struct json::Describe<host_wire::relay::ReachOp> {
  static constexpr auto tagged = json::internally_tagged<host_wire::relay::ReachOp>(
      "ReachOp", "op", json::alt<host_wire::relay::reach_op::Ask>("ask"),
      json::alt<host_wire::relay::reach_op::Failed>("failed"), json::alt<host_wire::relay::reach_op::Reached>("reached"),
      json::alt<host_wire::relay::reach_op::Lost>("lost"), json::alt<host_wire::relay::reach_op::TryNow>("try_now"));
};

template <>
struct json::Describe<host_wire::relay::MachineTurn> {
  using T = host_wire::relay::MachineTurn;
  static constexpr auto record =
      json::record<T>("MachineTurn", json::field("go", &T::go), json::field("ticket", &T::ticket),
                      json::field("wait_ms", &T::wait_ms), json::field("why", &T::why, json::OmitAbsent));
};
