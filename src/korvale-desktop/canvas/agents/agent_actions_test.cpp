// Restarting, switching, stopping and rechecking agents, the agents a
// canvas offers, and answering approvals by key: on a hub whose job channel
// and input queue the test reads, with stand-in agent programs on a search
// path of the test's own.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include <fmt/ranges.h>

#include "korvale-desktop/canvas/agents/hub_terminals.h"
#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/surface/actions.h"
#include "korvale-desktop/canvas/surface/surface.h"
#include "korvale-desktop/canvas/view_deps.h"
#include "korvale-desktop/canvas/view_port.h"
#include "korvale-desktop/crew/accounts/accounts_store.h"
#include "korvale-desktop/crew/accounts/launch_accounts.h"
#include "korvale-desktop/crew/caps/caps_store.h"
#include "korvale-desktop/crew/launch/installed.h"
#include "korvale-desktop/crew/launch/versions_thread.h"
#include "korvale-desktop/crew/manifests/manifests.h"
#include "korvale-desktop/desk/keychain_jobs/worker.h"
#include "korvale-desktop/machines/terminal_hub/job.h"
#include "korvale-desktop/machines/terminal_hub/worker.h"
#include "korvale-desktop/testing/canvas_entry.h"
#include "platform/gui/testing/testing.h"
#include "platform/sys/time.h"
#include "secrets/testing/memory_store.h"
#include "test_support/test_support.h"
#include "ui_kit/icon.h"

namespace korvale_desktop::canvas {
namespace {

namespace cmd = app_core::command;
namespace fs = std::filesystem;
namespace hub_job = machines::terminal_hub::job;
namespace preset = model::node::preset;
namespace attention = host_wire::attention;
using namespace std::chrono_literals;
using machines::terminal_hub::TerminalHub;
using model::node::AgentPreset;
using test_support::TempDir;

void write_program(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "#!/bin/sh\nexit 0\n";
  ::chmod(path.c_str(), 0755);
}

model::registry::VirtualCanvas entry_of(bool remote = false) {
  auto entry = korvale_desktop::testing::main_canvas_entry();
  if (remote) entry.remote_host = "build-box";
  return entry;
}

model::StoredNode agent(uint64_t id, std::string title, std::optional<AgentPreset> kind) {
  model::StoredNode node;
  node.id = model::NodeId{id};
  node.kind = model::NodeKind::Terminal;
  node.title = std::move(title);
  node.x = static_cast<float>(id) * 600;
  node.width = 480;
  node.height = 440;
  node.agent_preset = std::move(kind);
  return node;
}

// The accounts store as the keychain answers it: reading, refused, or
// giving the account.
struct Keychain final : crew::launch::AccountsStore {
  enum class Says {
    Reading,
    Refuses,
    Gives
  } says = Says::Gives;
  std::expected<agents::launch::Account, crew::launch::LaunchError> account_part(const agents::manifest::Manifest&,
                                                                                 std::string_view account,
                                                                                 std::string_view, bool) override {
    switch (says) {
      case Says::Reading:
        return std::unexpected(crew::launch::LaunchError{crew::launch::LaunchError::Kind::Waiting,
                                                         fmt::format("reading the key of {}", account)});
      case Says::Refuses:
        return std::unexpected(crew::launch::LaunchError::refused("its key was revoked"));
      case Says::Gives:
        break;
    }
    return agents::launch::Account{};
  }
};

// A canvas of agent nodes on a hub without a worker: the jobs it is sent
// and the input typed are the test's to read; stand-in claude, codex and
// gemini programs are what this computer has.
// The view's first look for programs: answered by the rig before the case
// starts, or left to a case that follows the look itself.
enum class FirstLook {
  Answered,
  Left
};

struct Rig {
  TempDir temp;
  Keychain keychain;
  TerminalHub hub;
  machines::terminal_hub::JobReceiver jobs;
  std::shared_ptr<sys::Channel<machines::terminal_hub::InputItem>> typed =
      std::make_shared<sys::Channel<machines::terminal_hub::InputItem>>(64);
  std::vector<std::string> audited;
  crew::census::AgentCounter census;
  std::shared_ptr<crew::caps::Caps> cap_store;
  // The launches' program lookup, the rig's own.
  std::shared_ptr<crew::launch::ProgramLookup> programs = std::make_shared<crew::launch::ProgramLookup>();
  std::shared_ptr<CanvasView> view;
  Clock::time_point now = Clock::now();

  // Launches under an account ask `accounts`, by default the stand-in.
  // The view is handed `store`, the case's accounts store, when it has one.
  explicit Rig(std::vector<model::StoredNode> nodes, bool remote = false,
               crew::launch::AccountsStore* accounts = nullptr, FirstLook first_look = FirstLook::Answered,
               std::shared_ptr<crew::accounts::Accounts> store = nullptr)
      : Rig(TerminalHub::inner("/nonexistent-state", "desk-test", {}), std::move(nodes), remote, accounts, first_look,
            std::move(store)) {}

  Rig(std::pair<TerminalHub, machines::terminal_hub::JobReceiver> made, std::vector<model::StoredNode> nodes,
      bool remote, crew::launch::AccountsStore* accounts, FirstLook first_look,
      std::shared_ptr<crew::accounts::Accounts> store = nullptr)
      : hub(std::move(made.first)), jobs(std::move(made.second)) {
    for (const char* program : {"claude", "codex", "gemini"}) write_program(bin() / program);
    write_program(temp / "tools" / "korvaled");
    write_program(temp / "tools" / "korvale");
    programs->set_process_environment({.path = bin().string(), .daemon_path = temp / "tools" / "korvaled"});
    hub.shared().input.with([&](auto& input) { input = typed; });
    hub.shared().state.with(
        [](auto& state) { state = machines::terminal_hub::HubState{machines::terminal_hub::hub_state::Connected{}}; });
    fs::create_directories(temp / "etc");

    auto document = fresh_document(entry_of(remote), "Home");
    for (const auto& node : nodes) document.next_node_id = std::max(document.next_node_id, node.id.value + 1);
    document.nodes = std::move(nodes);
    fs::create_directories(temp / "state");
    cap_store = std::make_shared<crew::caps::Caps>(temp / "state");
    ViewDeps deps{.hub = hub, .audit = [this](audit::Action a) { audited.push_back(a.to_json()); }};
    deps.census = census;
    deps.caps = cap_store;
    deps.accounts = std::move(store);
    deps.launch.state_root = temp / "state";
    deps.launch.environment.home = (temp / "home").string();
    deps.launch.etc = temp / "etc";
    deps.launch.accounts = accounts ? accounts : &keychain;
    deps.launch.programs = programs;
    const std::uint64_t stored = programs->versions_stored();
    view = CanvasView::create(OpenedDocument{std::move(document), temp / "S.json", false}, entry_of(remote),
                              std::move(deps));
    // The view's first look for programs asks the host for the login PATH,
    // then probes the versions a launch waits for: answered here, so that
    // the probe ends before the case starts rather than beside it.
    if (first_look == FirstLook::Left) return;
    for (auto& job : drain()) {
      if (auto* login = std::get_if<hub_job::LoginPath>(&job)) {
        (void)login->reply.send(std::optional<std::string>());
      } else {
        early.push_back(std::move(job));
      }
    }
    const bool probed = test_support::wait_until([&] {
      return programs->versions_stored() > stored &&
             std::ranges::all_of(crew::launch::versioned_programs(crew::manifests::built_in()),
                                 [&](const std::string& program) { return programs->version_settled(program); });
    });
    EXPECT_TRUE(probed) << "the view's look for programs stored no version";
  }

  fs::path bin() const { return temp / "bin"; }
  NodeId id(uint64_t value) const { return NodeId{value}; }

  // What the view asked the hub before the case's first look.
  std::vector<machines::terminal_hub::Job> early;

