// Agents launched under the user's accounts, roles and caps, end to end:
// the desktop under Xvfb with its own korvaled, a Secret Service of the
// test's own (gnome-keyring on a private bus) holding the pool's keys, and
// a stand-in agent that writes down what it was started with.
#include <set>

#include <nlohmann/json.hpp>

#include "desktop_canvas.h"
#include "secrets/testing/secret_service.h"

namespace {

using namespace desktop_e2e;

// A stand-in for Claude Code that keeps, per terminal, its arguments and
// environment (NUL-separated, named by its bridge peer) and runs until a
// file of that name ending in ".stop" appears.
void peer_recording_claude(const fs::path& bin, const fs::path& record) {
  const std::string r = record.string();
  test_support::write_file(bin / "claude", fmt::format(R"sh(#!/bin/sh
if [ "$1" = "--version" ]; then echo "2.1.70 (Claude Code)"; exit 0; fi
for a in "$@"; do printf '%s\0' "$a"; done > "{0}/$KORVALE_PEER_ID.args"
env -0 > "{0}/$KORVALE_PEER_ID.env.tmp" && mv "{0}/$KORVALE_PEER_ID.env.tmp" "{0}/$KORVALE_PEER_ID.env"
echo "claude is running"
while [ ! -e "{0}/$KORVALE_PEER_ID.stop" ]; do sleep 0.2; done
)sh",
                                                       r));
  fs::permissions(bin / "claude", fs::perms::owner_all);
}

std::optional<std::string> variable(const std::vector<std::string>& env, std::string_view name) {
  const std::string prefix = std::string(name) + "=";
  for (const auto& e : env) {
    if (e.starts_with(prefix)) return e.substr(prefix.size());
  }
  return std::nullopt;
}

class DesktopAccounts : public DesktopCanvas {
 protected:
  void SetUp() override {
    DesktopCanvas::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!secrets::testing::SecretService::available()) GTEST_SKIP() << "no dbus-daemon, gnome-keyring or secret-tool";
    service_.emplace();
    service_->start_keychain();
    fs::create_directories(bin());
    fs::create_directories(record());
    peer_recording_claude(bin(), record());
    extra_env_ = {"PATH=" + bin().string() + ":/usr/bin:/bin", "KORVALE_NO_SKILLS=1",
                  "DBUS_SESSION_BUS_ADDRESS=" + service_->bus_address()};
  }

  fs::path bin() const { return dir_.path() / "bin"; }
  fs::path record() const { return dir_.path() / "record"; }

  // A first run writes the canvas file; it then holds Claude Code nodes
  // under new ids (the first run's shell still runs on korvaled).
  std::vector<model::StoredNode> place_claude_nodes(size_t count) {
    start_desktop();
    if (HasFatalFailure()) return {};
    if (!add_terminal(60, 60)) {
      ADD_FAILURE() << "the canvas file was not written";
      return {};
    }
    stop_desktop();
    auto doc = document();
    if (!doc) return {};
    std::vector<model::StoredNode> nodes;
    for (size_t i = 0; i < count; ++i) {
      model::StoredNode node;
      node.id = NodeId{doc->next_node_id + i};
      node.title = fmt::format("Claude {}", i + 1);
      node.x = 60 + static_cast<float>(i % 3) * 500;
      node.y = 60 + static_cast<float>(i / 3) * 340;
      node.width = 480;
      node.height = 300;
      node.agent_preset = model::node::preset::ClaudeCode{};
      nodes.push_back(std::move(node));
    }
    doc->next_node_id += count;
    doc->nodes = nodes;
    canvas_ = std::move(*doc);
    return nodes;
  }
  void write_canvas(const std::vector<model::StoredNode>& nodes) {
    canvas_.nodes = nodes;
    test_support::write_file(canvas_file_, json::write(canvas_));
  }

  // The stand-in's files of a node: its bridge peer is "terminal-<node id>".
  fs::path recorded(const model::StoredNode& node, std::string_view ending) const {
    return record() / fmt::format("terminal-{}.{}", node.id.value, ending);
  }
  bool started(const model::StoredNode& node) { return fs::exists(recorded(node, "env")); }
  std::vector<std::string> env_of(const model::StoredNode& node) {
    return split_nul(test_support::read_text(recorded(node, "env")));
  }
  std::vector<std::string> args_of(const model::StoredNode& node) {
    return split_nul(test_support::read_text(recorded(node, "args")));
  }
  void end_program(const model::StoredNode& node) { test_support::write_file(recorded(node, "stop"), ""); }

  // Every file below the state folder that holds `text`.
  std::vector<std::string> files_holding(const std::string& text) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(state(), fs::directory_options::skip_permission_denied)) {
      if (!entry.is_regular_file()) continue;
      if (test_support::read_text(entry.path()).find(text) != std::string::npos) found.push_back(entry.path());
    }
    return found;
  }

  std::optional<secrets::testing::SecretService> service_;
  model::workspace::WorkspaceDocument canvas_;
};

