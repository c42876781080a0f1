// The probe at start: what it keeps of a host's terminal list, how each
// outcome changes the remembered machines and their file, its time budget,
// and the whole round against a real machine over the test sshd and a real
// korvaled there, which it reaches without ever prompting.
#include "korvale-desktop/crew/census/remote_probe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "build_info/build_info.h"
#include "host_client/host_client.h"
#include "host_client/launcher.h"
#include "host_client/testing/local_service.h"
#include "host_client/testing/ssh_server.h"
#include "korvale-desktop/crew/census/load.h"
#include "platform/sys/time.h"
#include "test_support/test_support.h"

namespace korvale_desktop::crew::probe {
namespace {

namespace terminal = host_wire::terminal;
using census::Agent;
using census::HostMap;
using census::HostSet;
using census::target::Ssh;
using census::target::Wsl;
using test_support::TempDir;
using namespace std::chrono_literals;

// Builds one entry of a host's terminal list. The status stays at its default unless `running` is
// false, and the tests count on that default reading as a running terminal.
terminal::TerminalInfo info(std::string peer, std::optional<std::string> agent, std::optional<std::string> desktop,
                            bool running = true) {
  terminal::TerminalInfo t;
  t.peer_id = std::move(peer);
  t.agent = std::move(agent);
  t.desktop = std::move(desktop);
  // A terminal that ended with exit code 0 is still in the list, so it has to be told apart by its
  // status and not by its absence.
  if (!running) t.status = terminal::status::Completed{0};
  return t;
}

TEST(RemoteProbe, ThisDesktopsRunningAgentsAreMine) {
  // Each entry that must be dropped differs from a kept one in a single respect: a shell, no agent
  // kind, another desktop, no desktop, or already completed. A failure therefore points at one
  // condition of the filter. The first and last entries remain, in list order.
  const std::vector<terminal::TerminalInfo> list = {
      info("w:c:1", "codex", "desk-1"),
      info("w:c:2", "shell", "desk-1"),
      info("w:c:3", std::nullopt, "desk-1"),
      info("w:c:4", "codex", "desk-2"),
      info("w:c:5", "codex", std::nullopt),
      info("w:c:6", "codex", "desk-1", /*running=*/false),
      info("w:c:7", "claude_code", "desk-1"),
  };
  EXPECT_EQ(mine(list, "desk-1"), (std::vector<Agent>{{"w:c:1", "codex"}, {"w:c:7", "claude_code"}}));
  // A desktop that owns nothing on the host gets an empty list, which `apply` later treats as a
  // reason to forget the machine.
  EXPECT_TRUE(mine(list, "desk-3").empty());
}

TEST(RemoteProbe, MachinesThatAskedForTheUserAreLeftAlone) {
  // "ssh:b:22" is written before "ssh:a:22" on purpose, so the expected order can only come from
  // the map's keys.
  const HostMap hosts = {
      {"ssh:b:22", HostSet{.target = Ssh{"b", 22}, .needs_user = true}},
      {"ssh:a:22", HostSet{.target = Ssh{"a", 22}}},
      {"wsl:U", HostSet{.target = Wsl{"U"}}},
  };
  const auto listed = machines(hosts);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].first, "ssh:a:22");
  // WSL machines pass this filter although they are never asked; it is `run` that skips them.
  EXPECT_EQ(listed[1].first, "wsl:U");
  EXPECT_TRUE(machines({}).empty());
}

// A census with a state folder and remembered machines, as the start leaves it.
struct Census {
  // Declared before the census so that the folder exists first and is removed last.
  TempDir dir;
  census::AgentCounter census;
  // One minute in the past, so a `seen_at` equal to the test's `now` shows that `apply` refreshed
  // it.
  const std::uint64_t seen = sys::now_ms() - 60'000;
  Census() {
    // These are the ssh host names and a lower-case form of the WSL name, not hub keys such as
    // "ssh:a:22". `on_disk` passes the same set when it reads the file back.
    census.set_in_use({"a", "b", "wsl:u"});
    census.set_remembered({
        {"ssh:a:22", HostSet{.target = Ssh{"a", 22}, .seen_at = seen, .host_epoch = 4, .agents = {{"w:c:1", "codex"}}}},
        {"ssh:b:22", HostSet{.target = Ssh{"b", 22},
                             .seen_at = seen,
                             .host_epoch = 4,
                             .agents = {{"w:c:2", "codex", "Fixer", "Main"}}}},
        {"wsl:U", HostSet{.target = Wsl{"U"}, .seen_at = seen, .host_epoch = 4, .agents = {{"w:c:3", "codex"}}}},
    });
    // Set after the remembered machines are in place. The tests rely on no file being there until
    // an outcome changes something.
    census.set_state_folder(dir.path());
  }
  std::filesystem::path file() const { return dir / census::kFileName; }
  // Goes through the same reader a start would use, so the checks see what was persisted and not
  // what the census holds in memory.
  HostMap on_disk() const { return census::read(dir.path(), sys::now_ms(), {"a", "b", "wsl:u"}); }
};

