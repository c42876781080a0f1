// The agent sheet's Account row as the window draws it (testing/agents_rig.h).
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include <fmt/ranges.h>

#include "korvale-desktop/canvas/agents/agent_terminals.h"
#include "korvale-desktop/canvas/agents/approvals/approvals.h"
#include "korvale-desktop/canvas/agents/hub_terminals.h"
#include "korvale-desktop/canvas/agents/keys/key_rotation.h"
#include "korvale-desktop/canvas/agents/launches/launches.h"
#include "korvale-desktop/canvas/agents/options/options.h"
#include "korvale-desktop/canvas/agents/programs/programs.h"
#include "korvale-desktop/canvas/agents/restarts/restarts.h"
#include "korvale-desktop/canvas/agents/sheet/open_sheet.h"
#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/surface/actions/actions.h"
#include "korvale-desktop/canvas/surface/surface.h"
#include "korvale-desktop/canvas/view_deps.h"
#include "korvale-desktop/canvas/ports/view_port.h"
#include "korvale-desktop/crew/accounts/accounts.h"
#include "korvale-desktop/crew/accounts/launch_accounts.h"
#include "korvale-desktop/crew/caps/caps_store.h"
#include "korvale-desktop/crew/launch/installed/installed.h"
#include "korvale-desktop/crew/launch/startup_threads/versions_thread.h"
#include "korvale-desktop/crew/manifests/manifests.h"
#include "korvale-desktop/machines/terminal_hub/job.h"
#include "korvale-desktop/machines/terminal_hub/worker.h"
#include "korvale-desktop/testing/agents_rig.h"
#include "korvale-desktop/testing/canvas_entry.h"
#include "platform/gui/testing/testing.h"
#include "platform/sys/time.h"
#include "secrets/testing/memory_store.h"
#include "test_support/test_support.h"
#include "ui_kit/icon.h"

namespace korvale_desktop::canvas::agents::sheet {
namespace {

using namespace std::chrono_literals;
using namespace korvale_desktop::testing::agents_rig;

// The agent sheet as the window draws it, over the case's accounts store:
// its Account row lists the user's accounts of the program, the node's own
// chosen.
std::string sheet_accounts_case() {
  // Declared before the rig, which is given its store, so it is destroyed after it.
  OwnAccounts accounts;
  // Two accounts of the node's program and one of another. The Codex one is there to be left out
  // of the row.
  accounts.load(R"({"schema_version": 1, "accounts": [
    {"id": "claude-code-1", "preset": "claude_code", "label": "Work", "credential": {"type": "key_pool", "keys": 1}},
    {"id": "claude-code-2", "preset": "claude_code", "label": "Home", "credential": {"type": "key_pool", "keys": 1}},
    {"id": "codex-1", "preset": "codex", "label": "Codex key", "credential": {"type": "key_pool", "keys": 1}}]})");
  auto claude = agent(1, "Claude", preset::ClaudeCode{});
  // The second account, not the first, so a row that simply marked its first account as chosen
  // would fail the check below.
  claude.agent_account_id = "claude-code-2";
  Rig rig({claude}, false, nullptr, FirstLook::Answered, accounts.store);
  gui::testing::TestApp t;
  // Icons and key bindings are set up on the app before the window opens and draws the surface.
  ui_kit::icon::Assets::install(t.app());
  surface::bind_keys(t.app());
  auto port =
      std::make_shared<ViewPort>(rig.view, std::make_shared<const ui_tokens::Palette>(ui_tokens::Palette::dark()));
  auto surface = t.app().create<surface::CanvasSurface>(
      surface_ports(port, std::make_shared<HubTerminals>(rig.view->shared_agents())));
  auto w = t.open_window({1440, 900}, [&](gui::Window&, gui::App&) { return gui::AnyView(surface); });
  // The sheet is opened through the view, not by a click. The refresh and the run until nothing is
  // pending then get it drawn, so its chips can be looked up.
  rig.view->agents().sheet().open(rig.id(1));
  w.window().refresh();
  t.run_until_parked();
  std::vector<std::string> listed;
  // Collects by id prefix, so an unexpected chip is caught as well as a missing one.
  for (const auto& chip : gui::testing::find_all(w.window(), "as-account-")) listed.push_back(chip.id);
  // The order counts too: the choice of no account first, then the program's accounts in the order
  // they were loaded. A mismatch returns the list actually found.
  if (listed != std::vector<std::string>{"as-account-none", "as-account-claude-code-1", "as-account-claude-code-2"}) {
    return "the Account row lists " + fmt::format("{}", fmt::join(listed, ", "));
  }
  auto own = w.find("#as-account-claude-code-2");
  if (!own || own->access.checked != true) return "the node's own account is not the chosen one";
  // Looked up without a null check: the list compared above already proved that this chip exists.
  // The row holds one choice, so it must not be marked beside the node's own account.
  if (w.find("#as-account-none")->access.checked == true) return "this computer's sign-in is chosen";

  // Choosing the other account and saving keeps an account, the chosen one.
  w.click("#as-account-claude-code-1");
  // The click changed only the open sheet; the node keeps claude-code-2 until this save applies
  // the change.
  rig.view->agents().sheet().save(false);
  // A node left with no account also compares unequal here, and the message then says so instead
  // of reading an empty value.
  if (rig.node(1).agent_account_id != "claude-code-1") {
    return "saved with " + rig.node(1).agent_account_id.value_or("no account");
  }
  // An empty string means that every step passed. Each failure returns at once with its own words,
  // since the later steps build on the earlier ones.
  return "";
}

TEST(CanvasAgentSheet, TheAccountRowListsTheUsersAccountsWithTheNodesOwnChosen) {
  // Comparing with the empty string makes a failure print the sentence the case returned.
  EXPECT_EQ(sheet_accounts_case(), "");
}

// A new agent starts on the user's one account of its program; with two
// the user chooses, and without one it runs on this computer's sign-in.

}  // namespace
}  // namespace korvale_desktop::canvas::agents::sheet
