// The canvas's one question: what each accepted action does, what the
// second answer and Escape do. The hub has no worker here, so what the view
// asks of it is read from its job channel.
#include <gtest/gtest.h>

#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/view_deps.h"
#include "korvale-desktop/canvas/view_port.h"
#include "korvale-desktop/terminal_hub/job.h"
#include "korvale-desktop/testing/canvas_entry.h"
#include "test_support/test_support.h"

namespace korvale_desktop::canvas {
namespace {

namespace act = pending_action;
namespace cmd = app_core::command;
using namespace std::chrono_literals;

// One terminal node on the machine "lab", with the test holding the receiving end of the canvas's
// own hub. Only the document knows "lab"; the view is given no hub for it.
struct Questions {
  Questions() : Questions(terminal_hub::TerminalHub::inner("/nonexistent-state", "desk-test", {})) {}
  // Splits the pair into hub and receiver; it has to be taken as one argument because a single
  // call makes both.
  explicit Questions(std::pair<terminal_hub::TerminalHub, terminal_hub::JobReceiver> made)
      : hub(std::move(made.first)), jobs(std::move(made.second)) {
    const auto entry = korvale_desktop::testing::main_canvas_entry();
    auto document = fresh_document(entry, "Home");
    document.hosts.push_back(model::HostBinding{"lab", {"lab.example", std::nullopt, std::nullopt}, "/srv/app", {}});
    view = CanvasView::create(OpenedDocument{std::move(document), temp / "S.json", false}, entry, ViewDeps{.hub = hub});
    view->apply({cmd::AddNode{"Agent", {0, 0, 480, 440}, model::NodeKind::Terminal}});
    // The new node's id is known only after the command ran. The index holds as long as a fresh
    // document starts without nodes.
    agent = view->document().nodes.at(0).id;
    (void)view->apply({cmd::SetNodeHost{agent, "lab"}});
  }
  std::vector<terminal_hub::Job> drain() {
    std::vector<terminal_hub::Job> out;
    // Filled in by the receive call but not looked at: the loop ends on the first empty result,
    // whatever the reason.
    sys::RecvStatus status{};
    while (auto job = jobs.recv_for(0ms, &status)) out.push_back(std::move(*job));
    return out;
  }
  // Leaves danger and kind at their defaults; the tests vary only the action and the second
  // answer.
  Pending question(PendingAction action, std::optional<std::pair<std::string, PendingAction>> second = std::nullopt) {
    return Pending{.title = "Sure?",
                   .detail = "It cannot be undone.",
                   .accept_label = "Do it (Enter)",
                   .action = std::move(action),
                   .second = std::move(second)};
  }

