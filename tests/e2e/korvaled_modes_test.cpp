// korvaled's modes as the desktop and ssh meet them: the proxy over pipes,
// the one-line end mode, and the login environment new terminals get.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "host_client/host_client.h"
#include "host_client/transport.h"
#include "korvaled/testing/test_client.h"
#include "platform/sys/process.h"
#include "platform/sys/spawn.h"
#include "store/lock.h"
#include "test_support/other_user.h"
#include "test_support/test_support.h"

namespace {

// The korvaled of this build, unless KORVALED_BIN names another one.
const bool kProgramChosen = [] { return ::setenv("KORVALED_BIN", KORVALED_PROGRAM, 0) == 0; }();

using namespace std::chrono_literals;
using korvaled::testing::ServiceOptions;
using korvaled::testing::ServiceProcess;
namespace fs = std::filesystem;
namespace hw = host_wire;
namespace terminal = host_wire::terminal;
using test_support::read_text;
using test_support::TempDir;
using test_support::write_file;

// Takes one byte per call so that nothing after the newline leaves the pipe: the proxy test hands
// the same descriptor to HostClient, and bytes read ahead here would be missing from its stream.
// End of file or a read error ends the line too, so a proxy that dies early gives a short or empty
// string.
std::string read_line(int fd) {
  std::string line;
  char c = 0;
  while (::read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
  return line;
}

TEST(KorvaledProxy, AClientThroughThePipesDrivesATerminalOfAnotherService) {
  TempDir far_state;
  auto far = ServiceProcess::start(far_state.path());
  ASSERT_TRUE(far) << far.error();

  sys::Command command;
  command.program = ServiceProcess::program().string();
  command.args = {"--state-dir", far_state.path().string(), "--proxy"};
  command.env = korvaled::testing::quiet_env();
  command.stdin_mode = sys::StdinMode::Pipe;
  command.stdout_mode = sys::OutputMode::Capture;
  // Only stdout speaks the protocol, the greeting first and the wire after it. Stderr goes to
  // null, so no pipe can fill up that nobody reads.
  command.stderr_mode = sys::OutputMode::Null;
  auto proxy = sys::spawn_process(command);
  ASSERT_TRUE(proxy) << proxy.error().text();

  const std::string greeting = read_line(proxy->stdout_pipe.get());
  // The prefix stops at "version=", so the token must match the far service's while the version
  // may change from build to build.
  const std::string prefix = "korvale-proxy 1 token=" + (*far)->token() + " version=";
  ASSERT_TRUE(greeting.starts_with(prefix)) << greeting;

  // Both pipe ends move into the stream here, after the greeting line has been read off. From now
  // on the proxy is reached through the client, and only its pid is used again.
  auto attached = host_client::client::HostClient::connect_over_until(
      host_client::transport::SharedStream::pipes(std::move(proxy->stdout_pipe), std::move(proxy->stdin_pipe)),
      (*far)->token(), "desk-far", hw::Access::Writable, true, host_client::client::remote_capabilities(),
      std::chrono::steady_clock::now() + 20s);
  ASSERT_TRUE(attached) << attached.error().text();
  terminal::op::Create create;
  create.peer_id = "w:c:1";
  create.program = terminal::program::Command{"/bin/sh", {"-c", "echo through-the-proxy"}};
  create.columns = 80;
  create.rows = 24;
  auto created = attached->client->terminal(create);
  ASSERT_TRUE(created) << created.error().text();
  const auto id = std::get<terminal::result::Created>(*created).terminal_id;
  // The command may have printed and ended before this attach. The loop below takes its text from
  // the records alone; this answer is only checked for success.
  auto replayed = attached->client->terminal(terminal::op::Attach{id, std::nullopt});
  ASSERT_TRUE(replayed) << replayed.error().text();
  std::string seen;
  const auto until = std::chrono::steady_clock::now() + 20s;
  // The phrase is sought in all the text so far, as it may arrive cut in two, "through-" in one
  // record and "the-proxy" in the next. One deadline holds for the whole loop: if 15 s have gone,
  // the next wait lasts at most 5 s.
  while (seen.find("through-the-proxy") == std::string::npos && std::chrono::steady_clock::now() < until) {
    auto batch = attached->records.recv_for(until - std::chrono::steady_clock::now());
    if (!batch) break;
    for (const auto& record : batch->items) {
      if (const auto* out = std::get_if<terminal::event::Output>(&record.event)) seen.append(out->bytes.view());
    }
  }
  EXPECT_NE(seen.find("through-the-proxy"), std::string::npos) << seen;
  attached->client.reset();
  ::kill(proxy->pid, SIGKILL);
  // The status is collected so that the killed proxy does not stay a zombie of the test. It is not
  // checked, since SIGKILL decided it.
  int status = 0;
  ::waitpid(proxy->pid, &status, 0);
}

TEST(KorvaledProxy, IfRunningWithNoServiceSaysNone) {
  TempDir empty;
  sys::Command command;
  command.program = ServiceProcess::program().string();
  command.args = {"--state-dir", empty.path().string(), "--proxy", "--if-running"};
  command.timeout = 20s;
  auto ran = sys::run(command);
  ASSERT_TRUE(ran);
  EXPECT_EQ(ran->status.code, 0);
  // The whole output is compared: no token and no version follow "none". As the exit code is 0
  // here, a caller has to tell this case by the line, not by the status.
  EXPECT_EQ(ran->stdout_data, "korvale-proxy 1 none\n");
}

// Another user's proxy on this user's data folder can never take its lock:
// it says so and ends, rather than waiting for a service that cannot come.
TEST(KorvaledProxy, AnotherUsersProxyOnThisDataFolderSaysWhyAndEnds) {
  // Stays empty when the test does not run as root, since make() is not called then; the skip
  // message falls back to its own text.
  std::string why;
  auto other = test_support::running_as_root() ? test_support::OtherUser::make(&why) : nullptr;
  if (!other) GTEST_SKIP() << (why.empty() ? "needs root to make another user" : why);
  TempDir state;
  // Run as this user first, so that the run folder exists before its mode is set. With 0755 on the
  // data folder the other user can get as far as run, and 0700 stops them there, so the refusal is
  // about the lock file and not about a folder above it.
  ASSERT_TRUE(store::WorkspaceLock::acquire(state / "run" / "korvaled.lock"));
  ::chmod(state.path().c_str(), 0755);
  ::chmod((state / "run").c_str(), 0700);

  int out[2];
  // Both ends close at exec, but the copies dup2 makes do not carry the flag, so the proxy keeps
  // just its stdout and stderr on the pipe.
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  const std::string program = ServiceProcess::program().string();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(out[1], STDERR_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    // The proxy's input is at its end from the start, so it cannot take anything from the test's
    // own stdin.
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, STDIN_FILENO);
    // The order matters: once setuid has given up root, the group calls would be refused. Exit
    // code 97 marks a failure here and 98 a failed exec. The latter passes the check for a
    // non-zero code below, but leaves no text, so the message checks catch it.
    if (::setgroups(0, nullptr) != 0 || ::setgid(other->gid()) != 0 || ::setuid(other->uid()) != 0) ::_exit(97);
    ::execl(program.c_str(), program.c_str(), "--state-dir", state.path().c_str(), "--proxy", nullptr);
    ::_exit(98);
  }
  ::close(out[1]);
  // The parent's write end is closed by now, otherwise the loop would never see end of file.
  // Reading comes before waitpid because a child blocked on a full pipe would never exit.
  std::string said;
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // WEXITSTATUS means something only after a normal exit, so a child ended by a signal fails here.
  ASSERT_TRUE(WIFEXITED(status)) << status;
  ASSERT_NE(WEXITSTATUS(status), 97) << "the child could not become the other user";
  EXPECT_NE(WEXITSTATUS(status), 0) << said;
  // The two parts of the message are sought apart, which leaves the text between them free.
  EXPECT_NE(said.find("the data folder cannot be used: could not create lock file"), std::string::npos) << said;
  EXPECT_NE(said.find("Permission denied"), std::string::npos) << said;
}

TEST(KorvaledEndService, EndsARunningServiceWithOneLine) {
  TempDir state;
  auto service = ServiceProcess::start(state.path());
  ASSERT_TRUE(service) << service.error();
  const auto pid = static_cast<std::uint32_t>((*service)->pid());

  // Without --pid the mode only reports. The same command runs again at the end of the test, where
  // it must give the other answer.
  sys::Command probe;
  probe.program = ServiceProcess::program().string();
  probe.args = {"--state-dir", state.path().string(), "--end-service"};
  probe.timeout = 30s;
  auto probed = sys::run(probe);
  ASSERT_TRUE(probed);
  EXPECT_EQ(probed->status.code, 0);
  EXPECT_TRUE(probed->stdout_data.starts_with("korvale-end 1 running pid=" + std::to_string(pid) + " version="))
      << probed->stdout_data;

  // Taken and checked while the service runs; otherwise its absence after the end would prove
  // nothing.
  const fs::path socket = (*service)->socket();
  ASSERT_TRUE(fs::is_socket(socket)) << socket;
  // The copy keeps the data folder and the time limit; only the pid is added, the one the probe
  // has just reported.
  sys::Command end = probe;
  end.args.push_back("--pid");
  end.args.push_back(std::to_string(pid));
  auto ended = sys::run(end);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->stdout_data, "korvale-end 1 ended\n");
  EXPECT_EQ(ended->status.code, 0);
  // The line above is the tool's word for it; this asks the process itself.
  EXPECT_TRUE((*service)->wait_exit(20s));
  EXPECT_FALSE(fs::exists(socket)) << "a clean end left its socket behind";

