// Every verb group of the korvale tool against a real bridge: the tool in
// shell terminals wired on a canvas layer of a real korvaled.
#include "verbs_layer.h"

namespace {

using namespace verbs_e2e;

TEST_F(Verbs, AnAskTypedInOneTerminalIsTakenWithNextAndAnsweredWithResultInTheOther) {
  // B waits for its next task before A asks.
  type(b_, "korvale next 60000; echo \"NEXT-EXIT-$?\"\r");
  type(a_, "korvale ask B \"print 42\"; echo \"ASK-EXIT-$?\"\r");
  ASSERT_TRUE(desk_->wait_output(b_.terminal, "NEXT-EXIT-0", 60s)) << desk_->output(b_.terminal);
  const std::string next = desk_->output(b_.terminal);
  std::smatch id;
  ASSERT_TRUE(std::regex_search(next, id, std::regex("\\{\"id\":\"(task-[0-9a-z-]+)\""))) << next;
  EXPECT_NE(next.find("\"sender\":\"terminal-1\""), std::string::npos) << next;
  EXPECT_NE(next.find("\"prompt\":\"print 42\""), std::string::npos) << next;

  type(b_, "korvale result " + id[1].str() + " 42; echo \"RESULT-EXIT-$?\"\r");
  ASSERT_TRUE(desk_->wait_output(b_.terminal, "RESULT-EXIT-0", 60s)) << desk_->output(b_.terminal);
  EXPECT_NE(desk_->output(b_.terminal).find("\"state\":\"completed\""), std::string::npos);
  ASSERT_TRUE(desk_->wait_output(a_.terminal, "ASK-EXIT-0", 90s)) << desk_->output(a_.terminal);
  EXPECT_NE(desk_->output(a_.terminal).find("\r\n42\r\nASK-EXIT-0"), std::string::npos) << desk_->output(a_.terminal);
}

TEST_F(Verbs, SendWaitTasksNextResultAndCancelFollowOneTaskThrough) {
  const auto sent = as(a_, {"send", "B", "fix", "it"});
  ASSERT_EQ(sent.status.code, 0) << sent.stderr_data;
  const std::string id = line_of(sent.stdout_data);
  EXPECT_TRUE(std::regex_match(sent.stdout_data, std::regex("task-[0-9a-z-]+\n"))) << sent.stdout_data;

  struct Step {
    std::string name;
    const Agent* who;
    std::vector<std::string> args;
    int status;
    std::string out;  // a part of standard output, or all of standard error on failure
  };
  const std::vector<Step> steps = {
      // No result in the time given: the task stays open, and nothing on
      // standard output reads as one.
      {"nothing yet",
       &a_,
       {"wait", id, "0"},
       3,
       "korvale: no result for task " + id + " yet; it stays open: `korvale wait " + id +
           "` waits again, `korvale "
           "cancel " +
           id + "` drops it\n"},
      {"only the sender waits", &b_, {"wait", id, "0"}, 2, "korvale: only the task sender can wait for its result\n"},
      {"the sender's list", &a_, {"tasks"}, 0, "\"id\":\"" + id + "\""},
      // The canvas's names stand beside the ids, which stay for the callers that read them.
      {"the list names both ends",
       &a_,
       {"tasks"},
       0,
       "\"sender\":\"terminal-1\",\"sender_name\":\"A\",\"recipient\":\"terminal-2\",\"recipient_name\":\"B\""},
      {"the recipient takes it", &b_, {"next", "0"}, 0, "\"prompt\":\"fix it\""},
      {"nothing more queued", &b_, {"next", "0"}, 0, "null\n"},
      {"only the recipient answers",
       &a_,
       {"result", id, "done"},
       2,
       "korvale: only the task recipient can submit its result\n"},
      {"the recipient answers", &b_, {"result", id, "done"}, 0, "\"state\":\"completed\""},
      {"the sender has the result", &a_, {"wait", id}, 0, "\"content\":\"done\""},
      {"the result names both ends",
       &a_,
       {"wait", id},
       0,
       "{\"task_id\":\"" + id +
           "\",\"sender\":\"terminal-1\",\"sender_name\":\"A\",\"recipient\":\"terminal-2\",\"recipient_name\":"
           "\"B\",\"completed_at_ms\":"},
      {"a finished task is not cancelled", &a_, {"cancel", id}, 2, "korvale: task already has a result\n"},
      {"no such task",
       &a_,
       {"wait", "nope", "0"},
       2,
       "korvale: no task nope; `korvale tasks` lists the tasks this terminal sent or took\n"},
      {"a wait that is not milliseconds", &a_, {"wait", id, "soon"}, 2, "korvale: timeout must be milliseconds\n"},
      {"--failed out of place",
       &b_,
       {"result", id, "x", "--failed"},
       2,
       "korvale: --failed must come right after `result`\n"},
  };
  for (const auto& s : steps) {
    const auto out = as(*s.who, s.args);
    EXPECT_EQ(out.status.code, s.status) << s.name << ": " << out.stderr_data;
    if (s.status == 0) {
      EXPECT_NE(out.stdout_data.find(s.out), std::string::npos) << s.name << ": " << out.stdout_data;
    } else {
      EXPECT_EQ(out.stderr_data, s.out) << s.name;
      EXPECT_EQ(out.stdout_data, "") << s.name;
    }
  }

  // A task stopped by its sender is never handed out.
  const auto second = as(a_, {"send", "B", "-"}, "not\nneeded\n");
  ASSERT_EQ(second.status.code, 0) << second.stderr_data;
  const std::string other = line_of(second.stdout_data);
  const auto cancelled = as(a_, {"cancel", other, "changed", "my", "mind"});
  EXPECT_EQ(cancelled.status.code, 0) << cancelled.stderr_data;
  EXPECT_EQ(cancelled.stdout_data, "cancelled " + other + "\n");
  EXPECT_EQ(as(b_, {"next", "0"}).stdout_data, "null\n");
  const auto failed = as(a_, {"wait", other, "0"});
  EXPECT_NE(failed.stdout_data.find("\"content\":\"cancelled by A: changed my mind\""), std::string::npos)
      << failed.stdout_data;

  // This bridge keeps task links: a task that replaces another stops it.
  const std::string third = line_of(as(a_, {"send", "B", "old", "plan"}).stdout_data);
  const auto replacing = as(a_, {"send", "B", "--replaces", third, "new", "plan"});
  ASSERT_EQ(replacing.status.code, 0) << replacing.stderr_data;
  EXPECT_EQ(replacing.stderr_data, "");
  const std::string fourth = line_of(replacing.stdout_data);
  const auto taken = as(b_, {"next", "0"});
  EXPECT_NE(taken.stdout_data.find("\"id\":\"" + fourth + "\""), std::string::npos) << taken.stdout_data;
  EXPECT_NE(taken.stdout_data.find("\"replaces\":\"" + third + "\""), std::string::npos) << taken.stdout_data;
  const auto replaced = as(a_, {"wait", third, "0"});
  EXPECT_NE(replaced.stdout_data.find("replaced by task " + fourth + " from A"), std::string::npos)
      << replaced.stdout_data;
}

TEST_F(Verbs, AskOfAFailedTaskSaysSoAndFails) {
  auto asker = sys::Child::spawn([&] {
    sys::Command command;
    command.program = a_.tool;
    command.args = {"ask", "B", "do", "X"};
    command.inherit_env = false;
    command.env = a_.env;
    command.timeout = std::chrono::seconds(90);
    return command;
  }());
  ASSERT_TRUE(asker);
  std::string task;
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        const auto next = as(b_, {"next", "1000"});
        std::smatch id;
        if (!std::regex_search(next.stdout_data, id, std::regex("\"id\":\"(task-[0-9a-z-]+)\""))) return false;
        task = id[1].str();
        return true;
      },
      60s));
  const auto failed = as(b_, {"result", "--failed", task, "no", "disk", "space"});
  ASSERT_EQ(failed.status.code, 0) << failed.stderr_data;
  auto answer = asker->wait();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status.code, 2);
  EXPECT_EQ(answer->stdout_data, "");
  EXPECT_EQ(answer->stderr_data, "korvale: B reported that task " + task + " failed: no disk space\n");
}

