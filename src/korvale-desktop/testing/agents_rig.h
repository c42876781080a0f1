// A canvas of agent nodes on a hub without a worker, for the tests of the
// agents' sections: the jobs it is sent and the input typed are the test's
// to read; stand-in claude, codex and gemini programs on a search path of
// the test's own are what this computer has.
//
//   using namespace testing::agents_rig;
//   Rig rig({agent(2, "Claude", preset::ClaudeCode{})});
//   rig.runs(rig.id(2));
//   rig.view->agents().restarts().restart_as(rig.id(2));
//   EXPECT_EQ(rig.asked().replaced, std::vector<std::string>{rig.view->peer_id(rig.id(2))});
#pragma once

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app_core/canvas/command.h"
#include "attention/asked_record.h"
#include "attention/question.h"
#include "korvale-desktop/canvas/agents/restarts/restarts.h"
#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/open.h"
#include "korvale-desktop/canvas/view_deps.h"
#include "korvale-desktop/crew/accounts/accounts_store.h"
#include "korvale-desktop/crew/accounts/launch_accounts.h"
#include "korvale-desktop/crew/caps/caps_store.h"
#include "korvale-desktop/crew/census/counter.h"
#include "korvale-desktop/crew/launch/installed/installed.h"
#include "korvale-desktop/crew/launch/startup_threads/versions_thread.h"
#include "korvale-desktop/crew/manifests/manifests.h"
#include "korvale-desktop/desk/keychain_jobs/worker.h"
#include "korvale-desktop/machines/terminal_hub/job.h"
#include "term/terminal_model.h"
#include "korvale-desktop/machines/terminal_hub/testing/hub_stage.h"
#include "korvale-desktop/machines/terminal_hub/worker.h"
#include "korvale-desktop/testing/canvas_entry.h"
#include "korvale-desktop/testing/hub_fixtures.h"
#include "model/agent.h"
#include "secrets/testing/memory_store.h"
#include "test_support/test_support.h"

namespace korvale_desktop::testing::agents_rig {

// The names the sections' tests share, through their using-directive.
namespace cmd = app_core::command;
namespace fs = std::filesystem;
namespace hub_job = machines::terminal_hub::job;
namespace preset = model::node::preset;
using Clock = std::chrono::steady_clock;
using model::NodeId;
using model::node::AgentPreset;
using test_support::TempDir;

inline void write_program(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "#!/bin/sh\nexit 0\n";
  ::chmod(path.c_str(), 0755);
}

inline model::registry::VirtualCanvas entry_of(bool remote = false) {
  auto entry = main_canvas_entry();
  if (remote) entry.remote_host = "build-box";
  return entry;
}

inline model::StoredNode agent(uint64_t id, std::string title, std::optional<AgentPreset> kind) {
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
  std::expected<::agents::launch::Account, crew::launch::LaunchError> account_part(const ::agents::manifest::Manifest&,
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
    return ::agents::launch::Account{};
  }
};

// The view's first look for programs: answered by the rig before the case
// starts, or left to a case that follows the look itself.
enum class FirstLook {
  Answered,
  Left
};

// Its hub and the jobs the view sent it are the QuietHub's.
struct Rig : QuietHub {
  TempDir temp;
  Keychain keychain;
  std::shared_ptr<sys::Channel<machines::terminal_hub::InputItem>> typed =
      std::make_shared<sys::Channel<machines::terminal_hub::InputItem>>(64);
  std::vector<std::string> audited;
  crew::census::AgentCounter census;
  std::shared_ptr<crew::caps::Caps> cap_store;
  // The launches' program lookup, the rig's own.
  std::shared_ptr<crew::launch::ProgramLookup> programs = std::make_shared<crew::launch::ProgramLookup>();
  std::shared_ptr<canvas::CanvasView> view;
  Clock::time_point now = Clock::now();

  // Launches under an account ask `accounts`, by default the stand-in.
  // The view is handed `store`, the case's accounts store, when it has one.
  explicit Rig(std::vector<model::StoredNode> nodes, bool remote = false,
               crew::launch::AccountsStore* accounts = nullptr, FirstLook first_look = FirstLook::Answered,
               std::shared_ptr<crew::accounts::Accounts> store = nullptr)
      : Rig(QuietHub::make(), std::move(nodes), remote, accounts, first_look, std::move(store)) {}

