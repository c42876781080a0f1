/*
 * Drives a layer's commit, pull request, review and merge test through a real workbench on
 * temporary git repositories, and checks the notices, the canvas and the repositories afterwards.
 * Most tests start from a rig that already shows a new layer "Fix login", perform a layer action
 * and read the notice it leaves. The merge tests share one slot per window, which holds the
 * running test and blocks other changes, so they wait for it to empty before looking at results.
 * Some tests hand in a finished report or claim the slot themselves, to check the handling without
 * running a merge.
 */
#include <gtest/gtest.h>

#include "app_core/review.h"
#include "korvale-desktop/canvas/agents/agent_terminals.h"
#include "korvale-desktop/canvas/merge_test/merge_test.h"
#include "korvale-desktop/canvas/ports/view_port.h"
#include "korvale-desktop/canvas/surface/layer_chip/layer_menu.h"
#include "korvale-desktop/crew/launch/installed/installed.h"
#include "korvale-desktop/statistics/worker/worker.h"
#include "korvale-desktop/testing/layer_rig.h"
#include "layer_review/report/report.h"
#include "layer_review/review_layer.h"
#include "platform/json/json.h"

namespace korvale_desktop::workbench {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace la = canvas::surface::layer_action;
using canvas::surface::LayerAction;
using testing::git_out;

// Holds the new layer's id and checkout for the tests. On the way out it empties the merge test
// slot, so a test may end with a merge still running.
struct ReviewRig : testing::LayerRig {
  std::string id;
  fs::path checkout;
  // A canvas showing a new layer "Fix login".
  ReviewRig() {
    act(la::Create{"Fix login", ""});
    // A constructor cannot use gtest's ASSERT macros, so a failed creation just leaves `id` empty;
    // the tests check that first.
    if (!view() || !view()->layers().shown()) return;
    id = view()->layers().shown()->id;
    checkout = view()->layers().shown()->working_directory;
  }
  ~ReviewRig() {
    // No test leaves a merge test running behind it.
    bench().merge_test_slot()->request_stop();
    (void)test_support::wait_until(
        [&] {
          // Pumped on each poll, because the end of a merge test is handled on the UI thread,
          // which nothing else drives while this waits.
          pump();
          return !bench().merge_test_slot()->running();
        },
        120s);
    // Drops whatever still holds the slot if the wait ran out, such as a claim a test made by hand
    // and did not clear before failing.
    bench().merge_test_slot()->clear();
  }
  // Starts the action and answers what is shown before its background part
  // has run.
  std::optional<std::string> starting_notice(LayerAction action) {
    // The notice is read between the action and run_until_parked; after that the result's notice
    // would have taken its place.
    wb.update(t.app(), [&](Workbench& wb, gui::Cx<Workbench>& cx) { wb.layer_actions().layer_action(action, cx); });
    auto shown = notice();
    t.run_until_parked();
    return shown;
  }
  // Gives the first node with that title, or null. The pointer goes into the view's document, so
  // it must not be used after an action that may add nodes or reopen the canvas.
  const model::StoredNode* node_titled(std::string_view title) {
    for (const auto& node : view()->document().nodes) {
      if (node.title == title) return &node;
    }
    return nullptr;
  }
  // Commits in the main checkout, which is Base, not in the layer's worktree. A failed ASSERT here
  // returns from this helper only; the calling test goes on.
  void commit_in_project(const std::string& file, const std::string& text) {
    test_support::write_file(project / file, text);
    const layers::git::Git git(project);
    ASSERT_TRUE(git.run({"add", file}));
    ASSERT_TRUE(git.run({"commit", "-q", "-m", "add " + file}));
  }
};

// Commits a fresh layer first, which has nothing to commit, then one with one changed path and one
// with two.
TEST(LayerReview, CommittingALayerCountsItsChangedPathsAndNamesTheCommit) {
  ReviewRig rig;
  ASSERT_FALSE(rig.id.empty());
  const std::string before = git_out(rig.checkout, {"rev-parse", "HEAD"});
  EXPECT_EQ(rig.starting_notice(la::CommitAll{rig.id}), "Committing Fix login…");
  EXPECT_EQ(rig.notice(), "Nothing to commit in Fix login");
  // Nothing to commit must mean no empty commit either.
  EXPECT_EQ(git_out(rig.checkout, {"rev-parse", "HEAD"}), before);

  struct Case {
    std::vector<std::string> files;
    std::string counted;
  };
  // The second case has a space in one name and a line feed in the other: splitting the raw names
  // at line ends would count 3 paths, not 2.
  const Case cases[] = {{{"one.txt"}, "1 file"}, {{"a b.txt", "line\nfeed.txt"}, "2 files"}};
  for (const Case& c : cases) {
    for (const auto& file : c.files) test_support::write_file(rig.checkout / file, file);
    rig.act(la::CommitAll{rig.id});
    // Read after the action, so the notice has to name the commit just made and not the one before
    // it.
    const std::string head = git_out(rig.checkout, {"rev-parse", "HEAD"});
    EXPECT_EQ(rig.notice(), "Committed " + c.counted + " in Fix login (" + head.substr(0, 7) + ")");
    EXPECT_EQ(git_out(rig.checkout, {"status", "--porcelain"}), "");
    // The subject is the layer's display name followed by the fixed text commit_work adds.
    EXPECT_EQ(git_out(rig.checkout, {"log", "-1", "--format=%an|%s"}), "Tester|Fix login: changes from Korvale");
  }
  // The commits are the layer's branch's; the main checkout stays as it was.
  EXPECT_EQ(git_out(rig.project, {"rev-list", "--count", "main"}), "1");
  EXPECT_EQ(git_out(rig.project, {"status", "--porcelain"}), "");
}

// Meets three refusals in turn, no remote, uncommitted changes and no branch, and clears each one
// before the next, so that every notice has a single cause.
TEST(LayerReview, APullRequestThatCannotStartSaysWhyAndPushesNothing) {
  ReviewRig rig;
  ASSERT_FALSE(rig.id.empty());
  EXPECT_EQ(rig.starting_notice(la::OpenPullRequest{rig.id}), "Pushing Fix login and opening a pull request…");
  EXPECT_EQ(rig.notice(),
            "Can't open a pull request for Fix login: the repository has no remote to push to; add one with `git "
            "remote add origin <address>`, then try again");

  // A forge-like address, pushes going to a bare repository here.
  const fs::path bare = rig.dir / "remote.git";
  // An empty bare repository receives any push, so a push made by mistake would show up as a ref
  // in it.
  ASSERT_TRUE(layers::git::Git(rig.dir.path()).run({"init", "-q", "--bare", bare.string()}));
  const layers::git::Git git(rig.project);
  ASSERT_TRUE(git.run({"remote", "add", "origin", "https://github.example/owner/repo.git"}));
  // Git fetches from the `url` and pushes to the `pushurl`, so the remote looks like a forge's
  // while no push leaves this computer.
  ASSERT_TRUE(git.run({"config", "remote.origin.pushurl", bare.string()}));
  const std::string branch = git_out(rig.checkout, {"symbolic-ref", "--short", "HEAD"});

  // The remote is settled now; this file alone makes the next attempt fail.
  test_support::write_file(rig.checkout / "work.txt", "not committed");
  rig.act(la::OpenPullRequest{rig.id});
  EXPECT_EQ(rig.notice(),
            "Can't open a pull request for Fix login: this layer has uncommitted changes; commit them first");
  rig.act(la::CommitAll{rig.id});
  // Stays on the commit just made and only leaves the branch, so the clean checkout has nothing
  // else to be refused for.
  ASSERT_TRUE(layers::git::Git(rig.checkout).run({"checkout", "-q", "--detach"}));
  rig.act(la::OpenPullRequest{rig.id});
  EXPECT_EQ(rig.notice(), "Can't open a pull request for Fix login: this layer is not on a branch");

  // No refs in the bare repository means that none of the three attempts pushed.
  EXPECT_EQ(git_out(bare, {"for-each-ref"}), "");
  EXPECT_TRUE(rig.t.platform().opened_urls().empty());
  // Shows that the layer was on a branch before the detach, so the last refusal came from the
  // detach.
  ASSERT_FALSE(branch.empty());
}

// Compares what the action puts on the canvas with the result of calling the review directly, then
// repeats the review to check that the two sets of nodes stay separate.
TEST(LayerReview, AReviewPutsItsSummaryAndAReadOnlyReviewerWithTheBriefOnTheCanvas) {
  ReviewRig rig;
  ASSERT_FALSE(rig.id.empty());
  test_support::write_file(rig.checkout / "README", "hello\nand more\n");
  test_support::write_file(rig.checkout / "login.txt", "fixed\n");
  auto manifest = rig.handle().manifest();
  ASSERT_TRUE(manifest);
  // Run on the same checkout, which nothing changes before the action, so both reviews must give
  // the same summary.
  auto expected = layer_review::review_layer(*manifest, rig.id);
  ASSERT_TRUE(expected) << expected.error().text();

  rig.act(la::Review{rig.id});
  auto view = rig.view();
  const auto* note = rig.node_titled("Review: Fix login");
  const auto* reviewer = rig.node_titled("Reviewer");
  ASSERT_TRUE(note && reviewer) << rig.notice().value_or("");
  EXPECT_EQ(note->kind, model::NodeKind::MarkdownNote);
  EXPECT_EQ(view->notes().note_text_now(note->id), expected->summary);
  EXPECT_EQ(reviewer->kind, model::NodeKind::Terminal);
  EXPECT_EQ(reviewer->agent_role, "Reviewer");
  EXPECT_TRUE(reviewer->agent_launch.read_only);
  ASSERT_TRUE(reviewer->agent_preset.has_value());
  // The test does not fix which preset is picked; it has to be one of those that can run
  // read-only.
  const auto offered = crew::launch::read_only_presets(crew::manifests::built_in());
  EXPECT_NE(std::ranges::find(offered, *reviewer->agent_preset), offered.end());
  // Asserted before the lookup below, since at() throws for a missing key.
  ASSERT_TRUE(view->agents().pending_prompts().contains(reviewer->id));
  EXPECT_EQ(view->agents().pending_prompts().at(reviewer->id),
            layer_review::report::reviewer_brief("Review: Fix login", expected->base, false));
  // Wired to the note its brief tells it to append to.
  const auto wires_between = [&](model::NodeId a, model::NodeId b) {
    // Counts wires in either direction, so the result of 1 rules out a duplicate without saying
    // which end is the source.
    return std::ranges::count_if(rig.view()->document().connections, [&](const model::StoredConnection& c) {
      return (c.source == a && c.target == b) || (c.source == b && c.target == a);
    });
  };
  EXPECT_EQ(wires_between(reviewer->id, note->id), 1);
  // The two do not overlap, and the view is centred between them.
  const bool apart = note->x + note->width <= reviewer->x || reviewer->x + reviewer->width <= note->x ||
                     note->y + note->height <= reviewer->y || reviewer->y + reviewer->height <= note->y;
  // One of the four gaps is enough, and touching edges count as apart: a note at x 0 with width
  // 100 and a reviewer at x 100 pass.
  EXPECT_TRUE(apart);
  const auto& c = view->controller();
  // The mean of the two nodes' horizontal centres; only this axis is checked.
  const float mid_x = (note->x + note->width / 2 + reviewer->x + reviewer->width / 2) / 2;
  // The camera's x is the canvas position at the view's left edge, and half the viewport divided
  // by the zoom leads to its middle: x 100, width 800 and zoom 2 give 300.
  EXPECT_NEAR(c.camera.x + c.viewport_size.width / c.camera.zoom / 2, mid_x, 0.5);

  // A second review gets titles of its own, and its brief names its note.
  const model::NodeId first_reviewer = reviewer->id;
  // The ids are copied before the second review, as adding nodes to the document may leave `note`
  // and `reviewer` dangling.
  const model::NodeId first_note = note->id;
  rig.act(la::Review{rig.id});
  const auto* again = rig.node_titled("Reviewer 2");
  const auto* second_note = rig.node_titled("Review: Fix login 2");
  ASSERT_TRUE(second_note && again);
  EXPECT_EQ(wires_between(again->id, second_note->id), 1);
  // The new reviewer must not be wired to the earlier note, which has almost the same title.
  EXPECT_EQ(wires_between(again->id, first_note), 0);
  EXPECT_EQ(rig.view()->agents().pending_prompts().at(again->id),
            layer_review::report::reviewer_brief("Review: Fix login 2", expected->base, false));
  // The second review must not replace or drop the brief still waiting for the first reviewer.
  EXPECT_TRUE(rig.view()->agents().pending_prompts().contains(first_reviewer));
}

// Follows one merge test through decline, accept, refusal of other actions, stop and report. The
// command sleeps for 300 s, longer than the 120 s the waits allow, so the test can pass only if
// the stop really ends it.
TEST(LayerMergeTest, ItsCommandsAskFirstThenOneTestRunsAndStops) {
  ReviewRig rig;
  ASSERT_FALSE(rig.id.empty());
  // A test command that runs until it is stopped.
  rig.commit_in_project(".korvale/layers.toml", "test = \"sleep 300\"\n");
  test_support::write_file(rig.checkout / "login.txt", "fixed\n");

  // Declined: nothing starts.
  rig.view()->notice().clear();
  // The notice was cleared just before, so the empty notice checked after declining shows that a
  // decline says nothing.
  rig.act(la::TestMerge{rig.id});
  ASSERT_TRUE(rig.view()->pending().question().has_value());
  // The leading line feed in the searched text requires the command to start a line of its own in
  // the question.
  EXPECT_NE(rig.view()->pending().question()->detail.find("\ntest: sleep 300"), std::string::npos)
      << rig.view()->pending().question()->detail;
  rig.view()->pending().resolve(false);
  rig.t.run_until_parked();
  EXPECT_FALSE(rig.bench().merge_test_slot()->running());
  EXPECT_EQ(rig.notice(), std::nullopt);

  // Accepted: the test starts and holds the slot.
  rig.act(la::TestMerge{rig.id});
  // A decline is not remembered: the same action asks again.
  ASSERT_TRUE(rig.view()->pending().question().has_value());
  rig.view()->pending().resolve(true);
  rig.t.run_until_parked();
  // Asserted, not expected, because the next line reads the running test's layer through it.
  ASSERT_TRUE(rig.bench().merge_test_slot()->running());
  EXPECT_EQ(rig.bench().merge_test_slot()->running()->layer, "Fix login");
  EXPECT_EQ(rig.notice(),
            "Testing Fix login merged with Base and the other layers… The result will be a note on its canvas.");

  // While it runs: no second test, no change of the canvas's layers.
  rig.act(la::TestMerge{rig.id});
  // Refused although it is the same layer: the slot holds one test, whichever layer it is for.
  EXPECT_EQ(rig.notice(), "A merge test of Fix login is running; stop it or wait for it first");
  rig.act(la::Archive{rig.id});
  EXPECT_EQ(rig.notice(), "Stop the merge test first: it is testing this canvas's layers");

  rig.act(la::StopMergeTest{});
  // The stop is only a request. The slot stays taken until the test has wound down, which the wait
  // below allows for.
  EXPECT_EQ(rig.notice(), "Stopping the merge test…");
  // The stopped test still reports; its note lands on the canvas shown.
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        rig.pump();
        return !rig.bench().merge_test_slot()->running();
      },
      120s));
  // Lets UI work still queued after the slot was freed run before the note is looked up.
  rig.pump();
  const auto* note = rig.node_titled("Merge test: Fix login");
  ASSERT_TRUE(note) << rig.notice().value_or("");
  ASSERT_TRUE(rig.notice().has_value());
  const auto text = rig.view()->notes().note_text_now(note->id);
  ASSERT_TRUE(text.has_value());
  // The notice and the line under the note's heading must be the same text, so the two cannot tell
  // different outcomes.
  EXPECT_TRUE(text->starts_with("# Merge test: Fix login\n\n" + *rig.notice() + "\n")) << *text;
  // The merge takes place elsewhere: the main checkout has no changed or leftover files.
  EXPECT_EQ(git_out(rig.project, {"status", "--porcelain"}), "");

  // Trusted now: the next test starts without asking.
  rig.act(la::TestMerge{rig.id});
  EXPECT_FALSE(rig.view()->pending().question().has_value());
  // Left running on purpose; the rig's destructor stops it.
  EXPECT_TRUE(rig.bench().merge_test_slot()->running());
}