TEST_F(Verbs, ListPeersAndCheckShowTheWiringAndTheScreen) {
  const auto list = as(a_, {"list"});
  ASSERT_EQ(list.status.code, 0) << list.stderr_data;
  EXPECT_EQ(list.stdout_data,
            "You: A (shell)\n"
            "Agents:\n  B (shell)\n"
            "Cross-canvas agents:\n  (none connected)\n"
            "Notes:\n  Plan (writable)\n  Rules (locked: true)\n"
            "Portals:\n  (none connected)\n");
  const auto peers = as(a_, {"peers"});
  ASSERT_EQ(peers.status.code, 0) << peers.stderr_data;
  EXPECT_TRUE(peers.stdout_data.starts_with("[{\"id\":\"terminal-2\",")) << peers.stdout_data;
  EXPECT_EQ(peers.stdout_data.find("terminal-3"), std::string::npos) << peers.stdout_data;
  EXPECT_TRUE(peers.stdout_data.ends_with("]\n")) << peers.stdout_data;

  type(b_, "echo SCREEN-\"MARK\"\r");
  ASSERT_TRUE(desk_->wait_output(b_.terminal, "SCREEN-MARK"));
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        return as(a_, {"check", "B"}).stdout_data.find("SCREEN-MARK") != std::string::npos;
      },
      30s));
}