TEST(RemoteProbe, EachOutcomeSettlesOrKeepsTheRememberedMachine) {
  Census c;
  const std::uint64_t now = sys::now_ms();

  // An unsettled outcome carries no news about the machine, so neither memory nor disk may change.
  apply(c.census, "ssh:a:22", outcome::Unsettled{}, now);
  EXPECT_FALSE(std::filesystem::exists(c.file())) << "nothing settled, nothing written";

  // An answer replaces the whole agent list and does not merge into it: "w:c:2" is missing from
  // the new list, so it goes along with its title and canvas, and the epoch moves from 4 to 77.
  apply(c.census, "ssh:b:22", outcome::Agents{{{"w:c:8", "codex"}, {"w:c:9", "grok"}}, 77}, now);
  auto disk = c.on_disk();
  // All three machines are in the file although only one changed, because persisting writes the
  // full map.
  ASSERT_EQ(disk.size(), 3u);
  const HostSet& b = disk.at("ssh:b:22");
  EXPECT_EQ(b.target, census::Target(Ssh{"b", 22}));
  EXPECT_EQ(b.seen_at, now);
  EXPECT_EQ(b.host_epoch, 77u);
  EXPECT_EQ(b.agents, (std::vector<Agent>{{"w:c:8", "codex"}, {"w:c:9", "grok"}}));
  EXPECT_EQ(disk.at("ssh:a:22").agents, (std::vector<Agent>{{"w:c:1", "codex"}}));

  // Two ways to be forgotten: "a" has no service any more, while "b" has a running service (epoch
  // 78) with no agents of this desktop. Only the WSL entry is left of the three.
  apply(c.census, "ssh:a:22", outcome::Gone{}, now);
  apply(c.census, "ssh:b:22", outcome::Agents{{}, 78}, now);
  disk = c.on_disk();
  EXPECT_EQ(disk.size(), 1u);
  EXPECT_TRUE(disk.contains("wsl:U"));
  EXPECT_EQ(c.census.remembered().size(), 1u);

  // A machine forgotten while it was asked stays forgotten.
  std::filesystem::remove(c.file());
  // "ssh:a:22" was dropped by the Gone outcome above. The file was deleted just before, so any
  // write, even of unchanged content, would show up as the file coming back.
  apply(c.census, "ssh:a:22", outcome::Agents{{{"w:c:1", "codex"}}, 5}, now);
  EXPECT_FALSE(std::filesystem::exists(c.file()));
}

TEST(RemoteProbe, WslIsNotAskedAndTimeLeftBoundsEachMachine) {
  Census c;
  std::vector<std::string> asked;
  std::vector<std::chrono::milliseconds> given;
  // Stands in for ssh: it records whom it was asked about and how much time it was given, so the
  // test needs no network.
  const Asker slow = [&](const Ssh& target, std::chrono::milliseconds left) -> Outcome {
    asked.push_back(target.host);
    given.push_back(left);
    // The first machine uses up the whole budget.
    if (target.host == "a") std::this_thread::sleep_for(left + 50ms);
    // Every machine that is asked gets forgotten, which makes the remembered map a second record
    // of who was asked.
    return outcome::Gone{};
  };
  // Key order puts "a" first. It sleeps 50 ms longer than the time it was given, so the 300 ms are
  // surely spent when "b" comes up.
  run(c.census, machines(c.census.remembered()), slow, 300ms);
  EXPECT_EQ(asked, std::vector<std::string>{"a"});
  ASSERT_EQ(given.size(), 1u);
  // Not an equality: some of the budget may pass before the first machine is asked.
  EXPECT_LE(given[0], 300ms);
  const auto left = c.census.remembered();
  // An answer that arrives after the budget has run out is still applied; the budget only decides
  // whether another machine is asked.
  EXPECT_FALSE(left.contains("ssh:a:22"));
  EXPECT_TRUE(left.contains("ssh:b:22")) << "no time was left to ask it";
  EXPECT_TRUE(left.contains("wsl:U"));

  asked.clear();
  // The WSL entry comes first here to show that skipping it does not end the round: "b" is still
  // asked, and answers at once.
  run(c.census, {{"wsl:U", Wsl{"U"}}, {"ssh:b:22", Ssh{"b", 22}}}, slow, 5s);
  EXPECT_EQ(asked, std::vector<std::string>{"b"});
  EXPECT_TRUE(c.census.remembered().contains("wsl:U"));
}