  std::vector<machines::terminal_hub::Job> drain() {
    std::vector<machines::terminal_hub::Job> out = std::exchange(early, {});
    sys::RecvStatus status{};
    while (auto job = jobs.recv_for(0ms, &status)) out.push_back(std::move(*job));
    return out;
  }
  // The terminals asked for (created or replaced) and closed since the
  // last look, by peer id; the replaced ones with the program they run.
  struct Asked {
    std::vector<std::string> created, replaced, closed, stopped;
    std::vector<std::string> programs;
  };
  Asked asked() {
    Asked a;
    for (auto& job : drain()) {
      if (auto* create = std::get_if<hub_job::Create>(&job)) a.created.push_back(create->details.key);
      if (auto* replace = std::get_if<hub_job::Replace>(&job)) {
        a.replaced.push_back(replace->details.key);
        a.programs.push_back(replace->details.program ? fs::path(replace->details.program->first).filename().string()
                                                      : "login shell");
      }
      if (auto* close = std::get_if<hub_job::Close>(&job)) a.closed.push_back(close->key);
      if (auto* stop = std::get_if<hub_job::Stop>(&job)) a.stopped.push_back(stop->key);
    }
    return a;
  }
  // The host runs the node's terminal, with this attention state.
  void runs(NodeId node, std::uint64_t terminal_id = 1) {
    auto shown = machines::terminal_hub::make_view(host_wire::terminal::status::Running{}, terminal_id, 80, 24);
    hub.shared().views.with([&](auto& views) { views.insert_or_assign(view->peer_id(node), shown); });
  }
  // The node's terminal ended on the host.
  void ends(NodeId node) {
    auto view_of = hub.view(view->peer_id(node));
    ASSERT_TRUE(view_of);
    (*view_of)->lock()->status = host_wire::terminal::status::Failed{};
  }
  // A waiting state gets the question id "q<since>".
  void status(NodeId node, attention::State state, std::string reason = {}, std::uint64_t since = 10) {
    std::optional<std::string> said;
    if (!reason.empty()) said = std::move(reason);
    std::optional<std::string> prompt;
    if (state == attention::State::NeedsApproval || state == attention::State::NeedsInput) {
      prompt = "q" + std::to_string(since);
    }
    machines::terminal_hub::apply_attention(
        hub.shared(), {view->peer_id(node), attention::event::StatusChanged{{state, said, {}, 0, since, prompt}}});
  }
  // The node's terminal shows these lines, on a fresh screen.
  void shows(NodeId node, std::string_view text) {
    auto shown = hub.view(view->peer_id(node));
    ASSERT_TRUE(shown);
    std::string bytes = "\x1b[2J\x1b[H";
    for (const char c : text) bytes += c == '\n' ? std::string("\r\n") : std::string(1, c);
    (void)(*shown)->lock()->model.advance(bytes);
  }
  std::vector<std::string> typed_bytes() {
    std::vector<std::string> out;
    sys::RecvStatus status{};
    while (auto item = typed->recv_for(0ms, &status)) out.push_back(item->bytes);
    return out;
  }
  const model::StoredNode& node(uint64_t value) const { return *view->document().find_node(NodeId{value}); }
};

// ---- restarting

TEST(CanvasRelaunch, ARestartWaitingForItsKeyKeepsTheOldTerminalUntilTheKeyIsRead) {
  auto claude = agent(2, "Claude", preset::ClaudeCode{});
  claude.agent_account_id = "work";
  Rig rig({claude});
  const std::string peer = rig.view->peer_id(rig.id(2));
  EXPECT_EQ(rig.asked().created, std::vector<std::string>{peer});
  rig.runs(rig.id(2));

  rig.keychain.says = Keychain::Says::Reading;
  rig.view->agents().restart_as(rig.id(2));
  auto asked = rig.asked();
  EXPECT_TRUE(asked.replaced.empty() && asked.closed.empty() && asked.stopped.empty());
  EXPECT_TRUE(rig.view->agents().running(rig.id(2)));
  EXPECT_EQ(rig.view->agents().restart_status(rig.id(2)), "Restarting… reading its key from the keychain");
  EXPECT_EQ(rig.view->agents().node_note(rig.id(2)), (NodeNote{NodeNote::Kind::Waiting, "reading the key of work"}));

  // Every refresh tries again; the hub is asked nothing while it waits.
  rig.view->refresh_terminals();
  rig.view->agents().sync_terminals();
  asked = rig.asked();
  EXPECT_TRUE(asked.replaced.empty() && asked.created.empty() && asked.closed.empty());
  EXPECT_TRUE(rig.view->agents().restart_status(rig.id(2)));

  rig.keychain.says = Keychain::Says::Gives;
  rig.view->refresh_terminals();
  asked = rig.asked();
  EXPECT_EQ(asked.replaced, std::vector<std::string>{peer}) << "the same peer id, replaced in one job";
  EXPECT_TRUE(asked.created.empty() && asked.closed.empty());
  EXPECT_EQ(rig.view->agents().restart_status(rig.id(2)), std::nullopt);
  EXPECT_EQ(rig.view->agents().node_note(rig.id(2)), std::nullopt);
  rig.view->refresh_terminals();
  EXPECT_TRUE(rig.asked().replaced.empty()) << "a restart that was made is not made again";
}

TEST(CanvasRelaunch, ARestartOntoAnotherKeySaysWhichKeyWhileItIsReadAndOnceItStarted) {
  const Restart made = Restart::on_key("Claude", 2, 3, "Claude restarted on key 2 of 3", {2, 0});
  EXPECT_EQ(made, (Restart{.reading = "Restarting on key 2 of 3… reading it from the keychain",
                           .put_back = Restart::Nothing{},
                           .restart_notice = "Claude: restarting on key 2 of 3…",
                           .done_text = "Claude restarted on key 2 of 3",
                           .keys = {2, 0}}));

  auto claude = agent(2, "Claude", preset::ClaudeCode{});
  claude.agent_account_id = "work";
  Rig rig({claude});
  rig.runs(rig.id(2));
  (void)rig.asked();
  rig.keychain.says = Keychain::Says::Reading;
  rig.view->agents().restart_as(rig.id(2), made);
  EXPECT_EQ(rig.view->agents().restart_status(rig.id(2)), "Restarting on key 2 of 3… reading it from the keychain");
  EXPECT_EQ(rig.view->notice(), "Claude: restarting on key 2 of 3…");
  EXPECT_TRUE(rig.asked().replaced.empty());

  rig.keychain.says = Keychain::Says::Gives;
  rig.view->refresh_terminals();
  EXPECT_EQ(rig.asked().replaced, std::vector<std::string>{rig.view->peer_id(rig.id(2))});
  EXPECT_EQ(rig.view->notice(), "Claude restarted on key 2 of 3");
}

TEST(CanvasRelaunch, ARefusedRestartLeavesTheRunningAgentRunningAndSaysWhy) {
  auto claude = agent(2, "Claude", preset::ClaudeCode{});
  claude.agent_account_id = "work";
  Rig rig({claude});
  rig.asked();
  rig.runs(rig.id(2));
  rig.hub.mark_agent(rig.view->peer_id(rig.id(2)), "claude_code");

  rig.keychain.says = Keychain::Says::Refuses;
  rig.view->agents().restart_as(rig.id(2));
  const auto asked = rig.asked();
  EXPECT_TRUE(asked.replaced.empty() && asked.closed.empty() && asked.stopped.empty());
  EXPECT_TRUE(rig.view->agents().running(rig.id(2)));
  EXPECT_EQ(rig.view->notice(), "Claude was not restarted: Claude Code can't start: its key was revoked");
  EXPECT_EQ(rig.view->agents().node_note(rig.id(2)), std::nullopt) << "its terminal runs: nothing covers it";
  EXPECT_EQ(rig.hub.marked_agents().size(), 1u) << "still counted as running";
  EXPECT_EQ(rig.view->agents().restart_status(rig.id(2)), std::nullopt);
  rig.view->refresh_terminals();
  EXPECT_TRUE(rig.asked().replaced.empty()) << "a refusal is not retried";
}

TEST(CanvasRelaunch, SwitchingTheAgentRelaunchesUnderTheSamePeerIdAndARefusedRetryPutsItBack) {
  auto codex = agent(2, "Helper", preset::Codex{});
  Rig rig({codex, agent(3, "Plain", std::nullopt)});
  rig.asked();
  for (uint64_t id : {2, 3}) rig.runs(rig.id(id), id);
  const std::string peer = rig.view->peer_id(rig.id(2));

  rig.view->agents().set_agent(rig.id(2), preset::GeminiCli{});
  auto asked = rig.asked();
  EXPECT_EQ(asked.replaced, std::vector<std::string>{peer});
  EXPECT_EQ(asked.programs, std::vector<std::string>{"gemini"});
  EXPECT_EQ(rig.node(2).agent_preset, AgentPreset{preset::GeminiCli{}});
  const auto marks = rig.hub.marked_agents();
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].agent, "gemini_cli");

