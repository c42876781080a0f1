// The canvas's one question: what each accepted action does, what the
// second answer and Escape do. The hub has no worker here, so what the view
// asks of it is read from its job channel.
#include <gtest/gtest.h>

#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/machines/canvas_machines.h"
#include "korvale-desktop/canvas/pending/pending_actions.h"
#include "korvale-desktop/canvas/ports/view_port.h"
#include "korvale-desktop/canvas/view_deps.h"
#include "korvale-desktop/machines/terminal_hub/job.h"
#include "korvale-desktop/machines/terminal_hub/testing/hub_stage.h"
#include "korvale-desktop/testing/canvas_entry.h"
#include "test_support/test_support.h"

using korvale_desktop::machines::terminal_hub::testing::stage_of;

namespace korvale_desktop::canvas {
namespace {

namespace act = pending_action;
namespace cmd = app_core::command;
using namespace std::chrono_literals;

// A canvas with one terminal node placed on the machine "lab", over a hub whose job receiver the
// test holds. "lab" is bound in the document but gets no slot, so it has no hub until a test sets
// one.
struct Questions {
  // `more`: bindings after the machine "lab" (lab.example).
  explicit Questions(std::vector<model::HostBinding> more = {})
      : Questions(machines::terminal_hub::TerminalHub::inner("/nonexistent-state", "desk-test", {}), std::move(more)) {}
  // The hub and its receiver come as one pair, so the public constructor delegates here to split
  // it over two members.
  Questions(std::pair<machines::terminal_hub::TerminalHub, machines::terminal_hub::JobReceiver> made, std::vector<model::HostBinding> more)
      : hub(std::move(made.first)), jobs(std::move(made.second)) {
    const auto entry = korvale_desktop::testing::main_canvas_entry();
    auto document = fresh_document(entry, "Home");
    document.hosts.push_back(model::HostBinding{"lab", {"lab.example", std::nullopt, std::nullopt}, "/srv/app", {}});
    for (auto& binding : more) document.hosts.push_back(std::move(binding));
    view = CanvasView::create(OpenedDocument{std::move(document), temp / "S.json", false}, entry, ViewDeps{.hub = hub});
    // The command carries no id, so the id is read back from the document. Taking nodes.at(0)
    // relies on the fresh document holding no nodes of its own.
    view->apply({cmd::AddNode{"Agent", {0, 0, 480, 440}, model::NodeKind::Terminal}});
    agent = view->document().nodes.at(0).id;
    (void)view->apply({cmd::SetNodeHost{agent, "lab"}});
  }
  // Takes what is queued at this moment without waiting, and leaves the channel empty, so a second
  // call returns only jobs sent after the first.
  std::vector<machines::terminal_hub::Job> drain() {
    std::vector<machines::terminal_hub::Job> out;
    sys::RecvStatus status{};
    while (auto job = jobs.recv_for(0ms, &status)) out.push_back(std::move(*job));
    return out;
  }
  Pending question(PendingAction action, std::optional<std::pair<std::string, PendingAction>> second = std::nullopt) {
    return Pending{.title = "Sure?",
                   .detail = "It cannot be undone.",
                   .accept_label = "Do it",
                   .action = std::move(action),
                   .second = std::move(second)};
  }

