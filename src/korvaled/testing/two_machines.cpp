/*
 * Sets up the two-sided test bed: a far service with agent B's terminal and a home service with
 * agent A's, plus helpers that build topologies, type into terminals and read logs. Both starters
 * take the same path: start the service, attach a desktop, sync the bridge, open the terminal. The
 * first step that fails ends the start with a message that names the side, and the handles
 * gathered so far go with the local struct. On success the caller owns service and desktop
 * together, and the desktop is destroyed before its service.
 */
#include "korvaled/testing/two_machines.h"

#include <optional>
#include <utility>

#include "test_support/test_support.h"

namespace korvaled::testing::two_machines {

namespace terminal = host_wire::terminal;

hw::bridge::Topology seen_from(bool home, std::uint64_t revision, std::string_view b_agent) {
  hw::bridge::Topology topology;
  topology.layer = kLayer;
  // A host is set only on the agent that is elsewhere for the viewer: home sees A with none and B
  // on "far", the far side sees A on "local" and B with none.
  const std::optional<std::string> a_host = home ? std::nullopt : std::optional<std::string>("local");
  const std::optional<std::string> b_host = home ? std::optional<std::string>("far") : std::nullopt;
  topology.agents = {{1, "A", std::nullopt, "shell", false, a_host},
                     {2, "B", std::nullopt, std::string(b_agent), false, b_host}};
  topology.edges = {{1, 2, hw::bridge::ConnectionKind::Peer}};
  topology.revision = revision;
  return topology;
}

hw::bridge::Topology one_machine(std::string_view b_agent) {
  hw::bridge::Topology topology = seen_from(true, 1, b_agent);
  // Index 1 is B, the only agent with a host in the home view; clearing it puts both on the
  // viewer's machine.
  topology.agents[1].host = std::nullopt;
  return topology;
}

std::uint64_t open(WireClient& desk, std::uint64_t node, std::string_view script) {
  terminal::op::Create create;
  // The peer id carries the layer's first two key parts and the node, so node 2 becomes "w:c:2".
  create.peer_id = "w:c:" + std::to_string(node);
  create.program = terminal::program::Command{"/bin/sh", {"-c", std::string(script)}};
  create.columns = 200;
  create.rows = 50;
  return desk.open_attached(std::move(create));
}

bool type(WireClient& desk, std::uint64_t id, std::string_view text) {
  // A missing answer within the default limit and any result other than Written both give false.
  auto written = desk.terminal(terminal::op::Input{id, hw::Bytes(text), 0, false});
  return written && std::holds_alternative<terminal::result::Written>(*written);
}

hw::body::RelayPlan far_plan(const fs::path& server, std::uint64_t revision, std::string_view b_agent) {
  hw::relay::PlannedMachine machine;
  machine.key = "far";
  machine.target = hw::relay::target::Ssh{std::string(SshServer::kHost), std::nullopt, std::nullopt, server.string()};
  machine.state = hw::relay::readiness::Ready{};
  // The plan carries the far side's view, since that machine is the one to work from it: B is
  // local there.
  machine.topology = seen_from(false, revision, b_agent);
  machine.unattended = true;
  return hw::body::RelayPlan{kLayer, hw::relay::RelayPlan{"desk", 0, {machine}}};
}

std::string logs_of(const fs::path& state) {
  std::string log;
  for (const auto& name : test_support::names_in(state / "logs")) log += test_support::read_text(state / "logs" / name);
  return log;
}

std::string audit_of(const fs::path& state) { return test_support::read_text(state / "audit" / "host.jsonl"); }

std::size_t count(std::string_view text, std::string_view part) {
  std::size_t found = 0;
  // Resumes after the whole match, so overlapping hits count once: "aa" is found twice in "aaaa".
  for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++found;
  return found;
}

fs::path far_state(const SshServer& sshd) { return sshd.remote_home() / ".local/share/korvale"; }

std::expected<Far, std::string> start_far(const SshServer& sshd, std::string_view b_script, std::string_view b_agent,
                                          ServiceOptions options) {
  Far far;
  auto service = ServiceProcess::start(far_state(sshd), std::move(options));
  if (!service) return std::unexpected("far service: " + service.error());
  far.service = std::move(*service);
  far.desk = far.service->attached("desk");
  if (!far.desk) return std::unexpected(std::string("far service: no desktop attached"));
  if (!far.desk->bridge_sync(seen_from(false, 1, b_agent))) {
    return std::unexpected(std::string("far service: no bridge"));
  }
  far.b = open(*far.desk, 2, b_script);
  if (far.b == 0) return std::unexpected(std::string("far service: B's terminal refused"));
  // Any script passed as `b_script` must print B-READY within the default ten seconds, or the
  // start fails with whatever B has output.
  if (!far.desk->wait_output(far.b, "B-READY")) return std::unexpected("B never started: " + far.desk->output(far.b));
  return far;
}

std::expected<Home, std::string> start_home(const SshServer& sshd, const fs::path& state,
                                            const hw::bridge::Topology& topology, ServiceOptions options) {
  Home home;
  // Replaces a PATH the caller put in `options`, so that the service finds the sshd's ssh wrapper.
  options.env["PATH"] = sshd.path_with_wrapper();
  auto service = ServiceProcess::start(state, std::move(options));
  if (!service) return std::unexpected("home service: " + service.error());
  home.service = std::move(*service);
  home.desk = home.service->attached("desk");
  if (!home.desk) return std::unexpected(std::string("home service: no desktop attached"));
  if (!home.desk->bridge_sync(topology)) return std::unexpected(std::string("home service: no bridge"));
  // The interactive shell takes the place of the one that ran the script. Nothing waits for its
  // prompt here.
  home.a = open(*home.desk, 1, "exec /bin/sh -i");
  if (home.a == 0) return std::unexpected(std::string("home service: A's terminal refused"));
  return home;
}

}  // namespace korvaled::testing::two_machines