// Checks that a confirmation holds only for the commands it showed. Each version of the command
// creates a file of its own, so the test can tell which of them ran, if either did.
TEST(LayerMergeTest, CommandsThatChangedAfterTheQuestionDoNotRun) {
  ReviewRig rig;
  ASSERT_FALSE(rig.id.empty());
  const fs::path asked = rig.dir / "asked-ran";
  const fs::path changed = rig.dir / "changed-ran";
  rig.commit_in_project(".korvale/layers.toml", "test = \"touch " + asked.string() + "\"\n");
  rig.act(la::TestMerge{rig.id});
  ASSERT_TRUE(rig.view()->pending().question().has_value());
  // The wording for a project whose commands have not been confirmed before; the question at the
  // end of this test is worded differently.
  EXPECT_NE(rig.view()->pending().question()->detail.find(
                "A merge test runs this project's own commands on this computer:\ntest: touch "),
            std::string::npos)
      << rig.view()->pending().question()->detail;
  // Base moves on while the question is open: what was confirmed is not
  // what would run.
  rig.commit_in_project(".korvale/layers.toml", "test = \"touch " + changed.string() + "\"\n");
  // Answers the question that was put before the second commit, so the yes is for the old command.
  rig.view()->pending().resolve(true);
  rig.t.run_until_parked();
  // The refusal comes from the background part, so the slot has to be empty before the notice is
  // final.
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        rig.pump();
        return !rig.bench().merge_test_slot()->running();
      },
      120s));
  rig.pump();
  EXPECT_EQ(rig.notice(),
            "Test the merge: The project's test commands changed since you confirmed them; start the merge test again");
  // Neither the confirmed command nor the one that replaced it may have run.
  EXPECT_FALSE(fs::exists(asked));
  EXPECT_FALSE(fs::exists(changed));
  // Started again, the changed commands are asked about.
  rig.act(la::TestMerge{rig.id});
  ASSERT_TRUE(rig.view()->pending().question().has_value());
  // This time the question says the commands changed, and it quotes the new one, so the user sees
  // what a second yes would cover.
  EXPECT_NE(rig.view()->pending().question()->detail.find("changed since a merge test last ran here:\ntest: touch " +
                                                          changed.string()),
            std::string::npos)
      << rig.view()->pending().question()->detail;
}

