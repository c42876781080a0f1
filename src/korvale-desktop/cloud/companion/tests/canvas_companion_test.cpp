// A canvas view as the companion's source and hands: the snapshot a paired
// device receives, its approvals, denials and prompts typed into the
// agents' terminals with the notice both sides see, and the journal asked
// for the recent lines while a device is online. A hub without a worker
// stands in for the host; a test device on the stand-in relay for a phone.
#include <gtest/gtest.h>

#include "korvale-desktop/canvas/agents/approvals/approvals.h"
#include "korvale-desktop/canvas/agents/agent_terminals.h"
#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/view_deps.h"
#include "korvale-desktop/machines/terminal_hub/job.h"
#include "korvale-desktop/machines/terminal_hub/worker.h"
#include "korvale-desktop/testing/attention_rig.h"
#include "korvale-desktop/testing/canvas_entry.h"
#include "korvale-desktop/cloud/companion/testing/rig.h"

namespace korvale_desktop::canvas {
namespace {

namespace attention = host_wire::attention;
namespace cmd = app_core::command;
using namespace std::chrono_literals;
using companion_wire::Message;
using machines::terminal_hub::TerminalHub;

// Agents whose terminals the host runs.
struct CanvasRig : korvale_desktop::testing::AttentionRig {
  NodeId agent(std::string title, float x, std::uint64_t terminal_id) {
    const NodeId id = add(std::move(title), x);
    runs(id, terminal_id);
    return id;
  }
};

class CanvasCompanion : public ::testing::Test {
 protected:
  cloud::companion::testing::Rig world;
  std::shared_ptr<cloud::companion::Shared> shared = world.make_companion();
  companion_client::seal::Pairing pairing = cloud::companion::testing::add_live(*shared);
  std::unique_ptr<cloud::companion::testing::Device> phone = world.device(pairing);
  CanvasRig rig;
  NodeId builder = rig.agent("Builder", 0, 7);
  NodeId writer = rig.agent("Writer", 600, 8);

