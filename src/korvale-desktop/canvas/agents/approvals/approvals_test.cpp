// The terminals that wait for the user, and answering approvals by key:
// on a hub whose job channel and input queue the test reads
// (testing/agents_rig.h).
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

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
#include "korvale-desktop/canvas/ports/view_port.h"
#include "korvale-desktop/canvas/surface/actions/actions.h"
#include "korvale-desktop/canvas/surface/surface.h"
#include "korvale-desktop/canvas/view_deps.h"
#include "korvale-desktop/cloud/companion/companion.h"
#include "korvale-desktop/crew/accounts/accounts.h"
#include "korvale-desktop/crew/accounts/launch_accounts.h"
#include "korvale-desktop/crew/caps/caps_store.h"
#include "korvale-desktop/crew/launch/installed/installed.h"
#include "korvale-desktop/crew/launch/startup_threads/versions_thread.h"
#include "korvale-desktop/crew/manifests/manifests.h"
#include "korvale-desktop/machines/terminal_hub/job.h"
#include "korvale-desktop/machines/terminal_hub/testing/hub_stage.h"
#include "korvale-desktop/machines/terminal_hub/worker.h"
#include "korvale-desktop/testing/agents_rig.h"
#include "korvale-desktop/testing/canvas_entry.h"
#include "platform/gui/testing/testing.h"
#include "platform/sys/time.h"
#include "secrets/testing/memory_store.h"
#include "test_support/test_support.h"
#include "ui_kit/icon.h"

using korvale_desktop::machines::terminal_hub::testing::stage_of;

