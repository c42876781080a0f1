/*
 * Checks the key lookup by table and then the same keys at work in a page. The plain tests compare
 * key_info() and the modifier mask with fixed values and need no browser page. The KeyboardTest
 * ones open a page, focus its #name field, send input through Page and read the field's value
 * back, so they show what the page made of the commands and not just what was sent.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "cdp/keys.h"
#include "cdp/page.h"
#include "cdp/testing/page_fixture.h"

namespace cdp {
namespace {

struct KeyCase {
  std::string name;
  std::optional<KeyInfo> info;
};

// The rows near a limit matter most: F0 and F13 lie just outside the range, "F" is the letter and
// not a function key, and the twenty-digit number must fail as an overflow instead of wrapping
// round to some valid key.
const KeyCase kKeys[] = {
    {"Enter", KeyInfo{"Enter", "Enter", 13, "\r"}},
    {"Tab", KeyInfo{"Tab", "Tab", 9, std::nullopt}},
    {"Backspace", KeyInfo{"Backspace", "Backspace", 8, std::nullopt}},
    {"Escape", KeyInfo{"Escape", "Escape", 27, std::nullopt}},
    {"Delete", KeyInfo{"Delete", "Delete", 46, std::nullopt}},
    {"Home", KeyInfo{"Home", "Home", 36, std::nullopt}},
    {"End", KeyInfo{"End", "End", 35, std::nullopt}},
    {"PageUp", KeyInfo{"PageUp", "PageUp", 33, std::nullopt}},
    {"PageDown", KeyInfo{"PageDown", "PageDown", 34, std::nullopt}},
    {"ArrowUp", KeyInfo{"ArrowUp", "ArrowUp", 38, std::nullopt}},
    {"ArrowDown", KeyInfo{"ArrowDown", "ArrowDown", 40, std::nullopt}},
    {"ArrowLeft", KeyInfo{"ArrowLeft", "ArrowLeft", 37, std::nullopt}},
    {"ArrowRight", KeyInfo{"ArrowRight", "ArrowRight", 39, std::nullopt}},
    {"Space", KeyInfo{" ", "Space", 32, " "}},
    {" ", KeyInfo{" ", "Space", 32, " "}},
    {"F1", KeyInfo{"F1", "F1", 112, std::nullopt}},
    {"F5", KeyInfo{"F5", "F5", 116, std::nullopt}},
    {"F12", KeyInfo{"F12", "F12", 123, std::nullopt}},
    {"F05", KeyInfo{"F05", "F05", 116, std::nullopt}},
    {"F+5", KeyInfo{"F+5", "F+5", 116, std::nullopt}},
    {"a", KeyInfo{"a", "KeyA", 65, "a"}},
    {"A", KeyInfo{"A", "KeyA", 65, "A"}},
    {"z", KeyInfo{"z", "KeyZ", 90, "z"}},
    {"F", KeyInfo{"F", "KeyF", 70, "F"}},
    {"7", KeyInfo{"7", "Digit7", 55, "7"}},
    {"0", KeyInfo{"0", "Digit0", 48, "0"}},
    {"-", KeyInfo{"-", "", 0, "-"}},
    {"\xC3\xA9", KeyInfo{"\xC3\xA9", "", 0, "\xC3\xA9"}},                          // é: a letter outside A to Z
    {"\xF0\x9F\x98\x80", KeyInfo{"\xF0\x9F\x98\x80", "", 0, "\xF0\x9F\x98\x80"}},  // one emoji
    // Not keys.
    {"", std::nullopt},
    {"enter", std::nullopt},
    {"F0", std::nullopt},
    {"F13", std::nullopt},
    {"f5", std::nullopt},
    {"F-1", std::nullopt},
    {"F++1", std::nullopt},
    {"F+", std::nullopt},
    {"F1x", std::nullopt},
    {"F99999999999999999999", std::nullopt},
    {"ab", std::nullopt},
    {"\xFF", std::nullopt},       // a broken byte is no character
    {"e\xCC\x81", std::nullopt},  // two characters (e and a combining accent)
};

TEST(Keys, KeyInfoTable) {
  // The comparison covers all fields, and a missing description equals only another missing one. A
  // failed row does not stop the loop, so one run reports each wrong name.
  for (const KeyCase& c : kKeys) EXPECT_EQ(key_info(c.name), c.info) << "name " << c.name;
}

TEST(Keys, ModifierBitsAreTheDevToolsMask) {
  struct Case {
    Modifiers modifiers;
    std::uint32_t bits;
  };
  // The combined rows show that the flags add up without overlapping: control and shift give 2 + 8
  // = 10, all four give 15.
  const Case cases[] = {
      {{}, 0},
      {{.alt = true}, 1},
      {{.control = true}, 2},
      {{.meta = true}, 4},
      {{.shift = true}, 8},
      {{.control = true, .shift = true}, 10},
      {{.alt = true, .control = true, .meta = true, .shift = true}, 15},
  };
  for (const Case& c : cases) EXPECT_EQ(c.modifiers.bits(), c.bits);
}

using KeyboardTest = testing::PageFixture;

// Each step acts on the focused #name field of /form; the field's value
// after it is what the page saw.
TEST_F(KeyboardTest, NamedKeysChordsAndText) {
  const Target name{Target::Css{"#name"}};
  ASSERT_TRUE(open("/form"));
  // Keyboard commands name no element; they go to whatever has the focus, so this must come before
  // the first step.
  ASSERT_TRUE(page().focus(name));

  struct Step {
    const char* what;
    std::function<Result<void>(Page&)> act;
    std::string value;
  };
  // The steps form one sequence: each starts from the value, caret and selection the one before it
  // left, so they cannot be reordered or dropped singly. Home and control+a leave the value as it
  // was, and only the following step proves them: the 7 lands at the front, and one Backspace
  // empties the whole field.
  const Step steps[] = {
      {"type", [](Page& p) { return p.type_text("hello"); }, "hello"},
      {"Backspace", [](Page& p) { return p.press_key("Backspace", {}); }, "hell"},
      {"a letter", [](Page& p) { return p.press_key("o", {}); }, "hello"},
      {"shift keeps the text", [](Page& p) { return p.press_key("X", {.shift = true}); }, "helloX"},
      {"Home", [](Page& p) { return p.press_key("Home", {}); }, "helloX"},
      {"a digit at the start", [](Page& p) { return p.press_key("7", {}); }, "7helloX"},
      {"Space", [](Page& p) { return p.press_key("Space", {}); }, "7 helloX"},
      {"End then ArrowLeft and Delete",
       [](Page& p) -> Result<void> {
         // From "7 helloX", End puts the caret behind the X, ArrowLeft moves it in front of the X,
         // and Delete removes the X.
         if (auto r = p.press_key("End", {}); !r) return r;
         if (auto r = p.press_key("ArrowLeft", {}); !r) return r;
         return p.press_key("Delete", {});
       },
       "7 hello"},
      {"control+a selects instead of typing", [](Page& p) { return p.press_key("a", {.control = true}); }, "7 hello"},
      {"and Backspace removes the selection", [](Page& p) { return p.press_key("Backspace", {}); }, ""},
      {"text beyond ASCII",
       [](Page& p) { return p.type_text("Gr\xC3\xBC\xC3\x9F\xC3\xA9 \xE4\xB8\x96\xE7\x95\x8C \xF0\x9F\x98\x80"); },
       "Gr\xC3\xBC\xC3\x9F\xC3\xA9 \xE4\xB8\x96\xE7\x95\x8C \xF0\x9F\x98\x80"},
      {"one character that is no A to Z letter", [](Page& p) { return p.press_key("\xC3\xA9", {}); },
       "Gr\xC3\xBC\xC3\x9F\xC3\xA9 \xE4\xB8\x96\xE7\x95\x8C \xF0\x9F\x98\x80\xC3\xA9"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    auto done = step.act(page());
    // A failed step ends the test, since the values expected later would no longer mean anything.
    ASSERT_TRUE(done) << done.error().display();
    EXPECT_EQ(page().text(name), step.value);
  }
}

TEST_F(KeyboardTest, EnterReachesThePage) {
  // Enter leaves no visible trace in a one-line input, so the page's own handler writes the value.
  // Finding "entered" there means a keydown event with the key "Enter" arrived.
  pages_.add("/enter",
             "<!doctype html><title>Enter</title>"
             "<input id=name onkeydown=\"if (event.key === 'Enter') this.value = 'entered'\">");
  ASSERT_TRUE(open("/enter"));
  ASSERT_TRUE(page().focus(Target{Target::Css{"#name"}}));
  ASSERT_TRUE(page().press_key("Enter", {}));
  EXPECT_EQ(page().text(Target{Target::Css{"#name"}}), "entered");
}

TEST_F(KeyboardTest, UnknownKeysAreRefusedBeforeAnythingIsSent) {
  ASSERT_TRUE(open("/form"));
  ASSERT_TRUE(page().focus(Target{Target::Css{"#name"}}));
  // Near misses of real keys: wrong case, a number out of range, and the empty name.
  for (const char* name : {"enter", "F13", "f5", ""}) {
    auto pressed = page().press_key(name, {});
    ASSERT_FALSE(pressed) << name;
    EXPECT_EQ(pressed.error().kind, CdpError::Kind::Refused);
    // The refusal's text is shown without a prefix, and for the empty name it ends right after
    // "unknown key ".
    EXPECT_EQ(pressed.error().display(), std::string("unknown key ") + name);
  }
  // The field had the focus all along, so any of these names typed as text would show up here.
  EXPECT_EQ(page().text(Target{Target::Css{"#name"}}), "");
}

}  // namespace
}  // namespace cdp