  // Declared first and so destroyed last, after the view whose document path lies in it.
  test_support::TempDir temp;
  terminal_hub::TerminalHub hub;
  terminal_hub::JobReceiver jobs;
  std::shared_ptr<CanvasView> view;
  model::NodeId agent;
};

TEST(PendingQuestion, EndingTheServiceRaisesTheEndingFlagBeforeTheEndJob) {
  Questions q;
  (void)q.drain();
  q.view->ask(q.question(act::EndService{std::nullopt, 4242}));
  // Asking alone must not touch the hub; only accepting may raise the flag.
  EXPECT_FALSE(q.hub.restarting());
  q.view->resolve_pending(true);
  EXPECT_FALSE(q.view->pending());
  // Checked ahead of draining, so the flag is seen up with the end job not yet taken by anyone.
  EXPECT_TRUE(q.hub.restarting());
  bool ended = false;
  for (auto& job : q.drain()) {
    if (const auto* end = std::get_if<terminal_hub::job::EndService>(&job)) ended = end->pid == 4242;
  }
  EXPECT_TRUE(ended);

  // A machine without a hub is not told anything.
  q.view->ask(q.question(act::EndService{"lab", 99}));
  // The machine table has no entry for "lab", so its lookup gives no hub and pid 99 must not reach
  // the canvas's own hub instead.
  q.view->resolve_pending(true);
  for (auto& job : q.drain()) EXPECT_FALSE(std::holds_alternative<terminal_hub::job::EndService>(job));
}

TEST(PendingQuestion, DetachingRunsTheDetachCommandFirstAndTellsWhatStillRuns) {
  Questions q;
  q.view->ask(q.question(act::DetachMachine{"nowhere"}));
  q.view->resolve_pending(true);
  EXPECT_TRUE(q.view->notice().has_value()) << "a refused detach says why";
  // The one host left is "lab": a refused detach of another name leaves the bindings as they were.
  EXPECT_EQ(q.view->document().hosts.size(), 1u);

  q.view->ask(q.question(act::DetachMachine{"lab"}));
  q.view->resolve_pending(true);
  EXPECT_TRUE(q.view->document().hosts.empty());
  // Detaching clears the host of the nodes that were on the machine but keeps the nodes, so the
  // lookup still finds this one.
  EXPECT_EQ(q.view->document().find_node(q.agent)->host, std::nullopt);
  EXPECT_EQ(q.view->notice(), "Detached lab. Agents already running on lab keep running there; stop them on lab");
}

TEST(PendingQuestion, ARestartOfADeletedNodeDoesNothingAndEscapeDropsAQuestion) {
  Questions q;
  q.view->ask(q.question(act::RestartAgent{q.agent}));
  // Removes the node behind the open question's back. The action holds just the id, so the node
  // must be looked up again on accepting.
  q.view->apply({cmd::DeleteNodes{{q.agent}}});
  (void)q.drain();
  q.view->resolve_pending(true);
  // Empty also means that no restart was queued under the old id.
  EXPECT_TRUE(q.drain().empty()) << "nothing is started for a node that went";

  // Escape on a question that is no host-copy conflict only closes it.
  q.view->ask(q.question(act::DetachMachine{"lab"}));
  // Declining drops the action unrun, so "lab" stays bound and no notice appears.
  q.view->resolve_pending(false);
  EXPECT_FALSE(q.view->pending());
  EXPECT_EQ(q.view->document().hosts.size(), 1u);
  EXPECT_EQ(q.view->notice(), std::nullopt);
}

TEST(PendingQuestion, TheSecondAnswerRunsItsOwnActionAndANewQuestionReplacesTheOld) {
  Questions q;
  // "nowhere" cannot be detached and "lab" can, so an empty host list proves which answer ran.
  q.view->ask(q.question(act::DetachMachine{"nowhere"},
                         std::pair<std::string, PendingAction>{"Detach lab", act::DetachMachine{"lab"}}));
  q.view->choose_second();
  EXPECT_FALSE(q.view->pending());
  EXPECT_TRUE(q.view->document().hosts.empty()) << "the second answer ran, not the first";

  q.view->ask(q.question(act::RestartAgent{q.agent}));
  // Replaces the restart question without running it; one question is held at a time.
  q.view->ask(q.question(act::EndService{std::nullopt, 7}));
  ASSERT_TRUE(q.view->pending());
  EXPECT_TRUE(std::holds_alternative<act::EndService>(q.view->pending()->action));
}

// The dialog the surface draws from the question: the second answer's
// label, and its button running that answer.
TEST(PendingQuestion, TheSurfaceSeesTheSecondAnswerAndItsButtonRunsIt) {
  Questions q;
  ViewPort port(q.view, std::make_shared<const ui_tokens::Palette>(ui_tokens::Palette::dark()));
  q.view->ask(q.question(act::DetachMachine{"nowhere"}));
  ASSERT_TRUE(port.pending());
  // Without a second answer the surface gets no label at all, not an empty one.
  EXPECT_EQ(port.pending()->other_label, std::nullopt);
  q.view->ask(q.question(act::DetachMachine{"nowhere"},
                         std::pair<std::string, PendingAction>{"Detach lab", act::DetachMachine{"lab"}}));
  EXPECT_EQ(port.pending()->other_label, "Detach lab");
  // Pressing the button both closes the question and runs its second action, which the two checks
  // below confirm.
  port.choose_other();
  EXPECT_FALSE(port.pending());
  EXPECT_TRUE(q.view->document().hosts.empty());
}

TEST(PendingQuestion, EscapeOnAHostCopyConflictOfACanvasKeptHereNamesTheHost) {
  Questions q;
  // The conflict is the first action and "Keep mine" the second, both for host revision 3.
  // Declining is recognised by the first action's type, and that is what brings up the notice.
  q.view->ask(q.question(act::AdoptHostCopy{3, json::Tree::object()},
                         std::pair<std::string, PendingAction>{"Keep mine", act::KeepMine{3, json::Tree::object()}}));
  q.view->resolve_pending(false);
  EXPECT_EQ(q.view->notice(), "Not in step with the host: both copies changed. Open the canvas again to choose.");
}

}  // namespace
}  // namespace korvale_desktop::canvas