namespace korvale_desktop::canvas::agents::approvals {
namespace {

namespace attention = host_wire::attention;
using namespace std::chrono_literals;
using namespace korvale_desktop::testing::agents_rig;

// ---- approvals

// A press at the desk once a frame has shown what the screens ask, long
// enough before it to be read.
Answer read_and_pressed(Rig& rig, NodeId node, const std::optional<std::string>& prompt, bool approve) {
  auto& approvals = rig.view->agents().approvals();
  approvals.frame(rig.now);
  return approvals.answer(node, prompt, approve, rig.now + kReadBeforePress);
}
void first_read_and_pressed(Rig& rig, bool approve,
                            std::optional<std::pair<NodeId, std::string>> shown = std::nullopt) {
  auto& approvals = rig.view->agents().approvals();
  approvals.frame(rig.now);
  approvals.answer_first(approve, std::move(shown), rig.now + kReadBeforePress);
}

// An answer as people are told it: the agent's name, or why not.
using Told = std::expected<std::string, std::string>;
Told told(const Answer& answer) {
  if (answer) return *answer;
  return std::unexpected(answer.error().words());
}

// What the four programs draw, cut to their question and options.
constexpr std::string_view kClaudeAuto =
    " Do you want to proceed?\n \u276F No\n   Yes\n\n tab to amend \u00B7 esc to cancel";
constexpr std::string_view kClaudeManual =
    " Do you want to proceed?\n \u276F 1. Yes\n   2. Yes, and don't ask again\n   3. No\n\n tab to amend \u00B7 esc to "
    "cancel";
constexpr std::string_view kCodex =
    "  Would you like to run the following command?\n\n  $ rm -rf build\n\n\u203A 1. Yes, proceed (y)\n"
    "  2. Yes, and don't ask again for commands that start with `rm -rf build` (p)\n"
    "  3. No, and tell Codex what to do differently (esc)\n\n  Press enter to confirm or esc to cancel";
// The same at a small node's 40 x 9: the options a list of one line shows.
constexpr std::string_view kClaudeManualCut =
    " Do you want to proceed?\n \u276F 1. Yes\n \u2191 1 more line\n tab to amend \u00B7 esc to cancel";
constexpr std::string_view kClaudeAutoCut =
    " Do you want to proceed?\n \u276F No\n \u2191 6 more lines\n tab to amend \u00B7 esc to cancel";
constexpr std::string_view kClaudeAutoCutOnYes =
    " Do you want to proceed?\n \u276F Yes\n \u2191 6 more lines\n tab to amend \u00B7 esc to cancel";
constexpr std::string_view kCopilotCut =
    " [Current]  Sessions   Issues  \u2192\n\n\u2502   `touch` in this repo (~/project)   \u2502\n"
    "\u2502  3. No, and tell Copilot what to do  \u2502\n\u2502  differently (Esc to stop)           \u2502\n"
    "\u2502                                      \u2502\n\u2502 \u2191/\u2193 to navigate \u00B7 enter to select "
    "\u00B7  \u2502\n"
    "\u2502 esc to cancel                        \u2502";
constexpr std::string_view kNotice =
    "\u2500\u2500\u2500\u2500\n  Auto mode can't check actions in this session\n\n  You can stay in auto mode and "
    "approve "
    "each action\n  yourself.\n\n  enter to stay in auto mode \u00B7 esc to cancel";

TEST(CanvasApprovals, TheListSortsApprovalsFirstAndApprovesTheFirstAnswerableAsItsScreenDrawsIt) {
  Rig rig({agent(9, "Nine", preset::ClaudeCode{}), agent(4, "Four", preset::Codex{}),
           agent(2, "Two", preset::ClaudeCode{}), agent(5, "Asks", preset::OpenCode{}), agent(6, "Plain", std::nullopt),
           agent(7, "Quiet", std::nullopt), agent(8, "Notice", preset::ClaudeCode{})});
  EXPECT_TRUE(rig.view->agents().approvals().waiting().empty());
  first_read_and_pressed(rig, true);
  EXPECT_EQ(rig.view->notice().text(), "No question here can be answered with a key");

  for (uint64_t id : {9, 4, 2, 5, 6, 7, 8}) rig.runs(rig.id(id), id);
  rig.shows(rig.id(9), kClaudeAuto);
  rig.status_drawn(rig.id(9), attention::State::NeedsApproval, "Do you want to proceed?", 19);
  rig.shows(rig.id(4), kCodex);
  rig.status_drawn(rig.id(4), attention::State::NeedsApproval, "Would you like to run the following command?", 14);
  rig.status(rig.id(2), attention::State::NeedsInput, "Which file?", 12);
  // Told without a record (an older host): its words and the letters they offer.
  rig.status(rig.id(5), attention::State::NeedsApproval, "Run it? [Y/n]", 15);
  rig.status(rig.id(6), attention::State::Idle, "at the prompt");
  stage_of(rig.hub).hear({rig.view->peer_id(rig.id(6)), attention::event::Bell{}});
  rig.status(rig.id(7), attention::State::Idle);
  rig.shows(rig.id(8), kNotice);
  rig.status_drawn(rig.id(8), attention::State::NeedsApproval, "Auto mode can't check actions in this session", 18);

  struct Row {
    uint64_t node;
    WaitKind kind;
    std::string label;
    std::optional<std::string> prompt;
    bool answerable;
  };
  // The question from its line that asks on, then what it asks about; its
  // options are the row's buttons.
  const std::vector<Row> expected = {
      {4, WaitKind::Approval, "needs approval: Would you like to run the following command? \u00B7 $ rm -rf build", "q14",
       true},
      {5, WaitKind::Approval, "needs approval: Run it? [Y/n]", "q15", true},
      {8, WaitKind::Approval,
       "needs approval: Auto mode can't check actions in this session \u00B7 You can stay in auto mode and approve each "
       "action \u00B7 yourself.",
       "q18", true},
      {9, WaitKind::Approval, "needs approval: Do you want to proceed?", "q19", true},
      {2, WaitKind::Input, "needs input: Which file?", "q12", false},
      {6, WaitKind::Bell, "bell rang: at the prompt", std::nullopt, false},
  };
  const auto list = rig.view->agents().approvals().waiting();
  ASSERT_EQ(list.size(), expected.size());
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].node.value, expected[i].node) << i;
    EXPECT_EQ(list[i].kind, expected[i].kind) << i;
    EXPECT_EQ(list[i].label, expected[i].label) << i;
    EXPECT_EQ(list[i].prompt, expected[i].prompt) << i;
    EXPECT_EQ(list[i].answerable, expected[i].answerable) << i;
  }
  EXPECT_EQ(list[5].since_ms, 10u);

  // Codex's "No" names Esc, which declines at once.
  first_read_and_pressed(rig, false);
  EXPECT_EQ(rig.typed_bytes(), std::vector<std::string>{"\x1b"});
  EXPECT_EQ(rig.view->notice().text(), "Denied Four");

  // Claude Code's "No" is chosen first: approving moves to "Yes", never a
  // bare Enter, which would answer No.
  rig.status(rig.id(4), attention::State::Running, {}, 21);
  rig.status(rig.id(5), attention::State::Running, {}, 22);
  rig.status(rig.id(8), attention::State::Running, {}, 23);
  first_read_and_pressed(rig, true);
  EXPECT_EQ(rig.typed_bytes(), std::vector<std::string>{"\x1b[B\r"});
  EXPECT_EQ(rig.view->notice().text(), "Approved Nine");

  // It only says what was done: it goes by itself, and never takes a
  // notice that replaced it along.
  const auto later = std::chrono::steady_clock::now() + CanvasNotice::kPassing + std::chrono::seconds(1);
  rig.view->periodic().tick(later);
  EXPECT_EQ(rig.view->notice().text(), std::nullopt) << "the answer's notice stayed";
  rig.view->notice().show_passing("Denied Four");
  rig.view->notice().show("Could not save main: disk full");
  rig.view->periodic().tick(later + CanvasNotice::kPassing + std::chrono::seconds(1));
  EXPECT_EQ(rig.view->notice().text(), "Could not save main: disk full");
}