// The real round: a remembered file from the last run, a machine over ssh
// whose provisioned service runs two agents of this desktop, and an
// askpass program that would leave a mark if anything were ever asked.
class ProbeOverSsh : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto bin = sshd.remote_home() / ".korvale" / "bin";
    std::filesystem::create_directories(bin);
    // The far side is expected to have a service program named after this build's version, so the
    // freshly built one is linked under that name instead of being installed.
    std::filesystem::create_symlink(KORVALED_PROGRAM,
                                    bin / ("korvale-server-" + std::string(build_info::version())));
    // The script answers "yes" as well as leaving the mark, so an unwanted prompt would be noticed
    // afterwards rather than hang the test.
    test_support::write_file(ask_script, "#!/bin/sh\ntouch '" + asked_mark.string() + "'\necho yes\n");
    // ssh runs the askpass file as a program, so it needs the execute permission.
    std::filesystem::permissions(ask_script, std::filesystem::perms::owner_all);
  }

  // Agents on the far service, as this desktop and another one made them.
  std::uint64_t start_agents() {
    // Connects to the service's data folder directly, not over ssh, under the desktop id "desk-1"
    // that the probe later asks for.
    auto mine = host_client::launcher::ensure_with(service.data_dir(), KORVALED_PROGRAM, "desk-1", false,
                                                   host_client::launcher::kLimits);
    // EXPECT and a return of 0, because a fatal ASSERT can only be used in a function returning
    // void. The caller turns the 0 into a fatal failure.
    EXPECT_TRUE(mine) << (mine ? "" : mine.error().text());
    if (!mine) return 0;
    // The shell is there to be filtered out: three terminals run, but the probe should report only
    // the codex and grok ones.
    for (const auto& [peer, agent] : {std::pair{"w:c:1", "codex"}, {"w:c:2", "shell"}, {"w:c:3", "grok"}}) {
      terminal::op::Create create{.peer_id = peer, .program = terminal::program::LoginShell{}, .columns = 80,
                                  .rows = 24, .agent = std::string(agent)};
      EXPECT_TRUE(mine->client->terminal(create));
    }
    return mine->client->negotiated().host_epoch;
  }

  // Member order matters: the paths and environment values below are built from `sshd` and
  // `local`. Destruction runs in reverse, so the environment is restored before the server and
  // folders go away.
  host_client::testing::SshServer sshd;
  TempDir local;
  host_client::testing::LocalServiceFixture service{sshd.remote_home() / ".local" / "share" / "korvale"};
  const std::filesystem::path ask_script = local / "askpass";
  const std::filesystem::path asked_mark = local / "asked";
  test_support::ScopedEnv path{"PATH", sshd.path_with_wrapper()};
  test_support::ScopedEnv askpass{"SSH_ASKPASS", ask_script.string()};
  // "force" makes OpenSSH use the askpass program even when a terminal is attached; older releases
  // also want DISPLAY set before they consider it.
  test_support::ScopedEnv require{"SSH_ASKPASS_REQUIRE", "force"};
  test_support::ScopedEnv display{"DISPLAY", ":0"};
  const std::string key = "ssh:" + std::string(host_client::testing::SshServer::kHost) + ":22";
};

