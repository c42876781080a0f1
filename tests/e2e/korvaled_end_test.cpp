// The end of korvaled while it is busy: terminals printing to two attached
// desktops, one terminal whose program ignores the hangup, one held open by
// a process that left its group, a bridge with an agent connected, a hook
// request half sent, a connection that says nothing and a login
// environment capture whose shell never answers. Asked to end (the
// end-service mode's SIGTERM, or a desktop's "shutdown"), it joins every
// thread it started before the process ends, and ends with status 0 (a
// sanitizer's report would make it another).
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "korvaled/testing/hook_client.h"
#include "korvaled/testing/test_client.h"
#include "platform/sys/tcp.h"
#include "platform/sys/unix_socket.h"
#include "test_support/test_support.h"

namespace {

using namespace std::chrono_literals;
using korvaled::testing::ServiceProcess;
using korvaled::testing::WireClient;
namespace fs = std::filesystem;
namespace hw = host_wire;
namespace body = host_wire::body;
namespace terminal = host_wire::terminal;

const bool kProgramChosen = [] { return ::setenv("KORVALED_BIN", KORVALED_PROGRAM, 0) == 0; }();

// Threads a sanitizer's runtime keeps beside the program's own.
#if defined(__SANITIZE_THREAD__)
constexpr size_t kRuntimeThreads = 1;  // ThreadSanitizer's background thread
#else
constexpr size_t kRuntimeThreads = 0;
#endif

const hw::bridge::LayerKey kLayer{"w", "c", "base"};

hw::bridge::Topology one_agent() {
  hw::bridge::Topology topology;
  topology.layer = kLayer;
  topology.agents = {{1, "A", std::nullopt, "shell", false, std::nullopt}};
  topology.revision = 1;
  return topology;
}

terminal::op::Create shell(std::string peer, std::string script) {
  terminal::op::Create create;
  create.peer_id = std::move(peer);
  create.program = terminal::program::Command{"/bin/sh", {"-c", std::move(script)}};
  create.columns = 80;
  create.rows = 24;
  return create;
}

size_t threads_of(pid_t pid) {
  size_t count = 0;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    (void)task;
    ++count;
  }
  return count;
}

// What the service said of its threads as it stopped ("korvaled stopped
// threads=N"); nothing when it never said so.
std::optional<size_t> threads_at_stop(const fs::path& logs) {
  constexpr std::string_view kLine = "korvaled stopped threads=";
  std::error_code ec;
  for (const auto& file : fs::directory_iterator(logs, ec)) {
    const std::string text = test_support::read_text(file.path());
    const size_t at = text.find(kLine);
    if (at != std::string::npos) return std::stoul(text.substr(at + kLine.size()));
  }
  return std::nullopt;
}

// A process whose pid (its group's) a terminal's program wrote to the file:
// the test ends it and its group, should the service not have.
struct Leftover {
  fs::path pid_file;
  ~Leftover() {
    if (const pid_t pid = this->pid(); pid > 0) ::killpg(pid, SIGKILL);
  }
  pid_t pid() const { return std::atoi(test_support::read_text(pid_file).c_str()); }
  bool gone() const {
    return test_support::wait_until([&] { return ::kill(pid(), 0) != 0 && errno == ESRCH; });
  }
};

enum class Ending {
  Sigterm,
  ShutdownRequest,
};

struct EndCase {
  const char* name;
  Ending how;
};

