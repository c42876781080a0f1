/*
 * Drives canvas commands through the test layer and checks both ends: the intent the host receives
 * and the answer the requester gets back. An accepted command yields a WaitIntent with an id and a
 * time limit. That id is then polled, completed or abandoned, and once it is settled a further
 * outcome for it must have no effect. Refused commands must leave the host's intent list empty.
 * Each test builds its own layer, so intent numbers start again at intent-s1-1.
 */
#include <gtest/gtest.h>

#include "bridge_core/testing/layer.h"

namespace bridge_core {
namespace {

using bridge_core_testing::agent;
using bridge_core_testing::error_text;
using bridge_core_testing::Layer;
using bridge_core_testing::note_edge;
using bridge_core_testing::peer_edge;
using bridge_core_testing::portal_edge;
using bridge_core_testing::topology;
using Cmd = bw::WireCommand;
using Resp = bw::WireResponse;
namespace cv = host_wire::canvas;

// Olga (1) orchestrates; Bob (2) is wired to her; Plan is note 10; two
// portals named Docs (20, 21), only the second wired to Olga.
hw::Topology canvas() {
  // Sh (4) is a shell with no edges, there for the refusal of a recruit that names no preset. Both
  // portals share one title, so only the edge to 21 can tell them apart.
  return topology({agent(1, "Olga", "claude", std::nullopt, true), agent(2, "Bob"), agent(4, "Sh", "shell", {}, true)},
                  {peer_edge(1, 2), note_edge(1, 10), portal_edge(1, 21)},
                  {{10, "Plan", false, std::nullopt, std::nullopt}},
                  {{20, "Docs", "https://a", std::nullopt}, {21, "Docs", "https://b", std::nullopt}});
}

// The command's name arrives with spaces around it and is trimmed to "Helper", while a field of
// blanks counts as not given. Without a preset the recruit takes the kind of the agent that asks:
// Olga runs "claude", so the intent says "claude_code".
TEST(BridgeIntents, ACheckedCommandBecomesAnIntentAndItsOutcomeTheAnswer) {
  Layer l(canvas());
  const auto out = l.call(1, Cmd::Recruit{{"  Helper  ", std::nullopt, "  ", std::nullopt}});
  const auto* wait = std::get_if<outcome::WaitIntent>(&out);
  ASSERT_NE(wait, nullptr);
  EXPECT_EQ(wait->intent_id, "intent-s1-1");
  EXPECT_EQ(wait->timeout_ms, 15'000u);
  ASSERT_EQ(l.host.intents().size(), 1u);
  const auto request = l.host.intents()[0];
  EXPECT_EQ(request.requester, 1u);
  EXPECT_EQ(std::get<cv::intent::Recruit>(request.intent),
            (cv::intent::Recruit{"Helper", "claude_code", std::nullopt}));

  // Polling before an outcome exists gives nothing and must leave the intent waiting, or the
  // completion below would find no one.
  EXPECT_FALSE(l.bridge.poll_intent(wait->intent_id));
  l.bridge.complete_intent(wait->intent_id, cv::outcome::Recruited{9, "Helper"});
  // Reading the flag also clears it, so the same check further down can only see what the second
  // completion does.
  EXPECT_TRUE(l.bridge.take_intents_dirty());
  // This poll takes the answer and ends the wait, which is what makes the next completion a late
  // one.
  const auto answer = l.bridge.poll_intent(wait->intent_id);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->get_if<Resp::Recruited>()->peer, (bw::Recruited{"terminal-9", "Helper", false}));
  // A late second answer finds nobody waiting.
  l.bridge.complete_intent(wait->intent_id, cv::outcome::Refused{"late"});
  EXPECT_FALSE(l.bridge.take_intents_dirty());
}

// Sync has a longer limit than Recruit, 45 s against 15 s, and a machine given as blanks becomes
// no machine at all. Bob, who is no orchestrator, may ask for it.
TEST(BridgeIntents, AnUnansweredIntentIsAbandonedAndItsLateOutcomeDropped) {
  Layer l(canvas());
  const auto out = l.call(2, Cmd::Sync{"  "});
  const auto& wait = std::get<outcome::WaitIntent>(out);
  EXPECT_EQ(wait.timeout_ms, 45'000u);
  EXPECT_EQ(std::get<cv::intent::GitSync>(l.host.intents()[0].intent).machine, std::nullopt);
  EXPECT_EQ(error_text(l.bridge.abandon_intent(wait.intent_id)),
            "conflict: Korvale did not apply the change in time; is this canvas open in the app?");
  // After the abandon this outcome has no waiting entry to fill, so the poll that follows must
  // still give nothing.
  l.bridge.complete_intent(wait.intent_id, cv::outcome::Synced{{"done"}});
  EXPECT_FALSE(l.bridge.poll_intent(wait.intent_id));
}

// Each row is one command with the exact error it must give. "plan" and "note-10" are one node,
// found by title in another letter case and by id, hence the refusal to connect it to itself. The
// note content is one byte over 512 * 1024 = 524,288, and a portal side of 99 is one pixel under
// the minimum.
TEST(BridgeIntents, RefusalsOfCanvasCommands) {
  Layer l(canvas());
  const struct {
    uint64_t peer;
    Cmd command;
    std::string error;
  } cases[] = {
      {1, Cmd::Recruit{{"H", std::nullopt, std::nullopt, "Bob"}},
       "conflict: replacing an agent is not available yet; dismiss it and recruit again"},
      {1, Cmd::Recruit{{"   ", std::nullopt, std::nullopt, std::nullopt}}, "invalid_request: a name is required"},
      {1, Cmd::Recruit{{"H", "emacs", std::nullopt, std::nullopt}},
       "invalid_request: unknown preset \"emacs\"; use one of: Claude Code, Codex, OpenCode, Grok, Antigravity, "
       "Copilot CLI, Gemini CLI or Shell"},
      {4, Cmd::Recruit{{"H", std::nullopt, std::nullopt, std::nullopt}},
       "invalid_request: recruit needs --preset when you are a Shell; ask the user which agent it should run (Claude "
       "Code, Codex, OpenCode, Grok, Antigravity, Copilot CLI, Gemini CLI or Shell)"},
      {1, Cmd::Connect{{"plan", "note-10"}}, "invalid_request: cannot connect a node to itself"},
      {1, Cmd::Connect{{"Nobody", "Ghost"}},
       "not_found: \"Nobody\" is not within your reach (yourself, agents wired to you, and notes or portals connected "
       "to you)"},
      {1, Cmd::NoteCreate{{"N", std::string(524'289, 'c')}}, "invalid_request: note content must be at most 512 KiB"},
      {1, Cmd::PortalCreate{{"file:///home", std::nullopt, std::nullopt, std::nullopt}},
       "invalid_request: portals open only http:// or https:// addresses, or about:blank"},
      {1, Cmd::PortalCreate{{"https://x", std::nullopt, bw::PortalSize{99, 800}, std::nullopt}},
       "invalid_request: a portal is 100\u20138192 pixels on each side"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_text(l.answer(c.peer, c.command)), c.error);
  // The refusals must come before the host is involved, so after the whole table it has received
  // no intent.
  EXPECT_TRUE(l.host.intents().empty());

  // From here the command itself is valid and the host declines it; its own words must reach the
  // agent as a conflict.
  l.host.fail_intents("open Korvale to change the canvas");
  EXPECT_EQ(error_text(l.answer(1, Cmd::Dismiss{"Bob"})), "conflict: open Korvale to change the canvas");
  l.host.fail_intents(std::nullopt);
  // The number 2 shows two things: the failed Dismiss used up intent-s1-1, and the refusals in the
  // table used no number.
  EXPECT_EQ(std::get<outcome::WaitIntent>(l.call(1, Cmd::Dismiss{"Bob"})).intent_id, "intent-s1-2")
      << "an intent the host could not pass on still used its number";
}

// "docs" matches portals 20 and 21 regardless of letter case. Only 21 is wired to Olga, so the
// name is not ambiguous for her and the intent joins nodes 1 and 21.
TEST(BridgeIntents, ConnectReachesTheWiredOneOfTwoPortalsWithOneName) {
  Layer l(canvas());
  l.call(1, Cmd::Connect{{"Olga", "docs"}});
  ASSERT_EQ(l.host.intents().size(), 1u);
  EXPECT_EQ(std::get<cv::intent::Connect>(l.host.intents()[0].intent), (cv::intent::Connect{1, 21}));
  // With no title given, the intent takes the host and port of the address, here "localhost:8080",
  // and the address itself loses its surrounding spaces. This is the second intent of the test,
  // hence index 1.
  l.call(1, Cmd::PortalCreate{{" https://localhost:8080/docs?q=1 ", std::nullopt, std::nullopt, std::nullopt}});
  EXPECT_EQ(std::get<cv::intent::PortalCreate>(l.host.intents()[1].intent),
            (cv::intent::PortalCreate{"localhost:8080", "https://localhost:8080/docs?q=1", std::nullopt}));
}

}  // namespace
}  // namespace bridge_core