  // Back to a shell: its terminal is no longer counted as an agent.
  rig.view->agents().set_agent(rig.id(2), preset::Shell{});
  EXPECT_EQ(rig.asked().programs, std::vector<std::string>{"login shell"});
  EXPECT_TRUE(rig.hub.marked_agents().empty());

  // A switch whose launch waits for its key and is then refused on a retry:
  // the node runs what it ran before, and the notice says so. (The agent
  // sheet switches and sets the account in one go, so its launch can wait.)
  struct Case {
    uint64_t node;
    std::string title;
    std::string still;
  };
  rig.view->agents().set_agent(rig.id(2), preset::Codex{});
  rig.view->apply({cmd::SetAgentAccount{rig.id(2), "old"}});
  rig.asked();
  for (const Case& c : {Case{2, "Helper", "Codex"}, Case{3, "Plain", "a shell"}}) {
    const auto before = rig.node(c.node);
    rig.view->apply(
        {cmd::SetAgentPreset{rig.id(c.node), preset::ClaudeCode{}}, cmd::SetAgentAccount{rig.id(c.node), "work"}});
    rig.keychain.says = Keychain::Says::Reading;
    rig.view->agents().relaunch(
        rig.id(c.node),
        Restart{.reading = "switching",
                .put_back = Restart::Agent{before.agent_preset, before.agent_account_id, before.agent_session}});
    EXPECT_EQ(rig.view->agents().restart_status(rig.id(c.node)), "switching");
    rig.keychain.says = Keychain::Says::Refuses;
    rig.view->refresh_terminals();
    EXPECT_EQ(rig.view->notice(),
              fmt::format("{} was not restarted: Claude Code can't start: its key was revoked; it is still {}", c.title,
                          c.still));
    EXPECT_EQ(rig.node(c.node).agent_preset, before.agent_preset) << c.title;
    EXPECT_EQ(rig.node(c.node).agent_session, before.agent_session) << c.title;
    EXPECT_EQ(rig.node(c.node).agent_account_id, before.agent_account_id) << c.title;
    auto after = rig.asked();
    EXPECT_TRUE(after.replaced.empty() && after.closed.empty()) << c.title;
    EXPECT_TRUE(rig.view->agents().running(rig.id(c.node)));
    EXPECT_EQ(rig.view->agents().restart_status(rig.id(c.node)), std::nullopt);
  }
}

TEST(CanvasRelaunch, StoppingANodeEndsItsTerminalUntilItIsRestarted) {
  Rig rig({agent(2, "Claude", preset::ClaudeCode{}), agent(3, "Idle", preset::Codex{})});
  rig.asked();
  rig.runs(rig.id(2));
  const std::string peer = rig.view->peer_id(rig.id(2));
  rig.hub.mark_agent(peer, "claude_code");

  rig.view->agents().stop_now(rig.id(2));
  EXPECT_EQ(rig.asked().stopped, std::vector<std::string>{peer});
  for (const auto& mark : rig.hub.marked_agents()) EXPECT_NE(mark.peer_id, peer) << "no longer counted";
  // The label says where it was stopped: from its own menu, not the usage panel.
  EXPECT_EQ(rig.view->agents().node_note(rig.id(2)),
            (NodeNote{NodeNote::Kind::NotLaunched,
                      "stopped from its menu (Stop agent). Right-click it and choose Restart to run it again"}));
  ASSERT_EQ(rig.audited.size(), 1u);
  EXPECT_EQ(rig.audited[0], audit::Action::agent_stopped("claude_code", "main", "Claude").to_json());
  rig.view->agents().sync_terminals();
  EXPECT_TRUE(rig.asked().created.empty()) << "a stopped node is not started again by itself";

  // One that does not run: said so, and labelled stopped all the same.
  rig.view->agents().stop_now(rig.id(3));
  EXPECT_TRUE(rig.asked().stopped.empty());
  EXPECT_EQ(rig.view->notice(), "It had already stopped");
  EXPECT_EQ(rig.view->agents().node_note(rig.id(3))->kind, NodeNote::Kind::NotLaunched);
  rig.view->agents().set_account(rig.id(3), "work");
  EXPECT_TRUE(rig.asked().created.empty()) << "a new account does not start a stopped node";

  rig.view->agents().restart_as(rig.id(2));
  EXPECT_EQ(rig.asked().replaced, std::vector<std::string>{peer});
  EXPECT_EQ(rig.view->agents().node_note(rig.id(2)), std::nullopt);
}

// One the usage panel's list stopped says so, and a new account does not
// start it again.
TEST(CanvasRelaunch, ANodeStoppedFromTheUsagePanelSaysSo) {
  Rig rig({agent(2, "Claude", preset::ClaudeCode{})});
  rig.asked();
  rig.runs(rig.id(2));
  const std::string peer = rig.view->peer_id(rig.id(2));
  rig.hub.shared().stopped.with([&](auto& stopped) { stopped.insert(peer); });
  rig.ends(rig.id(2));
  rig.view->agents().sync_terminals();
  EXPECT_EQ(rig.view->agents().node_note(rig.id(2)),
            (NodeNote{NodeNote::Kind::NotLaunched,
                      "stopped from Usage \u2192 Running agents. Right-click it and choose Restart to run it again"}));
  rig.view->agents().set_account(rig.id(2), "work");
  EXPECT_TRUE(rig.asked().created.empty());
}

// ---- an agent's options and account from its menu

TEST(CanvasAgentOptions, AChangedOptionTellsARunningAgentToRestartAndNothingElse) {
  Rig rig({agent(1, "Helper", preset::Codex{})});
  namespace change = surface::option_change;
  rig.view->agents().set_agent_option(rig.id(1), change::Orchestrator{});
  EXPECT_TRUE(rig.node(1).orchestrator);
  EXPECT_EQ(rig.view->notice(), std::nullopt) << "it does not run";

  rig.runs(rig.id(1));
  (void)rig.asked();
  rig.view->agents().set_agent_option(rig.id(1), change::Role{"Reviewer"});
  rig.view->agents().set_agent_option(rig.id(1), change::SkipPermissions{});
  EXPECT_EQ(rig.node(1).agent_role, "Reviewer");
  EXPECT_TRUE(rig.node(1).agent_launch.skip_permissions);
  EXPECT_TRUE(rig.node(1).orchestrator);
  EXPECT_EQ(rig.view->notice(), "Restart Helper to apply its new settings (right-click → Restart agent)");
  auto asked = rig.asked();
  EXPECT_TRUE(asked.replaced.empty() && asked.stopped.empty() && asked.closed.empty()) << "never restarted";

  rig.view->clear_notice();
  rig.view->agents().set_agent_option(rig.id(1), change::Role{"Reviewer"});
  EXPECT_EQ(rig.view->notice(), std::nullopt) << "no change, nothing said";
  rig.view->agents().set_agent_option(rig.id(1), change::Role{});
  EXPECT_EQ(rig.node(1).agent_role, std::nullopt);
}