TEST(CanvasApprovals, EachProgramsPromptIsAnsweredByTheOptionItDraws) {
  struct Case {
    const char* name;
    std::string_view screen;
    bool approve;
    std::optional<std::string> keys;  // none: refused, nothing typed
  };
  const Case cases[] = {
      {"auto mode, approve", kClaudeAuto, true, "\x1b[B\r"},
      // Denying is the Esc the footer offers: one key, no cursor to move.
      {"auto mode, deny", kClaudeAuto, false, "\x1b"},
      {"manual mode, approve", kClaudeManual, true, "\r"},
      {"manual mode, deny", kClaudeManual, false, "\x1b"},
      {"manual mode, only its first option drawn: approve", kClaudeManualCut, true, "\r"},
      {"manual mode, only its first option drawn: deny", kClaudeManualCut, false, "\x1b"},
      // Its first options and cursor above the screen's top: the first
      // option approves, by its number.
      {"copilot cut at its top, approve", kCopilotCut, true, "1"},
      {"copilot cut at its top, deny", kCopilotCut, false, "\x1b"},
      {"codex, approve", kCodex, true, "\r"},
      {"codex, deny by the Esc its option names", kCodex, false, "\x1b"},
      {"a notice that asks approval: Enter goes on", kNotice, true, "\r"},
      {"a notice that asks approval: Esc cancels", kNotice, false, "\x1b"},
      {"nothing drawn", "", true, std::nullopt},
  };
  for (const auto& c : cases) {
    Rig rig({agent(3, "Agent", preset::ClaudeCode{})});
    rig.runs(rig.id(3));
    rig.shows(rig.id(3), c.screen);
    rig.status_drawn(rig.id(3), attention::State::NeedsApproval, "Do you want to proceed?", 20);
    const auto answered = read_and_pressed(rig, rig.id(3), "q20", c.approve);
    EXPECT_EQ(answered.has_value(), c.keys.has_value()) << c.name << (answered ? "" : answered.error().words());
    if (!answered) {
      EXPECT_TRUE(answered.error().words().starts_with("Agent can't be answered from here: "))
          << answered.error().words();
    }
    EXPECT_EQ(rig.typed_bytes(), c.keys ? std::vector<std::string>{*c.keys} : std::vector<std::string>{}) << c.name;
  }
}

// Whether an approval can be answered is what the host read: the record it
// told with the status says what approves and denies it. The list is read
// on every frame and companion tick and never reads a screen: the desk's
// screen changing says nothing of it, a new status does.
TEST(CanvasApprovals, AnApprovalsAnswersAreWhatItsHostRead) {
  Rig rig({agent(3, "Claude", preset::ClaudeCode{})});
  rig.runs(rig.id(3));
  ViewPort port(rig.view, std::make_shared<const ui_tokens::Palette>(ui_tokens::Palette::dark()));
  const auto companion = std::make_shared<cloud::companion::Shared>();
  // Three frames, each followed by a companion tick: whether the approval
  // was shown as answerable in each.
  auto frames_and_ticks = [&] {
    std::vector<bool> shown;
    for (int i = 0; i < 3; ++i) {
      const auto list = port.waiting();
      shown.push_back(list.size() == 1 && list[0].answerable);
      rig.view->agents().approvals().companion_tick(rig.now, companion);
    }
    return shown;
  };
  const std::vector<bool> answerable(3, true), not_answerable(3, false);
  auto new_output = [&] { (*rig.hub.view(rig.view->peer_id(rig.id(3))))->lock()->applied_through += 1; };

  rig.shows(rig.id(3), kClaudeManual);
  new_output();
  rig.status_drawn(rig.id(3), attention::State::NeedsApproval, "Do you want to proceed?", 20);
  EXPECT_EQ(frames_and_ticks(), answerable);
  // The same status, and output that draws no options: what the host read
  // stands.
  rig.shows(rig.id(3), "working");
  new_output();
  EXPECT_EQ(frames_and_ticks(), answerable);

  // A new status told by a hook before its screen drew it: nothing to
  // answer it by, whatever the desk's screen shows.
  rig.status(rig.id(3), attention::State::NeedsApproval, "wants to run `rm -rf build`", 21);
  rig.shows(rig.id(3), kClaudeManual);
  new_output();
  EXPECT_EQ(frames_and_ticks(), not_answerable);
  // The host read it off its screen.
  rig.status_drawn(rig.id(3), attention::State::NeedsApproval, "Do you want to proceed?", 21);
  EXPECT_EQ(frames_and_ticks(), answerable);

  // Another question whose options the host read none of.
  rig.shows(rig.id(3), "Working...\nType your answer below");
  rig.status_drawn(rig.id(3), attention::State::NeedsApproval, "Type your answer below", 22);
  EXPECT_EQ(frames_and_ticks(), not_answerable);
  rig.shows(rig.id(3), kCodex);
  rig.status_drawn(rig.id(3), attention::State::NeedsApproval, "Would you like to run the following command?", 23);
  EXPECT_EQ(frames_and_ticks(), answerable);
}

