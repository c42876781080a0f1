// What the refresh pass tells the user: attention notices and cues, prompts
// typed into idle agents, the hosts' service notices and note changes. A
// hub without a worker stands in for the host; the test reads what the view
// asks of it and answers for the host.
#include <gtest/gtest.h>

#include "korvale-desktop/canvas/agents/agent_terminals.h"
#include "korvale-desktop/canvas/agents/attention/prompts.h"
#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/notes/notes.h"
#include "korvale-desktop/canvas/view_deps.h"
#include "korvale-desktop/machines/terminal_hub/job.h"
#include "korvale-desktop/machines/terminal_hub/testing/hub_stage.h"
#include "korvale-desktop/machines/terminal_hub/worker.h"
#include "korvale-desktop/testing/attention_rig.h"
#include "korvale-desktop/testing/canvas_entry.h"
#include "test_support/test_support.h"

using korvale_desktop::machines::terminal_hub::testing::stage_of;

namespace korvale_desktop::canvas::agents::attention {
namespace {

namespace wire = host_wire::attention;
namespace cmd = app_core::command;
using namespace std::chrono_literals;
using machines::terminal_hub::TerminalHub;
using wire::State;

using Rig = korvale_desktop::testing::AttentionRig;

// ---- attention notices

TEST(AttentionNotices, EachStateHasItsTextAndCueClass) {
  // A state that told() has no words for expects neither a notice nor a cue; for the others, the
  // two always come as a pair.
  struct Case {
    State state;
    std::optional<Notice> notice;
    std::optional<Cue> cue;
  };
  const Case cases[] = {
      {State::Starting, {}, {}},
      {State::Idle, {}, {}},
      {State::TurnDone, Notice{"Far", "The agent finished its turn."}, Cue::Done},
      {State::NeedsInput, Notice{"Far", "The session is waiting for input."}, Cue::NeedsYou},
      {State::NeedsApproval, Notice{"Far", "The session needs approval."}, Cue::NeedsYou},
      {State::Exited, Notice{"Far", "The process completed successfully."}, Cue::Done},
      {State::Failed, Notice{"Far", "The process failed."}, Cue::Problem},
      {State::Disconnected, Notice{"Far", "The connection to this session's machine ended."}, Cue::Problem},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.state));
    // Each case gets its own rig, because the pass remembers the last state of each node, and one
    // left over from the case before would change what counts as news.
    Rig rig;
    // The notices expected below come only while the pass counts this terminal as hidden; one in
    // view of an active window would tell nothing.
    const NodeId far = rig.add("Far", 9000);
    // The first state seen of a node is only recorded, never told. Running has to go through one
    // pass first, or the case's own state would be that silent first sight.
    rig.status(far, State::Running, 1);
    rig.view->periodic().refresh_terminals();
    rig.status(far, c.state, 2);
    rig.view->periodic().refresh_terminals();
    EXPECT_EQ(rig.told, c.notice ? std::vector<Notice>{*c.notice} : std::vector<Notice>{});
    EXPECT_EQ(rig.cues, c.cue ? std::vector<Cue>{*c.cue} : std::vector<Cue>{});
  }
}

// Three notices ask for Done, NeedsYou and Problem in one pass, and a single cue comes out.
// NeedsYou wins over Problem too, although the failure is told last.
TEST(AttentionNotices, ABellAnywhereMakesThePassOneNeedsYouCue) {
  Rig rig;
  const NodeId a = rig.add("A", 9000);
  const NodeId b = rig.add("B", 12000);
  for (const NodeId id : {a, b}) rig.status(id, State::Running, 1);
  rig.view->periodic().refresh_terminals();
  rig.status(a, State::TurnDone, 2);
  rig.status(b, State::Failed, 2);
  // The bell is heard under the node's peer id, the same key the pass asks the hub with.
  stage_of(rig.hub).hear({rig.view->peer_id(a), wire::event::Bell{}});
  rig.view->periodic().refresh_terminals();
  // Notices follow the document's node order, and within one node the state change comes before
  // the bell.
  EXPECT_EQ(rig.told, (std::vector<Notice>{{"A", "The agent finished its turn."},
                                           {"A", "The terminal bell rang."},
                                           {"B", "The process failed."}}));
  EXPECT_EQ(rig.cues, std::vector<Cue>{Cue::NeedsYou});
}

