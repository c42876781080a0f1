// Codex reporting a task from inside its own sandbox, as a new user meets
// it: the real korvaled, the pinned Codex started in an agent terminal of a
// canvas layer with the command line the desktop's launch builds for it
// (the bridge-sandbox overrides only where the manifest's version range
// lets them in and Codex's configuration leaves the sandbox to Codex), and
// the stand-in model service behind Codex, in a folder Codex trusts or in
// one it has never seen and asks about as it starts. Agent A, a
// shell, asks Codex; the task is typed into Codex's terminal, the model has
// Codex run `korvale` in its sandbox (through a login shell, whose profile
// sets PATH anew, and the sandbox's network proxy to the bridge's own
// address), and A's ask prints what Codex reported.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "agent_programs.h"
#include "agents/codex_config/trust.h"
#include "agents/launch/bridge_sandbox.h"
#include "agents/launch/launch.h"
#include "agents/manifest/manifest.h"
#include "agents/outside_files/read_text.h"
#include "bridge_net/endpoint_name.h"
#include "host_client/endpoint.h"
#include "korvaled/testing/hook_client.h"
#include "korvaled/testing/test_client.h"
#include "platform/sys/process.h"
#include "platform/text/utf8.h"
#include "standin.h"
#include "test_support/test_support.h"

namespace {

using namespace std::chrono_literals;
using korvaled::testing::env_value;
using korvaled::testing::ServiceOptions;
using korvaled::testing::ServiceProcess;
using korvaled::testing::WireClient;
namespace fs = std::filesystem;
namespace hw = host_wire;
namespace terminal = host_wire::terminal;

const bool kProgramChosen = [] { return ::setenv("KORVALED_BIN", KORVALED_PROGRAM, 0) == 0; }();

const hw::bridge::LayerKey kLayer{"w", "c", "base"};
constexpr std::string_view kModel = "gpt-5.5";

// A (node 1, a shell) wired to Codex (node 2).
hw::bridge::Topology wired_topology() {
  hw::bridge::Topology topology;
  topology.layer = kLayer;
  topology.agents = {{1, "A", std::nullopt, "shell", false, std::nullopt},
                     {2, "Codex", std::nullopt, "codex", false, std::nullopt}};
  topology.edges = {{1, 2, hw::bridge::ConnectionKind::Peer}};
  topology.revision = 1;
  return topology;
}

// Whether this kernel lets Codex's sandbox make its user namespace.
bool user_namespaces_usable() {
  const fs::path sys = "/proc/sys";
  return agents::launch::user_namespaces_usable(
      agents::outside_files::read_text(sys / "user" / "max_user_namespaces"),
      agents::outside_files::read_text(sys / "kernel" / "unprivileged_userns_clone"),
      agents::outside_files::read_text(sys / "kernel" / "apparmor_restrict_unprivileged_userns"));
}

// What `program --version` prints, trimmed.
std::optional<std::string> version_of(const fs::path& program) {
  sys::Command command;
  command.program = program.string();
  command.args = {"--version"};
  command.stderr_mode = sys::OutputMode::Null;
  command.timeout = 60s;
  auto ran = sys::run(command);
  if (!ran || ran->status.code != 0) return std::nullopt;
  return std::string(text::trim(ran->stdout_data));
}

class CodexBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    auto codex = agent_programs::find("codex");
    if (!codex) GTEST_SKIP() << codex.error();
    if (!user_namespaces_usable()) {
      GTEST_SKIP() << "this kernel refuses unprivileged user namespaces, without which Codex's sandbox cannot "
                      "start and the launch lets no bridge in";
    }
    codex_ = *codex;

    auto standin = model_standin::Server::start();
    ASSERT_TRUE(standin) << standin.error();
    standin_ = std::move(*standin);

    test_support::stock_home(home_);
    fs::create_directories(project_);
    sys::Command init;
    init.program = "git";
    init.args = {"init", "-q", project_.string()};
    auto inited = sys::run(init);
    ASSERT_TRUE(inited && inited->status.code == 0) << "git init failed";
    // Codex talks to the stand-in, trusts the project (unless the test is a
    // new user's first launch there), and has no news of a newer model to
    // show first.
    const std::string trust =
        project_trusted_ ? "[projects.\"" + project_.string() + "\"]\ntrust_level = \"trusted\"\n\n" : "";
    test_support::write_file(codex_home_ / "config.toml",
                             "model = \"" + std::string(kModel) +
                                 "\"\n"
                                 "model_provider = \"standin\"\n"
                                 "check_for_update_on_startup = false\n\n"
                                 "[model_providers.standin]\n"
                                 "name = \"Stand-in\"\n"
                                 "base_url = \"" +
                                 standin_->base_url() +
                                 "/v1\"\n"
                                 "env_key = \"STANDIN_API_KEY\"\n"
                                 "wire_api = \"responses\"\n\n" +
                                 trust +
                                 "[notice.model_migrations]\n"
                                 "\"" +
                                 std::string(kModel) +
                                 "\" = \"gpt-6-sol\"\n\n"
                                 "[tui]\n"
                                 "screen_reader_detection_done = true\n");

