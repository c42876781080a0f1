/*
 * Drives main end to end with a test tool and a writer that collects into a string, then checks
 * the status, output and notices. Cases without a bridge run on an empty environment; cases with
 * one start a ScriptedBridge in a temporary folder and take their variables from it, so the order
 * of checks shows both in the messages and in the requests the bridge recorded.
 */
#include "korvale-cli/entry.h"

#include <gtest/gtest.h>

#include "korvale-cli/reference.h"
#include "korvale-cli/testing/scripted_bridge.h"
#include "korvale-cli/testing/test_tool.h"
#include "test_support/test_support.h"

namespace korvale_cli {
namespace {

using korvale_cli::testing::TestTool;
using Strings = std::vector<std::string>;

struct Ran {
  int status;
  std::string out;
  std::string err;
};

// Each call builds a fresh tool, so nothing carries over from one run to the next except what a
// shared bridge has recorded.
Ran run(const Strings& args, std::map<std::string, std::string> env = {}) {
  TestTool t(std::move(env));
  std::string out;
  const int status = main(args, t.tool, [&](std::string_view bytes, std::string&) {
    out += bytes;
    return true;
  });
  return {status, out, t.stderr_text()};
}

TEST(ToolEntry, VerbsThatNeedNoBridge) {
  // The version handler ignores its words, so the extra one is no error, unlike the extra words
  // given to help below.
  EXPECT_EQ(run({"-V", "--anything"}).out, "korvale 0.1.30\n");
  EXPECT_EQ(run({"--help"}).out, reference::help());
  EXPECT_EQ(run({"-h", "--markdown"}).out, reference::markdown());
  EXPECT_EQ(run({"help", "--skill"}).out, reference::skill());
  for (const Strings& args : {Strings{"help", "--skill", "--markdown"}, Strings{"help", "extra"}}) {
    const auto r = run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "korvale: usage: korvale help [--markdown | --skill]\n");
  }
}

TEST(ToolEntry, UnknownCommandsAndBareAddresses) {
  // The word that is not a command is named, quoted as typed.
  const std::pair<Strings, std::string> cases[] = {
      {{"frobnicate"}, "\"frobnicate\""},
      {{"frob", "peers"}, "\"frob\""},
      {{"https://example.com", "extra"}, "\"https://example.com\""},
      {{"LIST"}, "\"LIST\""},
      {{"a\x1b[2Jb"}, "\"a\\u{1b}[2Jb\""},
  };
  // An address followed by a second word falls through to the unknown command, since just a lone
  // address becomes `open`; "LIST" shows that the lookup minds case.
  for (const auto& [args, named] : cases) {
    const auto r = run(args);
    EXPECT_EQ(r.status, 2) << named;
    EXPECT_EQ(r.err, "korvale: unknown command " + named + "; run `korvale help` for the commands\n");
  }
  // A lone address is `open`, which needs the terminal's bridge.
  EXPECT_EQ(run({"https://example.com"}).err,
            "korvale: KORVALE_BRIDGE_SOCKET is not set; run this command inside a Korvale terminal\n");
  // The byte 0xff occurs in no valid UTF-8 text, so the check on the arguments stops this before
  // the lookup.
  EXPECT_EQ(run({"\xff"}).status, 2);
}

TEST(ToolEntry, BridgeVerbsOpenTheSessionFirst) {
  // The surplus word would be a usage error, but the session opens first and its failure is the
  // one that shows.
  EXPECT_EQ(run({"peers", "extra"}).err,
            "korvale: KORVALE_BRIDGE_SOCKET is not set; run this command inside a Korvale terminal\n");
  // Outside a canvas terminal, an agent hook that may go unbridged does nothing.
  const auto hook = run({"agent-event", "--if-bridged"});
  EXPECT_EQ(hook.status, 0);
  EXPECT_EQ(hook.out + hook.err, "");

  test_support::TempDir temp;
  korvale_cli::testing::ScriptedBridge bridge(temp.path());
  bridge.add_peer("terminal-1", "tok", "A");
  const auto listed = run({"peers", "extra"}, bridge.terminal_env("terminal-1"));
  EXPECT_EQ(listed.status, 2);
  EXPECT_EQ(listed.err, "korvale: usage: korvale peers; run `korvale help`\n");
  // The words are refused before the verb's body runs, so the bridge has heard nothing yet.
  EXPECT_TRUE(bridge.requests().empty());
  // Nothing is scripted for this command, so the bridge records the request and then gives its
  // fallback error, which becomes the message.
  const auto opened = run({"http://a.example"}, bridge.terminal_env("terminal-1"));
  EXPECT_EQ(opened.err, "korvale: the scripted bridge has no answer for open_url\n");
  ASSERT_EQ(bridge.requests().size(), 1u);
  EXPECT_EQ(bridge.requests()[0].command,
            bridge_wire::WireCommand(bridge_wire::WireCommand::OpenUrl{"http://a.example"}));
}

TEST(ToolEntry, AskpassModeWinsOverAnyVerb) {
  // As a verb, --version would end with status 0; status 1 and the askpass wording show that the
  // word was not looked up.
  const auto r = run({"--version"}, std::map<std::string, std::string>{{"KORVALE_ASKPASS_SOCKET", "10.0.0.1:1"},
                                                                       {"KORVALE_ASKPASS_TOKEN", "t"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "korvale askpass: the askpass socket must be on this machine\n");
}

TEST(ToolEntry, AnOutputFailureIsReported) {
  TestTool t;
  const int status = main({"--version"}, t.tool, [](std::string_view, std::string& error) {
    error = "No space left on device (os error 28)";
    return false;
  });
  // The verb itself succeeded; the failed write alone makes the status 2.
  EXPECT_EQ(status, 2);
  EXPECT_EQ(t.stderr_text(), "korvale: could not write output: No space left on device (os error 28)\n");
}

}  // namespace
}  // namespace korvale_cli
