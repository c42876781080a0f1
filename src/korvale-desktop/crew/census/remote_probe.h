#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "host_wire/terminal.h"
#include "korvale-desktop/crew/census/counter.h"
#include "korvale-desktop/crew/census/remembered.h"
#include "platform/sys/thread_set.h"

// At start, asks each remembered ssh machine once, in the background,
// whether its service still runs and which of this desktop's agents run
// there, and brings the census's remembered machines up to date:
//
//   probe::start(desktop_id, census, probe::machines(census.remembered()));
//
// It never starts a service, never installs one and never asks the user
// anything: ssh runs in batch mode, the far side only attaches to a service
// that already runs, and a machine that does not answer in time keeps what
// was remembered of it. Twenty seconds in all, one machine after another.
namespace korvale_desktop::crew::probe {

inline constexpr std::chrono::milliseconds kBudget = std::chrono::seconds(20);

// (hub key, how it is reached)
using Machine = std::pair<std::string, census::Target>;

// The machines worth asking: every remembered one that did not ask for the
// user, in key order.
std::vector<Machine> machines(const census::HostMap& hosts);

namespace outcome {
// No service runs there.
struct Gone {
  friend bool operator==(const Gone&, const Gone&) = default;
};
// The service runs; these are this desktop's agents on it.
struct Agents {
  std::vector<census::Agent> agents;
  std::uint64_t host_epoch = 0;
  friend bool operator==(const Agents&, const Agents&) = default;
};
// Not asked, no answer, refused, or a service that cannot tell agents apart.
struct Unsettled {
  friend bool operator==(const Unsettled&, const Unsettled&) = default;
};
}  // namespace outcome

struct Outcome : std::variant<outcome::Gone, outcome::Agents, outcome::Unsettled> {
  using variant::variant;
};

// This desktop's running agents in a host's terminal list, in its order,
// without title or canvas (the probe knows neither).
std::vector<census::Agent> mine(const std::vector<host_wire::terminal::TerminalInfo>& terminals,
                                    std::string_view desktop_id);

// Brings the remembered host set under `key` up to date with `outcome` and
// persists when it changed. A host set removed meanwhile stays removed.
void apply(const census::AgentCounter& census, const std::string& key, const Outcome& outcome,
           std::uint64_t now_ms);

// One ssh machine: connects read-only through its provisioned service of
// this build's version, lists its terminals and leaves. Blocks for up to
// `left` (plus the listing's own limit), or until `stop_fd` is readable.
Outcome ask(const census::target::Ssh& target, std::string_view desktop_id, std::chrono::milliseconds left,
            int stop_fd = -1);

using Asker = std::function<Outcome(const census::target::Ssh&, std::chrono::milliseconds left)>;

// The probe's work on the calling thread: each machine in order while time
// is left of `budget`; WSL distributions are not asked.
void run(const census::AgentCounter& census, const std::vector<Machine>& machines, const Asker& asker,
         std::chrono::milliseconds budget = kBudget);

// Starts the thread "korvale-remote-probe" of `threads` for `machines`
// (none for an empty list); their stop ends it at once, the rest unasked.
void start(std::string desktop_id, census::AgentCounter census, std::vector<Machine> machines, sys::ThreadSet& threads);

}  // namespace korvale_desktop::crew::probe
