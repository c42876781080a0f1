#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "build_info/build_info.h"
#include "host_client/host_client_fwd.h"
#include "host_client/remote.h"
#include "host_wire/bridge.h"
#include "korvale-desktop/desk/shared_state/guarded.h"
#include "korvale-desktop/machines/terminal_hub/home_turns.h"
#include "korvale-desktop/machines/terminal_hub/remote_target.h"
#include "korvale-desktop/machines/terminal_hub/term_view.h"
#include "platform/sys/channel.h"

// What the hub tells of its host and takes from its callers: connection
// states, listings, the values its faces answer and the configuration it
// starts with.
namespace korvale_desktop::desk::askpass {
class AskpassServer;
}

namespace korvale_desktop::machines::terminal_hub {

using Wake = std::function<void()>;
using desk::shared_state::Guarded;
using host_client::HostClient;

namespace hub_state {
struct Starting {
  friend bool operator==(const Starting&, const Starting&) = default;
};
struct Connected {
  friend bool operator==(const Connected&, const Connected&) = default;
};
struct Failed {
  std::string text;
  friend bool operator==(const Failed&, const Failed&) = default;
};
}  // namespace hub_state

struct HubState : std::variant<hub_state::Starting, hub_state::Connected, hub_state::Failed> {
  using variant::variant;
  bool connected() const { return std::holds_alternative<hub_state::Connected>(*this); }
  // The failure text, or nothing.
  const std::string* failure() const {
    const auto* failed = std::get_if<hub_state::Failed>(this);
    return failed ? &failed->text : nullptr;
  }
};

// What the last failed start attempt learned of the local service.
namespace service_probe {
struct NotRunning {
  friend bool operator==(const NotRunning&, const NotRunning&) = default;
};
// A service holds the service lock but does not answer.
struct NotAnswering {
  std::optional<std::uint32_t> pid;
  friend bool operator==(const NotAnswering&, const NotAnswering&) = default;
};
}  // namespace service_probe

struct ServiceProbe : std::variant<service_probe::NotRunning, service_probe::NotAnswering> {
  using variant::variant;
};

// One running terminal of the host, as last listed.
struct ListedTerminal {
  std::string peer_id;
  std::optional<std::string> agent;
  std::optional<std::string> desktop;
  friend bool operator==(const ListedTerminal&, const ListedTerminal&) = default;
};

// A terminal the host runs now, as one look at its list saw it: what an
// offer to stop it names, and what the stop then acts on.
struct RunningTerminal {
  std::uint64_t terminal_id = 0;
  std::string peer_id;
  std::optional<std::string> agent;
  friend bool operator==(const RunningTerminal&, const RunningTerminal&) = default;
};

struct Listing {
  std::optional<std::uint64_t> host_epoch;
  std::vector<ListedTerminal> terminals;
  // Raised by every listing and every removal from it.
  std::uint64_t listings = 0;
  // The host reports each terminal's agent ("terminal_agents").
  bool agents_reported = false;
};

struct MarkedAgent {
  std::string peer_id;
  std::string agent;
  std::optional<std::uint64_t> launched_at_ms;
  friend bool operator==(const MarkedAgent&, const MarkedAgent&) = default;
};

// The failure shown while the worker waits, and the seconds to the next try.
struct RetryWait {
  std::string text;
  std::uint64_t seconds = 0;
  friend bool operator==(const RetryWait&, const RetryWait&) = default;
};

// What a remote hub serves: its machine, how ssh asks the user for
// passwords there (none: ssh never asks) and the broker that env belongs to
// (whose waiting prompts hold an attempt, and whose remembered answers an
// attempt's outcome settles), and the folder of this build's servers it
// installs there from (start-up's; none: none ship).
struct RemoteServed {
  RemoteTarget target;
  std::optional<host_client::remote::AskpassEnv> askpass;
  std::shared_ptr<const desk::askpass::AskpassServer> broker;
  std::optional<std::filesystem::path> servers;
  // The home service's schedule of the machine, kept to before each try.
  HomeTurns home;
};

struct KeptProbe {
  std::uint32_t pid = 0;
  Instant at;
};

// One item of a connection's input queue.
struct InputItem {
  std::uint64_t terminal_id = 0;
  std::string bytes;
  bool submit = false;
};
using InputQueue = std::shared_ptr<sys::Channel<InputItem>>;

// What a host has told of a watched checkout's moves over one connection:
// which connection, and how many moves so far. Equal tells mean no move
// in between.
struct CheckoutTold {
  std::uint64_t generation = 0;
  std::uint64_t moves = 0;
  friend bool operator==(const CheckoutTold&, const CheckoutTold&) = default;
};

// A layer's topology as this hub last recorded it, and whether the host
// has taken it. Only an accepted push counts: a failed one is sent again at
// the next sync, so a host never keeps rights the canvas took away.
struct RecordedTopology {
  enum class Push : std::uint8_t {
    Pending,
    Accepted,
    Failed
  };
  host_wire::bridge::Topology topology;
  Push push = Push::Pending;
};

// The answer of a service probe: the pid of the running service, none when
// none runs, or a text for the user when the check could not be made.
using ProbeResult = std::expected<std::optional<std::uint32_t>, std::string>;

// How the hub finds and judges the local service; the program fills it
// once at start-up.
struct HubConfig {
  // KORVALE_DAEMON_PATH as read at start-up; otherwise "korvaled" beside
  // the running program.
  std::optional<std::filesystem::path> daemon_path;
  // The version the service must have; any other is restarted once.
  std::string app_version{build_info::version()};
  // The default data folder after its redirect (service::default_root with
  // the variables start-up read), against which a found service is checked.
  std::optional<std::filesystem::path> default_data_dir;
};

}  // namespace korvale_desktop::machines::terminal_hub