  auto again = sys::run(probe);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->stdout_data, "korvale-end 1 not-running\n");
}

TEST(KorvaledLoginEnvironment, NewTerminalsSeeWhatTheProfileExports) {
  TempDir home;
  TempDir state;
  // One profile, two outcomes: LOGIN_PROBE must reach the cache and new terminals, while the
  // KORVALE_ variable must be left out of the cache. A login bash reads .bash_profile before it
  // would look for .profile.
  write_file(home / ".bash_profile", "export KORVALE_TEST_FROM_PROFILE=from-the-profile\nexport LOGIN_PROBE=seen\n");
  ServiceOptions options;
  options.env["SHELL"] = "/bin/bash";
  options.env["HOME"] = home.path().string();
  options.env_remove = {"KORVALE_NO_LOGIN_ENV"};
  auto started = ServiceProcess::start(state.path(), options);
  ASSERT_TRUE(started) << started.error();
  // The capture runs beside start-up; its cache file says it is done, and
  // is written only once new terminals get what it holds.
  ASSERT_TRUE(test_support::wait_until([&] { return fs::exists(state / "environment.json"); }, 60s));
  struct stat st {};
  ASSERT_EQ(::stat((state / "environment.json").c_str(), &st), 0);
  // The mask drops the file type bits. The cache holds values from the user's environment, so
  // nobody but the owner may read it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string cached = read_text(state / "environment.json");
  EXPECT_NE(cached.find("\"LOGIN_PROBE\":\"seen\""), std::string::npos);
  EXPECT_EQ(cached.find("KORVALE_TEST_FROM_PROFILE"), std::string::npos);

  auto client = (*started)->attached("desk");
  ASSERT_TRUE(client);
  terminal::op::Create create;
  create.peer_id = "w:c:1";
  // This sh is no login shell and reads no profile, so the value can only come from the
  // environment the service gave it. Were the variable missing, the line would be a bare "probe=".
  create.program = terminal::program::Command{"/bin/sh", {"-c", "echo probe=$LOGIN_PROBE"}};
  create.columns = 80;
  create.rows = 24;
  auto created = client->terminal(create);
  ASSERT_TRUE(created && std::holds_alternative<terminal::result::Created>(*created));
  const auto id = std::get<terminal::result::Created>(*created).terminal_id;
  ASSERT_TRUE(client->terminal(terminal::op::Attach{id, std::nullopt}));
  EXPECT_TRUE(client->wait_output(id, "probe=seen", 50s)) << client->output(id);
}