TEST_F(DesktopAccounts, APoolsKeysComeFromTheKeychainOneATerminalAndRolesAndRemovedAccountsApply) {
  auto nodes = place_claude_nodes(5);
  ASSERT_EQ(nodes.size(), 5u);
  // Three nodes under a three-key pool whose keys only the keychain holds.
  const std::vector<std::string> keys = {"sk-e2e-pool-key-zero-4f1c", "sk-e2e-pool-key-one-9a2d",
                                         "sk-e2e-pool-key-two-77be"};
  for (size_t i = 0; i < keys.size(); ++i) {
    // From outside: this process's own store stays on the first bus it met.
    ASSERT_TRUE(service_->store(fmt::format("claude-code-1:key{}", i), keys[i]));
    nodes[i].agent_account_id = "claude-code-1";
  }
  test_support::write_file(state() / "agent-accounts.json", R"({
  "schema_version": 1,
  "accounts": [
    {"id": "claude-code-1", "preset": "claude_code", "label": "Work pool",
     "credential": {"type": "key_pool", "keys": 3, "rotate_on_limit": true}}
  ]
})");
  // One under a read-only role, one under an account that is gone.
  test_support::write_file(state() / "agent-roles.json", R"({
  "schema_version": 2,
  "roles": [{"name": "Auditor", "instructions": "Look, do not touch.", "rules": {"read_only": true}}]
})");
  nodes[3].agent_role = "Auditor";
  nodes[4].agent_account_id = "claude-code-9";
  write_canvas(nodes);

  ASSERT_NO_FATAL_FAILURE(start_desktop());
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_TRUE(test_support::wait_until([&] { return started(nodes[i]); }, 120s)) << nodes[i].title << " did not start";
  }

  // Each pool terminal got a key of its own, each key once.
  std::set<std::string> given;
  for (size_t i = 0; i < keys.size(); ++i) {
    const auto key = variable(env_of(nodes[i]), "ANTHROPIC_API_KEY");
    ASSERT_TRUE(key) << nodes[i].title << " has no key";
    given.insert(*key);
  }
  EXPECT_EQ(given, std::set<std::string>(keys.begin(), keys.end()));
  EXPECT_FALSE(variable(env_of(nodes[3]), "ANTHROPIC_API_KEY")) << "a node of no account got a key";

  // The keys in use name each terminal's index, and no key is written
  // down anywhere in the state folder.
  ASSERT_TRUE(test_support::wait_until([&] { return fs::exists(state() / "agent-keys.json"); }, 30s));
  const auto in_use = nlohmann::json::parse(test_support::read_text(state() / "agent-keys.json"));
  std::set<uint32_t> indexes;
  for (size_t i = 0; i < keys.size(); ++i) {
    const std::string p = peer(nodes[i].id);
    ASSERT_TRUE(in_use.contains(p)) << in_use.dump();
    EXPECT_EQ(in_use[p]["account"], "claude-code-1");
    indexes.insert(in_use[p]["index"].get<uint32_t>());
  }
  EXPECT_EQ(indexes, (std::set<uint32_t>{0, 1, 2}));
  for (const auto& key : keys) EXPECT_EQ(files_holding(key), std::vector<std::string>{}) << key;

  // The read-only role brings the manifest's read-only arguments.
  EXPECT_TRUE(has_pair(args_of(nodes[3]), "--disallowedTools", "Edit,Write,NotebookEdit"))
      << fmt::format("{}", fmt::join(args_of(nodes[3]), " | "));

  // The node whose account is gone is refused, and says why.
  EXPECT_TRUE(test_support::wait_until(
      [&] { return logged("its account was removed; choose another (right-click → Account)"); }, 60s));
  EXPECT_FALSE(started(nodes[4]));
  EXPECT_FALSE(host_terminal(peer(nodes[4].id)));
}

TEST_F(DesktopAccounts, WithACapOfOneTheSecondAgentWaitsAndStartsWhenTheFirstEnds) {
  auto nodes = place_claude_nodes(2);
  ASSERT_EQ(nodes.size(), 2u);
  test_support::write_file(state() / "agent-caps.json", "{\n  \"claude_code\": 1\n}");
  write_canvas(nodes);

  ASSERT_NO_FATAL_FAILURE(start_desktop());
  ASSERT_TRUE(test_support::wait_until([&] { return started(nodes[0]) || started(nodes[1]); }, 120s))
      << "neither agent started";
  const size_t first = started(nodes[0]) ? 0 : 1;
  const size_t second = 1 - first;
  // Several passes of the canvas go by (each census pass is at most 3 s
  // apart) and the second stays held.
  EXPECT_FALSE(test_support::wait_until([&] { return started(nodes[second]); }, 8s))
      << "the second agent started past the cap";
  EXPECT_FALSE(host_terminal(peer(nodes[second].id)));

  end_program(nodes[first]);
  EXPECT_TRUE(test_support::wait_until([&] { return started(nodes[second]); }, 60s))
      << "the held agent did not start once the first ended";
}

}  // namespace