// An accounts store of the case's own, as start-up hands the window its
// store: kept in `root` on a keychain in memory, with the launches' view of
// it. Declared before the rig, so it goes after it; its worker goes after
// the store, once its jobs have run.
struct OwnAccounts {
  TempDir root;
  std::shared_ptr<secrets::testing::MemorySecretStore> keychain = std::make_shared<secrets::testing::MemorySecretStore>();
  desk::keychain_jobs::Worker worker{"accounts-test"};
  std::shared_ptr<crew::accounts::Accounts> store;
  crew::accounts::LaunchAccounts launch;

  // Loads the store from the accounts file `accounts` (JSON).
  void load(std::string_view accounts) {
    test_support::write_file(root / "agent-accounts.json", std::string(accounts));
    store = crew::accounts::Accounts::load(root.path(), {.keychain = keychain, .worker = &worker});
    launch = crew::accounts::LaunchAccounts(store);
  }
};

// One pool of `keys` keys, in the file and in the keychain.
void load_pool(OwnAccounts& own, int keys) {
  for (int i = 0; i < keys; ++i) (void)own.keychain->set("claude-code-1", fmt::format("key{}", i), fmt::format("sk-{}", i));
  own.load(fmt::format(R"({{"schema_version": 1, "accounts": [{{"id": "claude-code-1", "preset":
    "claude_code", "label": "Pool", "credential": {{"type": "key_pool", "keys": {}}}}}]}})",
                       keys));
}

model::StoredNode pool_agent() {
  auto claude = agent(1, "Helper", preset::ClaudeCode{});
  claude.agent_account_id = "claude-code-1";
  return claude;
}

// The rig's node started on its pool key: the key is read on the accounts'
// worker, and every pass tries again.
bool started_on_pool(Rig& rig) {
  const std::string peer = rig.view->peer_id(rig.id(1));
  const bool started = test_support::wait_until([&] {
    rig.view->agents().sync_terminals();
    return rig.asked().created == std::vector<std::string>{peer};
  });
  if (started) rig.runs(rig.id(1));
  return started;
}

// A pool of three keys, an agent that runs on the first, the menu's next
// key, then this computer's sign-in.
std::string pool_agent_case() {
  OwnAccounts own;
  load_pool(own, 3);
  Rig rig({pool_agent()}, false, &own.launch, FirstLook::Answered, own.store);
  const std::string peer = rig.view->peer_id(rig.id(1));
  if (!started_on_pool(rig)) return "the agent never started on its pool key";

  ViewPort port(rig.view, std::make_shared<const ui_tokens::Palette>(ui_tokens::Palette::dark()));
  auto choices = port.agent_choices(rig.node(1));
  if (!choices.accounts) return "no Account block";
  if (choices.account_list != std::vector<surface::AgentChoices::Account>{{"claude-code-1", "Pool"}}) {
    return "the accounts offered are not the pool alone";
  }
  if (choices.key_in_use != surface::AgentChoices::Key{1, 3}) return "it does not run on key 1 of 3";

  rig.view->agents().next_key(rig.id(1));
  if (rig.view->agents().restart_status(rig.id(1)) != "Restarting on key 2 of 3… reading it from the keychain") {
    return "while the key is read the node says " + rig.view->agents().restart_status(rig.id(1)).value_or("nothing");
  }
  if (rig.view->notice() != "Helper: restarting on key 2 of 3…") return "no restart notice";
  const bool replaced = test_support::wait_until([&] {
    rig.view->refresh_terminals();
    return rig.asked().replaced == std::vector<std::string>{peer};
  });
  if (!replaced) return "the terminal was not replaced on the next key";
  if (rig.view->notice() != "Helper restarted on key 2 of 3")
    return "the done text is " + rig.view->notice().value_or("");
  if (port.agent_choices(rig.node(1)).key_in_use != surface::AgentChoices::Key{2, 3}) return "not on key 2";

  rig.view->agents().set_account(rig.id(1), std::nullopt);
  if (rig.node(1).agent_account_id) return "the account stayed";
  if (rig.view->notice() != "Restart Helper to sign in with this computer's sign-in (right-click → Restart)") {
    return "the notice is " + rig.view->notice().value_or("");
  }
  if (own.store->key_in_use(peer)) return "the pool key was not forgotten";
  if (!rig.asked().replaced.empty()) return "a running agent was restarted";
  rig.view->clear_notice();
  rig.view->agents().set_account(rig.id(1), std::nullopt);
  if (rig.view->notice()) return "choosing the account in use said something";
  return "";
}

// upkeep: the heartbeat's usage-limit rotation: an agent on a pool of three keys whose
// tasks the host holds back moves to the next key at once, again no sooner
// than 60 s later, and not a third time; once nothing is held its record
// goes.
std::string usage_limit_case() {
  OwnAccounts own;
  load_pool(own, 3);
  Rig rig({pool_agent()}, false, &own.launch, FirstLook::Answered, own.store);
  const std::string peer = rig.view->peer_id(rig.id(1));
  if (!started_on_pool(rig)) return "the agent never started on its pool key";
  auto hold = [&](bool held) {
    rig.hub.shared().queued.with([&](auto& queued) {
      auto& tasks = queued[rig.view->canvas_key()];
      tasks.clear();
      // Two held tasks for one recipient count once.
      for (const char* id : {"t1", "t2"}) {
        tasks.push_back(
            host_wire::bridge::QueuedTask{.id = id,
                                          .sender = 9,
                                          .recipient = 1,
                                          .created_at_ms = 1,
                                          .held = held ? std::optional<std::string>("usage limit") : std::nullopt});
      }
    });
  };
  // Ticks at `at` until the terminal was replaced (its key is read on the
  // accounts' worker first); the notice once it was.
  auto rotated_at = [&](Clock::time_point at) -> std::optional<std::string> {
    rig.view->tick(at);
    const bool replaced = test_support::wait_until(
        [&] {
          rig.view->refresh_terminals();
          return rig.asked().replaced == std::vector<std::string>{peer};
        },
        10s);
    if (!replaced) return std::nullopt;
    rig.runs(rig.id(1));
    return rig.view->notice();
  };
  hold(true);
  rig.view->tick(rig.now);  // the first heartbeat is due half a second on
  auto said = rotated_at(rig.now + kHeartbeat);
  if (said != "Helper reached a usage limit; restarted on key 2 of 3") return "first: " + said.value_or("no restart");
  if (rig.view->agents().rotations().at(rig.id(1)).attempts != 1) return "no record of the first rotation";
  rig.view->tick(rig.now + 30s);
  if (!rig.asked().replaced.empty() || rig.view->agents().restart_status(rig.id(1))) return "rotated again within 60 s";
  said = rotated_at(rig.now + kHeartbeat + 61s);
  if (said != "Helper reached a usage limit; restarted on key 3 of 3") return "second: " + said.value_or("no restart");
  rig.view->tick(rig.now + kHeartbeat + 200s);
  if (!rig.asked().replaced.empty() || rig.view->agents().restart_status(rig.id(1))) return "rotated a third time";
  hold(false);
  rig.view->tick(rig.now + kHeartbeat + 201s);
  if (!rig.view->agents().rotations().empty()) return "the record stayed after the tasks were no longer held";
  return "";
}

TEST(CanvasHeartbeat, AnAgentAtItsUsageLimitMovesAlongItsKeyPoolAtMostOncePerMinute) {
  EXPECT_EQ(usage_limit_case(), "");
}

TEST(CanvasAgentOptions, NextKeyRestartsOnTheNextPoolKeyAndAnotherAccountForgetsIt) {
  EXPECT_EQ(pool_agent_case(), "");
}

