// An agent's options and account from its menu, and the account of an agent
// that failed and of a reviewer (testing/agents_rig.h).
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
#include "korvale-desktop/canvas/review/review_notes.h"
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

namespace korvale_desktop::canvas::agents::options {
namespace {

using namespace std::chrono_literals;
using namespace korvale_desktop::testing::agents_rig;

// ---- an agent's options and account from its menu

TEST(CanvasAgentOptions, AChangedOptionTellsARunningAgentToRestartAndNothingElse) {
  Rig rig({agent(1, "Helper", preset::Codex{})});
  namespace change = surface::option_change;
  rig.view->agents().options().set_agent_option(rig.id(1), change::Orchestrator{});
  EXPECT_TRUE(rig.node(1).orchestrator);
  EXPECT_EQ(rig.view->notice().text(), std::nullopt) << "it does not run";

  rig.runs(rig.id(1));
  (void)rig.asked();
  rig.view->agents().options().set_agent_option(rig.id(1), change::Role{"Reviewer"});
  rig.view->agents().options().set_agent_option(rig.id(1), change::SkipPermissions{});
  EXPECT_EQ(rig.node(1).agent_role, "Reviewer");
  EXPECT_TRUE(rig.node(1).agent_launch.skip_permissions);
  EXPECT_TRUE(rig.node(1).orchestrator);
  EXPECT_EQ(rig.view->notice().text(), "Restart Helper to apply its new settings (right-click → Restart agent)");
  auto asked = rig.asked();
  EXPECT_TRUE(asked.replaced.empty() && asked.stopped.empty() && asked.closed.empty()) << "never restarted";

  rig.view->notice().clear();
  rig.view->agents().options().set_agent_option(rig.id(1), change::Role{"Reviewer"});
  EXPECT_EQ(rig.view->notice().text(), std::nullopt) << "no change, nothing said";
  rig.view->agents().options().set_agent_option(rig.id(1), change::Role{});
  EXPECT_EQ(rig.node(1).agent_role, std::nullopt);
}

// ---- the account of an agent that failed, and of a reviewer

TEST(CanvasAgentOptions, AnAccountChosenForAnAgentThatFailedStartsItOnThatAccount) {
  Rig rig({agent(2, "Claude", preset::ClaudeCode{})});
  const std::string peer = rig.view->peer_id(rig.id(2));
  EXPECT_EQ(rig.asked().created, std::vector<std::string>{peer});
  rig.runs(rig.id(2));
  rig.ends(rig.id(2));

  // The context menu's Account block.
  rig.view->agents().options().set_account(rig.id(2), "work");
  EXPECT_EQ(rig.node(2).agent_account_id, "work");
  EXPECT_EQ(rig.asked().replaced, std::vector<std::string>{peer});

  // The agent sheet, saved without asking for a restart.
  rig.runs(rig.id(2), 2);
  rig.ends(rig.id(2));
  rig.view->agents().sheet().open(rig.id(2));
  rig.view->agents().sheet().change([](agent_sheet::AgentSheet& s) { s.choose_account("home"); });
  rig.view->agents().sheet().save(false);
  EXPECT_EQ(rig.node(2).agent_account_id, "home");
  EXPECT_EQ(rig.asked().replaced, std::vector<std::string>{peer});

  // A sheet saved with the same account, and an agent the user stopped,
  // are not started by it.
  rig.runs(rig.id(2), 3);
  rig.ends(rig.id(2));
  rig.view->agents().sheet().open(rig.id(2));
  rig.view->agents().sheet().save(false);
  rig.view->agents().restarts().stop_now(rig.id(2));
  rig.view->agents().options().set_account(rig.id(2), "work");
  EXPECT_TRUE(rig.asked().replaced.empty());
}

TEST(CanvasReview, TheReviewerSignsInAsTheCanvasFirstAgentOfItsProgram) {
  auto claude = agent(2, "Claude", preset::ClaudeCode{});
  claude.agent_account_id = "work";
  auto other = agent(3, "Claude 2", preset::ClaudeCode{});
  other.agent_account_id = "home";
  Rig rig({agent(1, "Plain", std::nullopt), claude, other});
  rig.view->review_notes().add_review("Review: fix", "0123abc", "Nothing to say.", false);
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
  bare.view->review_notes().add_review("Review: fix", "0123abc", "Nothing to say.", false);
  for (const auto& node : bare.view->document().nodes) {
    if (node.title == "Reviewer") {
      EXPECT_EQ(node.agent_account_id, std::nullopt);
    }
  }
}

// What the review and the merge test leave on a crowded canvas lands where
// nothing is, at the size it grows to: no new node covers another, and
// showing the note's text has nothing left to grow.
TEST(CanvasReview, ItsNotesAndReviewerLandWhereNothingIsAtTheirGrownSize) {
  std::vector<model::StoredNode> crowd;
  for (std::uint64_t i = 0; i < 6; ++i) {
    auto n = agent(i + 1, fmt::format("Agent {}", i), preset::Codex{});
    n.x = static_cast<float>(i % 3) * 520;
    n.y = static_cast<float>(i / 3) * 480;
    crowd.push_back(n);
  }
  Rig rig(crowd);
  std::string summary;
  for (int i = 0; i < 60; ++i) summary += fmt::format("- file {} changed in a way worth a line of its own\n", i);
  rig.view->review_notes().add_review("Review: fix", "0123abc", summary, false);
  rig.view->review_notes().add_result_note("Merge test", summary);
  const auto overlapping = [&] {
    std::vector<std::string> out;
    const auto& nodes = rig.view->document().nodes;
    for (size_t i = 0; i < nodes.size(); ++i) {
      for (size_t j = 0; j < i; ++j) {
        const auto& a = nodes[i];
        const auto& b = nodes[j];
        if (a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height) {
          out.push_back(a.title + " over " + b.title);
        }
      }
    }
    return out;
  };
  ASSERT_EQ(rig.view->document().nodes.size(), crowd.size() + 3);
  EXPECT_EQ(overlapping(), std::vector<std::string>{});
  float tallest_note = 0;
  for (const auto& node : rig.view->document().nodes) {
    if (node.kind == model::NodeKind::MarkdownNote) tallest_note = std::max(tallest_note, node.height);
  }
  EXPECT_GT(tallest_note, 600) << "placed at the size that shows sixty lines, so showing them grows nothing";
}

// The agent sheet as the window draws it, over the process's accounts
// store (so in a process of its own): its Account row lists the user's

}  // namespace
}  // namespace korvale_desktop::canvas::agents::options