TEST(KorvaledLoginEnvironment, AShellThatNeverAnswersIsCutAndTerminalsStillStart) {
  TempDir home;
  TempDir state;
  const fs::path shell = home / "stuck-shell";
  // With exec the sleep takes the script's place as a single process. Its 600 s outlast both the
  // 20 s limit and the 60 s wait below, so the shell cannot end by itself in time to pass.
  write_file(shell, "#!/bin/sh\nexec sleep 600\n");
  ASSERT_EQ(::chmod(shell.c_str(), 0755), 0);
  ServiceOptions options;
  options.env["SHELL"] = shell.string();
  options.env["HOME"] = home.path().string();
  options.env_remove = {"KORVALE_NO_LOGIN_ENV"};
  auto started = ServiceProcess::start(state.path(), options);
  ASSERT_TRUE(started) << started.error();

  // The capture runs beside the service: terminals start meanwhile.
  auto client = (*started)->attached("desk");
  ASSERT_TRUE(client);
  terminal::op::Create create;
  create.peer_id = "w:c:1";
  create.program = terminal::program::Command{"/bin/sh", {"-c", "echo started"}};
  create.columns = 80;
  create.rows = 24;
  auto created = client->terminal(create);
  ASSERT_TRUE(created && std::holds_alternative<terminal::result::Created>(*created));
  const auto id = std::get<terminal::result::Created>(*created).terminal_id;
  ASSERT_TRUE(client->terminal(terminal::op::Attach{id, std::nullopt}));
  EXPECT_TRUE(client->wait_output(id, "started", 20s)) << client->output(id);

  // After the limit the shell is given up, in the service's log.
  const std::string cut = shell.string() + " took longer than 20 s to start";
  // Looks through every file in the folder and reads them afresh at each try, so neither the log's
  // name nor the moment of writing matters.
  auto logged = [&] {
    for (const auto& name : test_support::names_in(state / "logs")) {
      if (read_text(state / "logs" / name).find(cut) != std::string::npos) return true;
    }
    return false;
  };
  EXPECT_TRUE(test_support::wait_until(logged, 60s));
  // Checked only after the log line: before the capture is given up, a missing cache would say
  // nothing.
  EXPECT_FALSE(fs::exists(state / "environment.json"));
}

