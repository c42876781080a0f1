/*
 * These tests run the verbs of the korvale command line against a scripted bridge and check three
 * things: what each verb returns, what it writes to stderr, and which requests reached the bridge.
 * A test first scripts answers by command kind, then builds an invocation in A's or B's terminal,
 * calls the verb as a plain function, and reads the recorded requests back. The bridge's records
 * pile up over a whole test, across its invocations, so counts and indexes refer to everything
 * sent so far. Kinds that a test does not script get the scripted bridge's own default answers.
 * Shared counters and flags are atomic where a scripted answer touches them while a verb is
 * running.
 */
#include "korvale-cli/verbs/verbs.h"

#include <gtest/gtest.h>

#include <atomic>

#include "bridge_wire/busy_retry.h"
#include "korvale-cli/testing/scripted_bridge.h"
#include "korvale-cli/testing/test_tool.h"
#include "test_support/test_support.h"

namespace korvale_cli::verbs {
namespace {

using bridge_wire::CommandKind;
using bridge_wire::WireCommand;
using bridge_wire::WireRequest;
using bridge_wire::WireResponse;
using korvale_cli::testing::ScriptedBridge;
using korvale_cli::testing::TestTool;
using Strings = std::vector<std::string>;
using namespace std::chrono_literals;

// Agent A's session on a canvas with A and B.
class ToolVerbs : public ::testing::Test {
 protected:
  // Both peers must exist before an invocation is built, since in_a and in_b ask the bridge for
  // the environment of terminal-1 and terminal-2.
  ToolVerbs() : bridge_(temp_.path()) {
    bridge_.add_peer("terminal-1", "token-of-a", "A");
    bridge_.add_peer("terminal-2", "token-of-b", "B");
  }
  // The session and surroundings of one invocation in A's terminal.
  struct Invocation {
    // The session is built from t.tool, so t has to stay declared above it: members are
    // initialised in declaration order. The result of from_env is dereferenced without a check, so
    // the environment passed in must be one that yields a session. A test that expects otherwise
    // builds its own TestTool, as the out-of-reach test does.
    explicit Invocation(std::map<std::string, std::string> env, std::string input = {})
        : t(std::move(env), std::move(input)), session(std::move(*Session::from_env(t.tool))) {}
    TestTool t;
    Session session;
  };
  // The input becomes the tool's stdin. Extra variables go in with insert, which leaves an
  // existing key as it is, so they can add to the terminal's environment but not replace part of
  // it.
  std::unique_ptr<Invocation> in_a(std::string input = {}, std::map<std::string, std::string> extra = {}) {
    auto env = bridge_.terminal_env("terminal-1");
    env.insert(extra.begin(), extra.end());
    // Held on the heap, so the tool and the session keep one address while the pointer is handed
    // to the test.
    return std::make_unique<Invocation>(env, std::move(input));
  }
  std::unique_ptr<Invocation> in_b() { return std::make_unique<Invocation>(bridge_.terminal_env("terminal-2")); }
  // Copies the recorded commands of one kind, in the order the bridge lists its requests. Nothing
  // is reset between invocations: after two cancels in one test, the second is at index 1.
  template <typename K>
  std::vector<K> commands() {
    std::vector<K> out;
    for (const auto& r : bridge_.requests()) {
      if (const auto* k = r.command.get_if<K>()) out.push_back(*k);
    }
    return out;
  }

  // Must stay above bridge_, whose constructor takes this directory's path. The reverse order of
  // destruction also keeps the directory until the bridge is gone.
  test_support::TempDir temp_;
  ScriptedBridge bridge_;
};

// Fills in the fields the verbs' output does not depend on here, so a test names just the id, the
// state and the content.
bridge_wire::TaskResult result_of(const std::string& id, bridge_wire::TaskState state, std::string content) {
  return bridge_wire::TaskResult{id, "terminal-1", "terminal-2", 1, state, std::move(content)};
}

// ---- send and ask

TEST_F(ToolVerbs, SendShowsTheBridgesNoticesInOrder) {
  // One delivery carries both a hold and a reroute, so a single send has to print both notices and
  // their order can be checked.
  bridge_.script(CommandKind::SendTask, [](const WireRequest&) {
    bridge_wire::TaskDelivery task;
    task.id = "task-9";
    task.held = "B is at its usage limit";
    task.rerouted = "rerouted from B to C, who has the same role";
    return std::optional<WireResponse>(WireResponse::TaskSent{task});
  });
  auto a = in_a();
  const Strings words = {"B", "--rework", "task-3", "fix", "it"};
  EXPECT_EQ(send(a->session, a->t.tool, words), "task-9\n");
  // Notices go to stderr, which leaves stdout with the bare task id for scripts to read. The
  // reroute comes before the hold, whatever the order in which the delivery's fields were set.
  EXPECT_EQ(a->t.stderr_text(),
            "korvale: rerouted from B to C, who has the same role (task task-9).\n"
            "korvale: B cannot take task task-9 right now: B is at its usage limit. It is queued and goes out when "
            "that clears.\n"
            "korvale: this Korvale does not keep task links yet; task task-9 was sent without --rework.\n");
  const auto sent = commands<WireCommand::SendTask>();
  ASSERT_EQ(sent.size(), 1u);
  // The flag and its value are taken out of the prompt and travel as a link in the request, even
  // though the notice then tells the user that this bridge does not keep it.
  EXPECT_EQ(sent[0].rework_of, "task-3");
  EXPECT_FALSE(sent[0].contract);
  // --rework alone asks for no roster.
  EXPECT_TRUE(bridge_.requests_of(CommandKind::Roster).empty());
}

TEST_F(ToolVerbs, ReplacingNeedsABridgeThatKeepsTaskLinks) {
  // This roster lists capabilities without task_links, which is what marks a bridge that cannot
  // replace tasks. Compare the default peer in PeersConnectAndDismiss, which does list it.
  bridge_.script(CommandKind::Roster, [](const WireRequest&) {
    WireResponse::Roster roster;
    roster.you.id = "terminal-1";
    roster.you.capabilities = {"receive_tasks"};
    return std::optional<WireResponse>(roster);
  });
  auto a = in_a();
  const Strings words = {"B", "--replaces", "task-3", "do", "it", "again"};
  // The error repeats the old task's id inside a ready command, so the user can do by hand what
  // the flag could not.
  EXPECT_EQ(send(a->session, a->t.tool, words).error(),
            "this Korvale cannot replace tasks yet; nothing was sent. Stop the old one with `korvale cancel task-3`, "
            "then send the new task without --replaces");
  // The message promises that nothing was sent, so the capability check has to come before the
  // SendTask request and not after its answer.
  EXPECT_TRUE(commands<WireCommand::SendTask>().empty());
}

TEST_F(ToolVerbs, ReplacingWithTaskLinksSendsBothLinksAndAContract) {
  // The roster is not scripted here. The default answer lets the replacement through, and the
  // check costs exactly one roster request.
  auto a = in_a();
  // Flags may follow the agent in any mix, each taking the next word as its value. Parsing stops
  // being about flags at \"again\", which is left as the whole prompt.
  const Strings words = {"B", "--replaces", "task-1-1", "--max-rounds", "2", "--rework", "task-1-0", "again"};
  ASSERT_TRUE(send(a->session, a->t.tool, words));
  EXPECT_EQ(bridge_.requests_of(CommandKind::Roster).size(), 1u);
  const auto sent = commands<WireCommand::SendTask>();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].replaces, "task-1-1");
  EXPECT_EQ(sent[0].rework_of, "task-1-0");
  // The contract is an optional part of the request: the send with --rework alone left it empty,
  // while here --max-rounds 2 has to arrive in it as the number 2.
  ASSERT_TRUE(sent[0].contract);
  EXPECT_EQ(sent[0].contract->max_rounds, 2u);
  EXPECT_EQ(sent[0].prompt, "again");
  EXPECT_EQ(a->t.stderr_text(), "");
}