// Delivers a finished report while the base is shown, then checks that its note waits for the
// layer's canvas and is put there once.
TEST(LayerMergeTest, AReportForACanvasNotShownOnItsLayerWaitsForIt) {
  ReviewRig rig;
  ASSERT_FALSE(rig.id.empty());
  // A copy, since switching layers below reopens the canvas while the entry is still needed.
  const auto entry = *rig.bench().open_entry();
  rig.act(la::Switch{"base"});
  // Made by hand, so no merge runs and the wording of each field is known exactly.
  const layer_review::merge_test::MergeTestReport report{rig.id,
                                                         "Merge test: Fix login",
                                                         "✓ Fix login merges and passes.",
                                                         "# Merge test: Fix login\n\n✓ Fix login merges and passes.\n",
                                                         false,
                                                         true};
  rig.with(
      [&](Workbench& wb, gui::Cx<Workbench>& cx) { wb.merge_test().merge_test_done(report, rig.handle(), entry, cx); });
  // The notice is the report's summary followed by where to find the note, as the user is looking
  // at another canvas.
  EXPECT_EQ(rig.notice(),
            "✓ Fix login merges and passes. The note \"Merge test: Fix login\" is on Fix login's canvas in " +
                entry.name + ".");
  EXPECT_EQ(rig.node_titled("Merge test: Fix login"), nullptr);
  // The note is kept in the layers' merge test state and not only in the window, which is how
  // reopening the canvas finds it.
  ASSERT_EQ(rig.handle().merge_test_state().waiting.size(), 1u);

  // Opening the canvas on that layer brings the note out of waiting.
  rig.act(la::Switch{rig.id});
  // Looked up again after the switch, which replaced the document shown.
  const auto* note = rig.node_titled("Merge test: Fix login");
  ASSERT_TRUE(note);
  EXPECT_EQ(rig.view()->notes().note_text_now(note->id), report.note);
  // Taken off the list once placed; an entry left there would be delivered at each opening.
  EXPECT_TRUE(rig.handle().merge_test_state().waiting.empty());
  rig.act(la::Switch{"base"});
  rig.act(la::Switch{rig.id});
  // A second delivery would get a numbered title, as a repeated review does, so the title ending
  // in 2 must not exist.
  EXPECT_EQ(rig.node_titled("Merge test: Fix login 2"), nullptr);  // delivered once

  // The other outcomes are notices only.
  rig.with([&](Workbench& wb, gui::Cx<Workbench>& cx) {
    // An empty result stands for a test that ended without reporting; the error case below stands
    // for one that was refused.
    wb.merge_test().merge_test_done(std::nullopt, rig.handle(), entry, cx);
  });
  EXPECT_EQ(rig.notice(), "The merge test ended without a result");
  rig.with([&](Workbench& wb, gui::Cx<Workbench>& cx) {
    wb.merge_test().merge_test_done(std::unexpected(layer_review::merge::MergeError::refused(
                                        layer_review::merge::MergeError::Refused::Kind::NotReady)),
                                    rig.handle(), entry, cx);
  });
  EXPECT_EQ(rig.notice(), "Test the merge: only a task layer that is ready can be tested");
}