  // Members go in reverse order: the view is destroyed before the hub, and the directory holding
  // its S.json path last.
  test_support::TempDir temp;
  machines::terminal_hub::TerminalHub hub;
  machines::terminal_hub::JobReceiver jobs;
  std::shared_ptr<CanvasView> view;
  model::NodeId agent;
};

TEST(PendingQuestion, EndingTheServiceRaisesTheEndingFlagBeforeTheEndJob) {
  Questions q;
  (void)q.drain();
  // No machine means the canvas's own host, which is q.hub here. With a pid the action sends an
  // end job; without one it would ask the service to restart itself.
  q.view->pending().ask(q.question(act::EndService{std::nullopt, 4242}));
  EXPECT_FALSE(q.hub.restarting());
  q.view->pending().resolve(true);
  EXPECT_FALSE(q.view->pending().question());
  // Read before the jobs are drained: the flag is already up while the end job still waits in the
  // channel.
  EXPECT_TRUE(q.hub.restarting());
  bool ended = false;
  for (auto& job : q.drain()) {
    // The last end job decides, so a further one with another pid would turn this false again.
    if (const auto* end = std::get_if<machines::terminal_hub::job::EndService>(&job)) ended = end->pid == 4242;
  }
  EXPECT_TRUE(ended);

  // A machine without a hub is not told anything.
  q.view->pending().ask(q.question(act::EndService{"lab", 99}));
  // The hub lookup for "lab" finds none and the action stops there. Only the jobs are checked,
  // because the flag is still up from the first question.
  q.view->pending().resolve(true);
  for (auto& job : q.drain()) EXPECT_FALSE(std::holds_alternative<machines::terminal_hub::job::EndService>(job));
}

TEST(PendingQuestion, DetachingRunsTheDetachCommandFirstAndTellsWhatStillRuns) {
  Questions q;
  // The document binds no machine "nowhere", so the detach command fails and the action returns
  // before it touches terminals or the machine table.
  q.view->pending().ask(q.question(act::DetachMachine{"nowhere"}));
  q.view->pending().resolve(true);
  EXPECT_TRUE(q.view->notice().text().has_value()) << "a refused detach says why";
  EXPECT_EQ(q.view->document().hosts.size(), 1u);

  q.view->pending().ask(q.question(act::DetachMachine{"lab"}));
  q.view->pending().resolve(true);
  EXPECT_TRUE(q.view->document().hosts.empty());
  // The node outlives its machine: it stays in the document and only loses its host.
  EXPECT_EQ(q.view->document().find_node(q.agent)->host, std::nullopt);
  // This text appears because "lab" has no hub through which its terminals could be closed; it
  // replaces the refusal's notice.
  EXPECT_EQ(q.view->notice().text(),
            "Detached lab. Agents already running on lab keep running there; stop them on lab");
}

// A machine with a hub: its terminals are closed on it, its slot goes, its
// hub no longer serves the canvas, no notice, and the window hears of it
// once, with the address and whether another binding still uses it.
TEST(PendingQuestion, DetachingAMachineWithAHubLetsGoOfItAndTellsTheWindowOnce) {
  // A second binding with the same address but another directory. It is still in the document once
  // "lab" is gone, which makes still_attached true below.
  Questions q({model::HostBinding{"lab-2", {"lab.example", std::nullopt, std::nullopt}, "/srv/other", {}}});
  auto [lab_hub, lab_jobs] = machines::terminal_hub::TerminalHub::inner("/nonexistent-state", "desk-test", {});
  std::map<std::string, MachineSlot> slots;
  slots["lab"].hub = lab_hub;
  q.view->machines().set(std::move(slots));
  const std::string key = q.view->canvas_key();
  // Makes sure the canvas is registered on the lab hub first; otherwise the check after the detach
  // would hold without anything having been removed.
  ASSERT_TRUE(stage_of(lab_hub).canvases().with([&](auto& c) { return c.contains(key); }));
  sys::RecvStatus status{};
  // Discards what attaching the hub queued, so that the loop further down sees only the detach's
  // jobs.
  while (lab_jobs.recv_for(0ms, &status)) {
  }

  q.view->pending().ask(q.question(act::DetachMachine{"lab"}));
  q.view->pending().resolve(true);
  EXPECT_EQ(q.view->notice().text(), std::nullopt);
  EXPECT_FALSE(q.view->machines().slots().contains("lab"));
  EXPECT_FALSE(stage_of(lab_hub).canvases().with([&](auto& c) { return c.contains(key); }));
  std::vector<std::string> closed;
  while (auto job = lab_jobs.recv_for(0ms, &status)) {
    if (const auto* close = std::get_if<machines::terminal_hub::job::Close>(&*job)) closed.push_back(close->key);
  }
  // Compared as a whole list: one node sits on "lab", so one Close is expected, and a repeated or
  // foreign one fails.
  EXPECT_EQ(closed, std::vector<std::string>{q.view->peer_id(q.agent)});

  const auto told = q.view->pending().take_detached();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].key, "lab");
  EXPECT_EQ(told[0].address, "lab.example");
  EXPECT_TRUE(told[0].still_attached);
  // Taking the list swaps in an empty one, so the same detach is not reported twice.
  EXPECT_TRUE(q.view->pending().take_detached().empty());