TEST_F(ToolVerbs, UsageForms) {
  // The message depends on how far parsing got. With \"--minutes\" in the agent's place the
  // general usage is shown; after an agent, \"--minutes 5\" parses but leaves no prompt, so the
  // contract usage is shown; \"--minutes\" as the last word fails for want of a value. A batch
  // must be one non-empty object with string values, so {}, [], a number and a second object after
  // the first are turned down alike.
  const std::pair<Strings, std::string> asks[] = {
      {{}, "usage: korvale ask <agent> <prompt...> | ask <agent> --raw <input...> | ask --batch '<json>'"},
      {{"B"}, "usage: korvale ask <agent> <prompt...> | ask <agent> --raw <input...> | ask --batch '<json>'"},
      {{"--batch", "x", "y"},
       "usage: korvale ask <agent> <prompt...> | ask <agent> --raw <input...> | ask --batch '<json>'"},
      {{"--minutes", "5", "x"},
       "usage: korvale ask <agent> <prompt...> | ask <agent> --raw <input...> | ask --batch '<json>'"},
      {{"B", "--minutes", "5"}, "usage: korvale ask <agent> [contract flags] <prompt...>"},
      {{"B", "--minutes"}, "--minutes needs a value"},
      {{"--batch", "{}"}, R"(ask --batch takes a JSON object like {"Agent": "prompt"})"},
      {{"--batch", "[]"}, R"(ask --batch takes a JSON object like {"Agent": "prompt"})"},
      {{"--batch", R"({"B": 1})"}, R"(ask --batch takes a JSON object like {"Agent": "prompt"})"},
      {{"--batch", R"({"B": "x"} {})"}, R"(ask --batch takes a JSON object like {"Agent": "prompt"})"},
  };
  for (const auto& [words, message] : asks) {
    auto a = in_a();
    EXPECT_EQ(ask(a->session, a->t.tool, words).error(), message) << (words.empty() ? "" : words[0]);
  }
  // The last row shows that --reroute takes no value: the complaint is about the absent prompt,
  // not about a flag that needs one.
  const std::pair<Strings, std::string> sends[] = {
      {{}, "usage: korvale send <agent> [contract flags] <prompt...>"},
      {{"B"}, "usage: korvale send <agent> [contract flags] <prompt...>"},
      {{"B", "--reroute"}, "usage: korvale send <agent> [contract flags] <prompt...>"},
  };
  for (const auto& [words, message] : sends) {
    auto a = in_a();
    EXPECT_EQ(send(a->session, a->t.tool, words).error(), message);
  }
  // Covers both tables. Words are checked before anything goes out, so a mistyped command cannot
  // leave a task or even a lookup behind.
  EXPECT_TRUE(bridge_.requests().empty());
}

TEST_F(ToolVerbs, RawInputIsTypedWithoutATask) {
  // Answers with the number of bytes received, so the printed count shows what arrived and not
  // what was typed on the command line.
  bridge_.script(CommandKind::TerminalInput, [](const WireRequest& r) {
    const auto* input = r.command.get_if<WireCommand::TerminalInput>();
    return std::optional<WireResponse>(WireResponse::TerminalInputWritten{input->input.size()});
  });
  auto a = in_a();
  // The last word holds a backslash and an r as two characters, and the verb turns them into one
  // carriage return. Words are joined with a space, giving a, space, b, CR: four bytes, hence
  // \"4\".
  EXPECT_EQ(ask(a->session, a->t.tool, Strings{"shell", "--raw", "a", "b\\r"}), "4\n");
  const auto typed = commands<WireCommand::TerminalInput>();
  ASSERT_EQ(typed.size(), 1u);
  // The name goes to the bridge as typed. The fixture has no peer called \"shell\", and the verb
  // does not need one to send the input.
  EXPECT_EQ(typed[0].peer_id, "shell");
  EXPECT_EQ(typed[0].input, (std::vector<uint8_t>{'a', ' ', 'b', '\r'}));

  // Two words only: "--raw" is the prompt of a task.
  auto again = in_a();
  // With a budget of zero the ask gives up waiting at once. Its outcome is dropped, because this
  // half is about the prompt that was sent.
  again->t.tool.env.set("KORVALE_ASK_TIMEOUT_MS", "0");
  (void)ask(again->session, again->t.tool, Strings{"B", "--raw"});
  // A single task in the whole test also proves that the raw input above created none.
  ASSERT_EQ(bridge_.tasks().size(), 1u);
  EXPECT_EQ(bridge_.tasks()[0].prompt, "--raw");
}