  void tick() { rig.view->agents().approvals().companion_tick(Clock::now(), shared); }
  // Ticks until the phone's last state passes `done`; that state.
  std::optional<Message::State> state(const std::function<bool(const Message::State&)>& done = nullptr) {
    if (!test_support::wait_until([&] {
          tick();
          const auto states = phone->of_kind<Message::State>();
          return !states.empty() && (!done || done(states.back()));
        }, 60s, 10ms)) {
      return std::nullopt;
    }
    return phone->of_kind<Message::State>().back();
  }
  // The phone says `message`; ticks until the desktop's notice reaches it.
  std::string answer_to(Message message) {
    const size_t before = phone->of_kind<Message::Notice>().size();
    phone->send(std::move(message));
    EXPECT_TRUE(test_support::wait_until([&] {
      tick();
      return phone->of_kind<Message::Notice>().size() > before;
    }, 60s, 10ms));
    const auto notices = phone->of_kind<Message::Notice>();
    return notices.empty() ? "" : notices.back().text;
  }
  void allow_prompts() {
    std::lock_guard lock(shared->mutex);
    shared->value.live(pairing.channel())->meta.allow_prompts = true;
  }
};

TEST_F(CanvasCompanion, TheDeviceSeesWhoWaitsAndWhatEveryAgentDoes) {
  rig.status(builder, attention::State::NeedsApproval, 10, "Allow edit? (y/n)");
  rig.status(writer, attention::State::Running, 5);
  auto got = state();
  ASSERT_TRUE(got);
  ASSERT_EQ(got->needs_you.size(), 1u);
  // The reason is the kind's phrase, then the host's own words.
  // Its item names the question: the terminal's peer id, "#" and the
  // host's id of the question.
  EXPECT_EQ(got->needs_you[0], (companion_wire::NeedsYou{.item = rig.view->peer_id(builder) + "#q10", .canvas = "main",
                                                      .agent = "Builder", .kind = "approval",
                                                      .reason = "needs approval: Allow edit? (y/n)", .answerable = true,
                                                      .since_ms = 10, .prompt = "q10"}));
  ASSERT_EQ(got->agents.size(), 2u);
  EXPECT_EQ(got->agents[0].status, "needs_you");
  EXPECT_EQ(got->agents[1], (companion_wire::AgentStatus{rig.view->peer_id(writer), "main", "Writer", "working"}));
}

TEST_F(CanvasCompanion, EveryNeedsYouReasonStartsWithItsKindsPhrase) {
  struct Case {
    attention::State state;
    std::optional<std::string> reason;
    std::string kind;
    std::string expected;
  };
  const Case cases[] = {
      {attention::State::NeedsApproval, std::nullopt, "approval", "needs approval"},
      {attention::State::NeedsInput, "Which file?", "input", "needs input: Which file?"},
      {attention::State::NeedsInput, "", "input", "needs input"},
      {attention::State::Failed, "tests", "error", "failed: tests"},
  };
  for (const Case& c : cases) {
    rig.status(writer, c.state, 20, c.reason);
    auto got = state([&](const Message::State& st) {
      return !st.needs_you.empty() && st.needs_you[0].kind == c.kind && st.needs_you[0].reason == c.expected;
    });
    EXPECT_TRUE(got) << "never " << c.expected << "; last: "
                     << (phone->of_kind<Message::State>().empty() || phone->of_kind<Message::State>().back().needs_you.empty()
                             ? std::string("none")
                             : phone->of_kind<Message::State>().back().needs_you[0].reason);
  }
}

TEST_F(CanvasCompanion, ApprovalsAndDenialsPickTheOptionTheScreenShows) {
  rig.status(builder, attention::State::NeedsApproval, 10, "Allow edit? (y/n)");
  rig.status(writer, attention::State::NeedsInput, 11, "Which file?");
  ASSERT_TRUE(state());
  EXPECT_EQ(answer_to(Message::Approve{rig.view->peer_id(builder), "q10"}), "Approved Builder");
  auto typed = rig.typed_items();
  ASSERT_EQ(typed.size(), 1u);
  EXPECT_EQ(typed[0].terminal_id, 7u);
  EXPECT_EQ(typed[0].bytes, "y\r");
  EXPECT_EQ(rig.view->notice().text(), "From your companion: Approved Builder");
  EXPECT_EQ(rig.audited, std::vector<std::string>{"companion_answered"});
  EXPECT_EQ(answer_to(Message::Deny{rig.view->peer_id(writer), "q11"}), "Writer can't be answered from here");
  EXPECT_EQ(answer_to(Message::Deny{"S:999", "q11"}), "Not answered: nothing of that name waits on the open canvas");
  EXPECT_TRUE(rig.typed_items().empty());

  // "No" chosen above "Yes": approving moves down to "Yes", then Enter.
  rig.status(builder, attention::State::NeedsApproval, 20, "Do you want to proceed?");
  rig.shows(builder, " Do you want to proceed?\n \u276F No\n   Yes\n\n tab to amend \u00B7 esc to cancel");
  ASSERT_TRUE(state([](const Message::State& st) { return !st.needs_you.empty() && st.needs_you[0].prompt == "q20"; }));
  EXPECT_EQ(answer_to(Message::Approve{rig.view->peer_id(builder), "q20"}), "Approved Builder");
  typed = rig.typed_items();
  ASSERT_EQ(typed.size(), 1u);
  EXPECT_EQ(typed[0].bytes, "\x1b[B\r");
  // A notice with no option that approves is answered with nothing.
  rig.status(builder, attention::State::NeedsApproval, 30, "Auto mode can't check actions in this session");
  rig.shows(builder, " Auto mode can't check actions in this session\n\n enter to stay \u00B7 esc to cancel");
  EXPECT_EQ(answer_to(Message::Approve{rig.view->peer_id(builder), "q30"}),
            "Builder can't be answered from here: the screen shows no choice to answer");
  EXPECT_TRUE(rig.typed_items().empty());
}

// An approve held on the way arrives for a question that is no longer the
// one asked; the device hears what happened to it, and nothing is typed
// into the question asked now.
TEST_F(CanvasCompanion, AnApprovalForAQuestionAnsweredMeanwhileChangesNothing) {
  const std::string peer = rig.view->peer_id(builder);
  const auto item = [&](const std::string& question) { return peer + "#" + question; };
  rig.status(builder, attention::State::NeedsApproval, 10, "Allow edit? (y/n)", attention::Source::Hook, "zeroth");
  ASSERT_TRUE(state([](const Message::State& st) { return !st.needs_you.empty(); }));
  // A tap while the agent clears its screen to draw its question again:
  // nobody answered it, and the question drawn anew is another.
  rig.status(builder, attention::State::Running, 10);
  EXPECT_EQ(answer_to(Message::Approve{item("zeroth")}), "Not answered: Builder no longer asks that question");
  rig.status(builder, attention::State::NeedsApproval, 10, "Allow edit? (y/n)", attention::Source::Hook, "first");
  ASSERT_TRUE(
      state([](const Message::State& st) { return !st.needs_you.empty() && st.needs_you[0].prompt == "first"; }));
  // Denied at the desk, then the next question.
  const auto shown_at = Clock::now();
  rig.view->agents().approvals().frame(shown_at);
  rig.view->agents().approvals().answer_first(false, std::nullopt, shown_at + canvas::agents::approvals::kReadBeforePress);
  ASSERT_EQ(rig.typed_items().size(), 1u);
  rig.status(builder, attention::State::Running, 11);
  rig.status(builder, attention::State::NeedsApproval, 12, "Delete all? (y/n)", attention::Source::Hook, "second");
  ASSERT_TRUE(
      state([](const Message::State& st) { return !st.needs_you.empty() && st.needs_you[0].prompt == "second"; }));
  EXPECT_EQ(answer_to(Message::Approve{item("first")}),
            "That question was already answered; Builder now asks \"needs approval: Delete all? (y/n)\"");
  // The agent asked anew by itself: nobody answered "second".
  rig.status(builder, attention::State::NeedsApproval, 13, "Delete more? (y/n)", attention::Source::Hook, "third");
  const std::string now_asks =
      "Not answered: Builder now asks something else: \"needs approval: Delete more? (y/n)\"; answer that one if you "
      "mean it";
  EXPECT_EQ(answer_to(Message::Approve{item("second")}), now_asks);
  // An id the host never gave.
  EXPECT_EQ(answer_to(Message::Approve{item("made-up")}),
            "Not answered: no question of Builder's by that name is known here; Builder now asks \"needs approval: "
            "Delete more? (y/n)\"");
  EXPECT_TRUE(rig.typed_items().empty());
  EXPECT_TRUE(rig.audited.empty());
  EXPECT_EQ(answer_to(Message::Deny{item("third")}), "Denied Builder");
  EXPECT_EQ(rig.typed_items().size(), 1u);
  // Nothing waits any more, and the writer never did.
  rig.status(builder, attention::State::Running, 14);
  ASSERT_TRUE(state([](const Message::State& st) { return st.needs_you.empty(); }));
  EXPECT_EQ(answer_to(Message::Approve{item("third")}), "That question was already answered");
  EXPECT_EQ(answer_to(Message::Approve{item("fourth")}),
            "Not answered: no question of Builder's by that name is known here");
  EXPECT_EQ(answer_to(Message::Approve{rig.view->peer_id(writer)}), "Not answered: Writer isn't waiting for an answer");
  EXPECT_TRUE(rig.typed_items().empty());
}

TEST_F(CanvasCompanion, PromptsAreCheckedThenTypedWithEnter) {
  ASSERT_TRUE(state());
  const std::string peer = rig.view->peer_id(writer);
  EXPECT_EQ(answer_to(Message::Prompt{peer, "go"}), "Prompts from this device are off (turn them on on the desktop)");
  allow_prompts();
  EXPECT_EQ(answer_to(Message::Prompt{"S:999", "go"}), "That agent is not on the open canvas");
  EXPECT_EQ(answer_to(Message::Prompt{peer, " \n "}), "A prompt is 1 to 4000 characters");
  EXPECT_EQ(answer_to(Message::Prompt{peer, std::string(4001, 'x')}), "A prompt is 1 to 4000 characters");
  // The length is the text's as sent, spaces around it included.
  EXPECT_EQ(answer_to(Message::Prompt{peer, "  " + std::string(3999, 'x')}), "A prompt is 1 to 4000 characters");
  // Control characters would act on the agent; the device is told why.
  for (const std::string bad : {"go\x1b[A", "one\rtwo", "bell\x07", "del\x7f", "csi\xc2\x9b" "2J"}) {
    EXPECT_EQ(answer_to(Message::Prompt{peer, bad}), "A prompt holds no control characters but tabs and line breaks")
        << bad;
  }
  EXPECT_TRUE(rig.typed_items().empty());
  EXPECT_EQ(answer_to(Message::Prompt{peer, "fix it\r\nthen test"}), "Sent to Writer");
  // Typed as sent: the leading spaces and the tab stay, "é" and "\xc2\xa0" are text.
  EXPECT_EQ(answer_to(Message::Prompt{peer, "  keep\tthis é\xc2\xa0"}), "Sent to Writer");
  auto typed = rig.typed_items();
  ASSERT_EQ(typed.size(), 2u);
  EXPECT_EQ(typed[0].terminal_id, 8u);
  EXPECT_EQ(typed[0].bytes, "fix it\rthen test\r");
  EXPECT_EQ(typed[1].bytes, "  keep\tthis é\xc2\xa0\r");
  EXPECT_EQ(rig.audited, (std::vector<std::string>{"companion_prompted", "companion_prompted"}));
}

TEST_F(CanvasCompanion, RecentLinesComeFromTheJournalWhileADeviceIsOnline) {
  ASSERT_TRUE(state());
  auto asks = rig.journal_asks();
  ASSERT_EQ(asks.size(), 1u);
  const std::uint64_t now = companion_client::now_ms();
  EXPECT_LE(asks[0].since_ms, now - 86'400'000);
  tick();
  EXPECT_TRUE(rig.journal_asks().empty()) << "not again within 30 s";
  ASSERT_TRUE(asks[0].reply.send(std::vector<attention::JournalEntry>{
      {.at_ms = 100, .peer_id = rig.view->peer_id(builder), .state = attention::State::Failed, .reason = "tests"},
      {.at_ms = 200, .peer_id = rig.view->peer_id(writer), .state = attention::State::TurnDone},
      {.at_ms = 300, .peer_id = "Other:1", .state = attention::State::Failed}}));
  auto got = state([](const Message::State& st) { return !st.recent.empty(); });
  ASSERT_TRUE(got);
  ASSERT_EQ(got->recent.size(), 2u);
  EXPECT_EQ(got->recent[0], (companion_wire::RecentLine{"Writer", "main", "finished a turn", 200}));
  EXPECT_EQ(got->recent[1].agent, "Builder");
}

TEST(CanvasCompanionAlone, NoDeviceNoJournal) {
  cloud::companion::testing::Rig world;
  auto shared = world.make_companion();
  CanvasRig rig;
  rig.agent("Builder", 0, 7);
  rig.view->agents().approvals().companion_tick(Clock::now(), shared);
  rig.view->agents().approvals().companion_tick(Clock::now(), nullptr);
  EXPECT_TRUE(rig.journal_asks().empty());
}

}  // namespace
}  // namespace korvale_desktop::canvas
