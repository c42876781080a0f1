// Another machine over loopback ssh against the local korvaled, in one run:
// the time from "connect" to an attached host (binaries already installed
// there and its service running), and from a key sent to its echo arriving
// back (1,000 keys to `cat`). Each remote figure also as a ratio to the
// local one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "build_info/build_info.h"
#include "host_client/launcher.h"
#include "host_client/provision.h"
#include "host_client/remote_connect.h"
#include "host_client/testing/local_service.h"
#include "host_client/testing/ssh_server.h"
#include "test_support/test_support.h"

namespace {

namespace fs = std::filesystem;
namespace hw = host_wire;
namespace terminal = host_wire::terminal;
namespace remote = host_client::remote;
using Clock = std::chrono::steady_clock;
using host_client::testing::SshServer;

constexpr int kKeystrokes = 1000;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_remote_connect: %s\n", what.c_str());
  std::abort();
}
constexpr int kConnects = 20;

#ifdef KORVALED_PROGRAM
const fs::path kProgram = KORVALED_PROGRAM;
#else
const fs::path kProgram = "korvaled";
#endif

// An attached host, local or remote.
struct Link {
  std::shared_ptr<host_client::HostClient> client;
  host_client::Receiver<terminal::TerminalRecords>* records = nullptr;
  std::optional<remote::RemoteSession> session;
  std::optional<host_client::launcher::Connected> local;
};

// One sshd with korvaled installed, and one local service, for the run.
struct Machines {
  test_support::TempDir local_state;
  test_support::TempDir servers;
  std::unique_ptr<SshServer> sshd;
  std::optional<test_support::ScopedEnv> path;
  std::optional<host_client::testing::LocalServiceFixture> local_service;
  std::optional<host_client::testing::LocalServiceFixture> far_service;
  std::string server_path;

  Machines() {
    sshd = std::make_unique<SshServer>();
    path.emplace("PATH", sshd->path_with_wrapper());
    local_service.emplace(local_state / "data");
    far_service.emplace(sshd->remote_home() / ".local/share/korvale");
    std::error_code linked;
    fs::create_hard_link(kProgram, servers / remote::kServerX86, linked);
    if (linked) fs::copy_file(kProgram, servers / remote::kServerX86);
    auto installed = remote::provision(remote::HostShell{remote::HostShell::Ssh{std::string(SshServer::kHost), {}, {}}},
                                       remote::server_binaries_in(servers.path()), build_info::version());
    if (!installed) {
      std::fprintf(stderr, "provision: %s\n", installed.error().text().c_str());
      std::abort();
    }
    server_path = *installed;
    // Both services up before anything is timed.
    (void)connect(true);
    (void)connect(false);
  }

  Link connect(bool far) {
    Link link;
    if (far) {
      auto command = remote::ssh_command(std::string(SshServer::kHost), std::nullopt, server_path, std::nullopt);
      auto session = remote::connect_via_opts(*command, "bench", hw::Access::Writable, true,
                                              remote::ConnectOpts{.own_group = true});
      if (!session) {
        std::fprintf(stderr, "connect: %s\n", session.error().text().c_str());
        std::abort();
      }
      link.session.emplace(std::move(*session));
      link.client = link.session->client;
      link.records = &link.session->records;
    } else {
      auto connected = host_client::launcher::ensure_with(local_service->data_dir(), kProgram, "bench", false,
                                                          host_client::launcher::kLimits);
      if (!connected) die("local connect");
      link.local.emplace(std::move(*connected));
      link.client = link.local->client;
      link.records = &link.local->records;
    }
    return link;
  }
};

// Ended at exit: the sshd, both services and their folders go with it.
Machines& machines() {
  static Machines shared;
  return shared;
}

struct Figures {
  double connect_ms = 0;
  double echo_median_us = 0;
  double echo_p99_us = 0;
};
Figures local_figures;