// The key read for an agent's launch leaves memory once the launch went
// ahead, and a deleted node leaves no key in use behind, in memory or in
// "agent-keys.json".
std::string pool_agent_deleted_case() {
  OwnAccounts own;
  load_pool(own, 2);
  const auto& keychain = own.keychain;
  const fs::path accounts_root = own.root.path();
  Rig rig({pool_agent()}, false, &own.launch, FirstLook::Answered, own.store);
  const std::string peer = rig.view->peer_id(rig.id(1));
  if (!started_on_pool(rig)) return "the agent never started on its pool key";
  const fs::path keys_file = accounts_root / "agent-keys.json";
  if (!own.store->key_in_use(peer)) return "no key in use for the running agent";
  if (test_support::read_text(keys_file).find(peer) == std::string::npos) return "the key in use was not saved";
  // The key read for the launch left memory once the launch went ahead: a
  // launch of the same peer now waits for a read of its own.
  const auto manifests = crew::manifests::built_in();
  const auto* manifest = crew::manifests::find(manifests, "claude_code");
  if (!manifest) return "no Claude Code manifest";
  const size_t reads = keychain->calls().size();
  if (!std::holds_alternative<crew::accounts::Waiting>(
          own.store->for_launch(*manifest, "claude-code-1", peer, false))) {
    return "the launched key was still in memory";
  }
  if (!test_support::wait_until([&] { return keychain->calls().size() > reads; })) return "no new read";

  rig.view->apply({cmd::DeleteNodes{{rig.id(1)}}});
  rig.view->agents().sync_terminals();
  if (own.store->key_index(peer)) return "the deleted node's key stayed in use";
  if (test_support::read_text(keys_file).find(peer) != std::string::npos) return "agent-keys.json still names it";
  return "";
}

TEST(CanvasAgentOptions, ALaunchedKeyLeavesMemoryAndADeletedPoolAgentLeavesNoKeyInUse) {
  EXPECT_EQ(pool_agent_deleted_case(), "");
}

// ---- the account of an agent that failed, and of a reviewer

TEST(CanvasAgentOptions, AnAccountChosenForAnAgentThatFailedStartsItOnThatAccount) {
  Rig rig({agent(2, "Claude", preset::ClaudeCode{})});
  const std::string peer = rig.view->peer_id(rig.id(2));
  EXPECT_EQ(rig.asked().created, std::vector<std::string>{peer});
  rig.runs(rig.id(2));
  rig.ends(rig.id(2));

  // The context menu's Account block.
  rig.view->agents().set_account(rig.id(2), "work");
  EXPECT_EQ(rig.node(2).agent_account_id, "work");
  EXPECT_EQ(rig.asked().replaced, std::vector<std::string>{peer});

  // The agent sheet, saved without asking for a restart.
  rig.runs(rig.id(2), 2);
  rig.ends(rig.id(2));
  rig.view->agents().open_agent_sheet(rig.id(2));
  rig.view->agents().change_agent_sheet([](agent_sheet::AgentSheet& s) { s.choose_account("home"); });
  rig.view->agents().save_agent_sheet(false);
  EXPECT_EQ(rig.node(2).agent_account_id, "home");
  EXPECT_EQ(rig.asked().replaced, std::vector<std::string>{peer});

  // A sheet saved with the same account, and an agent the user stopped,
  // are not started by it.
  rig.runs(rig.id(2), 3);
  rig.ends(rig.id(2));
  rig.view->agents().open_agent_sheet(rig.id(2));
  rig.view->agents().save_agent_sheet(false);
  rig.view->agents().stop_now(rig.id(2));
  rig.view->agents().set_account(rig.id(2), "work");
  EXPECT_TRUE(rig.asked().replaced.empty());
}

TEST(CanvasReview, TheReviewerSignsInAsTheCanvasFirstAgentOfItsProgram) {
  auto claude = agent(2, "Claude", preset::ClaudeCode{});
  claude.agent_account_id = "work";
  auto other = agent(3, "Claude 2", preset::ClaudeCode{});
  other.agent_account_id = "home";
  Rig rig({agent(1, "Plain", std::nullopt), claude, other});
  rig.view->add_review("Review: fix", "0123abc", "Nothing to say.", false);
  const model::StoredNode* reviewer = nullptr;
  for (const auto& node : rig.view->document().nodes) {
    if (node.title == "Reviewer") reviewer = &node;
  }
  ASSERT_TRUE(reviewer);
  EXPECT_EQ(reviewer->agent_preset, AgentPreset{preset::ClaudeCode{}});
  EXPECT_EQ(reviewer->agent_account_id, "work");
  EXPECT_TRUE(reviewer->agent_launch.read_only);

  // Without an agent of the program on the canvas, this computer's sign-in.
  Rig bare({agent(1, "Plain", std::nullopt)});
  bare.view->add_review("Review: fix", "0123abc", "Nothing to say.", false);
  for (const auto& node : bare.view->document().nodes) {
    if (node.title == "Reviewer") {
      EXPECT_EQ(node.agent_account_id, std::nullopt);
    }
  }
}

// The agent sheet as the window draws it, over the case's accounts store:
// its Account row lists the user's accounts of the program, the node's own
// chosen.
std::string sheet_accounts_case() {
  OwnAccounts accounts;
  accounts.load(R"({"schema_version": 1, "accounts": [
    {"id": "claude-code-1", "preset": "claude_code", "label": "Work", "credential": {"type": "key_pool", "keys": 1}},
    {"id": "claude-code-2", "preset": "claude_code", "label": "Home", "credential": {"type": "key_pool", "keys": 1}},
    {"id": "codex-1", "preset": "codex", "label": "Codex key", "credential": {"type": "key_pool", "keys": 1}}]})");
  auto claude = agent(1, "Claude", preset::ClaudeCode{});
  claude.agent_account_id = "claude-code-2";
  Rig rig({claude}, false, nullptr, FirstLook::Answered, accounts.store);
  gui::testing::TestApp t;
  ui_kit::icon::Assets::install(t.app());
  surface::bind_keys(t.app());
  auto port =
      std::make_shared<ViewPort>(rig.view, std::make_shared<const ui_tokens::Palette>(ui_tokens::Palette::dark()));
  auto surface = t.app().create<surface::CanvasSurface>(
      surface_ports(port, std::make_shared<HubTerminals>(rig.view->shared_agents())));
  auto w = t.open_window({1440, 900}, [&](gui::Window&, gui::App&) { return gui::AnyView(surface); });
  rig.view->agents().open_agent_sheet(rig.id(1));
  w.window().refresh();
  t.run_until_parked();
  std::vector<std::string> listed;
  for (const auto& chip : gui::testing::find_all(w.window(), "as-account-")) listed.push_back(chip.id);
  if (listed != std::vector<std::string>{"as-account-none", "as-account-claude-code-1", "as-account-claude-code-2"}) {
    return "the Account row lists " + fmt::format("{}", fmt::join(listed, ", "));
  }
  auto own = w.find("#as-account-claude-code-2");
  if (!own || own->access.checked != true) return "the node's own account is not the chosen one";
  if (w.find("#as-account-none")->access.checked == true) return "this computer's sign-in is chosen";

  // Choosing the other account and saving keeps an account, the chosen one.
  w.click("#as-account-claude-code-1");
  rig.view->agents().save_agent_sheet(false);
  if (rig.node(1).agent_account_id != "claude-code-1") {
    return "saved with " + rig.node(1).agent_account_id.value_or("no account");
  }
  return "";
}

TEST(CanvasAgentSheet, TheAccountRowListsTheUsersAccountsWithTheNodesOwnChosen) {
  EXPECT_EQ(sheet_accounts_case(), "");
}

// A new agent starts on the user's one account of its program; with two
// the user chooses, and without one it runs on this computer's sign-in.
std::string new_agent_account_case() {
  OwnAccounts own;
  own.load(R"({"schema_version": 1, "accounts": [
    {"id": "claude-code-1", "preset": "claude_code", "label": "Work", "credential": {"type": "key_pool", "keys": 1}},
    {"id": "codex-1", "preset": "codex", "label": "One", "credential": {"type": "key_pool", "keys": 1}},
    {"id": "codex-2", "preset": "codex", "label": "Two", "credential": {"type": "key_pool", "keys": 1}}]})");
  Rig rig({}, false, nullptr, FirstLook::Answered, own.store);
  rig.view->agents().add_agent_at(preset::ClaudeCode{}, 0, 0);
  rig.view->agents().add_agent_at(preset::Codex{}, 600, 0);
  rig.view->agents().add_agent_at(preset::GeminiCli{}, 1200, 0);
  const std::pair<std::uint64_t, std::optional<std::string>> expected[] = {
      {1, "claude-code-1"}, {2, std::nullopt}, {3, std::nullopt}};
  for (const auto& [id, account] : expected) {
    if (rig.node(id).agent_account_id != account) {
      return fmt::format("node {} has {}", id, rig.node(id).agent_account_id.value_or("no account"));
    }
  }
  // The session it starts with names that account too.
  const auto& session = rig.node(1).agent_session;
  if (session && session->account_id != "claude-code-1") return "the session names another account";
  return "";
}