TEST(KorvaledEnd, EveryThreadIsJoinedBeforeABusyServiceEnds) {
  const EndCase cases[] = {{"SIGTERM", Ending::Sigterm}, {"shutdown request", Ending::ShutdownRequest}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempDir temp;
    // The login environment's capture is still under way: its shell never answers.
    test_support::TempDir home;
    const fs::path stuck = home / "stuck-shell";
    test_support::write_file(stuck, "#!/bin/sh\necho $$ > " + (home / "capture").string() + "\nexec sleep 600\n");
    ASSERT_EQ(::chmod(stuck.c_str(), 0755), 0);
    Leftover capture{home / "capture"};
    korvaled::testing::ServiceOptions options;
    options.env["SHELL"] = stuck.string();
    options.env["HOME"] = home.path().string();
    options.env_remove = {"KORVALE_NO_LOGIN_ENV"};
    auto started = ServiceProcess::start(temp.path(), options);
    ASSERT_TRUE(started) << started.error();
    auto& service = **started;
    auto desk = service.attached("desk-a");
    auto viewer = service.attached("desk-b", hw::Access::ReadOnly);
    ASSERT_TRUE(desk && viewer);

    // The bridge of the layer, with an agent connected and saying nothing.
    const auto endpoint = desk->bridge_sync(one_agent());
    ASSERT_TRUE(endpoint);
    auto agent = sys::unix_connect((service.socket_dir() / *endpoint).string(), 5s);
    ASSERT_TRUE(agent) << agent.error().text();

    // It leads a session (and group) of its own, so killing the terminal's
    // group leaves it holding the terminal.
    Leftover holder{temp / "holder"};
    const std::uint64_t printing = desk->open_attached(shell("w:c:1", "while :; do echo tick; sleep 0.01; done"));
    Leftover deaf_group{temp / "deaf"};
    const std::uint64_t deaf =
        desk->open_attached(shell("w:c:2", "echo $$ > " + deaf_group.pid_file.string() +
                                               "; trap '' HUP; echo deaf; while :; do sleep 0.05; done"));
    const std::uint64_t held = desk->open_attached(
        shell("w:c:3", "setsid sh -c 'echo $$ > " + holder.pid_file.string() + "; exec sleep 100' & exec sleep 100"));
    ASSERT_NE(printing, 0u);
    ASSERT_NE(deaf, 0u);
    ASSERT_NE(held, 0u);
    ASSERT_TRUE(viewer->terminal(terminal::op::Attach{printing, std::nullopt}));
    ASSERT_TRUE(desk->call(body::AttentionSubscribe{}));
    ASSERT_TRUE(desk->call(body::NotesSubscribe{}));
    ASSERT_TRUE(desk->wait_output(printing, "tick"));
    ASSERT_TRUE(viewer->wait_output(printing, "tick"));
    ASSERT_TRUE(desk->wait_output(deaf, "deaf"));
    ASSERT_TRUE(test_support::wait_until([&] { return test_support::read_text(holder.pid_file).ends_with("\n"); }));
    ASSERT_TRUE(test_support::wait_until([&] { return test_support::read_text(capture.pid_file).ends_with("\n"); }));

    // A connection that never says a word, and a hook request cut short.
    auto silent = WireClient::connect(service.socket());
    ASSERT_TRUE(silent);
    const auto port = korvaled::testing::hook_port(service);
    ASSERT_TRUE(port);
    auto hook = sys::tcp_connect_loopback(*port, 5s);
    ASSERT_TRUE(hook);
    const std::string half = "POST /v1/hook HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    ASSERT_EQ(::send(hook->get(), half.data(), half.size(), MSG_NOSIGNAL), static_cast<ssize_t>(half.size()));

    ASSERT_TRUE(desk->call(body::Ping{})) << "everything above was taken in";
    EXPECT_GT(threads_of(service.pid()), 15u) << "a busy service runs many threads";

    if (c.how == Ending::Sigterm) {
      ASSERT_EQ(::kill(service.pid(), SIGTERM), 0);
    } else {
      auto answer = desk->call(body::Shutdown{false});
      ASSERT_TRUE(answer) << "the answer is sent before the end";
      EXPECT_TRUE(std::holds_alternative<body::ShutdownAccepted>(*answer));
    }
    auto ended = service.wait_exit(60s);
    ASSERT_TRUE(ended) << "still running";
    EXPECT_EQ(ended->status.signal, 0);
    EXPECT_EQ(ended->status.code, 0) << ended->stderr_data;
    EXPECT_EQ(threads_at_stop(temp / "logs"), 1 + kRuntimeThreads) << ended->stderr_data;
    EXPECT_FALSE(fs::exists(service.run_dir() / "korvaled.json"));
    EXPECT_FALSE(fs::exists(service.run_dir() / "session-running.json"));
    EXPECT_TRUE(deaf_group.gone()) << "the program that ignores the hangup had its SIGKILL";
    EXPECT_TRUE(capture.gone()) << "the capture's shell was ended";
    EXPECT_TRUE(desk->wait_closed());
    EXPECT_TRUE(viewer->wait_closed());
    EXPECT_TRUE(silent.value()->wait_closed());
  }
}

// The end waits the kill's grace for a program that ignores the hangup; a
// second SIGTERM meanwhile ends the process at once, as by default.
TEST(KorvaledEnd, ASecondSigtermCutsTheEndShort) {
  test_support::TempDir temp;
  auto started = ServiceProcess::start(temp.path());
  ASSERT_TRUE(started) << started.error();
  auto& service = **started;
  auto desk = service.attached("desk-a");
  ASSERT_TRUE(desk);
  // Cut short, the end sends no SIGKILL to it.
  Leftover deaf_group{temp / "deaf"};
  const std::uint64_t deaf = desk->open_attached(shell(
      "w:c:2", "echo $$ > " + deaf_group.pid_file.string() + "; trap '' HUP; echo deaf; while :; do sleep 0.05; done"));
  ASSERT_NE(deaf, 0u);
  ASSERT_TRUE(desk->wait_output(deaf, "deaf"));

  ASSERT_EQ(::kill(service.pid(), SIGTERM), 0);
  ASSERT_TRUE(test_support::wait_until([&] {
    std::error_code ec;
    for (const auto& file : fs::directory_iterator(temp / "logs", ec)) {
      if (test_support::read_text(file.path()).find("korvaled ending reason=SIGTERM") != std::string::npos) return true;
    }
    return false;
  }));
  ASSERT_EQ(::kill(service.pid(), SIGTERM), 0);
  auto ended = service.wait_exit(60s);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->status.signal, SIGTERM);
  EXPECT_EQ(threads_at_stop(temp / "logs"), std::nullopt) << "the end was cut short";
}

}  // namespace
