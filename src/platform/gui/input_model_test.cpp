/*
 * Checks the text-driven side of gui input: keystrokes, context predicates, keymap order and
 * errors, actions looked up by name, UTF-16 offsets and URI lists. The table-driven tests print
 * the case text on failure, so one bad row can be told from the others. The two actions declared
 * first serve both the keymap tests and the registry test.
 */
#include <gtest/gtest.h>

#include "platform/gui/key_context.h"
#include "platform/gui/keymap.h"
#include "platform/gui/keystroke.h"
#include "platform/gui/utf16.h"

// The registry test relies on these being known as input_model_test::First and ::Second, with the
// last argument as their documentation.
GUI_ACTION(input_model_test, First, "first")
GUI_ACTION(input_model_test, Second, "second")

namespace gui {
namespace {

// The rows with a dash as key matter most: "secondary--" must lose its last two characters to
// leave the modifier "secondary", which counts as control, while a lone "-" has no modifier at
// all. "alt-Enter" shows that the key is lower-cased.
TEST(Keystroke, ParsesModifiersAndKeys) {
  struct Case {
    const char* text;
    bool ctrl, alt, shift, cmd;
    const char* key;
  } cases[] = {
      {"shift-tab", false, false, true, false, "tab"},
      {"ctrl-shift-p", true, false, true, false, "p"},
      {"secondary--", true, false, false, false, "-"},
      {"secondary-,", true, false, false, false, ","},
      {"shift-insert", false, false, true, false, "insert"},
      {"cmd-v", false, false, false, true, "v"},
      {"f6", false, false, false, false, "f6"},
      {"-", false, false, false, false, "-"},
      {"alt-Enter", false, true, false, false, "enter"},
  };
  for (auto& c : cases) {
    auto ks = Keystroke::parse(c.text);
    ASSERT_TRUE(ks) << c.text;
    EXPECT_EQ(ks->modifiers.control, c.ctrl) << c.text;
    EXPECT_EQ(ks->modifiers.alt, c.alt) << c.text;
    EXPECT_EQ(ks->modifiers.shift, c.shift) << c.text;
    EXPECT_EQ(ks->modifiers.platform, c.cmd) << c.text;
    EXPECT_EQ(ks->key, c.key) << c.text;
  }
  EXPECT_FALSE(Keystroke::parse(""));
  EXPECT_FALSE(Keystroke::parse("hyper-x"));
}

// Workbench, Canvas and Terminal sit at depths 0, 1 and 2. In "(Modal || Canvas) && Terminal" the
// left side gives 1 and the right 2, so the result is 2. "!Modal" holds without any name matching,
// hence -1 and not nullopt.
TEST(KeyContextPredicate, EvaluatesAgainstThePath) {
  ContextPath path = {{"Workbench"}, {"Canvas"}, {"Terminal"}};
  struct Case {
    const char* pred;
    std::optional<int> depth;
  } cases[] = {
      {"Canvas", 1},
      {"Terminal", 2},
      {"Modal", std::nullopt},
      {"Canvas && !CanvasOverlay", 1},
      {"!Terminal && !Modal", std::nullopt},
      {"!Modal", -1},
      {"Modal || Workbench", 0},
      {"(Modal || Canvas) && Terminal", 2},
  };
  for (auto& c : cases) {
    auto p = KeyContextPredicate::parse(c.pred);
    ASSERT_TRUE(p) << c.pred;
    EXPECT_EQ(p->eval(path), c.depth) << c.pred;
  }
  EXPECT_FALSE(KeyContextPredicate::parse("Canvas &&"));
  EXPECT_FALSE(KeyContextPredicate::parse("(Canvas"));
}

// On the two-level path the Sheet binding matches at depth 1, the Workbench one at 0 and the one
// without context at -1, so Second comes first although it was registered in the middle.
TEST(Keymap, DeeperContextWinsThenLaterRegistration) {
  Keymap km;
  ASSERT_TRUE(km.add({{"tab", input_model_test::First{}, "Workbench"},
                      {"tab", input_model_test::Second{}, "Sheet"},
                      {"tab", input_model_test::First{}, ""}}));
  auto tab = *Keystroke::parse("tab");
  auto hits = km.match(tab, {{"Workbench"}, {"Sheet"}});
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0]->name(), "input_model_test::Second");
  EXPECT_EQ(hits[1]->name(), "input_model_test::First");
  // Outside the sheet only the workbench and the unconditional binding hold.
  EXPECT_EQ(km.match(tab, {{"Workbench"}}).size(), 2u);
  // A bad binding adds nothing.
  EXPECT_FALSE(km.add({{"ctrl-a", input_model_test::First{}}, {"bogus-", input_model_test::First{}}}));
  EXPECT_EQ(km.size(), 3u);
}