// ---- prompts, service notices, note changes

TEST(RefreshPass, APromptWaitsForAnIdleAgentAndIsEnteredOnlyWhenAHookSaysSo) {
  Rig rig;
  const NodeId hooked = rig.add("Reviewer", 0);
  const NodeId guessed = rig.add("Guessed", 600);
  const NodeId gone = rig.add("Gone", 1200);
  // Only the second agent is run with the flag, and only its bytes come back in bracketed paste
  // marks below. The third is never run, so its prompt can leave the queue by the node's deletion
  // alone.
  rig.runs(hooked, 1);
  rig.runs(guessed, 2, true);
  // Ten bytes go in and nine are expected: the CR LF pair becomes one CR, so a line break is not
  // typed twice.
  rig.view->agents().prompts().queue(hooked, "review\r\nit");
  rig.view->agents().prompts().queue(guessed, "brief");
  rig.view->agents().prompts().queue(gone, "never");

  // This status carries no ready flag, so the state decides, and Running is not Idle: all three
  // prompts stay queued.
  rig.status(hooked, State::Running, 1, {}, wire::Source::Hook);
  rig.view->periodic().refresh_terminals();
  EXPECT_TRUE(rig.typed_items().empty()) << "typed only once idle";
  EXPECT_EQ(rig.view->agents().pending_prompts().size(), 3u);

  // The deletion comes before the pass that delivers, whose last step drops entries whose node the
  // document no longer has.
  rig.view->apply({cmd::DeleteNodes{{gone}}});
  rig.status(hooked, State::Idle, 2, {}, wire::Source::Hook);
  // Without a ready flag, both Idle states let the text in, but only a hook as source lets Enter
  // go with it. This guessed one is typed and left for the user to submit.
  rig.status(guessed, State::Idle, 2, {}, wire::Source::Heuristic);
  rig.view->periodic().refresh_terminals();
  const auto typed = rig.typed_items();
  ASSERT_EQ(typed.size(), 2u);
  EXPECT_EQ(typed[0].terminal_id, 1u);
  EXPECT_EQ(typed[0].bytes, "review\rit") << "typed as a paste: a line ends in CR";
  EXPECT_TRUE(typed[0].submit);
  EXPECT_EQ(typed[1].terminal_id, 2u);
  EXPECT_EQ(typed[1].bytes, "\x1b[200~brief\x1b[201~") << "bracketed where the terminal asked for it";
  EXPECT_FALSE(typed[1].submit);
  // The notice is set only for a prompt typed without Enter, which is why it names the second
  // agent and not the first.
  EXPECT_EQ(rig.view->notice().text(), "The review brief is typed into Guessed; press Enter there to start");
  EXPECT_TRUE(rig.view->agents().pending_prompts().empty()) << "typed ones and the deleted node's are gone";
}