TEST(CanvasAgents, ANewAgentStartsOnTheUsersOneAccountOfItsProgram) {
  EXPECT_EQ(new_agent_account_case(), "");
}

// ---- concurrency caps

constexpr std::string_view kOneCodexRuns =
    "Waiting: 1 Codex agent is already running (the cap; change it, or stop one, under Usage)";

TEST(CanvasCaps, ALaunchBeyondTheCapWaitsWithItsNoteAndStartsOnceTheRunningOneStops) {
  Rig rig({agent(1, "First", preset::Codex{})});
  ASSERT_FALSE(rig.cap_store->set("codex", 1));
  rig.runs(rig.id(1));
  EXPECT_EQ(rig.asked().created, std::vector<std::string>{rig.view->peer_id(rig.id(1))});

  rig.view->agents().add_agent_at(preset::Codex{}, 0, 1000);
  const NodeId second = rig.id(2);
  ASSERT_EQ(rig.node(2).title, "Codex");
  EXPECT_TRUE(rig.asked().created.empty());
  EXPECT_EQ(rig.view->agents().node_note(second), (NodeNote{NodeNote::Kind::Waiting, std::string(kOneCodexRuns)}));
  const auto held = rig.view->agents().held_since(second);
  ASSERT_TRUE(held);
  EXPECT_TRUE(rig.view->agents().holds_launches());

  // Passes while the first runs leave it waiting since the same moment.
  rig.view->agents().sync_terminals();
  rig.view->refresh_terminals();
  EXPECT_TRUE(rig.asked().created.empty());
  EXPECT_EQ(rig.view->agents().held_since(second), held);

  // Stopping the first frees the slot: the hub's wake when its terminal
  // ended brings the pass that starts the held one.
  rig.view->agents().stop_now(rig.id(1));
  rig.ends(rig.id(1));
  rig.view->refresh_terminals();
  EXPECT_EQ(rig.asked().created, std::vector<std::string>{rig.view->peer_id(second)});
  EXPECT_EQ(rig.view->agents().node_note(second), std::nullopt);
  EXPECT_EQ(rig.view->agents().held_since(second), std::nullopt);
  EXPECT_FALSE(rig.view->agents().holds_launches());
}

TEST(CanvasCaps, ACustomCommandOrAProgramWithoutACapIsNeverHeld) {
  Rig rig({});
  write_program(rig.bin() / "mytool");
  // A cap written under the custom key holds no custom command.
  ASSERT_FALSE(rig.cap_store->set("custom", 1));
  for (int i = 0; i < 2; ++i) {
    rig.view->agents().add_agent_at(preset::Custom{"mytool", {}}, 0, 1000.0f * static_cast<float>(i));
    rig.view->agents().add_agent_at(preset::Codex{}, 600, 1000.0f * static_cast<float>(i));
  }
  EXPECT_EQ(rig.asked().created.size(), 4u);
  for (uint64_t id = 1; id <= 4; ++id) EXPECT_EQ(rig.view->agents().node_note(rig.id(id)), std::nullopt) << id;
  EXPECT_FALSE(rig.view->agents().holds_launches());
}

// The cap counts the program's agents that run now on any canvas of every
// host, and only those: one remembered from a machine that does not answer,
// or one already being stopped, holds no slot.
TEST(CanvasCaps, OnlyAgentsThatRunNowFillTheCap) {
  Rig rig({});
  ASSERT_FALSE(rig.cap_store->set("codex", 1));
  crew::census::HostSet box{crew::census::target::Ssh{"box", 22}, sys::now_ms(), 77, false, {}};
  box.agents.push_back({"w:far:1", "codex", "Far away", "Far"});
  rig.census.set_remembered({{"ssh:box:22", box}});
  ASSERT_EQ(rig.census.entries().size(), 1u);
  rig.hub.shared().listed.with([](machines::terminal_hub::Listing& listing) {
    listing.agents_reported = true;
    listing.terminals.push_back({"w:other:3", "codex", "desk-test"});
  });

  rig.view->agents().add_agent_at(preset::Codex{}, 0, 0);
  EXPECT_TRUE(rig.asked().created.empty()) << "the other canvas's agent fills the cap";
  EXPECT_EQ(rig.view->agents().node_note(rig.id(1)), (NodeNote{NodeNote::Kind::Waiting, std::string(kOneCodexRuns)}));

  rig.hub.shared().stopped.with([](auto& stopped) { stopped.insert("w:other:3"); });
  rig.view->refresh_terminals();
  EXPECT_EQ(rig.asked().created, std::vector<std::string>{rig.view->peer_id(rig.id(1))});
  EXPECT_EQ(rig.view->agents().node_note(rig.id(1)), std::nullopt);
}

// Agents this run did not start are known only once every host listed its
// terminals: until then an agent launch waits, without a note.
TEST(CanvasCaps, AnAgentWaitsSilentlyUntilEveryHostListedItsTerminals) {
  Rig rig({});
  rig.hub.shared().state.set(machines::terminal_hub::HubState{machines::terminal_hub::hub_state::Starting{}});
  rig.view->agents().add_agent_at(preset::Codex{}, 0, 0);
  rig.view->agents().add_agent_at(preset::Shell{}, 600, 0);
  EXPECT_EQ(rig.asked().created, std::vector<std::string>{rig.view->peer_id(rig.id(2))}) << "a shell is no agent";
  EXPECT_EQ(rig.view->agents().node_note(rig.id(1)), std::nullopt);
  EXPECT_TRUE(rig.view->agents().held_since(rig.id(1)));

  rig.hub.shared().state.set(machines::terminal_hub::HubState{machines::terminal_hub::hub_state::Connected{}});
  rig.view->refresh_terminals();
  EXPECT_TRUE(std::ranges::count(rig.asked().created, rig.view->peer_id(rig.id(1))) == 1);
  EXPECT_FALSE(rig.view->agents().holds_launches());
}

// ---- rechecking

TEST(CanvasRecheck, AtMostEveryFiveSecondsAlongTheLoginPathTheHostGives) {
  Rig rig({}, false, nullptr, FirstLook::Left);
  auto login_jobs = [&] {
    std::vector<hub_job::LoginPath> out;
    for (auto& job : rig.drain()) {
      if (auto* asked = std::get_if<hub_job::LoginPath>(&job)) out.push_back(std::move(*asked));
    }
    return out;
  };
  // The login shell's PATH has a folder the desktop's own PATH lacks.
  const fs::path login_bin = rig.temp / "login-bin";
  write_program(login_bin / "grok");
  const std::string login = fmt::format("/usr/bin:{}", login_bin.string());
  auto grok_found = [&] {
    for (const auto& [kind, found] : *rig.programs->installed_agents(crew::manifests::built_in())) {
      if (std::holds_alternative<preset::Grok>(kind)) return found;
    }
    return false;
  };
  EXPECT_FALSE(grok_found());

  rig.view->agents().recheck_agents(false, rig.now);
  auto asked = login_jobs();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(rig.view->agents().recheck_running());
  rig.view->agents().recheck_agents(false, rig.now + 1s);
  rig.view->agents().recheck_agents(true, rig.now + 1s);
  EXPECT_TRUE(login_jobs().empty()) << "one at a time, forced or not";
  ASSERT_TRUE(asked[0].reply.send(std::optional<std::string>(login)));
  ASSERT_TRUE(test_support::wait_until(
      [&] { return rig.view->tick(rig.now + 1s), !rig.view->agents().recheck_running(); }, 30s));
  EXPECT_EQ(rig.programs->login_path(), login);
  EXPECT_NE(rig.programs->lookup_path().value_or("").find(login_bin.string()), std::string::npos);
  EXPECT_TRUE(grok_found());

  // Unforced: 2 s after the last one nothing, 6 s after it again.
  rig.view->agents().recheck_agents(false, rig.now + 3s);
  EXPECT_TRUE(login_jobs().empty());
  rig.view->agents().recheck_agents(false, rig.now - 1s);
  EXPECT_TRUE(login_jobs().empty()) << "a clock that went back counts as too soon";
  rig.view->agents().recheck_agents(false, rig.now + 7s);
  asked = login_jobs();
  ASSERT_EQ(asked.size(), 1u);
  asked.clear();  // unanswered: the scan keeps the PATH it knows
  ASSERT_TRUE(test_support::wait_until(
      [&] { return rig.view->tick(rig.now + 8s), !rig.view->agents().recheck_running(); }, 60s));
  EXPECT_EQ(rig.programs->login_path(), login);
  rig.view->tick(rig.now + 30s);
  EXPECT_TRUE(login_jobs().empty()) << "a PATH arrived once: no retries";
}