std::string service_log(const fs::path& state) {
  std::string log;
  for (const auto& name : test_support::names_in(state / "logs")) log += read_text(state / "logs" / name);
  return log;
}

TEST(KorvaledStartUp, NamesEveryStepThisBuildDoesNotProvide) {
  TempDir state;
  auto started = ServiceProcess::start(state.path());
  ASSERT_TRUE(started) << started.error();
  const std::string log = service_log(state.path());
  // Host-kept canvases, portals, the agents' tool link and their skills,
  // usage statistics, the usage scan and the relayer are part of every build.
  for (const std::string step : {"bridges", "portals", "\"host-kept canvases\"", "\"plain tool link for agents\"",
                                 "\"agent skills\"", "\"usage statistics\"", "\"usage scan\"", "relayer"}) {
    // A step name with blanks stands in quotes in the log, so the quotes are part of the search:
    // step=relayer, but step="usage scan".
    EXPECT_EQ(log.find("step=" + step), std::string::npos) << step << "\n" << log;
  }
}

// Connections are answered once start-up is through.
bool through_start_up(const ServiceProcess& service) {
  // Each try attaches a new client and drops it at once; false means that none got through within
  // 60 s.
  return test_support::wait_until([&] { return service.attached("desk") != nullptr; }, 60s);
}