    ServiceOptions options;
    options.env = {{"HOME", home_.string()}};
    options.env_remove = {"BASH_ENV", "ENV", "ZDOTDIR", "CODEX_HOME"};
    auto started = ServiceProcess::start(temp_ / "state", options);
    ASSERT_TRUE(started) << started.error();
    service_ = std::move(*started);
    desk_ = service_->attached("desk");
    ASSERT_TRUE(desk_);
    ASSERT_TRUE(desk_->bridge_sync(wired_topology()));
  }

  // A's terminal: its bridge environment, then an interactive shell.
  void open_a() {
    terminal::op::Create create;
    create.peer_id = "w:c:1";
    create.program = terminal::program::Command{"/bin/sh", {"-c", "env; echo ENV-DONE; exec /bin/sh -i"}};
    create.columns = 300;
    create.rows = 50;
    a_ = desk_->open_attached(std::move(create));
    ASSERT_NE(a_, 0u);
    ASSERT_TRUE(desk_->wait_output(a_, "ENV-DONE", 30s)) << desk_->output(a_);
    const std::string env = desk_->output(a_);
    for (const char* name : {"KORVALE_BRIDGE_SOCKET", "KORVALE_PEER_ID", "KORVALE_PEER_TOKEN"}) {
      auto value = env_value(env, name);
      ASSERT_TRUE(value) << name << " missing from A's terminal";
      a_env_[name] = *value;
    }
    auto tool = env_value(env, "KORVALE_BRIDGE_CLI");
    ASSERT_TRUE(tool);
    tool_ = *tool;
  }

  // Codex's terminal, started as the desktop's launch starts it: the
  // manifest's bridge-sandbox overrides when it lets this release in, and
  // then the bridge's own address for the korvale tool in the sandbox.
  void open_codex() {
    auto manifests = agents::manifest::built_in();
    ASSERT_TRUE(manifests) << manifests.error().text();
    const agents::manifest::Manifest* codex = nullptr;
    for (const auto& m : *manifests) {
      if (m.id == "codex") codex = &m;
    }
    ASSERT_NE(codex, nullptr);

    auto endpoint = host_client::endpoint::RuntimeFiles{service_->run_dir()}.read_endpoint();
    ASSERT_TRUE(endpoint && endpoint->bridge_tcp) << "korvaled names no bridge address";
    const std::string socket = (service_->run_dir() / bridge_net::endpoint_name("w", "c", "base")).string();
    const std::string token = (service_->run_dir() / "korvaled.token").string();

    agents::launch::BridgeSandboxFacts facts;
    facts.managed = {agents::launch::CodexManaged::Unmanaged{}};
    facts.os = "linux";
    facts.version = version_of(codex_);
    facts.bwrap_found = true;  // Codex brings its own
    facts.userns_usable = true;
    ASSERT_TRUE(facts.version) << "codex --version failed";
    const bool applies = agents::launch::bridge_sandbox_applies(*codex, facts);
    const std::string config = test_support::read_text(codex_home_ / "config.toml");

    agents::launch::LaunchInput input{
        .preset = model::node::preset::Codex{},
        .cli = tool_,
        .bridge = applies ? std::optional(agents::launch::BridgeSandbox{socket, token, *endpoint->bridge_tcp})
                          : std::nullopt,
        .sandbox_left_to_codex =
            agents::launch::codex_sandbox_left_to_codex(config, project_, std::nullopt),
    };
    auto launch = agents::launch::build_launch(*manifests, input);
    ASSERT_TRUE(launch) << launch.error().text();
    ASSERT_TRUE(launch->files.empty());

    terminal::op::Create create;
    create.peer_id = "w:c:2";
    create.program = terminal::program::Command{codex_.string(), launch->args};
    create.cwd = project_.string();
    create.agent = "codex";
    create.columns = 120;
    create.rows = 40;
    for (const auto& [name, value] : launch->env) create.env.push_back({name, value});
    for (const auto& [name, value] : agent_programs::quiet_environment()) create.env.push_back({name, value});
    create.env.push_back({"CODEX_HOME", codex_home_.string()});
    create.env.push_back({"STANDIN_API_KEY", "k"});
    // LeakSanitizer cannot stop the world inside Codex's sandbox (its own
    // process namespace, no tracing) and would fail every tool run there at
    // its exit; the tool's leaks are checked by the tests that run it outside.
    create.env.push_back({"ASAN_OPTIONS", "detect_leaks=0"});
    if (launch->bridge_sandboxed) create.env.push_back({"KORVALE_BRIDGE_TCP", *endpoint->bridge_tcp});
    create.env_remove = launch->env_remove;
    codex_terminal_ = desk_->open_attached(std::move(create));
    ASSERT_NE(codex_terminal_, 0u);
  }

  // The korvale tool run here with A's credentials.
  sys::Output as_a(std::vector<std::string> args) {
    sys::Command command;
    command.program = tool_;
    command.args = std::move(args);
    command.env = a_env_;
    command.env_remove = {"KORVALE_BRIDGE_TCP"};
    command.timeout = 30s;
    auto ran = sys::run(command);
    if (!ran) return {};
    return *ran;
  }

  void type(std::uint64_t id, std::string_view text) {
    auto written = desk_->terminal(terminal::op::Input{id, hw::Bytes(text), 0, false});
    ASSERT_TRUE(written && std::holds_alternative<terminal::result::Written>(*written));
  }

  // Waits (generously) until Codex's screen, read with A's `korvale check`, shows `text`.
  void wait_for_codex_to_show(std::string_view text);
  void ask_and_expect_the_report();

  bool project_trusted_ = true;
  test_support::TempDir temp_;
  const fs::path home_ = temp_ / "home";
  const fs::path project_ = temp_ / "project";
  const fs::path codex_home_ = temp_ / "codex-home";
  fs::path codex_;
  std::unique_ptr<model_standin::Server> standin_;
  std::unique_ptr<ServiceProcess> service_;
  std::unique_ptr<WireClient> desk_;
  std::uint64_t a_ = 0;
  std::uint64_t codex_terminal_ = 0;
  std::map<std::string, std::string> a_env_;
  std::string tool_;
};