TEST(CanvasApprovals, AnAnswerForAQuestionNoLongerAskedGetsNothing) {
  Rig rig({agent(3, "Claude", preset::ClaudeCode{})});
  rig.runs(rig.id(3));
  rig.shows(rig.id(3), kClaudeManual);
  rig.status_drawn(rig.id(3), attention::State::NeedsApproval, "Edit?", 20);
  const auto list = rig.view->agents().approvals().waiting();
  ASSERT_EQ(list.size(), 1u);
  const Waiting entry = list[0];
  ASSERT_EQ(entry.prompt, "q20");

  // Answered in its terminal meanwhile, then asked a new question: the old
  // question's answer is refused both times, in words true of each.
  rig.status(rig.id(3), attention::State::Running, {}, 21);
  EXPECT_EQ(told(read_and_pressed(rig, entry.node, entry.prompt, true)),
            Told(std::unexpect, "Not answered: Claude no longer asks that question"));
  rig.shows(rig.id(3), " Delete build/?\n \u276F 1. Yes\n   2. No\n\n esc to cancel");
  (*rig.hub.view(rig.view->peer_id(rig.id(3))))->lock()->applied_through += 1;
  rig.status_drawn(rig.id(3), attention::State::NeedsApproval, "Delete build/?", 22);
  EXPECT_FALSE(read_and_pressed(rig, entry.node, entry.prompt, true));
  EXPECT_FALSE(read_and_pressed(rig, entry.node, std::nullopt, true));
  // The key pressed for the row the list showed: refused the same way,
  // saying what it asks now.
  first_read_and_pressed(rig, true, std::pair(entry.node, *entry.prompt));
  EXPECT_EQ(rig.view->notice().text(), "Not answered: Claude now asks something else: Delete build/?");
  // A name no question of Claude's ever had.
  EXPECT_EQ(told(read_and_pressed(rig, entry.node, "q99", true)),
            Told(std::unexpect, "Not answered: no question of Claude's by that name is known here"));
  EXPECT_TRUE(rig.typed_bytes().empty());
  EXPECT_EQ(told(read_and_pressed(rig, entry.node, "q22", true)), Told("Claude"));
  EXPECT_EQ(rig.typed_bytes(), std::vector<std::string>{"\r"});
  // A second answer before the host has heard the first (a double press,
  // two frames from the phone): refused, nothing typed into what comes next.
  EXPECT_EQ(told(read_and_pressed(rig, entry.node, "q22", false)),
            Told(std::unexpect, "That question was already answered"));
  EXPECT_TRUE(rig.typed_bytes().empty());
}

// An answer goes only into the question the screen asks as the host read
// it: one the program drew meanwhile (another command under the same
// words), which the host has not read yet, gets nothing, and the same
// question with its cursor moved is answered.
TEST(CanvasApprovals, AnAnswerGoesOnlyIntoTheQuestionTheScreenStillAsks) {
  Rig rig({agent(3, "Claude", preset::ClaudeCode{})});
  rig.runs(rig.id(3));
  auto new_output = [&] { (*rig.hub.view(rig.view->peer_id(rig.id(3))))->lock()->applied_through += 1; };
  const std::string asked = " Bash command\n rm -rf build-7\n" + std::string(kClaudeManual);
  rig.shows(rig.id(3), asked);
  rig.status_drawn(rig.id(3), attention::State::NeedsApproval, "Do you want to proceed?", 20);
  auto& approvals = rig.view->agents().approvals();
  ASSERT_EQ(approvals.waiting().size(), 1u);
  rig.shows(rig.id(3), " Bash command\n rm -rf build-8\n" + std::string(kClaudeManual));
  new_output();
  // Held for the host to read it, then refused, nothing typed.
  const auto pressed = read_and_pressed(rig, rig.id(3), "q20", true);
  ASSERT_FALSE(pressed);
  EXPECT_EQ(pressed.error().why, Refusal::Why::Held);
  EXPECT_FALSE(approvals.settle(rig.now + kReadBeforePress + kHoldPress));
  EXPECT_EQ(rig.view->notice().text(), "Not answered: Claude's question changed just now; read it and answer again");
  EXPECT_TRUE(rig.typed_bytes().empty());
  // A paired device's answer names the question too: nothing typed.
  EXPECT_FALSE(approvals.answer(rig.id(3), "q20", true, std::nullopt));
  EXPECT_TRUE(rig.typed_bytes().empty());
  // Its cursor moved, and the host read that: still the question asked.
  std::string moved = asked;
  moved.replace(moved.find(" \u276F 1. Yes"), std::string_view(" \u276F 1. Yes").size(), "   1. Yes");
  moved.replace(moved.find("   3. No"), std::string_view("   3. No").size(), " \u276F 3. No");
  rig.shows(rig.id(3), moved);
  new_output();
  rig.status_drawn(rig.id(3), attention::State::NeedsApproval, "Do you want to proceed?", 20);
  EXPECT_EQ(told(read_and_pressed(rig, rig.id(3), "q20", true)), Told("Claude"));
  EXPECT_EQ(rig.typed_bytes(), std::vector<std::string>{"\x1b[A\x1b[A\r"}) << "from No up to Yes";
}

