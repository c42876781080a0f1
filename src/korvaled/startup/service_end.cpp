#include "korvaled/startup/service_end.h"

#include <filesystem>
#include <fstream>

#include "diag/logging.h"
#include "host_client/endpoint.h"

namespace korvaled::startup {

namespace {

constexpr std::string_view kTarget = "korvaled";
// How long connections have, once they stop reading, to send what is
// queued for their desktops: a connection's own wait for its writer is 2 s,
// and a little more for the rest of its end.
constexpr auto kConnectionsGrace = std::chrono::milliseconds(2500);
// How long start-up's threads have to end once stopped: a usage scan pass
// decodes 64 MiB at most, well within it.
constexpr auto kThreadsGrace = std::chrono::seconds(10);

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) {
    if (!out.empty()) out += ",";
    out += name;
  }
  return out;
}

}  // namespace

std::vector<std::string> thread_names() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    names.push_back(std::move(name));
  }
  return names;
}

// The order, each step's reason in brief:
//  1. The endpoint publisher stops and the endpoint file goes: no client
//     finds a service that is ending, and nothing puts the file back.
//  2. The usage cursors are saved while everything still runs.
//  3. Start-up's threads stop and are joined (within a grace; one that is
//     stuck is let go): the publisher, the attention
//     tick (it drives the terminals and the bridges, which end later), the
//     login environment capture (its shell is ended; connections' requests
//     may wait for it), the usage threads, the skills writer, the relayer.
//  4. Every terminal is closed (its group has SIGHUP) and no new one starts;
//     their children's grace runs while the next steps end the rest.
//  5. The hook listener: its accept thread and connections are joined, so
//     no agent's hook event reaches a bridge any more.
//  6. Desktop connections: each stops reading, answers what it has read,
//     and its writer sends what is queued (the "shutdown_accepted" among
//     it); those still open after the grace are closed for good; then every
//     connection thread (readers, writers, streams, workers) is joined.
//  7. Portals: every page and the browser closed.
//  8. Bridges: each layer's sockets closed and their threads joined, then
//     its tasks written out and its writer's thread joined.
//  9. Terminals: what the grace left running is ended, and every
//     pseudo-terminal and feed thread joined.
// 10. The session marker goes (this was a clean end), the log is flushed.
void end_service(const Made& made, const std::string& reason) {
  server::Daemon& daemon = *made.daemon;
  diag::info(kTarget, "korvaled ending", {{"reason", reason}});
  // A second signal ends the process at once, should this end not finish.
  daemon.stop->give_back_signals();

  if (daemon.stop_publishing) daemon.stop_publishing();
  std::error_code ignored;
  std::filesystem::remove(daemon.run_dir / host_client::endpoint::kEndpointFile, ignored);

  if (daemon.stats) daemon.stats->save_cursors_now();

  daemon.threads->stop();
  if (made.usage_updates) made.usage_updates->close();
  // A thread stuck in a read that no stop reaches (a transcript on a file
  // system that stopped answering) is let go rather than waited for.
  if (const auto stuck = daemon.threads->join_until(std::chrono::steady_clock::now() + kThreadsGrace);
      !stuck.empty()) {
    diag::warn(kTarget, "threads still running at the end, not waited for", {{"names", joined(stuck)}});
  }

  daemon.registry->close_for_good();

  if (made.hook) made.hook->stop();

  daemon.connections->stop_reading();
  (void)daemon.connections->wait_closed_until(std::chrono::steady_clock::now() + kConnectionsGrace);
  daemon.connections->close_and_join();

  if (daemon.portals) daemon.portals->shutdown();
  if (daemon.bridges.topology) daemon.bridges.topology->stop();
  daemon.registry->stop();

  {
    std::lock_guard lock(daemon.session->mutex);
    if (daemon.session->marker) {
      daemon.session->marker->finish();
      daemon.session->marker.reset();
    }
  }
  const std::vector<std::string> names = thread_names();
  if (names.size() > 1) {
    diag::info(kTarget, "korvaled stopped", {{"threads", names.size()}, {"names", joined(names)}});
  } else {
    diag::info(kTarget, "korvaled stopped", {{"threads", names.size()}});
  }
  diag::flush();
}

}  // namespace korvaled::startup