TEST_F(Verbs, NotesAreListedReadWrittenEditedAndAppended) {
  struct Step {
    std::string name;
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string out;                                 // all of standard output, or of standard error on failure
    std::optional<std::string> file = std::nullopt;  // the note's file, as the desktop shows it, after the step
  };
  const std::vector<Step> steps = {
      {"list",
       {"note", "list"},
       "",
       0,
       "[{\"id\":\"note-5\",\"title\":\"Plan\",\"writable\":true},{\"id\":\"note-6\",\"title\":\"Rules\","
       "\"writable\":false}]\n"},
      {"a new note reads empty", {"note", "read", "Plan"}, "", 0, ""},
      {"write from standard input", {"note", "write", "Plan", "-"}, "line one\r\nline two\n", 0, ""},
      {"read it back", {"note", "read", "Plan"}, "", 0, "    1  line one\n    2  line two\n"},
      {"edit", {"note", "edit", "Plan", "one", "ONE"}, "", 0, ""},
      {"append", {"note", "append", "Plan", "line", "three"}, "", 0, ""},
      {"read from line 2, one line", {"note", "read", "Plan", "2", "1"}, "", 0, "    2  line two\n"},
      {"read past the end", {"note", "read", "Plan", "9"}, "", 0, ""},
      {"the appended line is a line of its own",
       {"note", "read", "Plan"},
       "",
       0,
       "    1  line ONE\n    2  line two\n    3  line three\n",
       "line ONE\r\nline two\nline three"},
      {"a note whose last line has no line break", {"note", "write", "Plan", "first"}, "", 0, ""},
      {"append onto it", {"note", "append", "Plan", "second"}, "", 0, ""},
      {"and once more", {"note", "append", "Plan", "third"}, "", 0, ""},
      {"each append on a line of its own",
       {"note", "read", "Plan"},
       "",
       0,
       "    1  first\n    2  second\n    3  third\n",
       "first\nsecond\nthird"},
      {"a locked note",
       {"note", "write", "Rules", "x"},
       "",
       2,
       "korvale: the note \"Rules\" is locked, so it can be read but not changed; only the user can unlock it on "
       "the canvas\n"},
      {"a line number of 0",
       {"note", "read", "Plan", "0"},
       "",
       2,
       "korvale: line numbers must be positive whole numbers\n"},
      {"no sub-verb", {"note"}, "", 2, "korvale: usage: korvale note list | read | write | edit | append | create\n"},
  };
  for (const auto& s : steps) {
    const auto out = as(a_, s.args, s.input);
    EXPECT_EQ(out.status.code, s.status) << s.name << ": " << out.stderr_data;
    if (s.status != 0) {
      EXPECT_EQ(out.stderr_data, s.out) << s.name;
    } else if (s.args[1] == "write" || s.args[1] == "edit" || s.args[1] == "append") {
      EXPECT_TRUE(std::regex_match(out.stdout_data, std::regex("\\{\"id\":\"note-5\",\"revision\":\"[^\"]+\","
                                                               "\"bytes\":[0-9]+\\}\n")))
          << s.name << ": " << out.stdout_data;
    } else {
      EXPECT_EQ(out.stdout_data, s.out) << s.name;
    }
    if (s.file) {
      EXPECT_EQ(test_support::read_text(temp_ / "workspaces" / "w" / "notes" / "c" / "5.md"), *s.file) << s.name;
    }
  }
}