// A key or a click answers only a question that has stood unchanged in the
// desk's frames long enough to be read: a program that asks again in other
// words just before the press gets nothing typed, whatever the host says,
// and a mark that blinks above the question changes nothing.
TEST(CanvasApprovals, APressAnswersOnlyAQuestionThatStoodInTheFramesBeforeIt) {
  Rig rig({agent(3, "Claude", preset::ClaudeCode{})});
  rig.runs(rig.id(3));
  auto& approvals = rig.view->agents().approvals();
  const auto node = rig.id(3);
  auto new_output = [&] { (*rig.hub.view(rig.view->peer_id(node)))->lock()->applied_through += 1; };
  // The host has seen the mark in front of the first row blink: it moves
  // by itself.
  const std::vector<::attention::LiveSpan> blinking = {{.row = 0, .from = 0, .to = 1}};
  const auto drawn = [&](std::string_view screen, std::uint64_t since) {
    rig.shows(node, screen);
    new_output();
    rig.status_drawn(node, attention::State::NeedsApproval, "Do you want to proceed?", since, blinking);
  };
  const std::string build7 = "\u25CF Cleaning up.\n\n Bash command\n rm -rf build-7\n" + std::string(kClaudeManual);
  const std::string build7_blink = "  Cleaning up.\n\n Bash command\n rm -rf build-7\n" + std::string(kClaudeManual);
  const std::string remove =
      "\u25CF Cleaning up.\n\n Bash command\n rm -rf build-8\n Remove build-8/ for good?\n \u276F 1. Yes\n"
      "   2. No\n\n esc to cancel";
  const auto t0 = rig.now;
  drawn(build7, 20);
  approvals.frame(t0);
  // Pressed as soon as it was drawn: not read yet.
  approvals.answer_first(true, std::nullopt, t0 + 50ms);
  EXPECT_EQ(rig.view->notice().text(), "Not answered: Claude's question changed just now; read it and answer again");
  EXPECT_TRUE(rig.typed_bytes().empty());
  // Its history's mark blinks from frame to frame: the question stands.
  for (int i = 1; i <= 3; ++i) {
    rig.shows(node, i % 2 == 1 ? build7_blink : build7);
    new_output();
    approvals.frame(t0 + i * 100ms);
  }
  // The program asks again in other words: drawn, read by the host, in a
  // frame 50 ms before the key.
  const auto t1 = t0 + 1s;
  drawn(remove, 21);
  approvals.frame(t1);
  rig.view->notice().clear();
  approvals.answer_first(true, std::nullopt, t1 + 50ms);
  EXPECT_TRUE(rig.typed_bytes().empty());
  EXPECT_EQ(rig.view->notice().text(), "Not answered: Claude's question changed just now; read it and answer again");
  // The row the list showed before names the question that went, and is
  // told what the program asks now.
  approvals.answer_first(true, std::pair(node, std::string("q20")), t1 + 60ms);
  EXPECT_EQ(rig.view->notice().text(), "Not answered: Claude now asks something else: rm -rf build-8");
  // Another drawn after the last frame: never shown, whatever stood before.
  rig.shows(node, build7);
  new_output();
  EXPECT_FALSE(approvals.answer(node, "q21", true, t1 + 2s));
  approvals.frame(t1 + 2s);
  EXPECT_TRUE(rig.typed_bytes().empty());
  // Drawn again and shown: answered once it has stood long enough.
  rig.shows(node, remove);
  new_output();
  approvals.frame(t1 + 3s);
  approvals.frame(t1 + 3s + kSettle);
  EXPECT_FALSE(approvals.answer(node, "q21", true, t1 + 3s + kReadBeforePress - 1ms));
  EXPECT_EQ(told(approvals.answer(node, "q21", true, t1 + 3s + kReadBeforePress)), Told("Claude"));
  EXPECT_EQ(rig.typed_bytes(), std::vector<std::string>{"\r"});
}

