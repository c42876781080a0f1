/*
 * Checks the portal verb in stages: words to operation through op, reply to text through render,
 * and whole commands through run against a scripted bridge. The first stage compares JSON, so one
 * string covers an operation's kind, fields and defaults. The later tests make their own temporary
 * directory, and those that use a bridge script its answers before they run a command. The
 * screenshot number outlives a single render call, so the saving test works from the number it
 * first sees.
 */
#include "korvale-cli/verbs/portal.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "korvale-cli/testing/scripted_bridge.h"
#include "korvale-cli/testing/test_tool.h"
#include "platform/json/json.h"
#include "test_support/test_support.h"

namespace korvale_cli::portal {
namespace {

using bridge_wire::CommandKind;
using bridge_wire::WireCommand;
using bridge_wire::WireRequest;
using bridge_wire::WireResponse;
using bridge_wire::portal::PortalOp;
using bridge_wire::portal::PortalReply;
using korvale_cli::testing::TestTool;
using Env = std::map<std::string, std::string>;
using Strings = std::vector<std::string>;

// The full text is spelled out here, so a change to the command's wording has to be made in this
// copy as well.
constexpr std::string_view kUsage =
    "usage: korvale portal devices | create <url> [--name <name>] [--size WxH] [--simulator <id>] | close <portal> | "
    "<verb> <portal> [args...]";

// The operation's wire form, the clearest way to compare one.
std::string wire(const Strings& words) {
  // The verb is words[0], so the list must hold at least one word; a verb alone passes an empty
  // span as the rest.
  auto got = op(words[0], args::Words(words).subspan(1));
  return got ? json::write(*got) : "error: " + got.error();
}

// Each row is the words after "portal" with the portal's own name left out, since op never sees
// it. Tabs are counted from 1 in words and from 0 on the wire, so "+2" becomes index 1. Text words
// are joined by one blank, so "Ada" and " Lovelace" give two blanks between the names. Scroll
// without a number means 600 pixels, and back and ua ignore surplus words.
TEST(ToolPortal, VerbsBecomeOperations) {
  const std::pair<Strings, std::string> cases[] = {
      {{"navigate", "https://a.example"}, R"({"op":"navigate","url":"https://a.example"})"},
      {{"open", "https://a.example"}, R"({"op":"navigate","url":"https://a.example"})"},
      {{"back", "extra", "words"}, R"({"op":"back"})"},
      {{"tab-new"}, R"({"op":"tab_new"})"},
      {{"tab", "+2"}, R"({"op":"tab_select","index":1})"},
      {{"tab-close", "3"}, R"({"op":"tab_close","index":2})"},
      {{"click", "@e12"}, R"({"op":"click","target":{"kind":"ref","elem_ref":"e12"}})"},
      {{"fill", "#name", "Ada", " Lovelace"},
       R"({"op":"fill","target":{"kind":"css","selector":"#name"},"value":"Ada  Lovelace"})"},
      {{"type", "hello", "world"}, R"({"op":"type","target":null,"text":"hello world"})"},
      {{"select-all"}, R"({"op":"select_all","target":null})"},
      {{"clear", "10,20"}, R"({"op":"clear","target":{"kind":"point","x":10.0,"y":20.0}})"},
      {{"check", "#a"}, R"({"op":"check","target":{"kind":"css","selector":"#a"},"on":true})"},
      {{"uncheck", "#a"}, R"({"op":"check","target":{"kind":"css","selector":"#a"},"on":false})"},
      {{"scroll", "down"}, R"({"op":"scroll","direction":"down","pixels":600,"target":null})"},
      {{"scroll", "up", "+50", "@e1"},
       R"({"op":"scroll","direction":"up","pixels":50,"target":{"kind":"ref","elem_ref":"e1"}})"},
      {{"evaluate", "1", "+", "1"}, R"({"op":"evaluate","expression":"1 + 1"})"},
      {{"resize", "640x480"}, R"({"op":"resize","width":640,"height":480})"},
      {{"ua"}, R"({"op":"ua","preset":null})"},
      {{"ua", "iphone", "extra"}, R"({"op":"ua","preset":"iphone"})"},
      {{"key", "Ctrl + Shift + Tab"},
       R"({"op":"key","key":{"key":"Tab","modifiers":{"alt":false,"control":true,"meta":false,"shift":true}}})"},
      {{"button", "lock"}, R"({"op":"button","button":"lock"})"},
      {{"adb", "shell", "ls -l"}, R"({"op":"adb","args":["shell","ls -l"]})"},
      {{"swipe", "1,2", "3,4"},
       R"({"op":"swipe","from":{"kind":"point","x":1.0,"y":2.0},"to":{"kind":"point","x":3.0,"y":4.0}})"},
  };
  // The verb is printed on a mismatch, since the rows share this one line.
  for (const auto& [words, expected] : cases) EXPECT_EQ(wire(words), expected) << words[0];
}

// Words that must not become an operation. 4294967296 is 2 to the 32nd, one more than a 32-bit
// unsigned number holds, and gets the same answer as 0 instead of wrapping round to it. The word
// after a scroll direction is read as pixels, so "#sel" there is a bad number and not a target; a
// target needs the pixels before it. Some verbs answer with a short usage naming their one
// argument, others with the whole usage text.
TEST(ToolPortal, WordRefusals) {
  const std::string usage(kUsage);
  const std::pair<Strings, std::string> cases[] = {
      {{"navigate"}, "usage: korvale portal \u2026 <portal> <url>"},
      {{"click"}, "usage: korvale portal \u2026 <portal> <selector>"},
      {{"click", "a", "b"}, "usage: korvale portal \u2026 <portal> <selector>"},
      {{"tab", "0"}, "tabs are numbered from 1"},
      {{"tab", "-1"}, "tabs are numbered from 1"},
      {{"tab", "4294967296"}, "tabs are numbered from 1"},
      {{"tab"}, "usage: korvale portal \u2026 <portal> <tab number>"},
      {{"scroll", "sideways"}, "scroll direction must be up, down, left or right"},
      {{"scroll", "down", "#sel"}, "scroll pixels must be a number"},
      {{"scroll", "down", "1", "#a", "#b"}, usage},
      {{"scroll"}, usage},
      {{"tab-new", "a", "b"}, usage},
      {{"fill", "#a"}, usage},
      {{"type"}, usage},
      {{"clear", "a", "b"}, usage},
      {{"swipe", "1,2"}, usage},
      {{"adb"}, usage},
      {{"button", "power"}, "button must be home, lock or side"},
      {{"resize", "50x50"}, "size must be WxH with each side between 100 and 8192, not 50x50"},
      {{"key", "ctrl+"}, "invalid key chord ctrl+; a modifier needs a key"},
      {{"click", "@E3"}, "invalid element ref @E3; expected @e followed by a number"},
      {{"dance"}, "unknown portal command dance; run `korvale help`"},
  };
  // The "error: " comes from wire, not from op, and keeps a refusal from being mistaken for an
  // operation's JSON.
  for (const auto& [words, message] : cases) EXPECT_EQ(wire(words), "error: " + message) << words[0];
}

TEST(ToolPortal, Base64) {
  // White space may fall inside a group of four characters, not just between groups.
  EXPECT_EQ(base64_decode("aGVs\nbG8g d29y\tbGQ="), "hello world");
  // Decoding stops at the first "=", so the characters after it are not looked at and cannot make
  // the text invalid.
  EXPECT_EQ(base64_decode("aGk=!!!"), "hi");
  // Padding is optional: three characters carry 18 bits, which give the two bytes of "hi" and two
  // spare bits that are dropped.
  EXPECT_EQ(base64_decode("aGk"), "hi");
  EXPECT_EQ(base64_decode(""), "");
  // Before any "=", a character outside the alphabet refuses the whole text; nothing decoded so
  // far is returned.
  EXPECT_FALSE(base64_decode("aG!k"));
  // "-" belongs to the URL form of base64, which is not accepted.
  EXPECT_FALSE(base64_decode("aGk-"));
}

// Covers the one-line replies first, then the path, content, mode and collision behaviour of saved
// screenshots.
TEST(ToolPortal, RepliesAndScreenshots) {
  test_support::TempDir temp;
  // TMPDIR points the tool at this test's directory, so saved files land there and the expected
  // path can be built from it.
  TestTool t(Env{{"TMPDIR", temp.path().string()}});
  EXPECT_EQ(render(PortalReply::Done{}, t.tool), "ok\n");
  EXPECT_EQ(render(PortalReply::Navigated{"https://a.example/", "A"}, t.tool), "url: https://a.example/\ntitle: A\n");
  EXPECT_EQ(render(PortalReply::Viewport{1280, 800}, t.tool), "viewport: 1280x800\n");
  // "!" is not base64, so the reply fails at decoding with a message of its own.
  EXPECT_EQ(render(PortalReply::Screenshot{"!"}, t.tool).error(), "the portal sent an invalid screenshot");

  // Eight base64 characters are 48 bits, so this is a six-byte file: the first six bytes of the
  // PNG signature. Rendering does not ask for a complete image.
  auto first = render(PortalReply::Screenshot{"iVBORw0K"}, t.tool);
  auto second = render(PortalReply::Screenshot{"iVBORw0K"}, t.tool);
  ASSERT_TRUE(first && second);
  const std::string prefix = (temp.path() / "korvale-portal-4242-").string();
  ASSERT_TRUE(first->starts_with(prefix)) << *first;
  // The counter's starting value is not assumed; stoi stops at the "." of ".png", and the later
  // names are reckoned from n.
  const int n = std::stoi(first->substr(prefix.size()));
  EXPECT_EQ(*second, prefix + std::to_string(n + 1) + ".png\n");
  // The output ends in a line feed, which is not part of the path.
  const std::filesystem::path saved = first->substr(0, first->size() - 1);
  EXPECT_EQ(test_support::read_text(saved), "\x89PNG\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(saved.c_str(), &st), 0);
  // The mask drops the file type bits, leaving the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A file of the next name already there is not overwritten.
  const auto next = temp.path() / ("korvale-portal-4242-" + std::to_string(n + 2) + ".png");
  // The two renders took n and n + 1, so n + 2 is the name the next one will try. It must exist
  // before that render for the collision to happen.
  test_support::write_file(next, "mine");
  auto refused = render(PortalReply::Screenshot{"iVBORw0K"}, t.tool);
  ASSERT_FALSE(refused);
  // A taken name is an error for the caller; the render does not move on to another number. 17 is
  // Linux's EEXIST.
  EXPECT_EQ(refused.error(), "could not save the screenshot: File exists (os error 17)");
  EXPECT_EQ(test_support::read_text(next), "mine");
}

// Drives run from words to printed text and looks at what reached the bridge, then at word errors
// that must not reach it.
TEST(ToolPortal, TheAdministrativeFormsAndOneOperation) {
  test_support::TempDir temp;
  korvale_cli::testing::ScriptedBridge bridge(temp.path());
  bridge.add_peer("terminal-1", "tok", "A");
  // Scripts are set per command kind, and the answers here do not depend on the request, so what
  // was sent is checked separately below.
  bridge.script(CommandKind::PortalCreate, [](const WireRequest&) {
    return std::optional<WireResponse>(WireResponse::PortalCreated{{"portal-5", "Docs"}});
  });
  bridge.script(CommandKind::PortalClose,
                [](const WireRequest&) { return std::optional(WireResponse(WireResponse::PortalClosed{})); });
  bridge.script(CommandKind::PortalDevices,
                [](const WireRequest&) { return std::optional(WireResponse(WireResponse::PortalDevices{"none"})); });
  bridge.script(CommandKind::Portal, [](const WireRequest&) {
    return std::optional<WireResponse>(WireResponse::Portal{PortalReply::Text{"Hello"}});
  });
  // The tool gets the environment of the peer added above, from which the session is then made.
  TestTool t(bridge.terminal_env("terminal-1"));
  auto session = session::Session::from_env(t.tool);
  ASSERT_TRUE(session);
  const auto run_words = [&](const Strings& words) { return run(*session, t.tool, words); };

  EXPECT_EQ(run_words({"devices", "extra"}), "none\n");
  // With --name given twice the first one counts; the recorded request below shows "Docs". The
  // printed name and id are those of the bridge's answer.
  EXPECT_EQ(run_words({"create", "https://docs.example", "--name", "Docs", "--name", "Other", "--size", "800x600"}),
            "created Docs (portal-5)\n");
  // The word is echoed as given, leading blank included, hence the two blanks in the output.
  EXPECT_EQ(run_words({"close", " portal-5"}), "closed  portal-5\n");
  EXPECT_EQ(run_words({"text", "portal-5", "h1"}), "Hello\n");
  const auto requests = bridge.requests();
  // One request for each of the four commands, in order: devices, create, close, text. The indexes
  // below rely on that order, and on making the session having recorded none.
  ASSERT_EQ(requests.size(), 4u);
  // The size travels as a pair of numbers, and an option that was not given is written as null.
  EXPECT_EQ(
      json::write(requests[1].command),
      R"({"type":"portal_create","spec":{"url":"https://docs.example","name":"Docs","size":[800,600],"simulator":null}})");
  // The portal's id goes beside the operation, not within it; "h1" has neither the "@e" nor the
  // "x,y" form and so becomes a CSS selector.
  EXPECT_EQ(json::write(requests[3].command),
            R"({"type":"portal","portal_id":"portal-5","op":{"op":"text","target":{"kind":"css","selector":"h1"}}})");

  const std::string usage(kUsage);
  // "dance" alone gets the usage text here, while op itself calls it an unknown command: run wants
  // a portal after the verb first.
  for (const Strings& words : {Strings{}, Strings{"close"}, Strings{"close", "a", "b"}, Strings{"create"},
                               Strings{"create", "a", "b"}, Strings{"dance"}}) {
    EXPECT_EQ(run_words(words).error(), usage);
  }
  EXPECT_EQ(run_words({"create", "u", "--size", "50x50"}).error(),
            "size must be WxH with each side between 100 and 8192, not 50x50");
  EXPECT_EQ(run_words({"create", "u", "--colour", "red"}).error(), "unknown option --colour");
  // Still four: the failures above were all found in the words, before anything was sent.
  EXPECT_EQ(bridge.requests().size(), 4u);
}

// The Conflict and NotFound answers get a fixed lead-in, while the Internal one, given to close,
// is passed on as it stands. None of the messages shows the code.
TEST(ToolPortal, ARefusalIsSaidInTheBridgesWordsWithoutItsCode) {
  test_support::TempDir temp;
  korvale_cli::testing::ScriptedBridge bridge(temp.path());
  bridge.add_peer("terminal-1", "tok", "A");
  bridge.script(CommandKind::PortalCreate, [](const WireRequest&) {
    return std::optional<WireResponse>(bridge_wire::error(bridge_wire::ErrorCode::Conflict, "no simulator here"));
  });
  bridge.script(CommandKind::Portal, [](const WireRequest&) {
    return std::optional<WireResponse>(bridge_wire::error(bridge_wire::ErrorCode::NotFound, "no portal portal-9"));
  });
  bridge.script(CommandKind::PortalClose, [](const WireRequest&) {
    return std::optional<WireResponse>(bridge_wire::error(bridge_wire::ErrorCode::Internal, "the disk is full"));
  });
  TestTool t(bridge.terminal_env("terminal-1"));
  auto session = session::Session::from_env(t.tool);
  ASSERT_TRUE(session);
  EXPECT_EQ(run(*session, t.tool, Strings{"create", "https://a.example", "--simulator", "x"}).error(),
            "the portal request was refused: no simulator here");
  EXPECT_EQ(run(*session, t.tool, Strings{"reload", "portal-9"}).error(), "the portal request was refused: no portal portal-9");
  EXPECT_EQ(run(*session, t.tool, Strings{"close", "portal-9"}).error(), "the disk is full");
}

}  // namespace
}  // namespace korvale_cli::portal