// The statistics group a project's layers under the workspace its canvases
// are stored under: a canvas moved to another workspace keeps that one,
// and its merge test's outcome must come under it.
TEST(LayerMergeTest, ItsOutcomeReachesTheStatisticsUnderTheWorkspaceTheCanvasIsStoredUnder) {
  // The plain rig is used because the registry has to be on disk before the workbench opens and
  // reads it.
  testing::WorkbenchRig rig;
  const fs::path project = rig.dir / "app";
  ASSERT_NO_FATAL_FAILURE(testing::make_repository(project));
  model::registry::VirtualCanvas canvas;
  canvas.id = "main";
  canvas.name = "App";
  canvas.project_root = project.string();
  // Differs from the id of the workspace that now holds the canvas, so the checks below can tell
  // which of the two was sent.
  canvas.storage_id = "first-home";
  canvas.storage_canvas_id = "main";
  model::registry::VirtualWorkspace moved_to;
  moved_to.id = "moved-here";
  moved_to.name = "Work";
  moved_to.canvases = {canvas};
  model::registry::WorkspaceGroupDocument registry;
  registry.virtual_workspaces = {moved_to};
  // Written before rig.open, which loads it.
  test_support::write_file(rig.dir / "workspace-groups.json", json::write(registry));
  // The window's statistics cell, read by the test in the worker's place.
  const auto cell = std::make_shared<statistics::worker::Service>();
  rig.open({.stats = cell});
  // Shows that the registry was loaded as written; otherwise the canvas would not be in a moved
  // workspace and the test would prove nothing.
  ASSERT_EQ(rig.bench().registry().virtual_workspaces.size(), 1u);
  ASSERT_EQ(rig.bench().registry().virtual_workspaces[0].id, "moved-here");

  // Closed at the end so that later commands are dropped as with no worker.
  auto sent = sys::make_channel<statistics::worker::Cmd>();
  // The cell now leads to a channel the test reads itself, so the commands can be taken out one at
  // a time.
  ASSERT_TRUE(cell->set(sent));
  // Closes the channel on every way out, a failed ASSERT included. It is declared after the rig
  // and so destroyed before it, which means the channel is closed by the time the workbench is
  // torn down.
  struct Close {
    sys::ChannelPtr<statistics::worker::Cmd> channel;
    ~Close() { channel->close(); }
  } close{sent};

  // Named by the storage ids, as the canvas's layers are kept under "first-home".
  const ::layers::Layers layers(rig.dir.path(), "first-home", "main", project.string());
  // Reports one outcome and gives back what was sent for it, or nothing if no command came or it
  // was of another kind. Only the conflict flag varies; the texts stay the same, so the command
  // must follow the flag.
  const auto outcome = [&](bool conflict) {
    const layer_review::merge_test::MergeTestReport report{
        "layer-1", "Merge test: Fix login", "✗ Fix login does not merge.", "# Merge test: Fix login\n", conflict,
        false};
    rig.with(
        [&](Workbench& wb, gui::Cx<Workbench>& cx) { wb.merge_test().merge_test_done(report, layers, canvas, cx); });
    // Does not wait: the command has to be in the channel by the time merge_test_done returns.
    auto got = sent->try_recv();
    EXPECT_TRUE(got) << "nothing was sent to the statistics";
    const auto* told = got ? std::get_if<statistics::worker::cmd::Conflict>(&*got) : nullptr;
    // The values are copied into the tuple, because `told` points into `got`, which ends with this
    // call.
    return told ? std::optional(std::tuple(told->project, told->layer, told->conflict)) : std::nullopt;
  };
  EXPECT_EQ(outcome(true), std::tuple(std::string("first-home"), std::string("layer-1"), true));
  // An outcome without a conflict is sent as well, not just the bad ones.
  EXPECT_EQ(outcome(false), std::tuple(std::string("first-home"), std::string("layer-1"), false));
  // Each call above took out one command, so an empty channel here means neither outcome sent a
  // second.
  EXPECT_FALSE(sent->try_recv()) << "one command per outcome";
}