// A question asked again in the same words and options is a new question:
// an answer naming the first is told so, not that another is asked.
TEST(CanvasApprovals, AnAnswerToAQuestionAskedAgainIsToldItWasAskedAgain) {
  Rig rig({agent(3, "Claude", preset::ClaudeCode{})});
  rig.runs(rig.id(3));
  auto& approvals = rig.view->agents().approvals();
  rig.shows(rig.id(3), kClaudeManual);
  rig.status_drawn(rig.id(3), attention::State::NeedsApproval, "Do you want to proceed?", 20);
  ASSERT_EQ(approvals.waiting().size(), 1u);
  rig.status(rig.id(3), attention::State::Running, {}, 21);
  EXPECT_TRUE(approvals.waiting().empty());
  rig.status_drawn(rig.id(3), attention::State::NeedsApproval, "Do you want to proceed?", 22);
  EXPECT_EQ(told(read_and_pressed(rig, rig.id(3), "q20", true)),
            Told(std::unexpect, "Not answered: Claude asked that question again; answer it again"));
  EXPECT_TRUE(rig.typed_bytes().empty());
  EXPECT_EQ(told(read_and_pressed(rig, rig.id(3), "q22", true)), Told("Claude"));
}

// A small node draws one option of a list at a time: approving moves the
// cursor there step by step, each step once the screen shows where the one
// before went, and confirms only the option that approves.
TEST(CanvasApprovals, AnAnswerWhoseOptionASmallNodeHidesWalksTheCursorThereFirst) {
  Rig rig({agent(3, "Agent", preset::ClaudeCode{})});
  rig.runs(rig.id(3));
  rig.shows(rig.id(3), kClaudeAutoCut);
  rig.status_drawn(rig.id(3), attention::State::NeedsApproval, "Do you want to proceed?", 20);
  auto& approvals = rig.view->agents().approvals();
  auto new_output = [&] { (*rig.hub.view(rig.view->peer_id(rig.id(3))))->lock()->applied_through += 1; };
  ASSERT_EQ(approvals.waiting().size(), 1u);
  EXPECT_TRUE(approvals.waiting()[0].answerable);

  EXPECT_TRUE(read_and_pressed(rig, rig.id(3), "q20", true));
  EXPECT_EQ(rig.typed_bytes(), std::vector<std::string>{"\x1b[B"}) << "one step, no Enter";
  // Nothing drawn yet: nothing more typed.
  EXPECT_TRUE(approvals.settle(rig.now));
  EXPECT_TRUE(rig.typed_bytes().empty());
  // The host read the cursor on "Yes" now: Enter.
  rig.shows(rig.id(3), kClaudeAutoCutOnYes);
  new_output();
  EXPECT_TRUE(approvals.settle(rig.now + 100ms)) << "until the host has read it";
  EXPECT_TRUE(rig.typed_bytes().empty());
  rig.status_drawn(rig.id(3), attention::State::NeedsApproval, "Do you want to proceed?", 20);
  EXPECT_FALSE(approvals.settle(rig.now + 200ms)) << "the walk is over";
  EXPECT_EQ(rig.typed_bytes(), std::vector<std::string>{"\r"});

  // A list that comes round to where it started without an option that
  // approves: it turns once, then gives up and says so, Enter never typed.
  const std::string kCutOnMaybe = std::string(kClaudeAutoCut).replace(std::string(kClaudeAutoCut).find("No"), 2,
                                                                      "No, and tell Claude what to do differently");
  rig.shows(rig.id(3), kClaudeAutoCut);
  rig.status_drawn(rig.id(3), attention::State::NeedsApproval, "Do you want to proceed?", 30);
  EXPECT_TRUE(read_and_pressed(rig, rig.id(3), "q30", true));
  EXPECT_EQ(rig.typed_bytes(), std::vector<std::string>{"\x1b[B"});
  rig.shows(rig.id(3), kCutOnMaybe);
  new_output();
  rig.status_drawn(rig.id(3), attention::State::NeedsApproval, "Do you want to proceed?", 30);
  EXPECT_TRUE(approvals.settle(rig.now));
  EXPECT_EQ(rig.typed_bytes(), std::vector<std::string>{"\x1b[B"}) << "on down: Maybe does not approve";
  rig.shows(rig.id(3), kClaudeAutoCut);
  new_output();
  rig.status_drawn(rig.id(3), attention::State::NeedsApproval, "Do you want to proceed?", 30);
  EXPECT_TRUE(approvals.settle(rig.now));
  EXPECT_EQ(rig.typed_bytes(), std::vector<std::string>{"\x1b[A"}) << "turned where the list came round";
  rig.shows(rig.id(3), kCutOnMaybe);
  new_output();
  rig.status_drawn(rig.id(3), attention::State::NeedsApproval, "Do you want to proceed?", 30);
  EXPECT_FALSE(approvals.settle(rig.now));
  EXPECT_TRUE(rig.typed_bytes().empty());
  EXPECT_EQ(rig.view->notice().text(), "Agent can't be answered from here: no option on its list approves");

  // A step the host reads no move for: turned once, then given up.
  rig.shows(rig.id(3), kClaudeAutoCut);
  rig.status_drawn(rig.id(3), attention::State::NeedsApproval, "Do you want to proceed?", 35);
  EXPECT_TRUE(read_and_pressed(rig, rig.id(3), "q35", true));
  (void)rig.typed_bytes();
  EXPECT_TRUE(approvals.settle(rig.now + 2s));
  EXPECT_EQ(rig.typed_bytes(), std::vector<std::string>{"\x1b[A"}) << "turned";
  EXPECT_FALSE(approvals.settle(rig.now + 4s));
  EXPECT_EQ(rig.view->notice().text(), "Agent can't be answered from here: its screen did not show the cursor move");

  // Answered meanwhile from the terminal: the walk stops.
  rig.shows(rig.id(3), kClaudeAutoCut);
  rig.status_drawn(rig.id(3), attention::State::NeedsApproval, "Do you want to proceed?", 40);
  EXPECT_TRUE(read_and_pressed(rig, rig.id(3), "q40", true));
  (void)rig.typed_bytes();
  rig.status(rig.id(3), attention::State::Running, {}, 41);
  new_output();
  EXPECT_FALSE(approvals.settle(rig.now));
  EXPECT_TRUE(rig.typed_bytes().empty());
}