TEST(CanvasRecheck, AHostThatGivesNoPathIsAskedAgainAfterFourEightTwelveAndSixteenSeconds) {
  Rig rig({}, false, nullptr, FirstLook::Left);
  auto answer_without_path = [&] {
    int asked = 0;
    for (auto& job : rig.drain()) {
      if (auto* login = std::get_if<hub_job::LoginPath>(&job)) {
        ++asked;
        login->reply.send(std::optional<std::string>());
      }
    }
    return asked;
  };
  rig.view->agents().recheck_agents(false, rig.now);
  Clock::time_point at = rig.now;
  std::vector<int> waits;
  for (int round = 0; round < 6; ++round) {
    if (answer_without_path() != 1) break;
    ASSERT_TRUE(
        test_support::wait_until([&] { return rig.view->tick(at), !rig.view->agents().recheck_running(); }, 30s));
    // The next ask comes at the first whole second it is due.
    int waited = 0;
    while (waited < 40) {
      ++waited;
      rig.view->tick(at + std::chrono::seconds(waited));
      if (rig.view->agents().recheck_running()) break;
    }
    if (!rig.view->agents().recheck_running()) break;
    waits.push_back(waited);
    at += std::chrono::seconds(waited);
  }
  EXPECT_EQ(waits, (std::vector<int>{4, 8, 12, 16}));
}

// ---- offered agents

std::vector<std::pair<std::string, bool>> named(const std::vector<std::pair<AgentPreset, bool>>& offered) {
  std::vector<std::pair<std::string, bool>> out;
  for (const auto& [kind, available] : offered) out.emplace_back(std::string(kind.key()), available);
  return out;
}

TEST(CanvasOfferedAgents, EachAgentIsOfferedWithWhetherItsMachineHasIt) {
  using Row = std::vector<std::pair<std::string, bool>>;
  const auto every = [](bool claude, bool codex, bool gemini, bool rest) {
    return Row{{"claude_code", claude}, {"codex", codex},      {"open_code", rest},   {"grok", rest},
               {"antigravity", rest},   {"copilot_cli", rest}, {"gemini_cli", gemini}};
  };
  Rig local({});
  EXPECT_EQ(named(local.view->agents().offered_agents()), every(true, true, true, false)) << "the stand-ins here";

  Rig remote({}, true);
  EXPECT_EQ(named(remote.view->agents().offered_agents()), every(true, true, true, true)) << "before the machine said";
  remote.view->tick(remote.now);  // the first heartbeat is due half a second on
  remote.view->tick(remote.now + kHeartbeat);
  std::vector<hub_job::Programs> asked;
  for (auto& job : remote.drain()) {
    if (auto* programs = std::get_if<hub_job::Programs>(&job)) asked.push_back(std::move(*programs));
  }
  ASSERT_EQ(asked.size(), 1u);
  ASSERT_TRUE(asked[0].reply.send(std::vector<std::string>{"codex"}));
  remote.view->tick(remote.now + 2 * kHeartbeat);
  EXPECT_EQ(remote.view->agents().installed_programs(), (std::optional<std::set<std::string>>{{"codex"}}));
  EXPECT_EQ(named(remote.view->agents().offered_agents()), every(false, true, false, false));
}

TEST(CanvasOfferedAgents, AnAddedAgentGetsAFreeTitleItsPresetAndTheSelection) {
  auto lower = agent(2, "claude code", preset::Codex{});
  auto second = agent(3, "Claude Code 2", std::nullopt);
  Rig rig({lower, second});
  rig.asked();
  struct Case {
    AgentPreset kind;
    std::string title;
    std::optional<AgentPreset> stored;
  };
  const std::vector<Case> cases = {
      {preset::ClaudeCode{}, "Claude Code 3", preset::ClaudeCode{}},
      {preset::Shell{}, "Terminal", std::nullopt},
      {preset::Shell{}, "Terminal 2", std::nullopt},
      {preset::Custom{"tool", {"-x"}}, "Custom command", preset::Custom{"tool", {"-x"}}},
  };
  // Each at a point of its own, clear of the two agents (at 1200 and
  // 1800): one added onto another moves beside it.
  float x = 4000;
  for (const Case& c : cases) {
    x += 2000;
    rig.view->agents().add_agent_at(c.kind, x, 60);
    ASSERT_EQ(rig.view->controller().selection.size(), 1u);
    const auto& node = rig.node(rig.view->controller().selection.begin()->value);
    EXPECT_EQ(node.title, c.title);
    EXPECT_EQ(node.agent_preset, c.stored) << c.title;
    // At the point, as the canvas's grid places it.
    EXPECT_NEAR(node.x, x, 24);
    EXPECT_NEAR(node.y, 60, 24);
    EXPECT_NEAR(node.width, kAgentWidth, 24);
    EXPECT_NEAR(node.height, kAgentHeight, 24);
    EXPECT_EQ(rig.asked().created, std::vector<std::string>{rig.view->peer_id(node.id)}) << "started at once";
  }
}

// ---- approvals

// What the four programs draw, cut to their question and options.
constexpr std::string_view kClaudeAuto =
    " Do you want to proceed?\n \u276F No\n   Yes\n\n tab to amend \u00B7 esc to cancel";
constexpr std::string_view kClaudeManual =
    " Do you want to proceed?\n \u276F 1. Yes\n   2. Yes, and don't ask again\n   3. No\n\n tab to amend \u00B7 esc to "
    "cancel";
constexpr std::string_view kCodex =
    "  Would you like to run the following command?\n\n  $ rm -rf build\n\n\u203A 1. Yes, proceed (y)\n"
    "  2. Yes, and don't ask again for commands that start with `rm -rf build` (p)\n"
    "  3. No, and tell Codex what to do differently (esc)\n\n  Press enter to confirm or esc to cancel";
constexpr std::string_view kNotice =
    "\u2500\u2500\u2500\u2500\n  Auto mode can't check actions in this session\n\n  You can stay in auto mode and "
    "approve "
    "each action\n  yourself.\n\n  enter to stay in auto mode \u00B7 esc to cancel";