  Rig(QuietHub made, std::vector<model::StoredNode> nodes, bool remote, crew::launch::AccountsStore* accounts,
      FirstLook first_look, std::shared_ptr<crew::accounts::Accounts> store = nullptr)
      : QuietHub(std::move(made)) {
    for (const char* program : {"claude", "codex", "gemini"}) write_program(bin() / program);
    write_program(temp / "tools" / "korvaled");
    write_program(temp / "tools" / "korvale");
    programs->set_process_environment({.path = bin().string(), .daemon_path = temp / "tools" / "korvaled"});
    machines::terminal_hub::testing::stage_of(hub).input().with([&](auto& input) { input = typed; });
    machines::terminal_hub::testing::stage_of(hub).state().with(
        [](auto& state) { state = machines::terminal_hub::HubState{machines::terminal_hub::hub_state::Connected{}}; });
    fs::create_directories(temp / "etc");

    auto document = canvas::fresh_document(entry_of(remote), "Home");
    for (const auto& node : nodes) document.next_node_id = std::max(document.next_node_id, node.id.value + 1);
    document.nodes = std::move(nodes);
    fs::create_directories(temp / "state");
    cap_store = std::make_shared<crew::caps::Caps>(temp / "state");
    canvas::ViewDeps deps{.hub = hub, .audit = [this](audit::Action a) { audited.push_back(a.to_json()); }};
    deps.census = census;
    deps.caps = cap_store;
    deps.accounts = std::move(store);
    deps.launch.state_root = temp / "state";
    deps.launch.environment.home = (temp / "home").string();
    deps.launch.etc = temp / "etc";
    deps.launch.accounts = accounts ? accounts : &keychain;
    deps.launch.programs = programs;
    const std::uint64_t stored = programs->versions_stored();
    view = canvas::CanvasView::create(canvas::OpenedDocument{std::move(document), temp / "S.json", false},
                                      entry_of(remote), std::move(deps));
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
    for (auto& job : QuietHub::drain()) out.push_back(std::move(job));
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
    machines::terminal_hub::testing::stage_of(hub).views().with(
        [&](auto& views) { views.insert_or_assign(view->peer_id(node), shown); });
  }
  // The node's terminal ended on the host.
  void ends(NodeId node) {
    auto view_of = hub.view(view->peer_id(node));
    ASSERT_TRUE(view_of);
    (*view_of)->lock()->status = host_wire::terminal::status::Failed{};
  }
  // A waiting state gets the question id "q<since>".
  void status(NodeId node, host_wire::attention::State state, std::string reason = {}, std::uint64_t since = 10) {
    std::optional<std::string> said;
    if (!reason.empty()) said = std::move(reason);
    std::optional<std::string> prompt;
    if (state == host_wire::attention::State::NeedsApproval || state == host_wire::attention::State::NeedsInput) {
      prompt = "q" + std::to_string(since);
    }
    machines::terminal_hub::testing::stage_of(hub).hear(
        {view->peer_id(node), host_wire::attention::event::StatusChanged{{state, said, {}, 0, since, prompt}}});
  }
  // The same, as the host tells a question it read off the screen the node
  // shows now: its record, as the host's tracker makes it (no frames
  // before, no key typed).
  // `live`: the cells the host's frames showed moving by themselves.
  void status_drawn(NodeId node, host_wire::attention::State state, std::string reason, std::uint64_t since,
                    std::vector<::attention::LiveSpan> live = {}) {
    auto shown = hub.view(view->peer_id(node));
    ASSERT_TRUE(shown);
    const term::TerminalModel::Frame frame = (*shown)->lock()->model.screen_frame();
    host_wire::attention::Status told{state, std::move(reason), {}, 0, since, "q" + std::to_string(since)};
    if (const auto asked = ::attention::read_question(
            ::attention::Frame{frame.text, frame.wrapped, frame.shift, frame.columns, frame.rows}, {.live = live})) {
      told.question = ::attention::question_key(*asked);
      told.asked = ::attention::to_record(*asked);
    }
    machines::terminal_hub::testing::stage_of(hub).hear(
        {view->peer_id(node), host_wire::attention::event::StatusChanged{std::move(told)}});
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
    while (auto item = typed->recv_for(std::chrono::milliseconds(0), &status)) out.push_back(item->bytes);
    return out;
  }
  const model::StoredNode& node(uint64_t value) const { return *view->document().find_node(NodeId{value}); }
};

// An accounts store of the case's own, as start-up hands the window its
// store: kept in `root` on a keychain in memory, with the launches' view of
// it. Declared before the rig, so it goes after it; its worker goes after
// the store, once its jobs have run.
struct OwnAccounts {
  test_support::TempDir root;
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
inline void load_pool(OwnAccounts& own, int keys) {
  for (int i = 0; i < keys; ++i) (void)own.keychain->set("claude-code-1", fmt::format("key{}", i), fmt::format("sk-{}", i));
  own.load(fmt::format(R"({{"schema_version": 1, "accounts": [{{"id": "claude-code-1", "preset":
    "claude_code", "label": "Pool", "credential": {{"type": "key_pool", "keys": {}}}}}]}})",
                       keys));
}

}  // namespace korvale_desktop::testing::agents_rig
