#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "host_client/testing/ssh_server.h"
#include "host_wire/frame.h"
#include "korvaled/testing/test_client.h"

// Two host services on this machine standing for two machines, for the
// tests and the benchmark of work carried between machines. The far one
// lives where the far side's `korvaled --proxy` looks for it (under the test
// sshd's remote home) and is reached only through that sshd; the home one
// runs ssh through the sshd's client config. On the layer w:c:base agent A
// (node 1) works at home and agent B (node 2) on "far"; each side's copy of
// the topology names the other's agent by the host it is on.
namespace korvaled::testing::two_machines {

namespace fs = std::filesystem;
namespace hw = host_wire;
using host_client::testing::SshServer;

inline const hw::bridge::LayerKey kLayer{"w", "c", "base"};

// B's program: answers every task it is handed with 42 at once, and says so.
inline constexpr std::string_view kAnsweringAgent =
    "echo B-READY; while IFS= read -r line; do case \"$line\" in "
    "*'[korvale] Task '*) id=${line#*'[korvale] Task '}; id=${id%% *}; "
    "korvale result \"$id\" 42 >/dev/null && echo \"ANSWERED-$id\";; esac; done";

// B's program for a user's own loop: waits for its next task with
// `korvale next` and answers it with 42 at once, nothing typed into it (B
// then runs as a "shell" on the canvas).
inline constexpr std::string_view kNextTaskAgent =
    "echo B-READY; while :; do t=$(korvale next 60000) || continue; id=${t#*'\"id\":\"'}; id=${id%%'\"'*}; "
    "case \"$id\" in task-*) korvale result \"$id\" 42 >/dev/null && echo \"ANSWERED-$id\";; esac; done";
// B as the canvas runs it: an agent the bridge types tasks into, or a
// shell that takes them with `korvale next`.
inline constexpr std::string_view kTypedB = "codex";
inline constexpr std::string_view kLoopB = "shell";

// The layer as the home machine (`home`) or the far one sees it.
hw::bridge::Topology seen_from(bool home, std::uint64_t revision = 1, std::string_view b_agent = kTypedB);
// Both agents on one machine, for the same work without a crossing.
hw::bridge::Topology one_machine(std::string_view b_agent = kTypedB);

// Creates the terminal of canvas node `node` running `script` under /bin/sh
// and attaches to it; 0 when refused.
std::uint64_t open(WireClient& desk, std::uint64_t node, std::string_view script);
bool type(WireClient& desk, std::uint64_t id, std::string_view text);

// The plan a desktop leaves behind: B's machine "far" reached through the
// test sshd with the host service `server`, relayed while no desktop is open.
hw::body::RelayPlan far_plan(const fs::path& server, std::uint64_t revision = 1, std::string_view b_agent = kTypedB);

std::string logs_of(const fs::path& state);
std::string audit_of(const fs::path& state);
std::size_t count(std::string_view text, std::string_view part);

// Where the far machine's service keeps its state.
fs::path far_state(const SshServer& sshd);

// The far machine: its service, a desktop attached to it that synced the
// layer, and B answering in its terminal.
struct Far {
  std::unique_ptr<ServiceProcess> service;
  std::unique_ptr<WireClient> desk;
  std::uint64_t b = 0;
};
std::expected<Far, std::string> start_far(const SshServer& sshd, std::string_view b_script = kAnsweringAgent,
                                          std::string_view b_agent = kTypedB, ServiceOptions options = {});

// The home machine: its service running ssh through the sshd's config, a
// desktop attached to it that synced `topology`, and A's shell.
struct Home {
  std::unique_ptr<ServiceProcess> service;
  std::unique_ptr<WireClient> desk;
  std::uint64_t a = 0;
};
std::expected<Home, std::string> start_home(const SshServer& sshd, const fs::path& state,
                                            const hw::bridge::Topology& topology, ServiceOptions options = {});

}  // namespace korvaled::testing::two_machines