TEST_F(ToolVerbs, AskWaitsForTheResultAndAddsALineFeed) {
  // Answers with the id it was asked about, so the verb gets a result for the task it has just
  // sent, whatever number that task received.
  bridge_.script(CommandKind::WaitResult, [](const WireRequest& r) {
    const auto* wait = r.command.get_if<WireCommand::WaitResult>();
    return std::optional<WireResponse>(
        WireResponse::TaskResult{result_of(wait->task_id, bridge_wire::TaskState::Completed, "42\n")});
  });
  auto a = in_a();
  // The line feed is added without looking at the content: \"42\\n\" already ends in one and still
  // comes out with two. A reader can therefore strip exactly one and have the result as it was
  // reported.
  EXPECT_EQ(ask(a->session, a->t.tool, Strings{"B", "print", "42"}), "42\n\n");
  const auto waits = commands<WireCommand::WaitResult>();
  ASSERT_EQ(waits.size(), 1u);
  // The default budget is 600,000 ms, yet one request asks for 120,000 ms. A long ask is thus made
  // of several shorter waits rather than one that spans the budget.
  EXPECT_EQ(waits[0].timeout_ms, 120'000u);
}

TEST_F(ToolVerbs, AnAgentThatNeverReceivedItsTaskEndsTheAskAtOnce) {
  // The bridge answers a task that it neither typed into B's terminal nor
  // held for it: typing into B's running terminal failed.
  std::atomic<bool> b_is_shell{false};
  // Reads the flag at each request, so the test can turn B from an agent into a shell halfway
  // without scripting the answer again.
  bridge_.script(CommandKind::Peers, [&](const WireRequest&) {
    bridge_wire::PeerSummary b;
    b.id = "terminal-2";
    b.display_name = "B";
    b.agent = b_is_shell ? "shell" : "codex";
    return std::optional<WireResponse>(WireResponse::Peers{{b}});
  });
  // The result would be ready at the first request. An ask that still fails can therefore have
  // failed only before it began to wait.
  bridge_.script(CommandKind::WaitResult, [](const WireRequest& r) {
    const auto* wait = r.command.get_if<WireCommand::WaitResult>();
    return std::optional<WireResponse>(
        WireResponse::TaskResult{result_of(wait->task_id, bridge_wire::TaskState::Completed, "done")});
  });
  const std::string never = "B never received task task-1-1: it could not be typed into B's terminal";

  auto a = in_a();
  EXPECT_EQ(ask(a->session, a->t.tool, Strings{"B", "go"}).error(),
            never + " (`korvale wait task-1-1` waits for it, `korvale cancel task-1-1` drops it)");
  EXPECT_TRUE(commands<WireCommand::WaitResult>().empty()) << "nothing would type it in while the ask waited";

  auto sent = in_a();
  // For a send the same finding is a warning and not a failure: the task exists, so its id is
  // still printed and stderr says that B did not get it.
  EXPECT_EQ(send(sent->session, sent->t.tool, Strings{"B", "later"}), "task-1-2\n");
  EXPECT_EQ(sent->t.stderr_text(),
            "korvale: B never received task task-1-2: it could not be typed into B's terminal.\n");

  // A plain shell takes its tasks with `korvale next`: the ask waits for it.
  b_is_shell = true;
  auto shell = in_a();
  // The bridge's answer to the send is the same as before. What changes the outcome is that B is
  // now listed as a shell, where a task that was not typed in is the normal case and calls for no
  // warning.
  EXPECT_EQ(ask(shell->session, shell->t.tool, Strings{"B", "go"}), "done\n");
  EXPECT_EQ(shell->t.stderr_text(), "");
}

TEST_F(ToolVerbs, TheAskBudgetSetsTheFirstWaitAndDefaultsToTenMinutes) {
  // A leading plus is accepted. Text that is no number, and an empty value, fall back to the
  // default of 600,000 ms, but \"0\" is a real budget and must not be mistaken for an unset one.
  const std::pair<std::string, std::chrono::milliseconds> budgets[] = {
      {"250", 250ms}, {"+250", 250ms}, {"abc", 600'000ms}, {"", 600'000ms}, {"0", 0ms}};
  for (const auto& [value, budget] : budgets) {
    Environment env;
    env.set("KORVALE_ASK_TIMEOUT_MS", value);
    EXPECT_EQ(ask_budget(env), budget) << value;
  }
  EXPECT_EQ(ask_budget(Environment{}), 600'000ms);

  bridge_.script(CommandKind::WaitResult, [](const WireRequest& r) {
    const auto* wait = r.command.get_if<WireCommand::WaitResult>();
    return std::optional<WireResponse>(
        WireResponse::TaskResult{result_of(wait->task_id, bridge_wire::TaskState::Completed, "ok")});
  });
  auto a = in_a({}, {{"KORVALE_ASK_TIMEOUT_MS", "250"}});
  ASSERT_TRUE(ask(a->session, a->t.tool, Strings{"B", "go"}));
  // The budget of 250 ms lies below the 120,000 ms that a single wait may ask for, so it reaches
  // the bridge unchanged.
  EXPECT_EQ(commands<WireCommand::WaitResult>().at(0).timeout_ms, 250u);
}

TEST_F(ToolVerbs, ABusyOrUnreachableWaitIsRepeatedUntilTheDeadline) {
  // Busy is an answer to try again, unlike the refusal in ARefusedWaitEndsTheAskAtOnce, so the
  // script never stops giving it and only the deadline can end the ask.
  bridge_.script(CommandKind::WaitResult, [](const WireRequest&) { return std::optional(bridge_wire::busy()); });
  auto a = in_a({}, {{"KORVALE_ASK_TIMEOUT_MS", "5000"}});
  const std::string id = "task-1-1";
  // B has taken the task: the ask ends with the still-working text.
  bridge_.script_times(CommandKind::Tasks, 1, [&](const WireRequest&) {
    bridge_wire::TaskSummary row;
    row.delivery.id = id;
    row.delivery.state = bridge_wire::TaskState::Delivered;
    return std::optional<WireResponse>(WireResponse::Tasks{{row}});
  });
  auto answer = ask(a->session, a->t.tool, Strings{"B", "go"});
  EXPECT_EQ(answer.error(),
            "B has not answered task task-1-1 yet; it is still working \u2014 run korvale check \"B\" to see progress, "
            "then wait again");
  // Each busy wait costs the transport's two busy delays (1.2 s) and a sleep of at most 1 s.
  EXPECT_EQ(commands<WireCommand::WaitResult>().size(), 3u * 3u);
  for (auto sleep : a->t.clock.sleeps()) EXPECT_LE(sleep, 1s);
}

// A wait the bridge ends early to say how the task stands: the agent reads
// it at once, and the ask goes on waiting for the result.
TEST_F(ToolVerbs, AskAndWaitPassOnWhatTheBridgeSaysOfTheTaskMeanwhile) {
  const std::string question =
      "B is waiting for approval: \"wants to run `make`\"; task task-1-1 goes on once someone answers";
  // Lets one script give two answers: news first, the result from the second request on.
  std::atomic<int> waits{0};
  bridge_.script(CommandKind::WaitResult, [&](const WireRequest& r) {
    const auto* wait = r.command.get_if<WireCommand::WaitResult>();
    // An answer without a result but with a notice. It names no standing, so nothing tells the ask
    // to stop and it asks again.
    if (++waits == 1) return std::optional<WireResponse>(WireResponse::TaskResult{std::nullopt, question});
    return std::optional<WireResponse>(
        WireResponse::TaskResult{result_of(wait->task_id, bridge_wire::TaskState::Completed, "made")});
  });
  auto a = in_a();
  EXPECT_EQ(ask(a->session, a->t.tool, Strings{"B", "make", "it"}), "made\n");
  // The news goes to stderr, so stdout carries nothing but the result and stays usable in a pipe.
  EXPECT_EQ(a->t.stderr_text(), "korvale: " + question + "\n");
  EXPECT_EQ(commands<WireCommand::WaitResult>().size(), 2u);

  // A wait passes the news on and waits on for the result.
  waits = 0;
  auto w = in_a();
  const auto waited = wait(w->session, w->t.tool, Strings{"task-1-1"});
  ASSERT_TRUE(waited) << waited.error();
  // Unlike ask, which prints the bare content, wait prints the result's record as JSON, so the
  // test looks for the member inside it.
  EXPECT_NE(waited->find("\"content\":\"made\""), std::string::npos) << *waited;
  EXPECT_EQ(w->t.stderr_text(), "korvale: " + question + "\n");
  EXPECT_EQ(waits.load(), 2);
}

// A wait that ends without the result, at its time or because the
// recipient left off the task, ends as a task left open, with the way on;
// it never hands back a result that is not there.
TEST_F(ToolVerbs, AWaitWithoutAResultEndsWithTheTaskOpen) {
  const std::string stopped = "B stopped working without reporting a result for task task-1-1";
  // A timeout of \"0\" still asks the bridge once, so a result that is ready can be fetched
  // without waiting. In the second row a full minute is left, and the standing alone has to end
  // the wait after the first answer.
  const struct {
    const char* name;
    Strings words;
    std::optional<std::string> notice;
    std::optional<bridge_wire::Standing> standing;
    std::size_t asked;
  } cases[] = {
      {"time is up", {"task-1-1", "0"}, std::nullopt, std::nullopt, 1},
      {"left off", {"task-1-1", "60000"}, stopped, bridge_wire::Standing::Stopped, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<std::size_t> asked{0};
    // Scripted anew for each case, because the answer refers to this round's counter and row.
    bridge_.script(CommandKind::WaitResult, [&](const WireRequest&) {
      ++asked;
      return std::optional<WireResponse>(WireResponse::TaskResult{std::nullopt, c.notice, c.standing});
    });
    auto a = in_a();
    const auto waited = wait(a->session, a->t.tool, c.words);
    ASSERT_FALSE(waited);
    // A kind of its own lets callers tell a task that is merely unfinished from a verb that
    // failed.
    EXPECT_EQ(waited.error().kind, Failure::Kind::TaskOpen);
    EXPECT_EQ(waited.error().message,
              "no result for task task-1-1 yet; it stays open: `korvale wait task-1-1` waits again, `korvale cancel "
              "task-1-1` drops it");
    EXPECT_EQ(asked.load(), c.asked);
    // Here the notice is printed apart from the error, whose text is the same in both cases. An
    // ask puts the notice into its error instead, as the next test shows.
    EXPECT_EQ(a->t.stderr_text(), c.notice ? "korvale: " + *c.notice + "\n" : std::string());
  }
}

// A wait the bridge ends because B left off the task: the ask ends then,
// with the task still open and the way to its result; a wait on a question
// or on B at work goes on. The bridge's typed standing decides, never its
// words.
TEST_F(ToolVerbs, AnAskWhoseRecipientLeftOffTheTaskEndsAtOnceWithTheTaskOpen) {
  using bridge_wire::Standing;
  // Every case sends this same sentence, even those where B is at work, so a verb that judged by
  // the wording would fail half the table.
  const std::string line = "B stopped working without reporting a result for task task-1-1";
  struct Case {
    std::optional<Standing> standing;
    bool ends;
  };
  // Four standings mean that B will not go on by itself, and these end the ask. The others,
  // including Unknown and no standing at all, keep it waiting, so a state the tool cannot place
  // does not cut an ask short.
  const Case cases[] = {
      {Standing::Stopped, true},      {Standing::Interrupted, true}, {Standing::Stuck, true},
      {Standing::Exited, true},       {Standing::Approval, false},   {Standing::Question, false},
      {Standing::Working, false},     {Standing::NotRunning, false}, {Standing::Unknown, false},
      {std::nullopt, false},
  };
  for (const auto& c : cases) {
    const std::string name = c.standing ? std::string(json::wire_name(*c.standing)) : "no standing";
    std::atomic<int> waits{0};
    bridge_.script(CommandKind::WaitResult, [&](const WireRequest& r) {
      const auto* wait = r.command.get_if<WireCommand::WaitResult>();
      // The first answer is the news and later ones are the result, which gives an ask that
      // rightly goes on something to finish with.
      if (++waits == 1) {
        WireResponse::TaskResult news{std::nullopt, line};
        news.standing = c.standing;
        return std::optional<WireResponse>(news);
      }
      return std::optional<WireResponse>(
          WireResponse::TaskResult{result_of(wait->task_id, bridge_wire::TaskState::Completed, "made")});
    });
    auto a = in_a();
    auto answer = ask(a->session, a->t.tool, Strings{"B", "make", "it"});
    if (!c.ends) {
      EXPECT_EQ(answer, "made\n") << name;
      // When the ask goes on, the line has to be shown as it arrives, since no error will carry it
      // later.
      EXPECT_EQ(a->t.stderr_text(), "korvale: " + line + "\n") << name;
      continue;
    }
    ASSERT_FALSE(answer) << name;
    EXPECT_EQ(answer.error().kind, Failure::Kind::TaskOpen) << name;
    // Read from the bridge and not written out, because each pass of the loop adds another task
    // and so another id.
    const std::string id = bridge_.tasks().back().id;
    EXPECT_EQ(answer.error().message, line + ". Task " + id + " stays open: `korvale wait " + id +
                                          "` waits for its result, `korvale cancel " + id + "` drops it")
        << name;
    EXPECT_EQ(waits.load(), 1) << name << ": the ask waited on";
    EXPECT_EQ(a->t.stderr_text(), "") << name << ": said once, as the ask's end";
  }
}

// An agent whose ask ended on its task left off has heard the task's end:
// its result is not typed in later as a new turn, and the ask's end says
// how to get it.
TEST_F(ToolVerbs, AnAgentWhoseAskEndedHearsHowToGetTheResult) {
  // Presents the asking side as an agent, where the cases above leave the roster to its default.
  // The way back to the result must be spelled out for an agent too.
  bridge_.script(CommandKind::Roster, [](const WireRequest&) {
    WireResponse::Roster roster;
    roster.you.id = "terminal-1";
    roster.you.agent = "claude_code";
    return std::optional<WireResponse>(roster);
  });
  bridge_.script(CommandKind::WaitResult, [](const WireRequest&) {
    WireResponse::TaskResult news{std::nullopt, "B was interrupted"};
    news.standing = bridge_wire::Standing::Interrupted;
    return std::optional<WireResponse>(news);
  });
  auto a = in_a();
  auto answer = ask(a->session, a->t.tool, Strings{"B", "go"});
  ASSERT_FALSE(answer);
  const std::string id = bridge_.tasks().back().id;
  EXPECT_EQ(answer.error().message, "B was interrupted. Task " + id + " stays open: `korvale wait " + id +
                                        "` waits for its result, `korvale cancel " + id + "` drops it");
}

// A clock whose sleeps pass at once; its third sleep of a whole second (the
// wait's own, between requests) runs `then`.
class ClockThatActs final : public Clock {
 public:
  explicit ClockThatActs(std::function<void()> then) : then_(std::move(then)) {}
  TimePoint now() override { return start_ + elapsed_; }
  // Any duration moves the clock, but only sleeps of exactly one second are counted, which keeps
  // the transport's shorter delays out of the count. Comparing with 3 for equality makes the
  // action run once, inside the third such sleep and before the next try.
  void sleep(std::chrono::nanoseconds duration) override {
    elapsed_ += duration;
    if (duration == 1s && ++seconds_ == 3) then_();
  }
  // Fixed, and untouched by sleeps: a test with this clock cannot measure elapsed time through the
  // wall clock.
  uint64_t wall_ns() override { return 1'700'000'000'000'000'000; }

 private:
  // A real reading taken once, so the time points look like those of a running system while later
  // calls still depend on elapsed_ alone.
  TimePoint start_ = std::chrono::steady_clock::now();
  std::chrono::nanoseconds elapsed_{0};
  int seconds_ = 0;
  std::function<void()> then_;
};

// The bridge is out of reach for three tries: the wait says so once, not at
// every try, and once more when the bridge answers again.
TEST_F(ToolVerbs, AWaitSaysOnceWhenItsBridgeIsOutOfReachAndWhenItIsBack) {
  bridge_.script(CommandKind::WaitResult, [](const WireRequest& r) {
    const auto* wait = r.command.get_if<WireCommand::WaitResult>();
    return std::optional<WireResponse>(
        WireResponse::TaskResult{result_of(wait->task_id, bridge_wire::TaskState::Completed, "done")});
  });
  // The terminal's socket path leads nowhere until the wait's third sleep.
  const auto later = temp_.path() / "later";
  // The directory has to be there beforehand, since creating the link later does not create its
  // parent.
  std::filesystem::create_directories(later);
  auto env = bridge_.terminal_env("terminal-1");
  const auto link = later / bridge_.socket_path().filename();
  // Replaces the terminal's own socket path. The extra variables of in_a could not do this, as
  // they leave existing keys alone, so the test builds its tool by hand.
  env["KORVALE_BRIDGE_SOCKET"] = link.string();
  TestTool t(env);
  // The link appears in the middle of the wait and points at the socket that has been listening
  // all along, so the bridge seems to come back without being restarted.
  ClockThatActs clock([&] { std::filesystem::create_symlink(bridge_.socket_path(), link); });
  // Set before the session is built, so the session is made from a tool that already has this
  // clock.
  t.tool.clock = &clock;
  auto session = Session::from_env(t.tool);
  // Building a session succeeds although nothing answers at the socket path yet, so an unreachable
  // bridge shows up at the first request and is left to the wait to handle.
  ASSERT_TRUE(session) << session.error();

  // Calls the shared wait directly, with the name to show, the task and a deadline on the same
  // clock. The content comes back as it is; the closing line feed seen in the ask tests is added
  // by ask.
  EXPECT_EQ(wait_result(*session, t.tool, "B", "task-1-1", clock.now() + 60s), "done");
  const std::string said = t.stderr_text();
  EXPECT_TRUE(said.starts_with("korvale: still waiting for task task-1-1, but: cannot reach the Korvale bridge ("))
      << said;
  EXPECT_TRUE(said.ends_with("\nkorvale: the Korvale bridge answers again; still waiting for task task-1-1\n")) << said;
  // Two line feeds mean two messages in all, although several tries failed in between. A message
  // for each try would raise the count.
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << said;
}

TEST_F(ToolVerbs, ARefusedWaitEndsTheAskAtOnce) {
  // A refusal is final: asking again about a task the bridge does not know cannot help, so the
  // bridge's own words become the error.
  bridge_.script(CommandKind::WaitResult, [](const WireRequest&) {
    return std::optional(bridge_wire::error(bridge_wire::ErrorCode::NotFound, "unknown task"));
  });
  auto a = in_a();
  EXPECT_EQ(ask(a->session, a->t.tool, Strings{"B", "go"}).error(), "unknown task");
  EXPECT_EQ(commands<WireCommand::WaitResult>().size(), 1u);
}

TEST_F(ToolVerbs, ABatchAnswersEveryAgentByName) {
  bridge_.add_peer("terminal-3", "token-of-zed", "Zed");
  bridge_.add_peer("terminal-4", "token-of-amy", "Amy");
  bridge_.script(CommandKind::WaitResult, [&](const WireRequest& r) {
    const auto* wait = r.command.get_if<WireCommand::WaitResult>();
    return std::optional<WireResponse>(
        WireResponse::TaskResult{result_of(wait->task_id, bridge_wire::TaskState::Completed, "done")});
  });
  auto a = in_a();
  // Amy is named twice, and the later prompt wins. Nobody is not on the canvas, which must cost
  // that entry alone and not the batch.
  auto out = ask(a->session, a->t.tool, Strings{"--batch", R"({"Zed":"one","Amy":"two","Nobody":"x","Amy":"three"})"});
  ASSERT_TRUE(out) << out.error();
  // Entries come sorted by name and not in the order given, so the output is the same whichever
  // agent finishes first. Outputs carry no added line feed, and a failed entry has \"error\" in
  // place of \"output\".
  EXPECT_EQ(*out,
            R"([{"name":"Amy","output":"done"},{"error":"no connected agent named Nobody","name":"Nobody"},)"
            R"({"name":"Zed","output":"done"}])"
            "\n");
  Strings prompts;
  for (const auto& t : bridge_.tasks()) prompts.push_back(t.prompt);
  // The tasks are sent from several threads, so their order at the bridge is not fixed and has to
  // be sorted away. \"two\" is absent because the duplicate key dropped it, and \"x\" because its
  // agent was not found.
  std::sort(prompts.begin(), prompts.end());
  EXPECT_EQ(prompts, (Strings{"one", "three"}));
}

TEST_F(ToolVerbs, ALargeBatchRunsOnABoundedNumberOfThreads) {
  // The first counts the sends being answered at this moment, the second keeps the highest such
  // count seen.
  std::atomic<int> running{0}, most{0};
  bridge_.script(CommandKind::SendTask, [&](const WireRequest& r) {
    const int now = ++running;
    // Raises the maximum without a lock. A failed exchange loads the current value into seen, so
    // the loop ends once this thread has stored its count or another has stored one at least as
    // high.
    for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
    }
    // Holds each answer open for a moment so that concurrent sends overlap. If they were answered
    // at once, the peak could stay low even with a thread for each agent.
    std::this_thread::sleep_for(5ms);
    --running;
    bridge_wire::TaskDelivery task;
    // Builds the id from the recipient, so the forty tasks stay distinct and each wait asks about
    // its own.
    task.id = "task-" + r.command.get_if<WireCommand::SendTask>()->recipient;
    return std::optional<WireResponse>(WireResponse::TaskSent{task});
  });
  bridge_.script(CommandKind::WaitResult, [&](const WireRequest& r) {
    const auto* wait = r.command.get_if<WireCommand::WaitResult>();
    return std::optional<WireResponse>(
        WireResponse::TaskResult{result_of(wait->task_id, bridge_wire::TaskState::Completed, "ok")});
  });
  std::string members;
  // Makes members such as \"agent0\":\"p\",\"agent1\":\"p\", with a comma before each but the
  // first. These agents are not peers of the bridge; the scripted send accepts any name.
  for (int k = 0; k < 40; ++k) members += (k ? "," : "") + std::string("\"agent") + std::to_string(k) + "\":\"p\"";
  auto a = in_a();
  auto out = ask(a->session, a->t.tool, Strings{"--batch", "{" + members + "}"});
  ASSERT_TRUE(out);
  EXPECT_EQ(commands<WireCommand::SendTask>().size(), 40u);
  // Each worker waits for its answer before it sends again, so the number of sends open at once
  // cannot exceed the number of workers. This holds as an upper bound on any machine, while an
  // exact peak would depend on timing.
  EXPECT_LE(most.load(), static_cast<int>(kBatchThreads));
}

// ---- follow-up verbs

TEST_F(ToolVerbs, FollowUpUsage) {
  // The verbs differ in their parameters: some take the tool as well as the session. Lambdas
  // without captures give them one signature and convert to the plain function pointer stored
  // here.
  struct Case {
    Outcome (*verb)(ToolVerbs::Invocation&, Words);
    Strings words;
    std::string message;
  };
  // Beyond the wrong word counts, the rows pin three rules: a negative timeout is an error and not
  // a zero, --failed counts only as the first word and is refused later instead of joining the
  // summary, and a flag at the end of the words is reported by name.
  const Case cases[] = {
      {[](Invocation& i, Words w) { return check(i.session, w); }, {}, "usage: korvale check <agent>"},
      {[](Invocation& i, Words w) { return check(i.session, w); }, {"a", "b"}, "usage: korvale check <agent>"},
      {[](Invocation& i, Words w) { return wait(i.session, i.t.tool, w); }, {}, "usage: korvale wait <task-id> [ms]"},
      {[](Invocation& i, Words w) { return wait(i.session, i.t.tool, w); },
       {"t", "1", "2"},
       "usage: korvale wait <task-id> [ms]"},
      {[](Invocation& i, Words w) { return wait(i.session, i.t.tool, w); },
       {"t", "-5"},
       "timeout must be milliseconds"},
      {[](Invocation& i, Words w) { return tasks(i.session, w); }, {"x"}, "usage: korvale tasks"},
      {[](Invocation& i, Words w) { return cancel(i.session, i.t.tool, w); },
       {},
       "usage: korvale cancel <task-id> [reason...]"},
      {[](Invocation& i, Words w) { return next(i.session, i.t.tool, w); }, {"1", "2"}, "usage: korvale next [ms]"},
      {[](Invocation& i, Words w) { return next(i.session, i.t.tool, w); }, {"-5"}, "timeout must be milliseconds"},
      {[](Invocation& i, Words w) { return result(i.session, i.t.tool, w); },
       {},
       "usage: korvale result [--failed] <task-id> <summary...>"},
      {[](Invocation& i, Words w) { return result(i.session, i.t.tool, w); },
       {"--failed"},
       "usage: korvale result [--failed] <task-id> <summary...>"},
      {[](Invocation& i, Words w) { return result(i.session, i.t.tool, w); },
       {"--failed", "task-1"},
       "usage: korvale result [--failed] <task-id> <summary...>"},
      {[](Invocation& i, Words w) { return result(i.session, i.t.tool, w); },
       {"task-1", "done", "--failed"},
       "--failed must come right after `result`"},
      {[](Invocation& i, Words w) { return result(i.session, i.t.tool, w); },
       {"task-1", "--failed"},
       "--failed must come right after `result`"},
      {[](Invocation& i, Words w) { return connect(i.session, w); }, {"a"}, "usage: korvale connect <from> <to>"},
      {[](Invocation& i, Words w) { return dismiss(i.session, w); }, {}, "usage: korvale dismiss <agent>"},
      {[](Invocation& i, Words w) { return recruit(i.session, w); },
       {"a", "b"},
       "usage: korvale recruit <name> [--preset <agent>] [--role <role>] [--replace <agent>]"},
      {[](Invocation& i, Words w) { return recruit(i.session, w); }, {"a", "--preset"}, "--preset needs a value"},
      {[](Invocation& i, Words w) { return open(i.session, w); }, {"a", "b"}, "usage: korvale open <url>"},
      {[](Invocation& i, Words w) { return sync(i.session, w); }, {"a", "b"}, "usage: korvale sync [machine]"},
      {[](Invocation& i, Words w) { return codex_notify(i.session, w); },
       {},
       "codex-notify takes the notify payload last"},
  };
  for (const auto& c : cases) {
    auto a = in_a();
    auto got = c.verb(*a, c.words);
    ASSERT_FALSE(got) << c.message;
    EXPECT_EQ(got.error(), c.message);
  }
  // As with send and ask, wrong words are found before any request, so a mistyped cancel or
  // dismiss changes nothing on the canvas.
  EXPECT_TRUE(bridge_.requests().empty());
}

TEST_F(ToolVerbs, ResultCancelAndTasksPrintTheirRecords) {
  auto a = in_a();
  // The output is the id and a line feed. The first task here is \"task-1-1\", eight characters,
  // so the cut removes just the line feed; an id of another length would need another number.
  const std::string id = send(a->session, a->t.tool, Strings{"B", "x"})->substr(0, 8);
  auto b = in_b();
  b->t.stdin_text = "all\tgood\n";
  // A lone \"-\" takes the summary from stdin. The result is reported from B's terminal, because B
  // is the one who received the task.
  auto stored = result(b->session, b->t.tool, Strings{id, "-"});
  ASSERT_TRUE(stored) << stored.error();
  // In this raw string the tab and line feed are escapes of two characters, as JSON writes them.
  // The final line feed of stdin is kept as part of the content.
  EXPECT_NE(stored->find(R"("state":"completed","content":"all\tgood\n"})"), std::string::npos) << *stored;
  EXPECT_EQ(b->t.stdin_reads, 1);

  auto list = tasks(a->session, Strings{});
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->starts_with(R"([{"delivery":{"id":")" + id)) << *list;
  EXPECT_TRUE(list->ends_with("\"result_unread\":false}]\n")) << *list;

  EXPECT_EQ(cancel(a->session, a->t.tool, Strings{id}), "cancelled " + id + "\n");
  // Without further words the reason is absent, not an empty string, so the bridge can tell the
  // two apart.
  EXPECT_EQ(commands<WireCommand::CancelTask>().at(0).reason, std::nullopt);
  // An answer with an empty delivery. The output below then lacks an id, which shows that cancel
  // prints the one the bridge confirms and not the word it was given.
  bridge_.script(CommandKind::CancelTask, [](const WireRequest&) {
    return std::optional<WireResponse>(WireResponse::TaskCancelled{{}, {}});
  });
  EXPECT_EQ(cancel(a->session, a->t.tool, Strings{id, "not", "needed"}), "cancelled \n");
  EXPECT_EQ(commands<WireCommand::CancelTask>().at(1).reason, "not needed");
}

TEST_F(ToolVerbs, WaitAndNextAskForThirtySecondsUnlessTold) {
  bridge_.script(CommandKind::WaitResult, [](const WireRequest&) {
    return std::optional(
        WireResponse(WireResponse::TaskResult{result_of("task-1", bridge_wire::TaskState::Completed, "42")}));
  });
  bridge_.script(CommandKind::NextTask,
                 [](const WireRequest&) { return std::optional(WireResponse(WireResponse::NextTask{})); });
  auto a = in_a();
  const auto waited = wait(a->session, a->t.tool, Strings{"task-1"});
  ASSERT_TRUE(waited) << waited.error();
  EXPECT_NE(waited->find("\"content\":\"42\""), std::string::npos) << *waited;
  // With no task to hand out, next prints JSON null and succeeds, so a script always has a value
  // to parse.
  EXPECT_EQ(next(a->session, a->t.tool, Strings{}), "null\n");
  EXPECT_EQ(next(a->session, a->t.tool, Strings{"+5"}), "null\n");
  // Without a timeout both verbs ask for 30,000 ms, far below the ten minutes of an ask. The
  // \"+5\" above arrives as 5, by the same reading of a leading plus as in the ask budget.
  EXPECT_EQ(commands<WireCommand::WaitResult>().at(0).timeout_ms, 30'000u);
  EXPECT_EQ(commands<WireCommand::NextTask>().at(0).timeout_ms, 30'000u);
  EXPECT_EQ(commands<WireCommand::NextTask>().at(1).timeout_ms, 5u);
}

// A task the bridge waits to hear was taken is written out first, and only
// then said to be taken, on the same connection; one that could not be
// written out is not, so the bridge hands it to the next ask.
TEST_F(ToolVerbs, NextSaysATaskWasTakenOnlyOnceItIsWrittenOut) {
  bridge_wire::TaskDelivery handed;
  handed.id = "task-7";
  handed.sender = "terminal-2";
  handed.recipient = "terminal-1";
  handed.prompt = "print 42";
  bridge_.script(CommandKind::NextTask, [&](const WireRequest& request) {
    // The request has to say that this tool confirms what it takes; the bridge can then wait for
    // that word before it counts the task as taken.
    EXPECT_TRUE(request.command.get_if<WireCommand::NextTask>()->confirms);
    // The second member says that the bridge is waiting for the confirmation. The plain NextTask
    // of the previous test leaves it out and calls for none.
    return std::optional(WireResponse(WireResponse::NextTask{handed, true}));
  });
  bridge_.script(CommandKind::TaskTaken, [](const WireRequest& request) {
    return std::optional(WireResponse(WireResponse::TaskTaken{request.command.get_if<WireCommand::TaskTaken>()->task_id}));
  });
  auto a = in_a();
  // The verb has already written the task to stdout itself, so it returns nothing more to print.
  // Returning the text as well would show the task twice.
  EXPECT_EQ(next(a->session, a->t.tool, Strings{}), "");
  EXPECT_EQ(a->t.stdout_text(), json::write(std::optional(handed)) + "\n");
  ASSERT_EQ(commands<WireCommand::TaskTaken>().size(), 1u);
  EXPECT_EQ(commands<WireCommand::TaskTaken>()[0].task_id, "task-7");
  // The word came right after the task, and nothing else.
  const auto lines = bridge_.lines();
  // Two lines for the whole exchange: the request for a task and the word that it was taken.
  ASSERT_EQ(lines.size(), 2u);

  // A second waiter in A's own terminal, despite the variable's name.
  auto b = in_a();
  // With stdout closed the write fails, and the verb must stop there. Confirming anyway would lose
  // the task, as the bridge would no longer hand it to anyone.
  b->t.stdout_open = false;
  const auto unwritten = next(b->session, b->t.tool, Strings{});
  ASSERT_FALSE(unwritten);
  EXPECT_NE(unwritten.error().message.find("stays for the next `korvale next`"), std::string::npos);
  EXPECT_EQ(commands<WireCommand::TaskTaken>().size(), 1u) << "nothing said for a task not written out";
}

// A task handed out before says so where it is written out; a word the
// bridge refuses leaves the task to another waiter, and the verb fails
// with the bridge's words.
TEST_F(ToolVerbs, NextMarksATaskHandedOutBeforeAndFailsWhenItsWordIsRefused) {
  bridge_wire::TaskDelivery handed;
  handed.id = "task-7";
  handed.sender = "terminal-2";
  handed.recipient = "terminal-1";
  handed.prompt = "print 42";
  bridge_.script(CommandKind::NextTask, [&](const WireRequest&) {
    // The third member marks a task that was handed out earlier, so its reader may be seeing it
    // for the second time.
    return std::optional(WireResponse(WireResponse::NextTask{handed, true, true}));
  });
  bridge_.script(CommandKind::TaskTaken, [](const WireRequest&) {
    return std::optional(WireResponse(WireResponse::Error{
        bridge_wire::ErrorCode::Conflict,
        "task task-7 was not taken within 5 s of being handed out; it is pending again for the next `korvale next`"}));
  });
  auto a = in_a();
  const auto refused = next(a->session, a->t.tool, Strings{});
  ASSERT_FALSE(refused);
  // The verb puts its own words first, because the task has already been printed: the reader must
  // learn not to work on it, and the bridge's text then gives the reason.
  EXPECT_EQ(refused.error().message,
            "task task-7 was written out, but it is not this waiter's: task task-7 was not taken within 5 s of being "
            "handed out; it is pending again for the next `korvale next`");
  // The task is on stdout although the verb failed, which follows from writing first and
  // confirming second. The failure is what tells the reader to disregard it.
  EXPECT_NE(a->t.stdout_text().find("\"prompt\":\"print 42\""), std::string::npos) << a->t.stdout_text();
  // The mark appears twice, as a member of the JSON and as a notice on stderr, so it reaches a
  // program that parses the task as well as a person who watches the terminal.
  EXPECT_NE(a->t.stdout_text().find("\"handed_out_before\":\"handed out before; it may have been printed already\""),
            std::string::npos)
      << a->t.stdout_text();
  EXPECT_NE(a->t.stderr_text().find("task task-7 was handed out before; it may have been printed already"),
            std::string::npos)
      << a->t.stderr_text();
}

TEST_F(ToolVerbs, AWrongReplyKindIsNamed) {
  // Answers with a valid reply of the wrong kind, as could happen between two versions. It has to
  // become an error and not be read as an empty success.
  bridge_.script(CommandKind::Recruit,
                 [](const WireRequest&) { return std::optional(WireResponse(WireResponse::UrlOpened{})); });
  bridge_.script(CommandKind::Roster,
                 [](const WireRequest&) { return std::optional(WireResponse(WireResponse::UrlOpened{})); });
  auto a = in_a();
  const std::string other_version =
      ", which is not what was asked; restart this terminal from its node's menu (Restart): its korvale may be of "
      "another Korvale version than the one running";
  // The name in the message is that of the reply that came, not of the one expected. Recruit and
  // list share the wording, so the test joins it to one common ending.
  EXPECT_EQ(recruit(a->session, Strings{"Ada"}).error(),
            "the Korvale bridge answered with a url_opened reply" + other_version);
  EXPECT_EQ(list(a->session).error(), "the Korvale bridge answered with a url_opened reply" + other_version);
}

// ---- roster

TEST(ToolRoster, Labels) {
  // These helpers only format text, so the test needs neither a bridge nor a session.
  bridge_wire::PeerSummary bare;
  bare.id = "terminal-3";
  EXPECT_EQ(label(bare), "terminal-3");

  bridge_wire::PeerSummary ada = bare;
  ada.display_name = "Ada";
  ada.agent = "coder";
  ada.role = "reviewer";
  ada.orchestrator = true;
  // The display name takes the place of the id, and the details follow in a fixed order: agent,
  // role, then the orchestrator mark. Parts that are not set leave no gap, as B's plain
  // \"(codex)\" shows in the list test.
  EXPECT_EQ(label(ada), "Ada (coder \u00b7 reviewer \u00b7 ORCHESTRATOR)");

  // The host \"local\" is shown as the home machine. When the peer is out of reach, a general
  // reason stands in until the bridge supplies its own.
  bridge_wire::PeerSummary away = bare;
  away.host = "local";
  away.reachable = false;
  EXPECT_EQ(place(away), " \u2014 on the home machine, waiting for Korvale");
  away.waiting = "its host service is starting";
  EXPECT_EQ(place(away), " \u2014 on the home machine, its host service is starting");
  // The match is exact: \"Local\" with a capital is an ordinary machine name and is printed as
  // such. Once the peer is reachable, no reason follows.
  away.host = "Local";
  away.waiting.reset();
  away.reachable = true;
  EXPECT_EQ(place(away), " \u2014 on Local");
  EXPECT_EQ(note_place(std::string("local")), " \u2014 on the home machine");
  EXPECT_EQ(section("Notes", {}), "Notes:\n  (none connected)\n");
}

TEST_F(ToolVerbs, ListShowsEverySection) {
  bridge_.script(CommandKind::Roster, [](const WireRequest&) {
    WireResponse::Roster roster;
    roster.you.id = "terminal-1";
    roster.you.display_name = "A";
    roster.you.orchestrator = true;
    bridge_wire::PeerSummary b;
    b.id = "terminal-2";
    b.display_name = "B";
    b.agent = "codex";
    roster.peers = {b};
    bridge_wire::PeerSummary bo;
    bo.id = "terminal-7";
    bo.display_name = "Bo";
    bo.task_address = bridge_wire::PeerAddress{"w", "main", "base", 7};
    roster.cross_canvas_peers = {bo};
    // The false in this summary comes out as \"locked: true\": the list shows the opposite of the
    // stored flag.
    roster.notes = {bridge_wire::ConnectedNoteSummary{"note-1", "Plan", false, "local"}};
    return std::optional<WireResponse>(roster);
  });
  auto a = in_a();
  // The portals are not set in this roster, yet their section is printed with a placeholder, so
  // the sections stay the same from one canvas to another.
  EXPECT_EQ(list(a->session),
            "You: A (ORCHESTRATOR)\n"
            "Agents:\n  B (codex)\n"
            "Cross-canvas agents:\n  Bo@main \u2014 korvale://w/main/base/terminal-7\n"
            "Notes:\n  Plan (locked: true) \u2014 on the home machine\n"
            "Portals:\n  (none connected)\n");
}

TEST_F(ToolVerbs, PeersConnectAndDismiss) {
  auto a = in_a();
  // A does not appear in its own list. An unset role, agent or address is written as null, while
  // an unset host is left out altogether.
  EXPECT_EQ(peers(a->session),
            R"([{"id":"terminal-2","display_name":"B","role":null,"agent":null,"orchestrator":false,)"
            R"("task_address":null,"capabilities":["receive_tasks","return_results","read_notes","update_notes",)"
            R"("task_links"]}])"
            "\n");
  // An agent on the canvas's home computer, seen from another machine.
  bridge_.script(CommandKind::Peers, [](const WireRequest&) {
    bridge_wire::PeerSummary a;
    a.id = "terminal-1";
    a.display_name = "A";
    a.host = "local";
    return std::optional<WireResponse>(WireResponse::Peers{{a}});
  });
  const std::string far = peers(a->session).value();
  // The JSON form replaces \"local\" too, since that word would mislead a reader on any machine
  // but the home one.
  EXPECT_NE(far.find(R"("host":"the home machine")"), std::string::npos) << far;
  bridge_.script(CommandKind::Connect, [](const WireRequest& r) {
    return std::optional<WireResponse>(WireResponse::Connected{r.command.get_if<WireCommand::Connect>()->spec});
  });
  bridge_.script(CommandKind::Dismiss, [](const WireRequest&) {
    return std::optional<WireResponse>(WireResponse::Dismissed{{"terminal-2", "B"}});
  });
  // Connect and dismiss print what the bridge's answer contains: the echoed ends of the link here,
  // and the id and name of the dismissed peer below.
  EXPECT_EQ(connect(a->session, Strings{"A", "note-1"}), "connected A \u2194 note-1\n");
  EXPECT_EQ(dismiss(a->session, Strings{"B"}), "dismissed B (terminal-2)\n");
}

// ---- notes, sync, recruit, open

TEST_F(ToolVerbs, NoteReadNumbersItsLines) {
  // The note mixes line endings. Carriage returns before a line feed are dropped, even the two
  // after \"two\", and the final line feed closes \"five\" without opening a sixth line.
  bridge_.script(CommandKind::NoteRead, [](const WireRequest&) {
    return std::optional<WireResponse>(
        WireResponse::Note{{"note-1", "Plan", "one\r\ntwo\r\r\nthree\nfour\nfive\n", "r"}});
  });
  auto a = in_a();
  EXPECT_EQ(note(a->session, a->t.tool, Strings{"read", "plan", "2", "2"}), "    2  two\n    3  three\n");
  EXPECT_EQ(note(a->session, a->t.tool, Strings{"read", "plan"}),
            "    1  one\n    2  two\n    3  three\n    4  four\n    5  five\n");
  // A start past the end is an empty success, because the note may simply be shorter than
  // expected. Zero is an error, since lines are counted from 1.
  EXPECT_EQ(note(a->session, a->t.tool, Strings{"read", "plan", "9"}), "");
  EXPECT_EQ(note(a->session, a->t.tool, Strings{"read", "plan", "0"}).error(),
            "line numbers must be positive whole numbers");

  bridge_.script(CommandKind::NoteRead, [](const WireRequest&) {
    std::string many;
    for (int k = 1; k <= 100000; ++k) many += "x\n";
    return std::optional<WireResponse>(WireResponse::Note{{"note-1", "Plan", many, "r"}});
  });
  EXPECT_EQ(note(a->session, a->t.tool, Strings{"read", "plan", "100000"}), "100000  x\n");
}

TEST_F(ToolVerbs, NoteCommandsAndTheirUsage) {
  bridge_.script(CommandKind::Notes, [](const WireRequest&) {
    return std::optional<WireResponse>(
        WireResponse::Notes{{{"note-1", "Plan \"A\"", true, std::nullopt}, {"note-2", "Log", false, "laptop"}}});
  });
  // Write, append and edit are answered with the same kind of reply, so one script serves all
  // three, and each prints the note's new revision and size.
  const auto appended = [](const WireRequest&) {
    return std::optional<WireResponse>(WireResponse::NoteAppended{{"note-1", "fnv1a-0", 3}});
  };
  bridge_.script(CommandKind::NoteWrite, appended);
  bridge_.script(CommandKind::NoteAppend, appended);
  bridge_.script(CommandKind::NoteEdit, appended);
  bridge_.script(CommandKind::NoteCreate, [](const WireRequest&) {
    return std::optional<WireResponse>(WireResponse::NoteCreated{{"note-9", "Plan"}});
  });
  auto a = in_a("piped\ntext");
  EXPECT_EQ(note(a->session, a->t.tool, Strings{"list"}),
            R"([{"id":"note-1","title":"Plan \"A\"","writable":true},{"id":"note-2","title":"Log","writable":false,)"
            R"("host":"laptop"}])"
            "\n");
  // A single \"-\" stands for stdin, and the piped line feed is kept inside the content.
  EXPECT_EQ(note(a->session, a->t.tool, Strings{"write", "plan", "-"}),
            R"({"id":"note-1","revision":"fnv1a-0","bytes":3})"
            "\n");
  // Followed by another word, the dash is ordinary text, so a list item such as \"- x\" can be
  // appended without reading stdin.
  EXPECT_EQ(note(a->session, a->t.tool, Strings{"append", "plan", "-", "x"}),
            R"({"id":"note-1","revision":"fnv1a-0","bytes":3})"
            "\n");
  // An empty old text counts as a given argument and is passed on as it is, leaving its meaning to
  // the bridge.
  EXPECT_TRUE(note(a->session, a->t.tool, Strings{"edit", "plan", "", "new"}));
  // Created without content, the request carries none rather than an empty text; with words, they
  // are joined by spaces as in a prompt.
  EXPECT_EQ(note(a->session, a->t.tool, Strings{"create", "Plan"}), "created note Plan (note-9)\n");
  EXPECT_TRUE(note(a->session, a->t.tool, Strings{"create", "Plan", "first", "line"}));
  EXPECT_EQ(commands<WireCommand::NoteWrite>().at(0).content, "piped\ntext");
  EXPECT_EQ(commands<WireCommand::NoteAppend>().at(0).content, "- x");
  EXPECT_EQ(commands<WireCommand::NoteEdit>().at(0).old_text, "");
  EXPECT_EQ(commands<WireCommand::NoteCreate>().at(0).spec.content, std::nullopt);
  EXPECT_EQ(commands<WireCommand::NoteCreate>().at(1).spec.content, "first line");

  const std::string long_usage =
      "usage: korvale note list | note read <note> [start [count]] | note write <note> <content...|-> | note edit "
      "<note> <old> <new> | note append <note> <content...|-> | note create <name> [content...]";
  // With no words at all the short list of subcommands is enough. Once a subcommand was tried, any
  // mistake brings the long form with the arguments of each.
  EXPECT_EQ(note(a->session, a->t.tool, Strings{}).error(),
            "usage: korvale note list | read | write | edit | append | create");
  // Covers too many words, too few, and a subcommand that does not exist.
  for (const Strings& words : {Strings{"list", "extra"}, Strings{"edit", "p", "a", "b", "c"}, Strings{"write", "p"},
                               Strings{"read"}, Strings{"remove", "p"}, Strings{"create"}}) {
    EXPECT_EQ(note(a->session, a->t.tool, words).error(), long_usage) << words[0];
  }
}

TEST_F(ToolVerbs, SyncRecruitAndOpen) {
  bridge_.script(CommandKind::Sync, [](const WireRequest& r) {
    const auto* sync = r.command.get_if<WireCommand::Sync>();
    // Without a machine the answer has no lines, which the verb prints as one bare line feed.
    if (!sync->machine) return std::optional<WireResponse>(WireResponse::Synced{});
    return std::optional<WireResponse>(WireResponse::Synced{{"fetched laptop", "pushed main"}});
  });
  bridge_.script(CommandKind::Recruit, [](const WireRequest& r) {
    const auto& details = r.command.get_if<WireCommand::Recruit>()->spec;
    return std::optional<WireResponse>(WireResponse::Recruited{{"terminal-8", details.name, details.replace.has_value()}});
  });
  bridge_.script(CommandKind::OpenUrl,
                 [](const WireRequest&) { return std::optional(WireResponse(WireResponse::UrlOpened{})); });
  auto a = in_a();
  EXPECT_EQ(sync(a->session, Strings{}), "\n");
  EXPECT_EQ(sync(a->session, Strings{"laptop"}), "fetched laptop\npushed main\n");
  // The first --role wins and its leading space is kept. This is the reverse of a batch, where the
  // later of two equal names counts.
  EXPECT_EQ(recruit(a->session, Strings{"Ada", "--role", " first", "--role", "second"}),
            "recruited Ada (terminal-8)\n");
  EXPECT_EQ(commands<WireCommand::Recruit>().at(0).spec.role, " first");
  // Flags may stand before the name. The word \"replaced\" comes from the reply's flag, which this
  // script sets only if the request named an agent to replace.
  EXPECT_EQ(recruit(a->session, Strings{"--replace", "B", "Ada"}), "replaced Ada (terminal-8)\n");
  // Success prints nothing, and the address reaches the bridge with its query intact.
  EXPECT_EQ(open(a->session, Strings{"https://example.com/?q=1"}), "");
  EXPECT_EQ(commands<WireCommand::OpenUrl>().at(0).url, "https://example.com/?q=1");
}

// ---- agent hooks

TEST_F(ToolVerbs, AgentEventSendsTheHookPayloadByteForByte) {
  bridge_.script(CommandKind::AgentEvent,
                 [](const WireRequest&) { return std::optional(WireResponse(WireResponse::AgentEventAccepted{})); });
  // The odd spacing and the final line feed are there on purpose: a payload that was parsed and
  // written again would lose them.
  const std::string payload = "{ \"hook_event_name\" : \"Stop\", \"x\": [1, 2] }\n";
  auto a = in_a(payload);
  // Words after the verb do not matter here, neither a flag nor a stray one. The kind is read from
  // the payload's hook_event_name, while the payload itself is forwarded untouched.
  EXPECT_EQ(agent_event(a->session, a->t.tool, Strings{"--if-bridged", "extra"}), "");
  ASSERT_EQ(commands<WireCommand::AgentEvent>().size(), 1u);
  EXPECT_EQ(commands<WireCommand::AgentEvent>()[0].kind, "Stop");
  EXPECT_EQ(commands<WireCommand::AgentEvent>()[0].payload, payload);

  // An array, an absent name, a name that is a number or empty, text that is not JSON, and empty
  // stdin get the same message, since the cure is the same for each.
  for (const char* bad : {"[]", "{}", R"({"hook_event_name": 3})", R"({"hook_event_name": ""})", "not json", ""}) {
    auto b = in_a(bad);
    EXPECT_EQ(agent_event(b->session, b->t.tool, Strings{}).error(),
              "agent-event expects a hook payload (JSON with hook_event_name) on stdin")
        << bad;
  }
  // The payload is the last word, and the words before it are passed over. Its kind is a fixed
  // name and is not taken from the JSON, and back() is needed because the Stop event above is
  // still on record.
  EXPECT_EQ(codex_notify(a->session, Strings{"prog", "arg", R"({"type":"agent-turn-complete"})"}), "");
  EXPECT_EQ(commands<WireCommand::AgentEvent>().back().kind, "codex-notify");
  EXPECT_EQ(commands<WireCommand::AgentEvent>().back().payload, R"({"type":"agent-turn-complete"})");
}

}  // namespace
}  // namespace korvale_cli::verbs