TEST(CanvasApprovals, TheListSortsApprovalsFirstAndApprovesTheFirstAnswerableAsItsScreenDrawsIt) {
  Rig rig({agent(9, "Nine", preset::ClaudeCode{}), agent(4, "Four", preset::Codex{}),
           agent(2, "Two", preset::ClaudeCode{}), agent(5, "Asks", preset::OpenCode{}), agent(6, "Plain", std::nullopt),
           agent(7, "Quiet", std::nullopt), agent(8, "Notice", preset::ClaudeCode{})});
  EXPECT_TRUE(rig.view->agents().waiting().empty());
  rig.view->agents().answer_first(true);
  EXPECT_EQ(rig.view->notice(), "No question here can be answered with a key");

  for (uint64_t id : {9, 4, 2, 5, 6, 7, 8}) rig.runs(rig.id(id), id);
  rig.status(rig.id(9), attention::State::NeedsApproval, "Do you want to proceed?", 19);
  rig.shows(rig.id(9), kClaudeAuto);
  rig.status(rig.id(4), attention::State::NeedsApproval, {}, 14);
  rig.shows(rig.id(4), kCodex);
  rig.status(rig.id(2), attention::State::NeedsInput, "Which file?", 12);
  rig.status(rig.id(5), attention::State::NeedsApproval, "Run it? [Y/n]", 15);
  rig.status(rig.id(6), attention::State::Idle, "at the prompt");
  machines::terminal_hub::apply_attention(rig.hub.shared(), {rig.view->peer_id(rig.id(6)), attention::event::Bell{}});
  rig.status(rig.id(7), attention::State::Idle);
  rig.status(rig.id(8), attention::State::NeedsApproval, "Auto mode can't check actions in this session", 18);
  rig.shows(rig.id(8), kNotice);

  struct Row {
    uint64_t node;
    WaitKind kind;
    std::string label;
    std::optional<std::string> prompt;
    bool answerable;
  };
  const std::vector<Row> expected = {
      {4, WaitKind::Approval, "needs approval", "q14", true},
      {5, WaitKind::Approval, "needs approval: Run it? [Y/n]", "q15", true},
      {8, WaitKind::Approval, "needs approval: Auto mode can't check actions in this session", "q18", true},
      {9, WaitKind::Approval, "needs approval: Do you want to proceed?", "q19", true},
      {2, WaitKind::Input, "needs input: Which file?", "q12", false},
      {6, WaitKind::Bell, "bell rang: at the prompt", std::nullopt, false},
  };
  const auto list = rig.view->agents().waiting();
  ASSERT_EQ(list.size(), expected.size());
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].node.value, expected[i].node) << i;
    EXPECT_EQ(list[i].kind, expected[i].kind) << i;
    EXPECT_EQ(list[i].label, expected[i].label) << i;
    EXPECT_EQ(list[i].prompt, expected[i].prompt) << i;
    EXPECT_EQ(list[i].answerable, expected[i].answerable) << i;
  }
  EXPECT_EQ(list[5].since_ms, 10u);

  // Codex's "No" names Esc, which declines at once.
  rig.view->agents().answer_first(false);
  EXPECT_EQ(rig.typed_bytes(), std::vector<std::string>{"\x1b"});
  EXPECT_EQ(rig.view->notice(), "Denied Four");

  // Claude Code's "No" is chosen first: approving moves to "Yes", never a
  // bare Enter, which would answer No.
  rig.status(rig.id(4), attention::State::Running, {}, 21);
  rig.status(rig.id(5), attention::State::Running, {}, 22);
  rig.status(rig.id(8), attention::State::Running, {}, 23);
  rig.view->agents().answer_first(true);
  EXPECT_EQ(rig.typed_bytes(), std::vector<std::string>{"\x1b[B\r"});
  EXPECT_EQ(rig.view->notice(), "Approved Nine");
}

TEST(CanvasApprovals, EachProgramsPromptIsAnsweredByTheOptionItDraws) {
  struct Case {
    const char* name;
    std::string_view screen;
    bool approve;
    std::optional<std::string> keys;  // none: refused, nothing typed
  };
  const Case cases[] = {
      {"auto mode, approve", kClaudeAuto, true, "\x1b[B\r"},
      {"auto mode, deny", kClaudeAuto, false, "\r"},
      {"manual mode, approve", kClaudeManual, true, "\r"},
      {"manual mode, deny", kClaudeManual, false, "\x1b[B\x1b[B\r"},
      {"codex, approve", kCodex, true, "\r"},
      {"codex, deny by the Esc its option names", kCodex, false, "\x1b"},
      {"a notice that asks approval: Enter goes on", kNotice, true, "\r"},
      {"a notice that asks approval: Esc cancels", kNotice, false, "\x1b"},
      {"nothing drawn", "", true, std::nullopt},
  };
  for (const auto& c : cases) {
    Rig rig({agent(3, "Agent", preset::ClaudeCode{})});
    rig.runs(rig.id(3));
    rig.status(rig.id(3), attention::State::NeedsApproval, "Do you want to proceed?", 20);
    rig.shows(rig.id(3), c.screen);
    const auto answered = rig.view->agents().answer(rig.id(3), "q20", c.approve);
    EXPECT_EQ(answered.has_value(), c.keys.has_value()) << c.name;
    if (!answered) {
      EXPECT_TRUE(answered.error().starts_with("Agent can't be answered from here: ")) << answered.error();
    }
    EXPECT_EQ(rig.typed_bytes(), c.keys ? std::vector<std::string>{*c.keys} : std::vector<std::string>{}) << c.name;
  }
}

// Whether an approval can be answered is worked out once per question: the
// list is read on every frame and companion tick, the screen only when the
// question changes.
TEST(CanvasApprovals, AnApprovalsAnswersAreWorkedOutOncePerQuestion) {
  Rig rig({agent(3, "Claude", preset::ClaudeCode{})});
  rig.runs(rig.id(3));
  rig.shows(rig.id(3), kClaudeManual);
  rig.status(rig.id(3), attention::State::NeedsApproval, "Do you want to proceed?", 20);
  ASSERT_EQ(rig.view->agents().waiting().size(), 1u);
  EXPECT_TRUE(rig.view->agents().waiting()[0].answerable);
  // The same question: its screen is not read again.
  rig.shows(rig.id(3), "working");
  EXPECT_TRUE(rig.view->agents().waiting()[0].answerable);
  // A new question is.
  rig.status(rig.id(3), attention::State::NeedsApproval, "Do you want to proceed?", 21);
  EXPECT_FALSE(rig.view->agents().waiting()[0].answerable);
  rig.shows(rig.id(3), kCodex);
  rig.status(rig.id(3), attention::State::NeedsApproval, "Would you like to run the following command?", 22);
  EXPECT_TRUE(rig.view->agents().waiting()[0].answerable);
}

TEST(CanvasApprovals, AnAnswerForAQuestionNoLongerAskedGetsNothing) {
  Rig rig({agent(3, "Claude", preset::ClaudeCode{})});
  rig.runs(rig.id(3));
  rig.shows(rig.id(3), kClaudeManual);
  rig.status(rig.id(3), attention::State::NeedsApproval, "Edit?", 20);
  const auto list = rig.view->agents().waiting();
  ASSERT_EQ(list.size(), 1u);
  const Waiting entry = list[0];
  ASSERT_EQ(entry.prompt, "q20");

  // Answered meanwhile, then asked a new question: the old question's
  // answer is refused both times, and says so.
  rig.status(rig.id(3), attention::State::Running, {}, 21);
  using Answer = std::expected<std::string, std::string>;
  EXPECT_EQ(rig.view->agents().answer(entry.node, entry.prompt, true),
            Answer(std::unexpect, "That question was already answered"));
  rig.status(rig.id(3), attention::State::NeedsApproval, "Delete?", 22);
  EXPECT_FALSE(rig.view->agents().answer(entry.node, entry.prompt, true));
  EXPECT_FALSE(rig.view->agents().answer(entry.node, std::nullopt, true));
  // The key pressed for the row the list showed: refused the same way.
  rig.view->agents().answer_first(true, std::pair(entry.node, *entry.prompt));
  EXPECT_EQ(rig.view->notice(), "That question was already answered");
  EXPECT_TRUE(rig.typed_bytes().empty());
  EXPECT_EQ(rig.view->agents().answer(entry.node, "q22", true), Answer("Claude"));
  EXPECT_EQ(rig.typed_bytes(), std::vector<std::string>{"\r"});
  // A second answer before the host has heard the first (a double press,
  // two frames from the phone): refused, nothing typed into what comes next.
  EXPECT_EQ(rig.view->agents().answer(entry.node, "q22", false),
            Answer(std::unexpect, "That question was already answered"));
  EXPECT_TRUE(rig.typed_bytes().empty());
}

}  // namespace
}  // namespace korvale_desktop::canvas