// The positions are byte offsets where parsing stopped. "Canvas &&" fails at 9, the end of the
// text, and "Canvas Sheet" at 7, since the blank is skipped before the leftover is noticed. The
// unknown modifier is named in lower case, but the binding is quoted as written.
TEST(Keymap, ABindingThatDoesNotReadSaysWhyByKind) {
  const struct {
    KeyBinding binding;
    Error::Kind kind;
    std::string text;
  } cases[] = {
      {{"", input_model_test::First{}}, Error::Kind::EmptyKeystroke, "empty keystroke"},
      {{"ctrl-", input_model_test::First{}}, Error::Kind::NoKey, "keystroke without a key: ctrl-"},
      {{"Hyper-x", input_model_test::First{}}, Error::Kind::UnknownModifier, "unknown modifier hyper in Hyper-x"},
      {{"tab", {}}, Error::Kind::NoAction, "binding for tab has no action"},
      {{"tab", input_model_test::First{}, "Canvas &&"},
       Error::Kind::BadContext,
       "expected a context name at 9 in \"Canvas &&\""},
      {{"tab", input_model_test::First{}, "(Canvas"}, Error::Kind::BadContext, "missing ) at 7 in \"(Canvas\""},
      {{"tab", input_model_test::First{}, "Canvas Sheet"},
       Error::Kind::BadContext,
       "unexpected text at 7 in \"Canvas Sheet\""},
  };
  for (const auto& c : cases) {
    Keymap km;
    auto added = km.add({c.binding});
    // Must be an ASSERT: error() may only be read when add() has failed.
    ASSERT_FALSE(added) << c.text;
    EXPECT_EQ(added.error().kind(), c.kind) << c.text;
    EXPECT_EQ(added.error().text(), c.text);
  }
}

TEST(ActionRegistry, BuildsByName) {
  auto a = ActionRegistry::global().build("input_model_test::First");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->type(), std::type_index(typeid(input_model_test::First)));
  EXPECT_EQ(ActionRegistry::global().find("input_model_test::Second")->documentation, "second");
  EXPECT_FALSE(ActionRegistry::global().build("input_model_test::Missing"));
}

TEST(Utf16, ConvertsOffsets) {
  std::string s = "a\xc3\xa9\xf0\x9d\x92\xb3z";  // a é 𝒳 z
  // The string has 8 bytes but 5 UTF-16 units: one each for a, é and z, and two for the four-byte
  // character. That character starts at byte 3 and unit 2, so z is at byte 7 and unit 4, and an
  // offset past the end gives the byte length.
  EXPECT_EQ(utf16_length(s), 5u);
  EXPECT_EQ(utf16_offset_of(s, 3), 2u);
  EXPECT_EQ(utf16_offset_of(s, 7), 4u);
  EXPECT_EQ(byte_offset_of(s, 2), 3u);
  EXPECT_EQ(byte_offset_of(s, 3), 3u);  // inside the surrogate pair
  EXPECT_EQ(byte_offset_of(s, 4), 7u);
  EXPECT_EQ(byte_offset_of(s, 99), s.size());
  EXPECT_EQ(byte_offset_of_chars(s, 3), 7u);
}

}  // namespace
}  // namespace gui

#include "platform/gui/x11_clipboard.h"

namespace gui {
namespace {

// An empty host and localhost both count as local. Comments, other schemes, other hosts, broken or
// cut-off percent escapes and an encoded NUL drop just their own line, and lines may end in CRLF
// or a bare LF.
TEST(UriList, LocalFilesDecodedOthersSkipped) {
  struct Case {
    const char* text;
    std::vector<std::string> paths;
  } cases[] = {
      {"file:///tmp/a%20b.txt\r\nfile:///home/u/c\r\n", {"/tmp/a b.txt", "/home/u/c"}},
      {"# comment\nhttps://example.org/x\nfile://localhost/etc/hosts\n", {"/etc/hosts"}},
      {"file://otherhost/x\nfile:///bad%zz\nfile:///nul%00x\nfile:///trail%2", {}},
      {"", {}},
  };
  for (auto& c : cases) EXPECT_EQ(parse_uri_list(c.text), c.paths) << c.text;
}

}  // namespace
}  // namespace gui