// The program of this build under another name in `folder`.
fs::path program_as(const fs::path& folder, const std::string& name) {
  fs::create_directories(folder);
  const fs::path copy = folder / name;
  std::error_code linked;
  // A hard link costs no copying and is a full name of its own, while a symbolic link would lead
  // /proc/self/exe back to the build's path. It fails across file systems, and then the file is
  // copied; if that fails too, copy_file throws. The linked file is the build's own program, so
  // never write to it.
  fs::create_hard_link(KORVALED_PROGRAM, copy, linked);
  if (linked) fs::copy_file(KORVALED_PROGRAM, copy);
  return copy;
}

TEST(KorvaledStartUp, AServerCopyLinksThePlainToolAndInstallsTheAgentSkills) {
  TempDir temp;
  const fs::path bin = temp / "bin";
  const fs::path server = program_as(bin, "korvale-server-0.1.30");
  write_file(bin / "korvale-0.1.30", "#!/bin/sh\n");
  // A link left by an older server copy is replaced.
  fs::create_symlink("korvale-0.1.29", bin / "korvale");
  const fs::path home = temp / "home";
  // Two agents' folders exist and .claude does not: skills must go into the first two, and the
  // third must not be created.
  fs::create_directories(home / ".codex");
  fs::create_directories(home / ".agents");

  // Has to be set before start(), so that the service launched is the renamed program.
  test_support::ScopedEnv program("KORVALED_BIN", server.string());
  auto started = ServiceProcess::start(
      temp / "state", ServiceOptions{.env = {{"HOME", home.string()}}, .env_remove = {"KORVALE_NO_SKILLS"}});
  ASSERT_TRUE(started) << started.error();
  // Connections are taken once start-up is through, the link step included.
  ASSERT_TRUE(through_start_up(**started));
  // read_symlink gives the text stored in the link, so this also requires a relative target: the
  // bare name, without the folder.
  EXPECT_EQ(fs::read_symlink(bin / "korvale"), "korvale-0.1.30");
  ASSERT_TRUE(test_support::wait_until([&] {
    const std::string log = service_log(temp / "state");
    return log.find("korvale skill installed dir=" + (home / ".agents/skills").string()) != std::string::npos;
  }, 60s)) << service_log(temp / "state");
  const std::string log = service_log(temp / "state");
  // The wait above ended on the .agents line, so that one is present. Were the .codex line
  // missing, find would give npos, the largest value, and the comparison would fail: this checks
  // presence as well as order.
  EXPECT_LT(log.find("korvale skill installed dir=" + (home / ".codex/skills").string()),
            log.find("korvale skill installed dir=" + (home / ".agents/skills").string()));
  EXPECT_EQ(log.find("no plain `korvale`"), std::string::npos) << log;
  EXPECT_TRUE(read_text(home / ".codex/skills/korvale/SKILL.md").starts_with("---\nname: korvale\n"));
  EXPECT_FALSE(fs::exists(home / ".claude"));
}

TEST(KorvaledStartUp, TheDesktopsOwnServiceLinksNothingAndLeavesTheSkillsAlone) {
  TempDir temp;
  const fs::path bin = temp / "bin";
  // Here the program's name carries no version, unlike the server copy above, though a versioned
  // tool lies beside it just the same.
  const fs::path service = program_as(bin, "korvaled");
  write_file(bin / "korvale-0.1.30", "#!/bin/sh\n");
  const fs::path home = temp / "home";
  fs::create_directories(home / ".codex");

  test_support::ScopedEnv program("KORVALED_BIN", service.string());
  auto started = ServiceProcess::start(
      temp / "state", ServiceOptions{.env = {{"HOME", home.string()}}, .env_remove = {"KORVALE_NO_SKILLS"}});
  ASSERT_TRUE(started) << started.error();
  // Connections are taken once start-up is through, the step included.
  ASSERT_TRUE(through_start_up(**started));
  // symlink_status does not follow the link, so even one that points nowhere would be noticed.
  EXPECT_FALSE(fs::exists(fs::symlink_status(bin / "korvale")));
  EXPECT_FALSE(fs::exists(home / ".codex/skills"));
  EXPECT_EQ(service_log(temp / "state").find("korvale skill"), std::string::npos);
}

}  // namespace