  // A refused detach tells nobody.
  q.view->pending().ask(q.question(act::DetachMachine{"nowhere"}));
  q.view->pending().resolve(true);
  EXPECT_TRUE(q.view->pending().take_detached().empty());
}

TEST(PendingQuestion, ARestartOfADeletedNodeDoesNothingAndEscapeDropsAQuestion) {
  Questions q;
  q.view->pending().ask(q.question(act::RestartAgent{q.agent}));
  // Applied directly and not through a question, so the restart question stays open while its node
  // goes. Jobs the deletion itself queued are drained next, to keep them out of the check.
  q.view->apply({cmd::DeleteNodes{{q.agent}}});
  (void)q.drain();
  q.view->pending().resolve(true);
  EXPECT_TRUE(q.drain().empty()) << "nothing is started for a node that went";

  // Escape on a question that is no host-copy conflict only closes it.
  q.view->pending().ask(q.question(act::DetachMachine{"lab"}));
  // A declined detach has no callback to answer and no revision to put off, so neither the
  // document nor the notice changes.
  q.view->pending().resolve(false);
  EXPECT_FALSE(q.view->pending().question());
  EXPECT_EQ(q.view->document().hosts.size(), 1u);
  EXPECT_EQ(q.view->notice().text(), std::nullopt);
}

TEST(PendingQuestion, TheSecondAnswerRunsItsOwnActionAndANewQuestionReplacesTheOld) {
  Questions q;
  // The first action is one that would be refused: if it ran in place of the second, "lab" would
  // still be bound and the host list not empty.
  q.view->pending().ask(q.question(act::DetachMachine{"nowhere"},
                         std::pair<std::string, PendingAction>{"Detach lab", act::DetachMachine{"lab"}}));
  q.view->pending().choose_second();
  EXPECT_FALSE(q.view->pending().question());
  EXPECT_TRUE(q.view->document().hosts.empty()) << "the second answer ran, not the first";

  q.view->pending().ask(q.question(act::RestartAgent{q.agent}));
  // Asked while the restart question is open. The two actions differ in type, so the type alone
  // shows which one is held.
  q.view->pending().ask(q.question(act::EndService{std::nullopt, 7}));
  ASSERT_TRUE(q.view->pending().question());
  EXPECT_TRUE(std::holds_alternative<act::EndService>(q.view->pending().question()->action));
}

// The dialog the surface draws from the question: the second answer's
// label, and its button running that answer.
TEST(PendingQuestion, TheSurfaceSeesTheSecondAnswerAndItsButtonRunsIt) {
  Questions q;
  // The port is made once and follows the view: questions asked later show through it without a
  // new port.
  ViewPort port(q.view, std::make_shared<const ui_tokens::Palette>(ui_tokens::Palette::dark()));
  q.view->pending().ask(q.question(act::DetachMachine{"nowhere"}));
  ASSERT_TRUE(port.pending());
  EXPECT_EQ(port.pending()->other_label, std::nullopt);
  q.view->pending().ask(q.question(act::DetachMachine{"nowhere"},
                         std::pair<std::string, PendingAction>{"Detach lab", act::DetachMachine{"lab"}}));
  EXPECT_EQ(port.pending()->other_label, "Detach lab");
  // Goes the same way as choose_second: the question is taken away and "Detach lab" runs, leaving
  // no hosts.
  port.choose_other();
  EXPECT_FALSE(port.pending());
  EXPECT_TRUE(q.view->document().hosts.empty());
}

TEST(PendingQuestion, EscapeOnAHostCopyConflictOfACanvasKeptHereNamesTheHost) {
  Questions q;
  // Both answers carry host revision 3, but Escape runs neither; it looks at the first action only
  // and puts its revision off.
  q.view->pending().ask(q.question(act::AdoptHostCopy{3, json::Tree::object()},
                         std::pair<std::string, PendingAction>{"Keep mine", act::KeepMine{3, json::Tree::object()}}));
  q.view->pending().resolve(false);
  EXPECT_EQ(q.view->notice().text(),
            "Not in step with the host: both copies changed. Open the canvas again to choose.");
}

}  // namespace
}  // namespace korvale_desktop::canvas