TEST_F(ProbeOverSsh, TheRememberedFileSurvivesARestartAndTheProbeBringsItUpToDate) {
  const std::uint64_t epoch = start_agents();
  ASSERT_NE(epoch, 0u);
  const std::set<std::string> in_use = {std::string(host_client::testing::SshServer::kHost)};

  // The last run's file: an agent that has ended since.
  {
    // Lives in its own scope so that the file is the only thing handed on to the second census.
    // Epoch 1 and "w:c:0" match nothing on the far service.
    census::AgentCounter before;
    before.set_in_use(in_use);
    before.set_remembered({{key, HostSet{.target = Ssh{std::string(host_client::testing::SshServer::kHost), 22},
                                         .seen_at = sys::now_ms(),
                                         .host_epoch = 1,
                                         .agents = {{"w:c:0", "codex", "Old", "Main"}}}}});
    before.set_state_folder(local.path());
    before.persist();
  }

  // The next start reads it back, then asks the machine.
  census::AgentCounter census;
  auto loaded = census::load(local.path(), sys::now_ms(), in_use);
  ASSERT_FALSE(loaded.kept_in_place);
  ASSERT_EQ(loaded.hosts.size(), 1u);
  // Title and canvas survive the file, so the probe's answer below has something to replace.
  EXPECT_EQ(loaded.hosts.at(key).agents, (std::vector<Agent>{{"w:c:0", "codex", "Old", "Main"}}));
  census.set_remembered(std::move(loaded.hosts));
  census.set_in_use(in_use);
  census.set_state_folder(local.path());

  // Runs on this thread, so the file is already up to date when `run` returns. `ask` gets no stop
  // descriptor and is bounded by time alone.
  run(census, machines(census.remembered()),
      [](const Ssh& target, std::chrono::milliseconds left) { return ask(target, "desk-1", left); });
  const HostMap after = census::read(local.path(), sys::now_ms(), in_use);
  ASSERT_EQ(after.size(), 1u) << sshd.log();
  EXPECT_EQ(after.at(key).host_epoch, epoch);
  // The ended "w:c:0" is gone and the two running agents carry no title or canvas, since the far
  // list does not supply them.
  EXPECT_EQ(after.at(key).agents, (std::vector<Agent>{{"w:c:1", "codex"}, {"w:c:3", "grok"}}));
  EXPECT_FALSE(std::filesystem::exists(asked_mark)) << "ssh asked for something";

  // The service there has ended: the machine is forgotten, and the probe
  // started none.
  service.end_service();
  run(census, machines(census.remembered()),
      [](const Ssh& target, std::chrono::milliseconds left) { return ask(target, "desk-1", left); });
  EXPECT_TRUE(census.remembered().empty());
  // Forgetting the last machine writes an empty host map; the file itself stays.
  EXPECT_EQ(test_support::read_text(local / census::kFileName), R"({"schema":1,"hosts":{}})");
  // Had the probe started a service there, this one would find it.
  const Outcome again = ask(Ssh{std::string(host_client::testing::SshServer::kHost), 22}, "desk-1", 15s);
  EXPECT_TRUE(std::holds_alternative<outcome::Gone>(again)) << "the probe started a service";
  EXPECT_FALSE(std::filesystem::exists(asked_mark));
}

// In batch mode ssh cannot ask to accept the key, so the connection fails. That has to come out as
// Unsettled and not as Gone, because Gone would make `apply` forget a machine whose agents may
// still run.
TEST(RemoteProbeUnknownHost, AMachineWhoseKeyIsUnknownIsNeverAskedAboutAndKeepsItsAgents) {
  host_client::testing::SshServer sshd(host_client::testing::SshServer::Variant::UnknownHostKey);
  TempDir local;
  const auto mark = local / "asked";
  test_support::write_file(local / "askpass", "#!/bin/sh\ntouch '" + mark.string() + "'\necho yes\n");
  std::filesystem::permissions(local / "askpass", std::filesystem::perms::owner_all);
  test_support::ScopedEnv path{"PATH", sshd.path_with_wrapper()};
  test_support::ScopedEnv askpass{"SSH_ASKPASS", (local / "askpass").string()};
  test_support::ScopedEnv require{"SSH_ASKPASS_REQUIRE", "force"};
  test_support::ScopedEnv display{"DISPLAY", ":0"};

  const Ssh target{std::string(host_client::testing::SshServer::kHost), 22};
  EXPECT_TRUE(std::holds_alternative<outcome::Unsettled>(ask(target, "desk-1", 15s)));
  EXPECT_FALSE(std::filesystem::exists(mark));
}

}  // namespace
}  // namespace korvale_desktop::crew::probe