// What the host says of the agent decides, as its bridge decides for a task:
// a program that reads idle for a moment while it starts itself again, or
// draws a question, a sign-in or a key's field, is not at its prompt.
TEST(RefreshPass, APromptGoesInOnlyWhereTheHostReadsTheReadyPrompt) {
  struct Case {
    const char* what;
    State state;
    wire::Source source;
    // Three values matter here: true or false decides alone, whatever the state, while none stands
    // for an older host and falls back to the state being Idle.
    std::optional<bool> ready;
    bool typed;
    bool entered;
  };
  // Two rows show the flag overruling the state: Idle with false is not typed, and TurnDone with
  // true is. A heuristic source is entered with ready true but not with none, since Enter needs
  // either a ready prompt or a hook.
  const Case cases[] = {
      {"idle a moment while it starts again", State::Idle, wire::Source::Hook, false, false, false},
      {"a question over its prompt", State::NeedsInput, wire::Source::Hook, false, false, false},
      {"at its prompt, steady", State::Idle, wire::Source::Hook, true, true, true},
      {"its turn done, at its prompt", State::TurnDone, wire::Source::Hook, true, true, true},
      {"at its prompt, read off its screen", State::Idle, wire::Source::Heuristic, true, true, true},
      {"an older host, idle", State::Idle, wire::Source::Hook, std::nullopt, true, true},
      {"an older host, idle by a guess", State::Idle, wire::Source::Heuristic, std::nullopt, true, false},
      {"an older host, at work", State::Running, wire::Source::Hook, std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    const NodeId reviewer = rig.add("Reviewer", 0);
    rig.runs(reviewer, 1);
    rig.view->agents().prompts().queue(reviewer, "brief");
    rig.status(reviewer, {.state = c.state, .source = c.source, .since_ms = 5, .ready = c.ready});
    rig.view->periodic().refresh_terminals();
    const auto typed = rig.typed_items();
    // This has to stop the case on a mismatch, as the check below indexes the first item.
    ASSERT_EQ(typed.size(), c.typed ? 1u : 0u);
    if (c.typed) {
      EXPECT_EQ(typed[0].submit, c.entered);
    }
    // A prompt leaves the queue exactly when it is typed; one that cannot go in yet waits for a
    // later pass.
    EXPECT_EQ(rig.view->agents().pending_prompts().empty(), c.typed);
  }
}

TEST(RefreshPass, APromptHeldThroughAProgramsRestartGoesInOnceAtItsReadyPrompt) {
  Rig rig;
  const NodeId reviewer = rig.add("Reviewer", 0);
  rig.runs(reviewer, 1);
  rig.view->agents().prompts().queue(reviewer, "brief");
  // Each call is one status and one full pass, so a prompt typed too early at any step would show
  // up in the check after the four.
  const auto tell = [&](State state, std::uint64_t since, bool ready) {
    rig.status(reviewer, {.state = state, .source = wire::Source::Hook, .since_ms = since, .ready = ready});
    rig.view->periodic().refresh_terminals();
  };
  tell(State::NeedsInput, 1, false);  // trust this folder?
  tell(State::Idle, 2, false);        // answered: it starts itself again
  tell(State::Starting, 3, false);
  tell(State::Idle, 4, false);  // its prompt drawn, not yet steady
  EXPECT_TRUE(rig.typed_items().empty());
  // State and time are the same as in the step before and only the flag turns true: delivery reads
  // the present status and does not wait for a change of state.
  tell(State::Idle, 4, true);
  const auto typed = rig.typed_items();
  ASSERT_EQ(typed.size(), 1u);
  EXPECT_EQ(typed[0].bytes, "brief");
  EXPECT_TRUE(typed[0].submit);
  // The status still invites a prompt, but the entry was taken out of the queue when it was typed.
  // The items read above are not handed out again, so an empty list here means nothing new was
  // sent.
  tell(State::Idle, 4, true);
  EXPECT_TRUE(rig.typed_items().empty()) << "typed once";
}

TEST(RefreshPass, ServiceNoticesAreJoinedAndNoteChangesWaitToBeShown) {
  Rig rig;
  rig.view->notice().show("earlier");
  rig.view->periodic().refresh_terminals();
  EXPECT_EQ(rig.view->notice().text(), "earlier") << "no service notice changes nothing";
  // Two notices waiting in one pass are joined by a space and replace the text shown earlier.
  stage_of(rig.hub).notices().with([](auto& notices) { notices = {"a", "b"}; });
  rig.view->periodic().refresh_terminals();
  EXPECT_EQ(rig.view->notice().text(), "a b");

  stage_of(rig.hub).note_changes().with([&](auto& changes) {
    // Each change pairs a canvas key with a note id. The pass takes 4 and 9, which carry this
    // view's key, and leaves 5 in the queue.
    changes = {{rig.view->canvas_key(), 4}, {"other:canvas", 5}, {rig.view->canvas_key(), 9}};
  });
  rig.view->periodic().refresh_terminals();
  EXPECT_EQ(rig.view->notes().changed_notes(), (std::set<NodeId>{NodeId{4}, NodeId{9}}));
  EXPECT_EQ(stage_of(rig.hub).note_changes().with([](auto& changes) { return changes.size(); }), 1u)
      << "another canvas's change stays queued";
  // Showing one note clears its mark alone; the other stays marked until it is shown itself.
  rig.view->notes().note_shown(NodeId{4});
  EXPECT_EQ(rig.view->notes().changed_notes(), std::set<NodeId>{NodeId{9}});
}

}  // namespace
}  // namespace korvale_desktop::canvas::agents::attention
