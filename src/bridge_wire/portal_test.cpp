/*
 * Pins the exact JSON of portal operations, selectors and replies, along with their debug text and
 * the two parsers for typed words: selectors and key chords. Tables drive most tests: a row holds
 * an input, the expected output or error message, and a flag saying which of the two it is. Text
 * is compared as whole strings, so key order, number format and message wording all count. The
 * operation table also fixes the catalogue order, which the index checks and the browser check
 * depend on.
 */
#include "bridge_wire/portal_op.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "bridge_wire/debug_text.h"
#include "bridge_wire/portal_reply.h"
#include "bridge_wire/portal_selector.h"
#include "bridge_wire/testing/test_util.h"
#include "bridge_wire/value.h"

namespace bridge_wire::portal {
namespace {

using bridge_wire::testing::expect_reads;
using bridge_wire::testing::expect_round_trip;
using bridge_wire::testing::read_error;
using bridge_wire::testing::ReadCase;
using Op = PortalOp;
using Sel = PortalSelector;

// Shared by the rows whose target is a ref. Their expected text spells out "e3", so changing the
// id here means changing those rows too.
const Sel kRef{Sel::Ref{"e3"}};

// One operation beside its wire text. The pair is checked in both directions: writing `op` must
// give `text`, and reading `text` must give `op`.
struct Example {
  PortalOp op;
  const char* text;
};

// One row per operation, in the order of the variant's alternatives. A row's position is compared
// with the variant index, so a row put in the wrong place fails even when its JSON is right.
std::vector<Example> every_op() {
  // Absent optionals differ by field: `tab_new` leaves out `url`, while `type`, `clear`, `scroll`
  // and `ua` write null. Coordinates are doubles, so 120 is written as 120.0, but pixels and sizes
  // stay integers. Modifiers are given as alt, control, meta, shift, so {false, true, false,
  // false} is control alone. 4294967295 is the largest u32.
  return {
      {Op::Navigate{"https://x"}, R"({"op":"navigate","url":"https://x"})"},
      {Op::Back{}, R"({"op":"back"})"},
      {Op::Forward{}, R"({"op":"forward"})"},
      {Op::Reload{}, R"({"op":"reload"})"},
      {Op::TabNew{}, R"({"op":"tab_new"})"},
      {Op::TabSelect{0}, R"({"op":"tab_select","index":0})"},
      {Op::TabClose{4294967295u}, R"({"op":"tab_close","index":4294967295})"},
      {Op::Tabs{}, R"({"op":"tabs"})"},
      {Op::Info{}, R"({"op":"info"})"},
      {Op::Screenshot{}, R"({"op":"screenshot"})"},
      {Op::Snapshot{}, R"({"op":"snapshot"})"},
      {Op::Click{kRef}, R"({"op":"click","target":{"kind":"ref","elem_ref":"e3"}})"},
      {Op::Fill{Sel::Css{"#q"}, "hi"}, R"({"op":"fill","target":{"kind":"css","selector":"#q"},"value":"hi"})"},
      {Op::Type{{}, "hi"}, R"({"op":"type","target":null,"text":"hi"})"},
      {Op::SelectAll{kRef}, R"({"op":"select_all","target":{"kind":"ref","elem_ref":"e3"}})"},
      {Op::Clear{}, R"({"op":"clear","target":null})"},
      {Op::Hover{Sel::Point{120, 48.5}}, R"({"op":"hover","target":{"kind":"point","x":120.0,"y":48.5}})"},
      {Op::Focus{kRef}, R"({"op":"focus","target":{"kind":"ref","elem_ref":"e3"}})"},
      {Op::Select{kRef, "Blue"}, R"({"op":"select","target":{"kind":"ref","elem_ref":"e3"},"option":"Blue"})"},
      {Op::Check{kRef, true}, R"({"op":"check","target":{"kind":"ref","elem_ref":"e3"},"on":true})"},
      {Op::Scroll{ScrollDirection::Down, 600, {}}, R"({"op":"scroll","direction":"down","pixels":600,"target":null})"},
      {Op::ScrollIntoView{kRef}, R"({"op":"scroll_into_view","target":{"kind":"ref","elem_ref":"e3"}})"},
      {Op::Text{kRef}, R"({"op":"text","target":{"kind":"ref","elem_ref":"e3"}})"},
      {Op::Html{}, R"({"op":"html"})"},
      {Op::Evaluate{"document.title"}, R"({"op":"evaluate","expression":"document.title"})"},
      {Op::LogsStart{}, R"({"op":"logs_start"})"},
      {Op::Logs{}, R"({"op":"logs"})"},
      {Op::Resize{1280, 800}, R"({"op":"resize","width":1280,"height":800})"},
      {Op::Ua{}, R"({"op":"ua","preset":null})"},
      {Op::Key{PortalKey{"a", {false, true, false, false}}},
       R"({"op":"key","key":{"key":"a","modifiers":{"alt":false,"control":true,"meta":false,"shift":false}}})"},
      {Op::Button{HardwareButton::Side}, R"({"op":"button","button":"side"})"},
      {Op::Launch{"com.x"}, R"({"op":"launch","app":"com.x"})"},
      {Op::Terminate{"com.x"}, R"({"op":"terminate","app":"com.x"})"},
      {Op::Swipe{Sel::Point{1, 2}, Sel::Point{3, 4}},
       R"({"op":"swipe","from":{"kind":"point","x":1.0,"y":2.0},"to":{"kind":"point","x":3.0,"y":4.0}})"},
      {Op::Boot{}, R"({"op":"boot"})"},
      {Op::Shutdown{}, R"({"op":"shutdown"})"},
      {Op::Adb{{"shell", "ls"}}, R"({"op":"adb","args":["shell","ls"]})"},
  };
}

TEST(PortalOp, EveryOperationRoundTrips) {
  const auto ops = every_op();
  // Counts the rows of the table, not the alternatives of the variant. The count of alternatives
  // is pinned by the "0 <= i < 37" message in the Reading test, so a new operation has to change
  // both places.
  ASSERT_EQ(ops.size(), 37u);
  for (size_t k = 0; k < ops.size(); ++k) {
    const auto& e = ops[k];
    EXPECT_EQ(e.op.value.index(), k);
    EXPECT_EQ(json::write(e.op), e.text);
    EXPECT_EQ(expect_round_trip<PortalOp>(e.text), e.op) << e.text;
    // The first 30 operations, `navigate` (0) to `key` (29), work on a browser; `button` (30) to
    // `adb` (36) do not. An operation inserted among the first 30 moves this boundary.
    EXPECT_EQ(e.op.supported_on_browser(), k < 30) << e.text;
    // Offset 1 is just after the opening brace, so the tag has to be the first key. The closing
    // quote in the searched text keeps a name from matching a longer one, as `select` would match
    // `select_all`.
    EXPECT_EQ(std::string(e.text).find(std::string("\"op\":\"") + std::string(e.op.name()) + "\""), 1u);
  }
  // The table holds these two operations with their optional text absent. When it is present,
  // `tab_new` gains a `url` key and `ua` has a string in place of null.
  EXPECT_EQ(json::write(PortalOp(Op::TabNew{"https://y"})), R"({"op":"tab_new","url":"https://y"})");
  EXPECT_EQ(json::write(PortalOp(Op::Ua{"iphone"})), R"({"op":"ua","preset":"iphone"})");
}

TEST(PortalOp, Reading) {
  // Accepted rows are written back in canonical form: unknown keys vanish, keys return to declared
  // order and absent optionals get their usual form. In the array form the tag comes first and the
  // fields follow by position; `["tab_new"]` shows that a trailing optional may be left out. Among
  // the refusals, an integer outside u32 is an "invalid value" while a string is an "invalid
  // type". A missing `target` is fine for `type` but an error for `text`, where it is required.
  const ReadCase cases[] = {
      {R"({"op":"back","url":"x"})", R"({"op":"back"})", true},
      {R"({"expression":"document.title","op":"evaluate"})", R"({"op":"evaluate","expression":"document.title"})",
       true},
      {R"({"op":"type","text":"hi"})", R"({"op":"type","target":null,"text":"hi"})", true},
      {R"({"op":"type","target":null,"text":"hi"})", R"({"op":"type","target":null,"text":"hi"})", true},
      {R"({"op":"tab_new","url":null})", R"({"op":"tab_new"})", true},
      {R"({"op":"ua"})", R"({"op":"ua","preset":null})", true},
      {R"({"op":"tab_select","index":0})", R"({"op":"tab_select","index":0})", true},
      {R"({"op":"boot"})", R"({"op":"boot"})", true},
      {R"({"op":"key","key":{"key":"Enter","modifiers":{"alt":false,"control":false,"meta":false,"shift":true,"hyper":1}}})",
       R"({"op":"key","key":{"key":"Enter","modifiers":{"alt":false,"control":false,"meta":false,"shift":true}}})",
       true},
      {R"(["scroll","up",5,null])", R"({"op":"scroll","direction":"up","pixels":5,"target":null})", true},
      {R"(["tab_new"])", R"({"op":"tab_new"})", true},
      {R"({"op":"scroll","direction":"down","target":null})", "missing field `pixels`", false},
      {R"({"op":"scroll","direction":"Down","pixels":10})",
       "unknown variant `Down`, expected one of `up`, `down`, `left`, `right`", false},
      {R"({"op":"scroll","direction":{"down":null},"pixels":10})", "invalid type: map, expected enum ScrollDirection",
       false},
      {R"({"op":"tab_select","index":-1})", "invalid value: integer `-1`, expected u32", false},
      {R"({"op":"tab_select","index":4294967296})", "invalid value: integer `4294967296`, expected u32", false},
      {R"({"op":"tab_select","index":"2"})", "invalid type: string \"2\", expected u32", false},
      {R"({"op":"key","key":{"key":"Enter"}})", "missing field `modifiers`", false},
      {R"({"op":"key","key":{"key":"Enter","modifiers":{"alt":false,"control":false,"shift":false}}})",
       "missing field `meta`", false},
      {R"({"op":"text"})", "missing field `target`", false},
      {R"({"op":"click","target":null})", "invalid type: null, expected internally tagged enum PortalSelector", false},
      {R"({"op":"Navigate","url":"x"})",
       "unknown variant `Navigate`, expected one of `navigate`, `back`, `forward`, "
       "`reload`, `tab_new`, `tab_select`, `tab_close`, `tabs`, `info`, `screenshot`, `snapshot`, `click`, `fill`, "
       "`type`, `select_all`, `clear`, `hover`, `focus`, `select`, `check`, `scroll`, `scroll_into_view`, `text`, "
       "`html`, `evaluate`, `logs_start`, `logs`, `resize`, `ua`, `key`, `button`, `launch`, `terminate`, `swipe`, "
       "`boot`, `shutdown`, `adb`",
       false},
      {R"({"url":"x"})", "missing field `op`", false},
      {R"({"op":"back","op":"back"})", "duplicate field `op`", false},
      {R"({"op":"navigate","url":"a","url":"b"})", "duplicate field `url`", false},
      {R"({"op":"button","button":"power"})", "unknown variant `power`, expected one of `home`, `lock`, `side`", false},
      {R"({"op":"adb","args":"ls"})", "invalid type: string \"ls\", expected a sequence", false},
      {R"({"op":"check","target":{"kind":"ref","elem_ref":"e1"},"on":"yes"})",
       "invalid type: string \"yes\", expected a boolean", false},
      {R"("back")", "invalid type: string \"back\", expected internally tagged enum PortalOp", false},
      {"5", "invalid type: integer `5`, expected internally tagged enum PortalOp", false},
  };
  expect_reads<PortalOp>(cases);
  // A stored or forwarded command may give the catalogue position.
  auto boot = read_buffered<PortalOp>(R"({"op":34})");
  // Position 34 is `boot` in the table above. The check is fatal because the next lines
  // dereference the result.
  ASSERT_TRUE(boot);
  EXPECT_EQ(boot->name(), "boot");
  EXPECT_FALSE(boot->supported_on_browser());
  // The first position past the end, since the last operation, `adb`, is 36.
  EXPECT_EQ(read_buffered<PortalOp>(R"({"op":37})").error().message,
            "invalid value: integer `37`, expected variant index 0 <= i < 37");
  // The same text that read_buffered accepts is refused by the direct reader, which wants the tag
  // by name.
  EXPECT_FALSE(json::read<PortalOp>(R"({"op":34})"));
}

TEST(PortalSelector, Forms) {
  expect_round_trip<PortalSelector>(R"({"kind":"ref","elem_ref":"e3"})");
  expect_round_trip<PortalSelector>(R"({"kind":"css","selector":"button"})");
  expect_round_trip<PortalSelector>(R"({"kind":"point","x":120.0,"y":48.5})");
  // Lengths in array messages leave out the tag: `["point",1]` counts as 1 and `["ref","e1","x"]`
  // as 2. Kinds are matched with case, so `Ref` and `REF` are both unknown. The "@e3" shorthand
  // belongs to PortalSelector::parse and is not a JSON form.
  const ReadCase cases[] = {
      {R"({"elem_ref":"e3","kind":"ref"})", R"({"kind":"ref","elem_ref":"e3"})", true},
      {R"({"kind":"ref","elem_ref":"e3","from_other_client":1})", R"({"kind":"ref","elem_ref":"e3"})", true},
      {R"({"kind":"point","x":10,"y":-2})", R"({"kind":"point","x":10.0,"y":-2.0})", true},
      {R"(["point",1,2])", R"({"kind":"point","x":1.0,"y":2.0})", true},
      {R"(["css","a b"])", R"({"kind":"css","selector":"a b"})", true},
      {R"(["point",1])", "invalid length 1, expected struct variant PortalSelector::Point with 2 elements", false},
      {R"(["ref","e1","x"])", "invalid length 2, expected 1 element in sequence", false},
      {R"("@e3")", "invalid type: string \"@e3\", expected internally tagged enum PortalSelector", false},
      {R"({"kind":"Ref","elem_ref":"e3"})", "unknown variant `Ref`, expected one of `ref`, `css`, `point`", false},
      {R"({"kind":"REF","elem_ref":"e3"})", "unknown variant `REF`, expected one of `ref`, `css`, `point`", false},
      {R"({"kind":"point","x":null,"y":1})", "invalid type: null, expected f64", false},
      {R"({"kind":"point","x":"1","y":1})", "invalid type: string \"1\", expected f64", false},
      {R"({"kind":"css"})", "missing field `selector`", false},
      {R"({"kind":"css","kind":"css","selector":"a"})", "duplicate field `kind`", false},
      {R"({"selector":"a"})", "missing field `kind`", false},
  };
  expect_reads<PortalSelector>(cases);
  // Never a NaN or an infinity on the wire: null, which does not read back.
  const std::string text =
      json::write(PortalSelector(Sel::Point{std::nan(""), std::numeric_limits<double>::infinity()}));
  // x was NaN and y infinity, so both sorts of non-finite number end as the same null.
  EXPECT_EQ(text, R"({"kind":"point","x":null,"y":null})");
  EXPECT_FALSE(json::read<PortalSelector>(text));
}

TEST(PortalReply, Forms) {
  // Empty strings are kept as fields and not dropped, and the viewport row holds both ends of the
  // u32 range.
  const char* texts[] = {
      R"({"type":"done"})",
      R"({"type":"text","text":""})",
      R"({"type":"navigated","url":"https://x","title":""})",
      R"({"type":"viewport","width":0,"height":4294967295})",
      R"({"type":"screenshot","png_base64":"iVBORw0KGgo="})",
  };
  for (const char* t : texts) expect_round_trip<PortalReply>(t);
  // `done` has no fields: an extra key in the object form is ignored, but an extra element in the
  // array form is an error. A width of 1.5 fails by type, while -1 and 4294967296 are integers and
  // fail by range.
  const ReadCase cases[] = {
      {R"({"type":"done","extra":{"a":1}})", R"({"type":"done"})", true},
      {R"({"title":"T","url":"u","type":"navigated"})", R"({"type":"navigated","url":"u","title":"T"})", true},
      {R"(["viewport",1280,800])", R"({"type":"viewport","width":1280,"height":800})", true},
      {R"({"type":"navigated","url":"u"})", "missing field `title`", false},
      {R"({"type":"viewport","width":-1,"height":1})", "invalid value: integer `-1`, expected u32", false},
      {R"({"type":"viewport","width":1.5,"height":1})", "invalid type: floating point `1.5`, expected u32", false},
      {R"({"type":"viewport","width":4294967296,"height":1})", "invalid value: integer `4294967296`, expected u32",
       false},
      {R"({"type":"text"})", "missing field `text`", false},
      {R"(["done",1])", "invalid length 1, expected 0 elements in sequence", false},
  };
  expect_reads<PortalReply>(cases);
}

// Debug text uses the C++ names, such as `Navigated`, and not the wire tags. A kind without fields
// prints as its bare name, and an absent optional as None.
TEST(Portal, DiagnosticForms) {
  EXPECT_EQ(debug_text(PortalReply(PortalReply::Navigated{"u", "T"})), "Navigated { url: \"u\", title: \"T\" }");
  EXPECT_EQ(debug_text(PortalReply(PortalReply::Done{})), "Done");
  EXPECT_EQ(debug_text(PortalSelector(Sel::Point{10, 20.5})), "Point { x: 10.0, y: 20.5 }");
  // The selector prints directly as its kind, `Ref { ... }`, with no PortalSelector around it.
  EXPECT_EQ(debug_text(PortalOp(Op::ScrollIntoView{kRef})), "ScrollIntoView { target: Ref { elem_ref: \"e3\" } }");
  EXPECT_EQ(debug_text(PortalOp(Op::Scroll{ScrollDirection::Left, 3, {}})),
            "Scroll { direction: Left, pixels: 3, target: None }");
}

TEST(PortalSelector, ParseWords) {
  struct Case {
    const char* word;
    const char* written;  // the selector's JSON, or the message
    bool ok;
  };
  // Outer blanks are dropped, so a word of blanks counts as empty. A leading @ asks for a ref,
  // whose digits stay text: "@e007" gives "e007", not "e7". A comma asks for a point, so "h1, h2"
  // is refused and not taken as CSS. Blanks around each number are allowed, as are a leading plus,
  // a bare fraction and an exponent: "+1,.5" gives 1.0 and 0.5. Hex and a doubled sign are not.
  const Case cases[] = {
      {"@e12", R"({"kind":"ref","elem_ref":"e12"})", true},
      {"  @e3 ", R"({"kind":"ref","elem_ref":"e3"})", true},
      {"@e007", R"({"kind":"ref","elem_ref":"e007"})", true},
      {"10,20", R"({"kind":"point","x":10.0,"y":20.0})", true},
      {" 10.5 , -3 ", R"({"kind":"point","x":10.5,"y":-3.0})", true},
      {"1e2,5", R"({"kind":"point","x":100.0,"y":5.0})", true},
      {"+1,.5", R"({"kind":"point","x":1.0,"y":0.5})", true},
      {"#submit", R"({"kind":"css","selector":"#submit"})", true},
      {"button.primary", R"({"kind":"css","selector":"button.primary"})", true},
      {"div > span", R"({"kind":"css","selector":"div > span"})", true},
      {"", "selector cannot be empty", false},
      {" \t ", "selector cannot be empty", false},
      {"@e", "invalid element ref @e; expected @e followed by a number", false},
      {"@E3", "invalid element ref @E3; expected @e followed by a number", false},
      {"@e3x", "invalid element ref @e3x; expected @e followed by a number", false},
      {"@x3", "invalid element ref @x3; expected @e followed by a number", false},
      {"10,abc", "invalid point 10,abc", false},
      {",", "invalid point ,", false},
      {"a,b", "invalid point a,b", false},
      {"h1, h2", "invalid point h1, h2", false},
      {"0x10,1", "invalid point 0x10,1", false},
      {"++1,1", "invalid point ++1,1", false},
  };
  for (const auto& c : cases) {
    auto r = PortalSelector::parse(c.word);
    if (c.ok) {
      // The streamed message is evaluated only when the check fails, so r.error() is reached only
      // for a refused word. A failure here leaves the whole test, and later rows do not run.
      ASSERT_TRUE(r) << c.word << ": " << r.error().text();
      EXPECT_EQ(json::write(*r), c.written) << c.word;
    } else {
      ASSERT_FALSE(r) << c.word;
      EXPECT_EQ(r.error().text(), c.written) << c.word;
    }
  }
  // Kept out of the table because JSON writes both values as null, and NaN does not equal itself.
  // The parsed numbers are therefore examined directly.
  auto inf = PortalSelector::parse("inf,NaN");
  ASSERT_TRUE(inf);
  EXPECT_TRUE(std::isinf(inf->get_if<Sel::Point>()->x));
  EXPECT_TRUE(std::isnan(inf->get_if<Sel::Point>()->y));
  EXPECT_TRUE(PortalSelector::parse("-Infinity,1"));
}

TEST(PortalKey, ParseChords) {
  struct Case {
    const char* chord;
    const char* key;  // or the message
    // Compared only for accepted chords; refused rows leave it empty.
    PortalModifiers modifiers;
    bool ok;
  };
  // Modifier names ignore case and have aliases: cmd, command and meta all set meta, and option
  // sets alt. Repeating one changes nothing. Known key names are normalised, as "RETURN" to
  // "Enter", but others stay as typed: "pagedown" is not corrected, and "A" does not set shift. An
  // empty last part gives "a modifier needs a key", even after an unknown name as in "foo+".
  // Otherwise a part before the key that is no modifier gives "expected one key"; "ctrl++a" has an
  // empty one in the middle.
  const Case cases[] = {
      {"ctrl+a", "a", {false, true, false, false}, true},
      {"Ctrl + Shift + Tab", "Tab", {false, true, false, true}, true},
      {"cmd+k", "k", {false, false, true, false}, true},
      {"command+k", "k", {false, false, true, false}, true},
      {"option+x", "x", {true, false, false, false}, true},
      {"META+x", "x", {false, false, true, false}, true},
      {"enter", "Enter", {}, true},
      {"RETURN", "Enter", {}, true},
      {"Return", "Enter", {}, true},
      {"esc", "Escape", {}, true},
      {"up", "ArrowUp", {}, true},
      {"pagedown", "pagedown", {}, true},
      {"PageDown", "PageDown", {}, true},
      {"A", "A", {}, true},
      {"F5", "F5", {}, true},
      {"ctrl+ctrl+a", "a", {false, true, false, false}, true},
      {"ctrl+", "invalid key chord ctrl+; a modifier needs a key", {}, false},
      {"", "invalid key chord ; a modifier needs a key", {}, false},
      {"foo+", "invalid key chord foo+; a modifier needs a key", {}, false},
      {"a+b", "invalid key chord a+b; expected one key", {}, false},
      {"ctrl++a", "invalid key chord ctrl++a; expected one key", {}, false},
      {"hyper+a", "invalid key chord hyper+a; expected one key", {}, false},
  };
  for (const auto& c : cases) {
    auto r = PortalKey::parse_chord(c.chord);
    if (c.ok) {
      ASSERT_TRUE(r) << c.chord << ": " << r.error().text();
      EXPECT_EQ(r->key, c.key) << c.chord;
      EXPECT_EQ(r->modifiers, c.modifiers) << c.chord;
    } else {
      ASSERT_FALSE(r) << c.chord;
      EXPECT_EQ(r.error().text(), c.key) << c.chord;
      // The error also carries the chord by itself, exactly as typed, apart from the sentence.
      EXPECT_EQ(r.error().subject(), c.chord);
    }
  }
}

}  // namespace
}  // namespace bridge_wire::portal