// One situation, one notice, true of it: a press names the question the
// list showed, and what became of that question decides what the desk is
// told.
TEST(CanvasApprovals, EachSituationGetsItsOneNotice) {
  constexpr std::string_view kStaging = " About to run: rm -rf /srv/staging\n\n Proceed? (y/n)";
  constexpr std::string_view kProduction = " About to run: rm -rf /srv/production\n\n Proceed? (y/n)";
  struct Case {
    const char* name;
    // What happens between the question shown (as q20, over kStaging) and
    // the press naming it, 1 s later.
    std::function<void(Rig&, NodeId)> meanwhile;
    std::chrono::milliseconds pressed;  // after the last frame
    std::string notice;                 // empty: answered
  };
  auto new_output = [](Rig& rig, NodeId node) {
    (*rig.hub.view(rig.view->peer_id(node)))->lock()->applied_through += 1;
  };
  const Case cases[] = {
      {"read and pressed", [](Rig&, NodeId) {}, kReadBeforePress, ""},
      {"drawn anew just before the press",
       [&](Rig& rig, NodeId node) {
         rig.shows(node, "working");
         new_output(rig, node);
         rig.view->agents().approvals().frame(rig.now + 500ms);
         rig.shows(node, kStaging);
         new_output(rig, node);
       },
       100ms, "Not answered: Claude's question changed just now; read it and answer again"},
      {"its command rewritten, read by the host, pressed at once",
       [&](Rig& rig, NodeId node) {
         rig.shows(node, kProduction);
         new_output(rig, node);
         rig.status_drawn(node, attention::State::NeedsApproval, "Proceed? (y/n)", 20);
       },
       100ms, "Not answered: Claude's question changed just now; read it and answer again"},
      {"asked again in the same words",
       [&](Rig& rig, NodeId node) {
         rig.status(node, attention::State::Running, {}, 21);
         rig.status_drawn(node, attention::State::NeedsApproval, "Proceed? (y/n)", 22);
       },
       kReadBeforePress, "Not answered: Claude asked that question again; answer it again"},
      {"another question asked",
       [&](Rig& rig, NodeId node) {
         rig.status(node, attention::State::Running, {}, 21);
         rig.shows(node, kProduction);
         new_output(rig, node);
         rig.status_drawn(node, attention::State::NeedsApproval, "Proceed? (y/n)", 22);
       },
       kReadBeforePress, "Not answered: Claude now asks something else: About to run: rm -rf /srv/production"},
      {"answered in its terminal",
       [](Rig& rig, NodeId node) { rig.status(node, attention::State::Running, {}, 21); }, kReadBeforePress,
       "Not answered: Claude no longer asks that question"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig({agent(3, "Claude", preset::ClaudeCode{})});
    rig.runs(rig.id(3));
    const NodeId node = rig.id(3);
    auto& approvals = rig.view->agents().approvals();
    rig.shows(node, kStaging);
    new_output(rig, node);
    rig.status_drawn(node, attention::State::NeedsApproval, "Proceed? (y/n)", 20);
    approvals.frame(rig.now);
    (void)approvals.waiting();  // the list read in a frame
    c.meanwhile(rig, node);
    (void)approvals.waiting();
    const auto last_frame = rig.now + 1s;
    approvals.frame(last_frame);
    approvals.answer_first(true, std::pair(node, std::string("q20")), last_frame + c.pressed);
    (void)approvals.settle(last_frame + c.pressed + kHoldPress);
    if (c.notice.empty()) {
      EXPECT_EQ(rig.typed_bytes(), std::vector<std::string>{"y\r"});
      EXPECT_EQ(rig.view->notice().text(), "Approved Claude");
    } else {
      EXPECT_TRUE(rig.typed_bytes().empty());
      EXPECT_EQ(rig.view->notice().text(), c.notice);
    }
  }
  // A second press on a question answered from here.
  Rig rig({agent(3, "Claude", preset::ClaudeCode{})});
  rig.runs(rig.id(3));
  rig.shows(rig.id(3), kStaging);
  rig.status_drawn(rig.id(3), attention::State::NeedsApproval, "Proceed? (y/n)", 20);
  EXPECT_TRUE(read_and_pressed(rig, rig.id(3), "q20", true));
  EXPECT_EQ(told(read_and_pressed(rig, rig.id(3), "q20", true)),
            Told(std::unexpect, "That question was already answered"));
}

// A question the agent told of by its own word (a hook) comes before the
// host has read it off the screen: a press then waits for the host's
// reading and answers what it read, or says it cannot.
TEST(CanvasApprovals, APressOnAQuestionToldByItsHookWaitsForTheHostsReading) {
  Rig rig({agent(3, "Claude", preset::ClaudeCode{})});
  rig.runs(rig.id(3));
  auto& approvals = rig.view->agents().approvals();
  const auto hooked = [&](std::uint64_t since) {
    stage_of(rig.hub).hear({rig.view->peer_id(rig.id(3)),
                            attention::event::StatusChanged{{attention::State::NeedsApproval,
                                                             "wants to run `rm -rf build`", attention::Source::Hook,
                                                             95, since, "q" + std::to_string(since)}}});
  };
  rig.shows(rig.id(3), kClaudeManual);
  (*rig.hub.view(rig.view->peer_id(rig.id(3))))->lock()->applied_through += 1;
  approvals.frame(rig.now);
  hooked(20);
  ASSERT_EQ(approvals.waiting().size(), 1u);
  EXPECT_FALSE(approvals.waiting()[0].answerable) << "no buttons before the screen shows what they answer";
  approvals.answer_first(true, std::nullopt, rig.now + kReadBeforePress);
  EXPECT_TRUE(rig.typed_bytes().empty());
  EXPECT_EQ(rig.view->notice().text(), std::nullopt) << "said once it is judged";
  // The host read it: answered as it reads.
  rig.status_drawn(rig.id(3), attention::State::NeedsApproval, "Do you want to proceed?", 20);
  EXPECT_FALSE(approvals.settle(rig.now + kReadBeforePress + 100ms));
  EXPECT_EQ(rig.typed_bytes(), std::vector<std::string>{"\r"});
  EXPECT_EQ(rig.view->notice().text(), "Approved Claude");

  // Never read: given up, and said why.
  hooked(30);
  approvals.answer_first(true, std::nullopt, rig.now + kReadBeforePress);
  EXPECT_TRUE(approvals.settle(rig.now + kReadBeforePress + 100ms));
  EXPECT_FALSE(approvals.settle(rig.now + kReadBeforePress + kHoldForRecord));
  EXPECT_TRUE(rig.typed_bytes().empty());
  EXPECT_EQ(rig.view->notice().text(), "Claude can't be answered from here: its screen does not show the question yet");
}

// An agent at a usage limit, or retrying a call that fails: its row says
// what the user can do, then the program's own words.
TEST(CanvasApprovals, AUsageLimitAndAFailingCallAreListedWithTheProgramsWords) {
  Rig rig({agent(3, "Limited", preset::Codex{}), agent(4, "Offline", preset::ClaudeCode{}),
           agent(5, "Asks", preset::ClaudeCode{})});
  for (uint64_t id : {3, 4, 5}) rig.runs(rig.id(id), id);
  rig.status(rig.id(3), attention::State::NeedsInput, "usage limit: You've hit your usage limit.", 13);
  rig.status(rig.id(4), attention::State::Running, "retrying: Connection refused (ECONNREFUSED)", 14);
  rig.status(rig.id(5), attention::State::NeedsInput, "Which file?", 15);
  const auto list = rig.view->agents().approvals().waiting();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].kind, WaitKind::Input);
  EXPECT_EQ(list[1].kind, WaitKind::Limit);
  EXPECT_EQ(list[1].label, "at a usage limit (another account, or wait): You've hit your usage limit.");
  EXPECT_EQ(list[1].prompt, "q13");
  EXPECT_FALSE(list[1].answerable);
  EXPECT_EQ(list[2].kind, WaitKind::Retrying);
  EXPECT_EQ(list[2].label, "retrying: Connection refused (ECONNREFUSED)");
  // Its calls go through again: it works, and waits for nobody.
  rig.status(rig.id(4), attention::State::Running, {}, 16);
  EXPECT_EQ(rig.view->agents().approvals().waiting().size(), 2u);
}

}  // namespace
}  // namespace korvale_desktop::canvas::agents::approvals
