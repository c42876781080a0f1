// The main window and the agent accounts store: a launch held while its key
// is read goes again as soon as the read has ended. The store is one for
// the process, so the case runs in a process of its own (a death test
// re-runs this program for its statement).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "korvale-desktop/crew/accounts/accounts.h"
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

// What went wrong, or "" when nothing did.
std::string held_launch_goes_again_on_wake() {
  // The files below are tied together by their ids: the registry's canvas points to storage "a",
  // hence workspaces/a.json, and the agent in that document names the account "claude-code-1".
  test_support::TempDir dir;
  test_support::write_file(dir / "workspace-groups.json", R"({"schema_version": 2, "virtual_workspaces": [
    {"id": "a", "name": "Home", "order": 0, "expanded": true,
     "canvases": [{"id": "main", "name": "main", "project_root": "/p", "storage_id": "a", "storage_canvas_id": "main"}]}]})");
  // A pool of one key, matched by the single key put into the keychain below.
  test_support::write_file(dir / "agent-accounts.json", R"({"schema_version": 1, "accounts": [{"id": "claude-code-1",
    "preset": "claude_code", "label": "Pool", "credential": {"type": "key_pool", "keys": 1}}]})");
  // Repeats the ids of the registry file, so that the document made from it belongs to that
  // canvas.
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
  // Ties the agent to the account whose key is held back; the label "Pool" of that account turns
  // up in the waiting note.
  agent.agent_account_id = "claude-code-1";
  document.nodes.push_back(agent);
  test_support::write_file(dir / "workspaces" / "a.json", model::workspace::file_bytes(document));

  // A keychain that does not answer until the test lets it.
  auto keychain = std::make_shared<secrets::testing::MemorySecretStore>();
  (void)keychain->set("claude-code-1", "key0", "sk-pool-0");
  // Held only after the key is stored, and before the accounts are loaded, so no read can end
  // early.
  keychain->hold();
  // Comes before the workbench is made, since opening its canvas launches the agent and that
  // launch looks up the account.
  crew::accounts::load(dir.path(), keychain);

  auto started = store::DocumentWriter::start(1ms);
  auto writer = std::make_shared<store::DocumentWriter>(std::move(started.writer));
  gui::testing::TestApp t;
  ui_kit::icon::Assets::install(t.app());
  WorkbenchArgs args;
  args.root = store::StateRoot{dir.path(), store::RootOrigin::CommandLine};
  args.writer = writer;
  args.hub.daemon_path = dir / "no-such-korvaled";
  // Filled in by the window's builder and kept out here, so the test can reach the workbench
  // afterwards.
  gui::Handle<Workbench> wb;
  [[maybe_unused]] auto window = t.open_window({1440, 900}, [&](gui::Window& w, gui::App& app) {
    wb = app.create<Workbench>(w, std::move(args));
    return gui::AnyView(wb);
  });
  // Lets the canvas open and the launch get as far as it can without its key.
  t.run_until_parked();

  auto view = wb.read(t.app()).canvas_view();
  if (!view) return "no canvas open";
  // The waiting state is checked first. Without it the wait further down could pass for a launch
  // that was never held.
  auto note = view->agents().node_note(model::NodeId{1});
  if (!note || note->kind != canvas::NodeNote::Kind::Waiting) return "the launch did not wait for its key";
  if (note->text != "reading the key of Pool from the keychain") return "the waiting note says " + note->text;

  // From here on the test only moves the clock and the queues. It asks for no launch, so the
  // second try has to come from the end of the read.
  keychain->release();
  const bool tried_again = test_support::wait_until([&] {
    t.advance(20ms);
    t.run_until_parked();
    // No note, or a note of another kind, counts as having tried again. There is no daemon at the
    // given path, so the launch need not succeed, only stop waiting.
    auto now = view->agents().node_note(model::NodeId{1});
    return !now || now->kind != canvas::NodeNote::Kind::Waiting;
  });
  if (!tried_again) return "the launch still waits after its key was read";
  // The hub is stopped while the app and the workbench are still alive.
  wb.update(t.app(), [](Workbench& bench, gui::Cx<Workbench>&) { bench.hub().stop(); });
  return "";
}

TEST(WorkbenchAccounts, ALaunchHeldForItsKeyGoesAgainWhenTheReadEnds) {
  // In this style the child starts the test program afresh and does not merely fork, so the
  // accounts store begins unloaded there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Only the exit code and the error output come back from the child, so the reason is printed
  // before leaving with 1. _Exit ends the process at once, without running static destructors.
  EXPECT_EXIT(
      {
        const std::string failure = held_launch_goes_again_on_wake();
        if (!failure.empty()) std::fprintf(stderr, "%s\n", failure.c_str());
        std::_Exit(failure.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace korvale_desktop::workbench