void CodexBridge::wait_for_codex_to_show(std::string_view text) {
  std::string screen;
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        screen = as_a({"check", "Codex"}).stdout_data;
        return screen.find(text) != std::string::npos;
      },
      120s))
      << screen << "\n--- Codex's output:\n"
      << desk_->output(codex_terminal_);
}

// Waits for Codex's composer, asks Codex from A to run the tool in its
// sandbox and checks that A's ask printed what Codex reported.
void CodexBridge::ask_and_expect_the_report() {
  // Codex takes a pasted task only once its composer is up.
  ASSERT_NO_FATAL_FAILURE(wait_for_codex_to_show("Ask Codex to do anything"));

  // The task names the command the stand-in model has Codex run: the tool,
  // found by its name, takes the task's id from the bridge and reports.
  const std::string command =
      "korvale result \"$(korvale tasks | grep -o \"task-[0-9a-f]*-[0-9]*\" | head -n 1)\" answer-from-codex";
  type(a_, "korvale ask Codex 'run: " + command + "'; echo \"ASK-EXIT-$?\"\r");
  const bool answered = desk_->wait_output(a_, "\nASK-EXIT-", 240s);
  const std::string asked = desk_->output(a_);
  ASSERT_TRUE(answered) << asked << "\n--- Codex's screen:\n" << as_a({"check", "Codex"}).stdout_data;
  EXPECT_NE(asked.find("answer-from-codex\r\nASK-EXIT-0"), std::string::npos)
      << asked << "\n--- Codex's screen:\n"
      << as_a({"check", "Codex"}).stdout_data;
  EXPECT_FALSE(standin_->calls_running(command).empty()) << "the model never had Codex run the command";
}

TEST_F(CodexBridge, CodexReportsATaskWithTheToolFromInsideItsSandbox) {
  ASSERT_NO_FATAL_FAILURE(open_a());
  ASSERT_NO_FATAL_FAILURE(open_codex());
  ASSERT_NO_FATAL_FAILURE(ask_and_expect_the_report());
}

// A new user's first launch in a repository Codex has never seen: Codex
// asks whether to trust the folder, the user trusts it, and the very same
// session reaches the bridge.
class CodexBridgeFirstLaunch : public CodexBridge {
 protected:
  CodexBridgeFirstLaunch() { project_trusted_ = false; }
};

TEST_F(CodexBridgeFirstLaunch, CodexReportsATaskOnItsFirstLaunchInANewFolder) {
  ASSERT_NO_FATAL_FAILURE(open_a());
  ASSERT_NO_FATAL_FAILURE(open_codex());
  ASSERT_NO_FATAL_FAILURE(wait_for_codex_to_show("Trust this folder?"));
  // "Trust and continue", the first choice. Codex draws the question a
  // moment before it reads keys, and drops an Enter that comes sooner: the
  // user presses again while the question stands.
  bool answered = false;
  for (int press = 0; press < 6 && !answered; ++press) {
    type(codex_terminal_, "\r");
    answered = test_support::wait_until(
        [&] { return as_a({"check", "Codex"}).stdout_data.find("Trust this folder?") == std::string::npos; }, 10s);
  }
  ASSERT_TRUE(answered) << "Codex took none of the Enters:\n" << as_a({"check", "Codex"}).stdout_data;
  ASSERT_NO_FATAL_FAILURE(ask_and_expect_the_report());
  EXPECT_NE(test_support::read_text(codex_home_ / "config.toml").find("trust_level = \"trusted\""), std::string::npos)
      << "Codex kept no record of the user's answer";
}

}  // namespace