// Claims the slot by hand, with no merge behind it, to check what a running test blocks: changes
// to its layers and the removal of its project.
TEST(LayerMergeTest, ACanvasUnderTestIsNotRemoved) {
  ReviewRig rig;
  ASSERT_FALSE(rig.id.empty());
  // Claims the slot for the canvas of `entry`. No thread will release it, so the test has to clear
  // it before each step that needs it free.
  auto claim_for = [&](const model::registry::VirtualCanvas& entry) {
    return rig.bench().merge_test_slot()->claim(
        {entry.storage_id, entry.storage_canvas_id, "Fix login", std::make_shared<std::atomic<bool>>(false)});
  };
  ASSERT_TRUE(claim_for(*rig.bench().open_entry()));
  // The layer menu names the test under way and offers to stop it.
  canvas::ViewPort port(rig.view(), nullptr, rig.bench().merge_test_slot());
  EXPECT_EQ(port.merge_test_layer(), "Fix login");
  // Built from the live chips and the port's answer, as the menu on screen would be, so the row's
  // label and action can be checked without drawing it.
  const auto menu = canvas::surface::layer_rows(rig.view()->layers().chips(), port.merge_test_layer());
  const auto stop_row = std::ranges::find(menu, std::string("layer-merge-test"), &canvas::surface::LayerRow::id);
  ASSERT_NE(stop_row, menu.end());
  EXPECT_EQ(stop_row->label, "Stop the merge test of Fix login");
  EXPECT_EQ(stop_row->action, LayerAction{la::StopMergeTest{}});
  // Restoring and removing a failed layer do not fit this available one, yet they get the same
  // answer, so the running test is what the user hears of first. The index in the message tells
  // which action failed.
  for (LayerAction changes :
       {LayerAction{la::Archive{rig.id}}, LayerAction{la::Restore{rig.id}}, LayerAction{la::RemoveFailed{rig.id}}}) {
    rig.act(changes);
    EXPECT_EQ(rig.notice(), "Stop the merge test first: it is testing this canvas's layers") << changes.index();
  }
  rig.bench().merge_test_slot()->clear();
  // The port asks the slot each time and keeps no copy, so the same port sees the claim go.
  EXPECT_EQ(port.merge_test_layer(), std::nullopt);

  // A project without layers, so that nothing else holds its removal back.
  const fs::path other = rig.dir / "other";
  // A plain folder with no repository and no layers; a layer that is not archived would block the
  // removal for another reason.
  fs::create_directories(other);
  rig.with([&](Workbench& wb, gui::Cx<Workbench>& cx) { wb.projects().add_project_folder(other.string(), cx); });
  const auto entry = *rig.bench().open_entry();
  // Makes sure the claim below is for the new project and not for the one the rig opened first.
  ASSERT_EQ(entry.project_root, other.string());
  ASSERT_TRUE(claim_for(entry));
  // Copied with the row count before the removal, which takes the workspace away.
  const std::string workspace = rig.bench().active()->workspace;
  const size_t rows = rig.bench().registry().virtual_workspaces.size();
  // The question is asked and answered yes, so the refusal can come only from the claimed slot.
  rig.with([&](Workbench& wb, gui::Cx<Workbench>& cx) {
    wb.sidebar().ask_remove({workspace, std::nullopt}, cx);
    wb.sidebar().resolve_remove(true, cx);
  });
  EXPECT_EQ(rig.bench().notice(), "Stop the merge test first: it is testing a layer there");
  // The refusal must leave the registry as it was, not just show a notice.
  EXPECT_EQ(rig.bench().registry().virtual_workspaces.size(), rows);
  rig.bench().merge_test_slot()->clear();
  // The same two steps with the slot free, which proves that the claim was the only thing in the
  // way.
  rig.with([&](Workbench& wb, gui::Cx<Workbench>& cx) {
    wb.sidebar().ask_remove({workspace, std::nullopt}, cx);
    wb.sidebar().resolve_remove(true, cx);
  });
  EXPECT_EQ(rig.bench().registry().virtual_workspaces.size(), rows - 1);
}

}  // namespace
}  // namespace korvale_desktop::workbench
