// Remote hubs against real transports: a second korvaled of this build on
// a state folder of the test's own, reached through `--proxy` exactly like a
// far one, and a loopback sshd standing in for another machine.
#include <signal.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "build_info/build_info.h"
#include "host_client/launcher.h"
#include "host_client/testing/local_service.h"
#include "host_client/testing/ssh_server.h"
#include "korvale-desktop/machines/terminal_hub/hub_inner.h"
#include "korvale-desktop/machines/terminal_hub/remote/server_binaries.h"
#include "korvale-desktop/machines/terminal_hub/worker.h"
#include "test_support/test_support.h"

namespace korvale_desktop::machines::terminal_hub {
namespace {

namespace end = host_client::remote::end;
namespace outcome = restart_service::end_outcome;
using host_client::testing::SshServer;
using test_support::TempDir;
using test_support::wait_until;
using namespace std::chrono_literals;

const std::filesystem::path kProgram = KORVALED_PROGRAM;

// A remote hub the test owns: stopped (and its worker gone) with the value.
// No servers ship to it unless a test names their folder.
struct RemoteHub {
  TerminalHub hub;
  RemoteHub(const std::filesystem::path& desk, RemoteTarget target,
            std::optional<std::filesystem::path> servers = std::nullopt)
      : hub(TerminalHub::start_remote(desk, "desk-remote", {.target = std::move(target), .servers = std::move(servers)},
                                      {})) {}
  ~RemoteHub() { hub.stop(); }
  const TerminalHub* operator->() const { return &hub; }
};

// PATH with the rig's ssh wrapper first, for the hub's ssh runs.
struct WrapperOnPath {
  std::string saved;
  explicit WrapperOnPath(const SshServer& sshd) {
    if (const char* path = ::getenv("PATH")) saved = path;
    ::setenv("PATH", sshd.path_with_wrapper().c_str(), 1);
  }
  ~WrapperOnPath() { ::setenv("PATH", saved.c_str(), 1); }
};

std::string screen(const TerminalHub& hub, std::string_view key) {
  auto view = hub.view(key);
  return view ? (*view)->lock()->model.screen_text() : std::string();
}

std::string failure(const TerminalHub& hub) {
  const HubState state = hub.state();
  return state.failure() ? *state.failure() : std::string();
}

// What a hub's end run does once the hub let go: the far service is named
// (no pid), then ended by its pid.
std::string end_far_service(Inner& inner, std::string_view host) {
  const auto named = remote_end_run(inner, host, std::nullopt, std::nullopt);
  if (!named) return named.error();
  const auto* line = std::get_if<outcome::Line>(&*named);
  const auto* running = line ? std::get_if<end::Running>(&line->line) : nullptr;
  if (!running) return std::string(named->word());
  const auto ended = remote_end_run(inner, host, std::nullopt, running->pid);
  return ended ? std::string(ended->word()) : ended.error();
}

TermSpec printing(std::string key, std::string text) {
  return TermSpec{.key = std::move(key),
                  .program = {{"/bin/sh", {"-c", "printf " + text + "; exec sleep 600"}}},
                  .columns = 80,
                  .rows = 24};
}

TEST(RemoteHub, AStandInServiceIsReachedThroughItsProxyAndFollowedWhenItDies) {
  TempDir temp;
  host_client::testing::LocalServiceFixture far(temp / "far");
  const RemoteTarget target = remote_target::StandIn{kProgram, far.data_dir()};
  RemoteHub hub(temp / "desk", target);
  EXPECT_EQ(hub->service_host(), "far (local stand-in)");
  ASSERT_TRUE(wait_until([&] { return hub->state().connected(); }, 60s)) << failure(hub.hub);
  EXPECT_FALSE(hub->remote_link());
  EXPECT_FALSE(shared(hub.hub).take_over.load()) << "asked for the first attempt only";
  EXPECT_FALSE(shared(hub.hub).read_only.load());
  EXPECT_EQ(hub->provisioned_target(), target);
  EXPECT_TRUE(hub->service_build().has_value());
  EXPECT_FALSE(hub->restart_offer());

  hub->create(printing("W:C:1", "far-hi"));
  ASSERT_TRUE(wait_until([&] { return screen(hub.hub, "W:C:1").starts_with("far-hi"); }, 30s))
      << screen(hub.hub, "W:C:1");

  // The far service dies: the hub notices, gets a fresh one going and is
  // connected again, with the old connection's views gone.
  const auto generation = shared(hub.hub).generation.load();
  far.end_service();
  ASSERT_TRUE(wait_until([&] { return shared(hub.hub).generation.load() > generation && hub->state().connected(); }, 60s))
      << failure(hub.hub);
  EXPECT_FALSE(hub->remote_link());

  hub->create(printing("W:C:2", "again"));
  ASSERT_TRUE(wait_until([&] { return screen(hub.hub, "W:C:2").starts_with("again"); }, 30s));

  // The terminal the dead service ran starts again, and says what it lost:
  // on its node, and once for the machine.
  hub->create(printing("W:C:1", "anew"));
  ASSERT_TRUE(wait_until([&] { return screen(hub.hub, "W:C:1").find("anew") != std::string::npos; }, 30s));
  // Wrapped at the terminal's width: compared without the blanks.
  const auto bare = [](std::string text) {
    std::erase_if(text, [](char c) { return c == ' ' || c == '\n'; });
    return text;
  };
  EXPECT_TRUE(bare(screen(hub.hub, "W:C:1"))
                  .starts_with(bare("This machine's terminal service was restarted: what ran here and its output are "
                                    "gone.")))
      << screen(hub.hub, "W:C:1");
  const auto told = hub->take_notices();
  EXPECT_NE(std::ranges::find(told,
                              "The terminal service on far (local stand-in) was restarted: its terminal starts "
                              "again, without the program that ran there and its output."),
            told.end())
      << fmt::format("{}", fmt::join(told, " | "));

  // Ended through `--end-service` once the hub let go: no service is left.
  hub.hub.stop();
  EXPECT_EQ(end_far_service(shared(hub.hub), label(target)), "ended");
  EXPECT_TRUE(wait_until([&] { return !host_client::launcher::daemon_runs(far.run_dir()); }, 20s));
}

// The machines' one policy against a real sshd: a way with nothing at its
// end (the port refuses) is tried every second; a host that takes each
// login and drops it is tried less and less often, towards a minute apart.
// Retry cuts a wait short without changing the next one.
TEST(RemoteHub, AClosedWayIsTriedEverySecondAndAHostThatDropsEachLinkLessAndLessOften) {
  const struct {
    SshServer::Variant variant;
    std::vector<std::uint64_t> waits;
    std::string_view words;
  } cases[] = {
      {SshServer::Variant::NothingListens, {1, 1, 1, 1}, "Connection refused"},
      {SshServer::Variant::DropsLinks, {2, 4, 8, 16}, "closed the connection"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    TempDir temp;
    SshServer sshd(c.variant);
    WrapperOnPath wrapper(sshd);
    RemoteHub hub(temp / "desk", remote_target::Ssh{std::string(SshServer::kHost), std::nullopt, kProgram.string()});

    // Each attempt's wait, as the hub shows it while it waits.
    std::map<std::uint32_t, std::uint64_t> waits;
    std::optional<RemoteLink> last;
    auto watch_until = [&](std::uint32_t attempt) {
      return wait_until(
          [&] {
            if (auto link = hub->remote_link(); link && link->error) {
              waits[link->attempt] = link->retry_secs;
              last = link;
            }
            return waits.contains(attempt);
          },
          60s);
    };
    for (std::uint32_t attempt = 1; attempt <= c.waits.size(); ++attempt) {
      ASSERT_TRUE(watch_until(attempt)) << failure(hub.hub);
      hub->retry_now();
    }
    std::vector<std::uint64_t> seen;
    for (std::uint32_t attempt = 1; attempt <= c.waits.size(); ++attempt) seen.push_back(waits[attempt]);
    EXPECT_EQ(seen, c.waits);
    EXPECT_EQ(last->host, SshServer::kHost);
    EXPECT_FALSE(last->reconnecting);
    EXPECT_NE(last->error->find(c.words), std::string::npos) << *last->error;
    EXPECT_TRUE(wait_until([&] { return failure(hub.hub).find(". Retrying in ") != std::string::npos; }, 60s))
        << failure(hub.hub);
    EXPECT_FALSE(hub->state().connected());
    // One login an attempt, and only for the host that takes them.
    if (c.variant == SshServer::Variant::DropsLinks) {
      EXPECT_GE(sshd.logins(), c.waits.size()) << sshd.log();
      EXPECT_LE(sshd.logins(), c.waits.size() + 1) << sshd.log();
    }
  }
}

TEST(RemoteHub, SshRefusalsReachTheLinkAsTheirOwnWords) {
  struct Case {
    SshServer::Variant variant;
    std::string_view words;
  };
  const Case cases[] = {
      {SshServer::Variant::WrongKey, "Permission denied ("},
      {SshServer::Variant::UnknownHostKey, "Host key verification failed"},
  };
  for (const auto& c : cases) {
    TempDir temp;
    SshServer sshd(c.variant);
    WrapperOnPath wrapper(sshd);
    RemoteHub hub(temp / "desk", remote_target::Ssh{std::string(SshServer::kHost), std::nullopt, kProgram.string()});
    std::string error;
    EXPECT_TRUE(wait_until(
        [&] {
          auto link = hub->remote_link();
          if (link && link->error) error = *link->error;
          return !error.empty();
        },
        60s))
        << c.words;
    EXPECT_NE(error.find(c.words), std::string::npos) << error;
    EXPECT_FALSE(hub->state().connected());
  }
}

// A hub let go of (no canvas uses its machine any more) ends the far
// service only when nothing there needs it; its link ends either way.
TEST(RemoteHub, LettingGoOfAMachineEndsItsServiceOnlyWhenNothingThereNeedsIt) {
  struct Case {
    const char* name;
    bool terminal_runs;
    bool other_desktop;
    bool service_stays;
  };
  const Case cases[] = {
      {"idle", false, false, false},
      {"a terminal runs there", true, false, true},
      {"another desktop uses it", false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    host_client::testing::LocalServiceFixture far(temp / "far");
    const RemoteTarget target = remote_target::StandIn{kProgram, far.data_dir()};
    std::optional<TerminalHub> other;
    if (c.other_desktop) {
      other = TerminalHub::start_remote(temp / "other", "desk-other", {.target = target}, {});
      ASSERT_TRUE(wait_until([&] { return other->state().connected(); }, 60s)) << failure(*other);
    }
    {
      RemoteHub hub(temp / "desk", target);
      ASSERT_TRUE(wait_until([&] { return hub->state().connected(); }, 60s)) << failure(hub.hub);
      if (c.terminal_runs) {
        hub->create(printing("W:C:1", "kept"));
        ASSERT_TRUE(wait_until([&] { return screen(hub.hub, "W:C:1").starts_with("kept"); }, 30s));
      }
      hub->release();
      hub.hub.stop();  // returns once the worker ended: the release is done
    }
    if (c.service_stays) {
      EXPECT_TRUE(host_client::launcher::daemon_runs(far.run_dir()));
    } else {
      EXPECT_TRUE(wait_until([&] { return !host_client::launcher::daemon_runs(far.run_dir()); }, 60s));
    }
    if (other) other->stop();
  }
}

// sshd stopped for a cut of any length: every try meanwhile meets a closed
// way and waits one second, never more, so the hub is back at the try
// after sshd is; the terminal the machine kept runs on and takes keys.
TEST(RemoteHub, ThroughALongCutTheHubTriesEverySecondAndIsBackWithTheTerminalTheMachineKept) {
  TempDir temp;
  SshServer sshd;
  WrapperOnPath wrapper(sshd);
  // The machine's service runs on its own, as on a real machine: the cut
  // ends the ssh sessions, never the service.
  host_client::testing::LocalServiceFixture far(sshd.remote_home() / ".local/share/korvale");
  ASSERT_TRUE(host_client::launcher::ensure_with(far.data_dir(), kProgram, "desk-first", false,
                                                 host_client::launcher::kLimits));
  std::filesystem::create_directories(temp / "desk");
  RemoteHub hub(temp / "desk", remote_target::Ssh{std::string(SshServer::kHost), std::nullopt, kProgram.string()});
  ASSERT_TRUE(wait_until([&] { return hub->state().connected(); }, 90s)) << failure(hub.hub) << sshd.log();
  // Its first line names the shell's process: the same after the cut when
  // it is the same terminal.
  const TermSpec kept{
      .key = "W:C:1", .program = {{"/bin/sh", {"-c", "echo kept-$$; exec cat"}}}, .columns = 80, .rows = 24};
  hub->create(kept);
  ASSERT_TRUE(wait_until([&] { return screen(hub.hub, "W:C:1").starts_with("kept-"); }, 30s));
  const std::string first_line = screen(hub.hub, "W:C:1").substr(0, screen(hub.hub, "W:C:1").find('\n'));
  const auto generation = shared(hub.hub).generation.load();

  sshd.pause();
  // Twelve tries in a row find nothing at the ssh port; each waits a second.
  std::map<std::uint32_t, std::uint64_t> waits;
  ASSERT_TRUE(wait_until(
      [&] {
        if (auto link = hub->remote_link(); link && link->error) waits[link->attempt] = link->retry_secs;
        return waits.size() >= 12;
      },
      120s))
      << failure(hub.hub);
  for (const auto& [attempt, secs] : waits) EXPECT_EQ(secs, 1u) << "attempt " << attempt;

  ASSERT_TRUE(sshd.resume()) << sshd.log();
  ASSERT_TRUE(wait_until([&] { return hub->state().connected() && shared(hub.hub).generation.load() > generation; }, 60s))
      << failure(hub.hub) << sshd.log();
  EXPECT_FALSE(hub->remote_link());
  // Asked for again, as a canvas asks after a reconnect: the one the machine
  // kept is taken as it runs.
  hub->create(kept);
  ASSERT_TRUE(wait_until([&] { return screen(hub.hub, "W:C:1").starts_with(first_line); }, 30s))
      << "not the terminal the machine kept: " << screen(hub.hub, "W:C:1");
  hub->send_input("W:C:1", "typed-after-the-cut\r", false);
  EXPECT_TRUE(
      wait_until([&] { return screen(hub.hub, "W:C:1").find("typed-after-the-cut") != std::string::npos; }, 30s))
      << screen(hub.hub, "W:C:1");
  EXPECT_FALSE(hub->input_notice());
}

TEST(RemoteHub, AnSshMachineRunsATerminalOfTheHub) {
  TempDir temp;
  SshServer sshd;
  WrapperOnPath wrapper(sshd);
  // The far side is this computer, so this build's korvaled runs there as it
  // is; its state folder is the far home's.
  const RemoteTarget target = remote_target::Ssh{std::string(SshServer::kHost), std::nullopt, kProgram.string()};
  // The desktop's state folder, as start-up makes it before any hub.
  std::filesystem::create_directories(temp / "desk");
  {
    RemoteHub hub(temp / "desk", target);
    ASSERT_TRUE(wait_until([&] { return hub->state().connected(); }, 90s)) << failure(hub.hub) << sshd.log();
    EXPECT_EQ(hub->provisioned_target(), target);
    hub->create(printing("W:C:3", "over-ssh"));
    ASSERT_TRUE(wait_until([&] { return screen(hub.hub, "W:C:3").starts_with("over-ssh"); }, 30s))
        << screen(hub.hub, "W:C:3");
    // The link is the master of its connection: an ssh run as git sync
    // makes them goes through it.
    const auto socket = link_socket(temp / "desk", target);
    ASSERT_TRUE(socket);
    sys::Command check{.program = "sh",
                       .args = {"-c", fmt::format("ssh {} -O check {} 2>&1 && ssh {} -- {} echo through-the-link",
                                                  host_client::remote::through_connection(*socket), SshServer::kHost,
                                                  host_client::remote::through_connection(*socket), SshServer::kHost)}};
    check.timeout = 60s;
    const auto through = sys::run(check);
    ASSERT_TRUE(through && through->status.success()) << (through ? through->stdout_data : through.error().text());
    EXPECT_NE(through->stdout_data.find("Master running"), std::string::npos) << through->stdout_data;
    EXPECT_NE(through->stdout_data.find("through-the-link"), std::string::npos) << through->stdout_data;
    hub.hub.stop();
    EXPECT_EQ(end_far_service(shared(hub.hub), label(target)), "ended");
  }
  sshd.end_sessions();
}

#ifdef KORVALE_TEST_SERVER_DIR
TEST(RemoteHub, AnSshMachineGetsThisBuildsSignedServerInstalledAndRunsATerminal) {
  TempDir temp;
  SshServer sshd;
  WrapperOnPath wrapper(sshd);
  const RemoteTarget target =
      remote_target::Ssh{std::string(SshServer::kHost), std::nullopt, std::string(kDefaultServer)};
  {
    // The desktop's data folder is there, as it always is: the connect's
    // master keeps its socket in it.
    std::filesystem::create_directories(temp / "desk");
    RemoteHub hub(temp / "desk", target, std::filesystem::path(KORVALE_TEST_SERVER_DIR));
    // Installing a debug build's server takes a while.
    ASSERT_TRUE(wait_until([&] { return hub->state().connected(); }, 300s)) << failure(hub.hub) << sshd.log();
    const auto installed =
        sshd.remote_home() / ".korvale" / "bin" / fmt::format("korvale-server-{}", build_info::version());
    const auto provisioned = hub->provisioned_target();
    ASSERT_TRUE(provisioned);
    ASSERT_NE(provisioned->server(), nullptr);
    EXPECT_TRUE(std::filesystem::equivalent(*provisioned->server(), installed)) << *provisioned->server();
    EXPECT_EQ(std::filesystem::status(installed).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    EXPECT_EQ(hub->service_build(), std::string(build_info::version()));
    EXPECT_FALSE(hub->restart_offer());
    // The probe, the uploads and the link itself went through one login.
    EXPECT_EQ(sshd.logins(), 1u) << sshd.log();

    hub->create(printing("W:C:4", "installed"));
    ASSERT_TRUE(wait_until([&] { return screen(hub.hub, "W:C:4").starts_with("installed"); }, 30s))
        << screen(hub.hub, "W:C:4");
    hub.hub.stop();
    EXPECT_EQ(end_far_service(shared(hub.hub), label(target)), "ended");
  }
  sshd.end_sessions();
}
#endif

// A far server whose answer the test writes: what it prints and its exit
// status decide the outcome together.
TEST(RemoteHub, AnEndRunCountsOnlyAnAnswerItsExitStatusAgreesWith) {
  struct Case {
    const char* output;
    int status;
    const char* stderr_text;
    std::string_view word;
  };
  const Case cases[] = {
      {"korvale-end 1 ended\\n", 0, "", "ended"},
      {"korvale-end 1 ended\\r\\nbye\\n", 0, "", "ended"},
      {"korvale-end 1 not-running\\nkorvale-end 1 ended\\n", 0, "", "ended"},
      {"korvale-end 1 ended\\n", 1, "", "failed"},
      {"korvale-end 1 refused not-korvaled pid=4\\n", 0, "", "failed"},
      {"korvale-end 1 refused not-korvaled pid=4\\n", 1, "", "refused"},
      {"korvale-end\\n", 0, "", "failed"},
      {"", 2, "korvaled: unknown argument --end-service", "too_old"},
      {"", 255, "", "failed"},
  };
  TempDir temp;
  for (const auto& c : cases) {
    const auto program = temp / "far-server";
    {
      std::ofstream script(program);
      script << "#!/bin/sh\nprintf '" << c.output << "'\nprintf '%s' '" << c.stderr_text << "' >&2\nexit " << c.status
             << "\n";
    }
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    auto [hub, jobs] = TerminalHub::inner(temp / "desk", "desk-end", {});
    const RemoteTarget target = remote_target::StandIn{program, temp / "far"};
    shared(hub).provisioned_target.set(target);
    const auto ended = remote_end_run(shared(hub), label(target), std::nullopt, 7);
    ASSERT_TRUE(ended) << c.output << ": " << ended.error();
    EXPECT_EQ(ended->word(), c.word) << c.output;
  }
}

TEST(RemoteHub, EndingBeforeAnyAttemptReachedTheMachineSaysSo) {
  TempDir temp;
  auto [hub, jobs] = TerminalHub::inner(temp / "desk", "desk-end", {});
  const auto ended = remote_end_run(shared(hub), "box", std::nullopt, 3);
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error(),
            "Korvale hasn't reached its server on box yet, so it can't restart the service there. End korvaled on box "
            "by hand.");
  end_remote(shared(hub), "box", std::nullopt, 3);
  EXPECT_EQ(hub.take_notices(), std::vector<std::string>{ended.error()});
  EXPECT_TRUE(hub.restarting());
}

TEST(RemoteHub, EachEndOutcomeBecomesOneLineForTheCanvases) {
  using restart_service::EndOutcome;
  struct Case {
    RemoteEndResult result;
    std::string text;
  };
  const Case cases[] = {
      {std::unexpected(std::string("not a host: -x")), "not a host: -x"},
      {EndOutcome{outcome::Line{end::Ended{}}}, "The terminal service on box was restarted"},
      {EndOutcome{outcome::Line{end::NotRunning{}}},
       "The terminal service on box had already stopped; starting a new one"},
      {EndOutcome{outcome::Line{end::Running{12, "0.1"}}},
       "Korvale couldn't check the terminal service on box, so it ended nothing."},
      {EndOutcome{outcome::Line{end::Refused{end::Refusal::StillRunning, 12}}},
       "Korvale didn't end the terminal service on box: process 12 is still running."},
      {EndOutcome{outcome::Host{"the host key changed"}}, "the host key changed"},
      {EndOutcome{outcome::TooOld{}},
       "box's Korvale server can't restart its service. End process 9 on box, or update Korvale there."},
      {EndOutcome{outcome::Failed{}}, "Korvale couldn't check the terminal service on box, so it ended nothing."},
      {EndOutcome{outcome::TimedOut{}},
       "Korvale couldn't tell whether the terminal service on box was restarted. It's connecting again."},
  };
  for (const auto& c : cases) EXPECT_EQ(end_remote_text(c.result, "box", 9), c.text);
}

TEST(ServerBinaries, OnlyRegularFilesOfTheConfiguredFolderCount) {
  TempDir temp;
  const auto folder = temp / "servers";
  std::filesystem::create_directories(folder / "korvale-aarch64-unknown-linux-musl");
  std::ofstream(folder / "korvale-server-x86_64-unknown-linux-musl") << "x";
  std::ofstream(temp / "real-cli") << "x";
  std::filesystem::create_symlink(temp / "real-cli", folder / "korvale-x86_64-unknown-linux-musl");
  std::filesystem::create_symlink(temp / "gone", folder / "korvale-server-aarch64-unknown-linux-musl");

  auto found = server_binaries(folder);
  EXPECT_EQ(found.server_x86_64, folder / "korvale-server-x86_64-unknown-linux-musl");
  EXPECT_FALSE(found.server_aarch64);  // a dangling link
  EXPECT_EQ(found.cli_x86_64, folder / "korvale-x86_64-unknown-linux-musl");
  EXPECT_FALSE(found.cli_aarch64);  // a folder of that name

  // Read afresh: a file added now counts at the next call.
  std::filesystem::remove(folder / "korvale-server-aarch64-unknown-linux-musl");
  std::ofstream(folder / "korvale-server-aarch64-unknown-linux-musl") << "x";
  EXPECT_TRUE(server_binaries(folder).server_aarch64);

  // A configured folder that does not exist hides the shipped one.
  EXPECT_EQ(servers_folder(temp / "nowhere"), temp / "nowhere");
  EXPECT_EQ(servers_folder(std::nullopt)->filename(), "servers") << "beside the program";
  found = server_binaries(servers_folder(temp / "nowhere"));
  EXPECT_FALSE(found.server_x86_64 || found.server_aarch64 || found.cli_x86_64 || found.cli_aarch64);
}

}  // namespace
}  // namespace korvale_desktop::machines::terminal_hub
