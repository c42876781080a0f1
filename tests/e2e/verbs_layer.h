// The korvale tool against a real bridge: korvaled started in a fresh
// state folder, a canvas layer synced from a desktop, shell terminals wired
// through it, and the real tool run in those terminals or with their bridge
// environment.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "korvaled/testing/hook_client.h"
#include "korvaled/testing/test_client.h"
#include "platform/sys/process.h"
#include "platform/sys/unix_socket.h"
#include "test_support/test_support.h"

namespace verbs_e2e {

using namespace std::chrono_literals;
using korvaled::testing::env_value;
using korvaled::testing::ServiceProcess;
using korvaled::testing::WireClient;
namespace fs = std::filesystem;
namespace hw = host_wire;
namespace body = host_wire::body;
namespace terminal = host_wire::terminal;
using Env = std::map<std::string, std::string>;

inline const bool kProgramChosen = [] { return ::setenv("KORVALED_BIN", KORVALED_PROGRAM, 0) == 0; }();

const hw::bridge::LayerKey kLayer{"w", "c", "base"};

// A (1) wired to B (2) and to the notes Plan (5, writable) and Rules (6,
// locked); C (3) is on the canvas but wired to nobody. All three run
// shells, so tasks wait in the queue for `korvale next`.
inline hw::bridge::Topology canvas() {
  hw::bridge::Topology topology;
  topology.layer = kLayer;
  topology.agents = {{1, "A", std::nullopt, "shell", false, std::nullopt},
                     {2, "B", std::nullopt, "shell", false, std::nullopt},
                     {3, "C", std::nullopt, "shell", false, std::nullopt}};
  topology.notes = {{5, "Plan", false, std::nullopt, std::nullopt}, {6, "Rules", true, std::nullopt, std::nullopt}};
  topology.edges = {{1, 2, hw::bridge::ConnectionKind::Peer},
                    {1, 5, hw::bridge::ConnectionKind::Context},
                    {1, 6, hw::bridge::ConnectionKind::Context}};
  topology.revision = 1;
  return topology;
}

// One agent's terminal and the bridge environment korvaled gave it.
struct Agent {
  std::uint64_t terminal = 0;
  Env env;
  std::string tool;
};

inline std::string line_of(const std::string& text) { return text.substr(0, text.find('\n')); }

class Verbs : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = ServiceProcess::start(temp_.path());
    ASSERT_TRUE(started) << started.error();
    service_ = std::move(*started);
    desk_ = service_->attached("desk");
    ASSERT_TRUE(desk_);
    auto endpoint = desk_->bridge_sync(canvas());
    ASSERT_TRUE(endpoint);
    endpoint_ = *endpoint;
    a_ = open(1);
    b_ = open(2);
    ASSERT_FALSE(a_.tool.empty());
    ASSERT_FALSE(b_.tool.empty());
  }

  // A terminal of the node running an interactive shell, after it printed
  // its environment.
  Agent open(std::uint64_t node) {
    terminal::op::Create create;
    create.peer_id = "w:c:" + std::to_string(node);
    create.program = terminal::program::Command{"/bin/sh", {"-c", "env; echo ENV-DONE; exec /bin/sh -i"}};
    create.columns = 200;
    create.rows = 50;
    // As a desktop does: the terminal asks for this start's bridge address.
    std::smatch tcp;
    const std::string published = test_support::read_text(service_->run_dir() / "korvaled.json");
    if (std::regex_search(published, tcp, std::regex("\"bridge_tcp\": *\"([^\"]+)\""))) {
      create.env.push_back({"KORVALE_BRIDGE_TCP", tcp[1].str()});
    }
    auto created = desk_->terminal(create);
    if (!created || !std::holds_alternative<terminal::result::Created>(*created)) {
      ADD_FAILURE() << "terminal not created";
      return {};
    }
    Agent agent;
    agent.terminal = std::get<terminal::result::Created>(*created).terminal_id;
    auto attached = desk_->terminal(terminal::op::Attach{agent.terminal, std::nullopt});
    EXPECT_TRUE(attached && std::holds_alternative<terminal::result::Attached>(*attached));
    if (!desk_->wait_output(agent.terminal, "ENV-DONE")) {
      ADD_FAILURE() << desk_->output(agent.terminal);
      return agent;
    }
    const std::string env = desk_->output(agent.terminal);
    for (const char* name : {"KORVALE_BRIDGE_SOCKET", "KORVALE_BRIDGE_TCP", "KORVALE_PEER_ID", "KORVALE_PEER_TOKEN",
                             "KORVALE_BRIDGE_CLI", "PATH"}) {
      if (auto value = env_value(env, name)) agent.env[name] = *value;
    }
    agent.tool = agent.env["KORVALE_BRIDGE_CLI"];
    return agent;
  }

  // korvaled killed and started again on the same state folder, the layer
  // synced again and A and B opened anew (their shells went with it).
  void kill_and_restart() {
    ASSERT_EQ(::kill(service_->pid(), SIGKILL), 0);
    ASSERT_TRUE(service_->wait_exit(10s));
    desk_.reset();
    service_.reset();
    // The killed service left its endpoint file; the next one is ready when it writes its own.
    fs::remove(temp_.path() / "run" / "korvaled.json");
    auto again = ServiceProcess::start(temp_.path());
    ASSERT_TRUE(again) << again.error();
    service_ = std::move(*again);
    desk_ = service_->attached("desk");
    ASSERT_TRUE(desk_);
    ASSERT_TRUE(desk_->bridge_sync(canvas()));
    a_ = open(1);
    b_ = open(2);
  }

  void type(const Agent& agent, std::string_view text) {
    auto written = desk_->terminal(terminal::op::Input{agent.terminal, hw::Bytes(text), 0, false});
    ASSERT_TRUE(written && std::holds_alternative<terminal::result::Written>(*written));
  }

  // The real tool with exactly `env`, as the agent's terminal would run it.
  sys::Output korvale(const std::string& tool, const std::vector<std::string>& args, Env env, std::string input = {}) {
    sys::Command command;
    command.program = tool;
    command.args = args;
    command.inherit_env = false;
    command.env = std::move(env);
    command.stdin_mode = sys::StdinMode::Pipe;
    command.stdin_data = std::move(input);
    command.timeout = std::chrono::seconds(90);
    auto out = sys::run(command);
    if (!out) {
      ADD_FAILURE() << out.error().text();
      return {};
    }
    return std::move(*out);
  }
  sys::Output as(const Agent& agent, const std::vector<std::string>& args, std::string input = {}) {
    return korvale(agent.tool, args, agent.env, std::move(input));
  }

  test_support::TempDir temp_;
  std::unique_ptr<ServiceProcess> service_;
  std::unique_ptr<WireClient> desk_;
  std::string endpoint_;
  Agent a_;
  Agent b_;
};

}  // namespace verbs_e2e
