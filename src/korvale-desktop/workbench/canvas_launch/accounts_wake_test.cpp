// The main window and the agent accounts store: a launch held while its key
// is read goes again as soon as the read has ended. The store is the
// test's own, handed to the workbench as start-up hands it its store.
#include <gtest/gtest.h>

#include "korvale-desktop/crew/accounts/accounts_store.h"
#include "korvale-desktop/desk/keychain_jobs/worker.h"
#include "korvale-desktop/canvas/agents/agent_terminals.h"
#include "korvale-desktop/canvas/open.h"
#include "korvale-desktop/workbench/workbench.h"
#include "model/workspace_document.h"
#include "platform/gui/testing/testing.h"
#include "secrets/testing/memory_store.h"
#include "test_support/test_support.h"
#include "ui_kit/icon.h"

namespace korvale_desktop::workbench {
namespace {

using namespace std::chrono_literals;

TEST(WorkbenchAccounts, ALaunchHeldForItsKeyGoesAgainWhenTheReadEnds) {
  test_support::TempDir dir;
  test_support::write_file(dir / "workspace-groups.json", R"({"schema_version": 2, "virtual_workspaces": [
    {"id": "a", "name": "Home", "order": 0, "expanded": true,
     "canvases": [{"id": "main", "name": "main", "project_root": "/p", "storage_id": "a", "storage_canvas_id": "main"}]}]})");
  test_support::write_file(dir / "agent-accounts.json", R"({"schema_version": 1, "accounts": [{"id": "claude-code-1",
    "preset": "claude_code", "label": "Pool", "credential": {"type": "key_pool", "keys": 1}}]})");
  model::registry::VirtualCanvas entry;
  entry.id = "main";
  entry.name = "main";
  entry.storage_id = "a";
  entry.storage_canvas_id = "main";
  auto document = canvas::fresh_document(entry, "Home");
  model::StoredNode agent;
  agent.id = model::NodeId{1};
  agent.kind = model::NodeKind::Terminal;
  agent.title = "Helper";
  agent.width = 480;
  agent.height = 440;
  agent.agent_preset = model::node::preset::ClaudeCode{};
  agent.agent_account_id = "claude-code-1";
  document.nodes.push_back(agent);
  test_support::write_file(dir / "workspaces" / "a.json", model::workspace::file_bytes(document));

  // A keychain that does not answer until the test lets it.
  auto keychain = std::make_shared<secrets::testing::MemorySecretStore>();
  (void)keychain->set("claude-code-1", "key0", "sk-pool-0");
  keychain->hold();
  // Before the window, so it goes after it: its thread ends once its jobs ran.
  desk::keychain_jobs::Worker worker("accounts-test");
  auto accounts = crew::accounts::Accounts::load(dir.path(), {.keychain = keychain, .worker = &worker});

  auto started = store::DocumentWriter::start(1ms);
  auto writer = std::make_shared<store::DocumentWriter>(std::move(started.writer));
  gui::testing::TestApp t;
  ui_kit::icon::Assets::install(t.app());
  WorkbenchArgs args;
  args.root = store::StateRoot{dir.path(), store::RootOrigin::CommandLine};
  args.writer = writer;
  args.hub.daemon_path = dir / "no-such-korvaled";
  args.accounts = accounts;
  gui::Handle<Workbench> wb;
  [[maybe_unused]] auto window = t.open_window({1440, 900}, [&](gui::Window& w, gui::App& app) {
    wb = app.create<Workbench>(w, std::move(args));
    return gui::AnyView(wb);
  });
  t.run_until_parked();

  auto view = wb.read(t.app()).canvas_view();
  ASSERT_TRUE(view) << "no canvas open";
  auto note = view->agents().node_note(model::NodeId{1});
  ASSERT_TRUE(note && note->kind == canvas::NodeNote::Kind::Waiting) << "the launch did not wait for its key";
  EXPECT_EQ(note->text, "reading the key of Pool from the keychain");

  keychain->release();
  const bool tried_again = test_support::wait_until([&] {
    t.advance(20ms);
    t.run_until_parked();
    auto now = view->agents().node_note(model::NodeId{1});
    return !now || now->kind != canvas::NodeNote::Kind::Waiting;
  });
  EXPECT_TRUE(tried_again) << "the launch still waits after its key was read";
  wb.update(t.app(), [](Workbench& bench, gui::Cx<Workbench>&) { bench.hub().stop(); });
}

}  // namespace
}  // namespace korvale_desktop::workbench