double connect_median_ms(bool far) {
  std::vector<double> ms;
  for (int i = 0; i < kConnects; ++i) {
    const auto start = Clock::now();
    auto link = machines().connect(far);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

bool wait_for(Link& link, std::uint64_t id, const auto& done) {
  for (;;) {
    auto batch = link.records->recv_for(std::chrono::seconds(10));
    if (!batch) return false;
    if (batch->terminal_id != id) continue;
    for (const auto& record : batch->items) {
      if (done(record)) return true;
    }
  }
}

std::pair<double, double> key_echo(bool far) {
  auto link = machines().connect(far);
  terminal::op::Create create;
  create.peer_id = "bench:c:1";
  create.program = terminal::program::Command{"cat", {}};
  create.columns = 80;
  create.rows = 24;
  auto created = link.client->terminal(create);
  if (!created) die("create: " + created.error().text());
  const auto id = std::get<terminal::result::Created>(*created).terminal_id;
  if (auto attached = link.client->terminal(terminal::op::Attach{id, std::nullopt}); !attached) {
    die("attach: " + attached.error().text());
  }
  std::vector<double> micros;
  micros.reserve(kKeystrokes);
  std::uint64_t seq = 1;
  for (int i = 0; i < kKeystrokes; ++i) {
    if (i % 100 == 99) {
      // Ends the line (canonical lines are bounded); untimed.
      (void)link.client->terminal(terminal::op::Input{id, hw::Bytes(std::string_view("\r")), seq++, false});
      std::string seen;
      wait_for(link, id, [&](const terminal::TerminalRecord& r) {
        if (const auto* o = std::get_if<terminal::event::Output>(&r.event)) seen.append(o->bytes.view());
        return std::count(seen.begin(), seen.end(), '\n') >= 2;
      });
    }
    const char key = static_cast<char>('a' + i % 26);
    const auto sent = Clock::now();
    if (auto put = link.client->terminal(terminal::op::Input{id, hw::Bytes(std::string(1, key)), seq++, false}); !put) {
      die("input: " + put.error().text());
    }
    const bool echoed = wait_for(link, id, [&](const terminal::TerminalRecord& r) {
      const auto* o = std::get_if<terminal::event::Output>(&r.event);
      return o != nullptr && o->bytes.view().find(key) != std::string_view::npos;
    });
    if (!echoed) die("no echo of key " + std::to_string(i));
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
  }
  (void)link.client->terminal(terminal::op::Close{id});
  std::sort(micros.begin(), micros.end());
  return {micros[micros.size() / 2], micros[micros.size() * 99 / 100]};
}

void BM_LocalConnect(benchmark::State& state) {
  for (auto _ : state) local_figures.connect_ms = connect_median_ms(false);
  state.counters["connect_median_ms"] = local_figures.connect_ms;
}

void BM_RemoteConnect(benchmark::State& state) {
  double ms = 0;
  for (auto _ : state) ms = connect_median_ms(true);
  state.counters["connect_median_ms"] = ms;
  if (local_figures.connect_ms > 0) state.counters["ratio_to_local"] = ms / local_figures.connect_ms;
}

void BM_LocalKeyEcho(benchmark::State& state) {
  for (auto _ : state) std::tie(local_figures.echo_median_us, local_figures.echo_p99_us) = key_echo(false);
  state.counters["echo_median_us"] = local_figures.echo_median_us;
  state.counters["echo_p99_us"] = local_figures.echo_p99_us;
}

void BM_RemoteKeyEcho(benchmark::State& state) {
  std::pair<double, double> figures;
  for (auto _ : state) figures = key_echo(true);
  state.counters["echo_median_us"] = figures.first;
  state.counters["echo_p99_us"] = figures.second;
  if (local_figures.echo_median_us > 0) {
    state.counters["median_ratio_to_local"] = figures.first / local_figures.echo_median_us;
    state.counters["p99_ratio_to_local"] = figures.second / local_figures.echo_p99_us;
  }
}

}  // namespace

// Local first: the remote figures divide by them.
BENCHMARK(BM_LocalConnect)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RemoteConnect)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LocalKeyEcho)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RemoteKeyEcho)->Unit(benchmark::kMillisecond)->Iterations(1);