// Every refusal says in plain words what is wrong and what to do: no wire
// code, no library's words.
TEST_F(Verbs, RefusalsAndMissingVariablesFailWithTheirTextsAndStatusTwo) {
  Env no_socket = a_.env;
  no_socket.erase("KORVALE_BRIDGE_SOCKET");
  Env no_token = a_.env;
  no_token.erase("KORVALE_PEER_TOKEN");
  Env wrong_token = a_.env;
  wrong_token["KORVALE_PEER_TOKEN"] = b_.env["KORVALE_PEER_TOKEN"];
  Env gone = a_.env;
  gone.erase("KORVALE_BRIDGE_TCP");
  gone["KORVALE_BRIDGE_SOCKET"] = (temp_ / "gone.sock").string();
  const std::string not_wired = "korvale: C is not wired to this terminal; wire them on the canvas\n";
  struct Case {
    std::string name;
    Env env;
    std::vector<std::string> args;
    std::string error;  // standard error, or its beginning when it ends in "…"
  };
  const std::vector<Case> cases = {
      {"an unknown peer",
       a_.env,
       {"send", "Nobody", "hi"},
       "korvale: no agent on this canvas is named \"Nobody\"; wired to this terminal: \"B\"\n"},
      {"a task for a peer not wired to A", a_.env, {"ask", "C", "hi"}, not_wired},
      {"keys for a peer not wired to A", a_.env, {"ask", "C", "--raw", "x"}, not_wired},
      {"keys for it by its id", a_.env, {"ask", "terminal-3", "--raw", "x"}, not_wired},
      {"a screen of a peer not wired to A", a_.env, {"check", "C"}, not_wired},
      {"a note nobody has",
       a_.env,
       {"note", "read", "Todo"},
       "korvale: no note named \"Todo\" is on this canvas; `korvale list` shows the notes wired to this terminal\n"},
      {"no socket variable",
       no_socket,
       {"list"},
       "korvale: KORVALE_BRIDGE_SOCKET is not set; run this command inside a Korvale terminal\n"},
      {"no token variable",
       no_token,
       {"send", "B", "hi"},
       "korvale: KORVALE_PEER_TOKEN is not set; run this command inside a Korvale terminal\n"},
      {"another terminal's token",
       wrong_token,
       {"peers"},
       "korvale: this terminal is not registered with the bridge; open this terminal's canvas in Korvale, or if it "
       "is open, restart this terminal from its node's menu (Restart)\n"},
      {"a bridge that is not there", gone, {"peers"}, "korvale: cannot reach the Korvale bridge (…"},
      {"an orchestrator's verb",
       a_.env,
       {"dismiss", "B"},
       "korvale: this terminal is not an Orchestrator; only an agent the user marks Orchestrator (right-click it on "
       "the canvas) may change the canvas\n"},
      {"peers with an argument", a_.env, {"peers", "x"}, "korvale: usage: korvale peers; run `korvale help`\n"},
      {"an unknown verb",
       a_.env,
       {"frobnicate"},
       "korvale: unknown command \"frobnicate\"; run `korvale help` for the commands\n"},
  };
  for (const auto& c : cases) {
    const auto out = korvale(a_.tool, c.args, c.env);
    EXPECT_EQ(out.status.code, 2) << c.name;
    EXPECT_EQ(out.stdout_data, "") << c.name;
    if (c.error.ends_with("…")) {
      EXPECT_TRUE(out.stderr_data.starts_with(c.error.substr(0, c.error.size() - std::string("…").size())) &&
                  out.stderr_data.ends_with("\n") && out.stderr_data.find('\n') == out.stderr_data.size() - 1)
          << c.name << ": " << out.stderr_data;
    } else {
      EXPECT_EQ(out.stderr_data, c.error) << c.name;
    }
    for (const char* raw : {"orchestration request failed", "Forbidden", "NotFound", "peers are not connected"}) {
      EXPECT_EQ(out.stderr_data.find(raw), std::string::npos) << c.name << ": " << out.stderr_data;
    }
  }
  // None of the refused sends made a task.
  const auto tasks = as(a_, {"tasks"});
  EXPECT_EQ(tasks.stdout_data, "[]\n") << tasks.stdout_data;
}

TEST_F(Verbs, TheToolReachesTheRealBridgeOverLoopbackTcpWhenItsSocketIsOutOfReach) {
  if (!a_.env.contains("KORVALE_BRIDGE_TCP")) GTEST_SKIP() << "this start has no bridge TCP address";
  Env env = a_.env;
  env["KORVALE_BRIDGE_SOCKET"] = (temp_ / "gone" / endpoint_).string();
  const auto sent = korvale(a_.tool, {"send", "B", "over", "tcp"}, env);
  ASSERT_EQ(sent.status.code, 0) << sent.stderr_data;
  const auto next = as(b_, {"next", "0"});
  EXPECT_NE(next.stdout_data.find("\"prompt\":\"over tcp\""), std::string::npos) << next.stdout_data;

  // A listener that is not this terminal's bridge gets no token.
  Env elsewhere = a_.env;
  elsewhere["KORVALE_BRIDGE_SOCKET"] = (temp_ / "gone" / "w-another.sock").string();
  const auto refused = korvale(a_.tool, {"peers"}, elsewhere);
  EXPECT_EQ(refused.status.code, 2);
  EXPECT_NE(refused.stderr_data.find("isn't this terminal's bridge"), std::string::npos) << refused.stderr_data;
}

}  // namespace
