#include <gtest/gtest.h>

#include "bridge_core/testing/layer.h"

namespace bridge_core {
namespace {

using bridge_core_testing::agent;
using bridge_core_testing::alice_and_bob;
using bridge_core_testing::Layer;
using bridge_core_testing::peer_edge;
using bridge_core_testing::topology;
namespace hwa = host_wire::attention;
using bridge_wire::Standing;
using News = std::optional<Bridge::WaitNews>;

hwa::Status status(hwa::State state, std::optional<std::string> reason, hwa::Source source, uint64_t since_ms) {
  return hwa::Status{state, std::move(reason), source, 90, since_ms};
}

// What Alice, waiting on a task typed into Bob, hears as Bob's attention
// moves: each state once, and nothing while Bob just works.
TEST(WaitNews, TheSenderHearsOfEachStateOfItsRecipientOnce) {
  Layer l(alice_and_bob());
  l.host.set_attention(2, status(hwa::State::Idle, {}, hwa::Source::Hook, l.host.now_ms() - 1'000));
  const auto id = l.send(1, "Bob", "Tidy the config.");
  const uint64_t typed_at = *l.bridge.tasks().find(id)->delivery.delivered_at_ms;
  const std::string approval =
      "Bob is waiting for approval: \"wants to run `make`\"; task " + id + " goes on once someone answers";
  const Bridge::WaitNews working{"Bob is working on task " + id, Standing::Working};
  const std::string stopped =
      "Bob stopped working without reporting a result for task " + id + "; run korvale check \"Bob\" to see its screen";
  struct Step {
    const char* what;
    hwa::Status attention;
    News news;
  };
  const Step steps[] = {
      {"at work, as its sending told", status(hwa::State::Running, {}, hwa::Source::Hook, typed_at), {}},
      {"a turn that ended before the task went in",
       status(hwa::State::TurnDone, "Earlier work.", hwa::Source::Hook, typed_at - 1),
       {}},
      {"the turn end a held task went in over, in the same millisecond",
       status(hwa::State::TurnDone, "Earlier work.", hwa::Source::Hook, typed_at),
       {}},
      {"a quiet screen", status(hwa::State::Idle, {}, hwa::Source::Heuristic, typed_at + 5), {}},
      {"a question to approve", status(hwa::State::NeedsApproval, "wants to run `make`", hwa::Source::Hook, typed_at),
       Bridge::WaitNews{approval, Standing::Approval}},
      {"the same question, heard already",
       status(hwa::State::NeedsApproval, "wants to run `make`", hwa::Source::Hook, typed_at),
       {}},
      {"another question", status(hwa::State::NeedsInput, {}, hwa::Source::Heuristic, typed_at),
       Bridge::WaitNews{"Bob is waiting for an answer; task " + id + " goes on once someone answers",
                        Standing::Question}},
      {"answered", status(hwa::State::Running, {}, hwa::Source::Hook, typed_at + 10), working},
      {"its turn ended without a result", status(hwa::State::TurnDone, "Done.", hwa::Source::Hook, typed_at + 20),
       Bridge::WaitNews{stopped, Standing::Stopped}},
      {"a new session at its prompt, still stopped", status(hwa::State::Idle, {}, hwa::Source::Hook, typed_at + 30),
       {}},
      {"nudged", status(hwa::State::Running, {}, hwa::Source::Hook, typed_at + 40), working},
  };
  for (const auto& step : steps) {
    l.host.set_attention(2, step.attention);
    EXPECT_EQ(l.bridge.wait_news(l.host, id), step.news) << step.what;
  }

  l.host.set_hold(2, "it is at a usage limit (\"You've hit your limit\")");
  EXPECT_EQ(l.bridge.wait_news(l.host, id),
            (Bridge::WaitNews{"Bob can't go on with task " + id + " now: it is at a usage limit (\"You've hit your "
                              "limit\")",
                              Standing::Stuck}));
  l.host.set_hold(2, std::nullopt);
  EXPECT_EQ(l.bridge.wait_news(l.host, id), working);

  ASSERT_EQ(l.bridge.submit_result(l.host, 2, id, "done", false).index(), 0u);
  l.host.set_attention(2, status(hwa::State::NeedsApproval, "later", hwa::Source::Hook, typed_at + 50));
  EXPECT_EQ(l.bridge.wait_news(l.host, id), std::nullopt) << "a task with a result has nothing to wait on";
  EXPECT_EQ(l.bridge.wait_news(l.host, "task-none"), std::nullopt);
}

// One question told once, however its wording changes; the truth of an
// agent that cannot go on, as soon as its status says it.
TEST(WaitNews, TheSenderHearsWhyItsRecipientCannotGoOn) {
  Layer l(alice_and_bob());
  const auto id = l.send(1, "Bob", "Tidy the config.");
  const uint64_t typed_at = *l.bridge.tasks().find(id)->delivery.delivered_at_ms;
  const auto asking = [&](std::optional<std::string> reason, hwa::Source source, const char* prompt) {
    auto s = status(hwa::State::NeedsApproval, std::move(reason), source, typed_at + 1);
    s.prompt = prompt;
    return s;
  };
  const Bridge::WaitNews interrupted{"Bob was interrupted (a question it asked was denied, or Esc was pressed) and "
                                     "waits at its prompt without a result for task " + id +
                                         "; run korvale check \"Bob\" to see its screen",
                                     Standing::Interrupted};
  struct Step {
    const char* what;
    hwa::Status attention;
    News news;
  };
  const Step steps[] = {
      {"a session that starts as the task goes in ends no turn", status(hwa::State::Idle, {}, hwa::Source::Hook, typed_at),
       {}},
      {"a question, from its hook", asking("wants to run `rm`", hwa::Source::Hook, "p-1"),
       Bridge::WaitNews{"Bob is waiting for approval: \"wants to run `rm`\"; task " + id + " goes on once someone answers",
                        Standing::Approval}},
      {"the same question as its screen words it", asking("Do you want to proceed?", hwa::Source::Heuristic, "p-1"), {}},
      {"denied: interrupted at its prompt", status(hwa::State::Idle, std::string(hwa::kInterrupted), hwa::Source::Heuristic, typed_at + 2),
       interrupted},
      {"a second question", asking("Do you want to proceed?", hwa::Source::Heuristic, "p-2"),
       Bridge::WaitNews{"Bob is waiting for approval: \"Do you want to proceed?\"; task " + id +
                            " goes on once someone answers",
                        Standing::Approval}},
      {"interrupted by its own hook", status(hwa::State::Idle, std::string(hwa::kInterrupted), hwa::Source::Hook, typed_at + 3),
       interrupted},
  };
  for (const auto& step : steps) {
    l.host.set_attention(2, step.attention);
    EXPECT_EQ(l.bridge.wait_news(l.host, id), step.news) << step.what;
  }
}

// The host holds other tasks for a recipient that waits on a question;
// the sender of the task its turn works on hears the question itself, and
// of a usage limit that it cannot go on.
TEST(WaitNews, AQuestionTheHostHoldsTasksForIsToldAsTheQuestion) {
  Layer l(alice_and_bob());
  const auto id = l.send(1, "Bob", "Tidy the config.");
  const uint64_t typed_at = *l.bridge.tasks().find(id)->delivery.delivered_at_ms;
  l.host.set_attention(2, status(hwa::State::NeedsApproval, "Do you want to proceed?", hwa::Source::Heuristic,
                                 typed_at + 1));
  l.host.set_hold(2, "it waits for your approval (\"Do you want to proceed?\")");
  EXPECT_EQ(l.bridge.wait_news(l.host, id),
            (Bridge::WaitNews{"Bob is waiting for approval: \"Do you want to proceed?\"; task " + id +
                                  " goes on once someone answers",
                              Standing::Approval}));
  l.host.set_attention(2, status(hwa::State::NeedsInput, "usage limit: Try again later.", hwa::Source::Heuristic,
                                 typed_at + 2));
  l.host.set_hold(2, "it is at a usage limit (\"Try again later.\")");
  EXPECT_EQ(l.bridge.wait_news(l.host, id),
            (Bridge::WaitNews{"Bob can't go on with task " + id + " now: it is at a usage limit (\"Try again later.\")",
                              Standing::Stuck}));
}

// A task sent while its recipient's turn still runs (it just reported the
// previous result) waits in the program's queue: the end of that turn,
// followed at once by the queued task's own, is not the task stopping.
TEST(WaitNews, TheEndOfTheTurnATaskWasTypedBehindIsNotItsStop) {
  Layer l(alice_and_bob());
  l.host.set_attention(2, status(hwa::State::Running, {}, hwa::Source::Heuristic, l.host.now_ms() - 5'000));
  const auto id = l.send(1, "Bob", "Tidy the config.");
  const uint64_t typed_at = *l.bridge.tasks().find(id)->delivery.delivered_at_ms;
  const Bridge::WaitNews working{"Bob is working on task " + id, Standing::Working};

  l.host.advance(300);
  l.host.set_attention(2, status(hwa::State::TurnDone, "Earlier work.", hwa::Source::Hook, typed_at + 300));
  EXPECT_EQ(l.bridge.wait_news(l.host, id), std::nullopt) << "the turn it was typed behind ended";
  l.host.advance(100);
  l.host.set_attention(2, status(hwa::State::Running, {}, hwa::Source::Hook, typed_at + 400));
  EXPECT_EQ(l.bridge.wait_news(l.host, id), std::nullopt) << "its own turn, as its sending told";

  // Its own turn ends with no result: told once the end has lasted.
  l.host.advance(5'000);
  l.host.set_attention(2, status(hwa::State::TurnDone, "Done.", hwa::Source::Hook, l.host.now_ms()));
  EXPECT_EQ(l.bridge.wait_news(l.host, id), std::nullopt);
  l.host.advance(2'000);
  EXPECT_EQ(l.bridge.wait_news(l.host, id),
            (Bridge::WaitNews{"Bob stopped working without reporting a result for task " + id +
                                  "; run korvale check \"Bob\" to see its screen",
                              Standing::Stopped}));
  l.host.set_attention(2, status(hwa::State::Running, {}, hwa::Source::Hook, l.host.now_ms()));
  EXPECT_EQ(l.bridge.wait_news(l.host, id), working);

  // Interrupted is told at once, as for any task.
  l.host.set_attention(2, status(hwa::State::Idle, std::string(hwa::kInterrupted), hwa::Source::Heuristic,
                                 l.host.now_ms()));
  EXPECT_EQ(l.bridge.wait_news(l.host, id)->standing, Standing::Interrupted);
}

// A task for an agent whose terminal does not run waits until it runs and
// is past its start, then goes in: the sender hears each of these once.
TEST(WaitNews, ATaskForAStoppedAgentGoesInOnceItIsBack) {
  Layer l(alice_and_bob());
  l.host.set_running(2, false);
  const auto id = l.send(1, "Bob", "Tidy the config.");
  const auto* task = l.bridge.tasks().find(id);
  EXPECT_EQ(task->delivery.held, "its terminal is not running");
  EXPECT_EQ(l.bridge.wait_news(l.host, id), std::nullopt) << "its sending said its terminal does not run";
  EXPECT_EQ(l.bridge.tick(l.host), 0u);

  // Started again: not before its prompt stands.
  l.host.set_running(2);
  l.host.set_ready(2, std::nullopt);
  l.host.set_attention(2, status(hwa::State::Starting, {}, hwa::Source::Process, l.host.now_ms()));
  EXPECT_EQ(l.bridge.tick(l.host), 0u);
  EXPECT_EQ(l.bridge.wait_news(l.host, id),
            (Bridge::WaitNews{"Bob is starting; task " + id + " goes in once it is ready", Standing::Starting}));
  l.host.set_attention(2, status(hwa::State::Running, {}, hwa::Source::Process, l.host.now_ms()));
  EXPECT_EQ(l.bridge.tick(l.host), 0u) << "its first output is no prompt yet";
  // Its session's start, before its first questions are drawn, is no prompt either.
  l.host.set_attention(2, status(hwa::State::Idle, {}, hwa::Source::Hook, l.host.now_ms()));
  EXPECT_EQ(l.bridge.tick(l.host), 0u);
  EXPECT_EQ(l.bridge.wait_news(l.host, id),
            (Bridge::WaitNews{"Bob is not at its prompt; task " + id + " goes in once it is", Standing::Held}));
  EXPECT_TRUE(l.host.typed_into(2).empty());

  l.at_prompt(2);
  EXPECT_EQ(l.bridge.tick(l.host), 1u);
  ASSERT_EQ(l.host.typed_into(2).size(), 1u);
  EXPECT_NE(l.host.typed_into(2)[0].text.find("Tidy the config."), std::string::npos);
  l.host.set_attention(2, status(hwa::State::Running, {}, hwa::Source::Hook, l.host.now_ms()));
  EXPECT_EQ(l.bridge.wait_news(l.host, id), (Bridge::WaitNews{"Bob is working on task " + id, Standing::Working}));
  EXPECT_EQ(l.bridge.tasks().find(id)->delivery.held, std::nullopt);
}

// A task for an agent whose program ended (its node says "Process exited"):
// nothing goes in until someone starts it again, so the waiting sender hears
// it at once, as a task its recipient left off; started again, it goes in.
TEST(WaitNews, ATaskForAnAgentWhoseProgramEndedIsToldAsLeftOff) {
  Layer l(alice_and_bob());
  l.host.set_running(2, false);
  l.host.set_ended(2, "exited (0)");
  const auto id = l.send(1, "Bob", "Tidy the config.");
  const auto news = l.bridge.wait_news(l.host, id);
  EXPECT_EQ(news, (Bridge::WaitNews{"Bob's program exited (0); task " + id + " goes in if Bob is started again",
                                    Standing::Exited}));
  ASSERT_TRUE(news);
  EXPECT_TRUE(bridge_wire::left_off(news->standing));
  EXPECT_EQ(l.bridge.wait_news(l.host, id), std::nullopt) << "said once";
  EXPECT_EQ(l.bridge.tasks().find(id)->delivery.state, bridge_wire::TaskState::Pending) << "the task stays open";

  l.host.set_running(2);
  l.host.set_attention(2, status(hwa::State::Idle, {}, hwa::Source::Hook, l.host.now_ms()));
  EXPECT_EQ(l.bridge.tick(l.host), 1u);
  EXPECT_EQ(l.host.typed_into(2).size(), 1u);
}

// A question drawn anew in the same words tells the waiting sender nothing
// new; the same words after something else was said are told again.
TEST(WaitNews, TheSameLineIsNeverToldTwiceInARow) {
  Layer l(alice_and_bob());
  const auto id = l.send(1, "Bob", "Tidy the config.");
  const uint64_t typed_at = *l.bridge.tasks().find(id)->delivery.delivered_at_ms;
  const auto asking = [&](const char* prompt, uint64_t since) {
    auto s = status(hwa::State::NeedsApproval, "Do you want to proceed?", hwa::Source::Heuristic, typed_at + since);
    s.prompt = prompt;
    return s;
  };
  const Bridge::WaitNews asks{"Bob is waiting for approval: \"Do you want to proceed?\"; task " + id +
                                  " goes on once someone answers",
                              Standing::Approval};
  l.host.set_attention(2, asking("p-1", 1));
  EXPECT_EQ(l.bridge.wait_news(l.host, id), asks);
  l.host.set_attention(2, asking("p-2", 2));
  EXPECT_EQ(l.bridge.wait_news(l.host, id), std::nullopt);
  l.host.set_attention(2, status(hwa::State::Running, {}, hwa::Source::Hook, typed_at + 3));
  EXPECT_EQ(l.bridge.wait_news(l.host, id), (Bridge::WaitNews{"Bob is working on task " + id, Standing::Working}));
  l.host.set_attention(2, asking("p-3", 4));
  EXPECT_EQ(l.bridge.wait_news(l.host, id), asks);
}

// A task that did not go in: the sender heard at its sending that it was
// held or queued, and hears when that changes.
TEST(WaitNews, ATaskThatDidNotGoInSaysWhatKeepsIt) {
  Layer l(alice_and_bob());
  l.host.set_hold(2, "it asks you to trust its hooks (\"Hooks need review\")");
  const auto held = l.send(1, "Bob", "Held.");
  EXPECT_EQ(l.bridge.wait_news(l.host, held), std::nullopt) << "its sending said it is held";
  l.host.set_running(2, false);
  EXPECT_EQ(l.bridge.wait_news(l.host, held),
            (Bridge::WaitNews{"Bob's terminal is not running; task " + held + " goes in once it runs again and is free",
                              Standing::NotRunning}));
  const auto queued = l.send(1, "Bob", "Never typed in.");
  EXPECT_EQ(l.bridge.wait_news(l.host, queued), std::nullopt) << "its sending said its terminal does not run";

  // Running again and free, at its prompt: the tick types the held task in.
  l.host.set_running(2);
  l.host.set_hold(2, std::nullopt);
  l.host.set_attention(2, status(hwa::State::Idle, {}, hwa::Source::Hook, l.host.now_ms()));
  ASSERT_GE(l.bridge.tick(l.host), 1u);
  l.host.set_attention(2, status(hwa::State::Running, {}, hwa::Source::Hook, l.host.now_ms()));
  EXPECT_EQ(l.bridge.wait_news(l.host, held), (Bridge::WaitNews{"Bob is working on task " + held, Standing::Working}));
}

// A task for an agent on another machine waits on that machine.
TEST(WaitNews, ATaskForAnotherMachineSaysWhyItHasNotGone) {
  Layer l(topology({agent(1, "Alice"), agent(2, "Bob", "codex", std::nullopt, false, "m2")}, {peer_edge(1, 2)}));
  const auto id = l.send(1, "Bob", "Far away.");
  EXPECT_EQ(l.bridge.wait_news(l.host, id), std::nullopt);
  l.bridge.set_machine_note("m2", "the machine is asleep");
  EXPECT_EQ(l.bridge.wait_news(l.host, id),
            (Bridge::WaitNews{"task " + id + " has not reached m2 yet: the machine is asleep", Standing::Machine}));
  l.bridge.set_machine_note("m2", std::nullopt);
  EXPECT_EQ(l.bridge.wait_news(l.host, id),
            (Bridge::WaitNews{"task " + id + " is on its way to m2", Standing::Queued}));
}

// A sender whose ask ended on hearing that its recipient left the task off
// has heard the task's end: what comes of the task later is kept for
// `korvale tasks`, never typed into the sender as a new turn. One that did
// not wait is typed the end, once.
TEST(WaitNews, ASenderThatHeardItsTaskLeftOffIsNotTypedItsLaterEnd) {
  struct Case {
    const char* what;
    bool heard_stop;
    void (*end)(Layer& l, const std::string& id);
    const char* typed;  // the start of what reaches Alice, or "" for nothing
  };
  const Case cases[] = {
      {"a result after the stop", true,
       [](Layer& l, const std::string& id) { (void)l.bridge.submit_result(l.host, 2, id, "done after all", false); },
       ""},
      {"Bob restarted after the stop", true,
       [](Layer& l, const std::string&) {
         l.host.restart(2);
         l.bridge.tick(l.host);
       },
       ""},
      {"a result nobody heard the stop of", false,
       [](Layer& l, const std::string& id) { (void)l.bridge.submit_result(l.host, 2, id, "done after all", false); },
       "[korvale] Result for Task "},
      {"a restart nobody heard the stop of", false,
       [](Layer& l, const std::string&) {
         l.host.restart(2);
         l.bridge.tick(l.host);
       },
       "[korvale] Task "},
  };
  for (const auto& c : cases) {
    Layer l(alice_and_bob());
    l.host.set_attention(2, status(hwa::State::Idle, {}, hwa::Source::Hook, l.host.now_ms() - 1'000));
    const auto id = l.send(1, "Bob", "Tidy the config.");
    const uint64_t typed_at = *l.bridge.tasks().find(id)->delivery.delivered_at_ms;
    l.host.set_attention(2, status(hwa::State::TurnDone, "Done.", hwa::Source::Hook, typed_at + 20));
    if (c.heard_stop) {
      // Alice's ask, waiting, hears the stop and ends on it.
      l.bridge.wait_started(id);
      const auto news = l.bridge.wait_news(l.host, id);
      ASSERT_TRUE(news) << c.what;
      EXPECT_EQ(news->standing, Standing::Stopped) << c.what;
      l.bridge.wait_ended(id);
    }
    l.host.clear_records();
    l.at_prompt(1);
    c.end(l, id);
    l.at_prompt(1);
    l.bridge.tick(l.host);
    const auto typed = l.host.typed_into(1);
    if (std::string(c.typed).empty()) {
      EXPECT_TRUE(typed.empty()) << c.what << ": " << typed.front().text;
    } else {
      ASSERT_EQ(typed.size(), 1u) << c.what;
      EXPECT_TRUE(typed[0].text.starts_with(c.typed)) << c.what << ": " << typed[0].text;
    }
    EXPECT_TRUE(l.bridge.tasks().find(id)->result) << c.what << ": the end is kept for `korvale tasks`";
  }
}

}  // namespace
}  // namespace bridge_core
