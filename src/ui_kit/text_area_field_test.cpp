// The multi-line field: growth and scrolling by rows, wrapping, caret moves
// by visual row, modes of Enter, undo through keys, the input method, and
// a text of ten thousand lines.
#include "ui_kit/text_area_field.h"
#include "ui_kit/text_area_field_actions.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/gui/testing/testing.h"

namespace ui_kit::text_area_field {
namespace {

using gui::testing::TestApp;
using gui::testing::TestWindow;

// Plays the part of the code that uses a field: it keeps each event in order, and puts the field
// in a sheet that counts the SubmitFromParagraphs actions the field lets through.
struct Owner {
  Owner(gui::Cx<Owner>& cx, std::string text, unsigned rows, float width) : width(width) {
    field = cx.create<TextAreaField>(text, rows, ui_tokens::Palette::dark(), 13.f);
    sub = cx.subscribe(field, [](Owner& o, const TextAreaEvent& e, gui::Cx<Owner>&) { o.events.push_back(e); });
  }
  gui::Element render(gui::Window&, gui::Cx<Owner>&) {
    gui::Block sheet;
    sheet.id("sheet").key_context("Sheet").column().width(width).on_action<SubmitFromParagraphs>(
        [this](const SubmitFromParagraphs&, gui::Window&, gui::App&) { ++sheet_submits; });
    return gui::block().id("root").size_full().padding(10).child(sheet.child(gui::view(field)));
  }
  gui::Handle<TextAreaField> field;
  gui::Subscription sub;
  std::vector<TextAreaEvent> events;
  float width;
  int sheet_submits = 0;
};

// Sets up in an order the tests rely on: key bindings, owner, window, then focus, without which
// key presses would not reach the field. The final run_until_parked lets the first paint happen,
// so heights and positions can be read at once.
struct Fixture {
  explicit Fixture(std::string text = "", unsigned rows = 5, float width = 300) {
    bind_keys(t.app());
    owner = t.app().create<Owner>(std::move(text), rows, width);
    w = std::make_unique<TestWindow>(
        t.open_window({400, 600}, [o = owner](gui::Window&, gui::App&) { return gui::AnyView(o); }));
    field().focus_handle.focus(w->window());
    t.run_until_parked();
  }
  const TextAreaField& field() { return owner.read(t.app()).field.read(t.app()); }
  gui::Handle<TextAreaField> handle() { return owner.read(t.app()).field; }
  const text_area::TextArea& area() { return field().area; }
  const std::vector<TextAreaEvent>& events() { return owner.read(t.app()).events; }
  // Changes the field as an owner would. The explicit notify is for setters such as set_list_keys
  // that get no cx and can't ask for a redraw; running until parked then makes height() and at()
  // reflect the change.
  template <typename Fn>
  void with(Fn fn) {
    handle().update(t.app(), [&](TextAreaField& f, gui::Cx<TextAreaField>& cx) {
      fn(f, cx);
      cx.notify();
    });
    t.run_until_parked();
  }
  float height() { return w->find("#text-area-field")->bounds.size.height; }
  // Dereferences the optional unchecked, so offset must lie in the text of the last paint.
  gui::Point at(uint64_t offset) { return *field().position_of(offset); }
  TestApp t;
  gui::Handle<Owner> owner;
  std::unique_ptr<TestWindow> w;
};

TEST(TextAreaField, GrowsByRowsBetweenItsMinimumAndMaximumThenScrolls) {
  Fixture f("", 14);
  f.with([](TextAreaField& fld, auto&) { fld.with_min_rows(3); });
  // A row is 18 high and 12 is the part that doesn't depend on rows, so three rows make 66 even
  // though the text is empty.
  EXPECT_EQ(f.height(), 3 * 18 + 12);
  std::string lines;
  for (int i = 0; i < 20; ++i) lines += (i ? "\n" : "") + std::string("line ") + std::to_string(i);
  f.with([&](TextAreaField& fld, auto& cx) { fld.set_text(lines, cx); });
  f.t.run_until_parked();
  // Twenty rows exceed the maximum of 14, so the height stops at 264 and the first 6 rows are
  // scrolled away.
  EXPECT_EQ(f.height(), 14 * 18 + 12);
  // The caret at the end: scrolled so its row is the last visible one.
  EXPECT_EQ(f.field().scroll_row, 20u - 14u);
  f.w->key("ctrl-home");
  EXPECT_EQ(f.field().scroll_row, 0u);
  // Typing at the end keeps the caret row in view.
  f.w->key("ctrl-end");
  // Not yet in paragraph mode, so this Enter submits and adds no row. Only the second one does,
  // which makes 21 rows and a scroll of 7.
  f.w->key("enter");
  f.with([](TextAreaField& fld, auto&) { fld.with_paragraphs(); });
  f.w->key("enter");
  f.w->type("more");
  f.t.run_until_parked();
  EXPECT_EQ(f.field().scroll_row, 21u - 14u);
  auto caret = f.at(f.area().cursor);
  auto box = f.w->find("#text-area-field")->bounds;
  EXPECT_LT(caret.y + 18, box.bottom());
  EXPECT_GT(caret.y, box.top());
}

TEST(TextAreaField, WrapsALongLineAtItsWidthAndMovesByVisualRows) {
  std::string words;
  for (int i = 0; i < 40; ++i) words += "word" + std::to_string(i) + " ";
  Fixture f(words, 10, 200);
  unsigned rows = f.field().painted->rows;
  EXPECT_GT(rows, 3u);
  EXPECT_EQ(f.height(), std::min(rows, 10u) * 18 + 12);
  // Every row fits in the content width (200 minus 16 of padding and 2 of border).
  for (auto& line : f.field().painted->lines) {
    // The content is 182 wide; the extra half leaves room for rounding.
    for (size_t r = 0; r < line.wrapped.row_count(); ++r) EXPECT_LE(line.wrapped.row_width(r), 182.5f);
  }
  // Up and down move by row, not by logical line.
  f.w->key("ctrl-home");
  f.w->key("down");
  EXPECT_GT(f.area().cursor, 0u);
  EXPECT_LT(f.area().cursor, words.size());
  // One row below the top of the text, although the whole text is a single logical line.
  EXPECT_EQ(f.at(f.area().cursor).y - f.field().painted->origin.y, 18);
  f.w->key("up");
  // The second press has no row above it and must leave the caret at 0.
  f.w->key("up");
  EXPECT_EQ(f.area().cursor, 0u);
  f.w->key("ctrl-end");
  f.w->key("shift-down");
  EXPECT_EQ(f.area().cursor, words.size());
}

// The first line takes offsets 0 to 16 and its line break 17, so "ab" spans 18 to 20. The caret is
// clipped to 20 there, and the next Down starts from that x. The tolerance of 6 is needed because
// the caret can only stand between characters.
TEST(TextAreaField, DownThroughAShortRowKeepsItsEnd) {
  Fixture f("a long first line\nab\na long third line", 5);
  f.w->key("ctrl-home");
  f.w->key("end");
  f.w->key("down");
  EXPECT_EQ(f.area().cursor, 20u);  // end of "ab"
  f.w->key("down");
  // The x of the end of "ab", not of the first line's end.
  EXPECT_NEAR(f.at(f.area().cursor).x, f.at(20).x, 6);
}

// Typing "abc def" makes three undo steps: the word, the space and the second word. Each undo or
// redo therefore moves by one of them, and is reported as Changed like typing.
TEST(TextAreaField, UndoRedoGroupsThroughTheKeys) {
  Fixture f;
  f.w->type("abc def");
  f.w->key("ctrl-z");
  EXPECT_EQ(f.area().text, "abc ");
  f.w->key("ctrl-z");
  EXPECT_EQ(f.area().text, "abc");
  f.w->key("ctrl-shift-z");
  EXPECT_EQ(f.area().text, "abc ");
  f.w->key("ctrl-y");
  EXPECT_EQ(f.area().text, "abc def");
  EXPECT_EQ(f.events().back(), (TextAreaEvent{TextAreaEvent::Changed, "abc def"}));
}

TEST(TextAreaField, IndentAndOutdentOfASelection) {
  Fixture f("one\ntwo\nthree");
  f.w->key("ctrl-a");
  // Tab has no key binding in the field, so the test calls the buffer through edit, which still
  // reports the change.
  f.with([](TextAreaField& fld, auto& cx) { fld.edit(cx, [](text_area::TextArea& a) { a.tab(); }); });
  EXPECT_EQ(f.area().text, "    one\n    two\n    three");
  EXPECT_EQ(f.events().back().kind, TextAreaEvent::Changed);
  f.with([](TextAreaField& fld, auto& cx) { fld.edit(cx, [](text_area::TextArea& a) { a.outdent(); }); });
  EXPECT_EQ(f.area().text, "one\ntwo\nthree");
  // The outdent is an undo step of its own: undoing it brings back the four spaces on all three
  // lines at once.
  f.w->key("ctrl-z");
  EXPECT_EQ(f.area().text, "    one\n    two\n    three");
}

// Walks one field through its modes in turn, so each part starts from the text and flags the part
// before left behind.
TEST(TextAreaField, EnterByMode) {
  Fixture f("text");
  f.w->key("enter");
  EXPECT_EQ(f.events().back(), (TextAreaEvent{TextAreaEvent::Submitted, "text"}));
  f.w->key("shift-enter");
  EXPECT_EQ(f.area().text, "text\n");
  f.w->key("ctrl-enter");  // not in paragraph mode: the sheet gets it
  EXPECT_EQ(f.owner.read(f.t.app()).sheet_submits, 1);
  f.with([](TextAreaField& fld, auto&) { fld.with_paragraphs(); });
  size_t n = f.events().size();
  f.w->key("enter");
  EXPECT_EQ(f.area().text, "text\n\n");
  f.w->key("ctrl-enter");
  EXPECT_EQ(f.events().back(), (TextAreaEvent{TextAreaEvent::Submitted, "text\n\n"}));
  EXPECT_EQ(f.owner.read(f.t.app()).sheet_submits, 1);
  EXPECT_GT(f.events().size(), n);
  // Paragraph mode is still on here, which shows that the list takes Enter first: it comes out as
  // Accept and adds no line.
  f.with([](TextAreaField& fld, auto&) { fld.set_list_keys(true); });
  uint64_t caret = f.area().cursor;
  for (const char* k : {"up", "down", "enter", "escape"}) f.w->key(k);
  // Each of the four keys must emit exactly one event, since they are read by position from the
  // end. Enter also tries to commit a composition, but there is none, so that adds no event.
  auto& e = f.events();
  ASSERT_GE(e.size(), 4u);
  EXPECT_EQ(e[e.size() - 4].nav, ListNav::Up);
  EXPECT_EQ(e[e.size() - 3].nav, ListNav::Down);
  EXPECT_EQ(e[e.size() - 2].nav, ListNav::Accept);
  EXPECT_EQ(e[e.size() - 1].nav, ListNav::Dismiss);
  EXPECT_EQ(f.area().cursor, caret);
  f.w->key("shift-up");
  EXPECT_NE(f.area().cursor, caret);
}

TEST(TextAreaField, CompositionIsDrawnAndCommittedAsOneEdit) {
  Fixture f("x");
  f.w->compose("n");
  // The second compose replaces the first, giving "xni" and not "xnni". The marked range 1 to 3
  // covers just the composed part after "x".
  f.w->compose("ni");
  EXPECT_EQ(f.area().text, "xni");
  auto h = f.w->window().input_handler();
  ASSERT_TRUE(h);
  EXPECT_EQ(h->marked_text_range(), (gui::Utf16Range{1, 3}));
  f.w->commit("\xe4\xbd\xa0");
  EXPECT_EQ(f.area().text, "x\xe4\xbd\xa0");
  // One undo takes the whole composition away; its intermediate states are not steps.
  f.w->key("ctrl-z");
  EXPECT_EQ(f.area().text, "x");
  // Submit while composing records the composition first.
  f.w->compose("ab");
  f.w->key("enter");
  EXPECT_EQ(f.events().back(), (TextAreaEvent{TextAreaEvent::Submitted, "xab"}));
  EXPECT_FALSE(f.area().marked);
}

TEST(TextAreaField, MouseSelection) {
  Fixture f("well, done here\nsecond line");
  gui::Point p = f.at(5);
  // Aims 2 into the character and 9 down, the middle of a row 18 high, so the hit is clear of any
  // edge. Offset 5 is the space after the comma, and a double click there selects the run of
  // non-word characters from 4 to 6.
  f.w->click({p.x + 2, p.y + 9}, gui::MouseButton::Left, 2);
  EXPECT_EQ(f.area().text.substr(f.area().anchor, f.area().cursor - f.area().anchor), ", ");
  p = f.at(12);
  // A triple click selects the logical line, 0 to 15, without its line break at 15. The second
  // line thus starts at 16, and "second" ends at 22.
  f.w->click({p.x, p.y + 9}, gui::MouseButton::Left, 3);
  EXPECT_EQ(f.area().anchor, 0u);
  EXPECT_EQ(f.area().cursor, 15u);
  gui::Point a = f.at(16), b = f.at(22);
  f.w->drag({a.x + 1, a.y + 9}, {b.x + 1, b.y + 9});
  EXPECT_EQ(f.area().text.substr(f.area().anchor, f.area().cursor - f.area().anchor), "second");
}

TEST(TextAreaField, OwnerOperations) {
  Fixture f("ask @re");
  size_t n = f.events().size();
  // The caret is at 7, so a start of 99 lies past it: the call changes nothing and emits nothing.
  f.with([](TextAreaField& fld, auto& cx) { fld.replace_before_cursor(99, "nothing", cx); });
  EXPECT_EQ(f.events().size(), n);
  EXPECT_EQ(f.area().text, "ask @re");
  // Replaces bytes 4 to 7, the "@re" before the caret.
  f.with([](TextAreaField& fld, auto& cx) { fld.replace_before_cursor(4, "@reviewer ", cx); });
  EXPECT_EQ(f.area().text, "ask @reviewer ");
  EXPECT_EQ(f.area().cursor, f.area().text.size());
  EXPECT_EQ(f.events().back(), (TextAreaEvent{TextAreaEvent::Changed, "ask @reviewer "}));
  n = f.events().size();
  f.with([](TextAreaField& fld, auto& cx) { fld.set_text("ask @reviewer ", cx); });
  EXPECT_EQ(f.events().size(), n + 1);  // the same text is still a change
  // set_text starts a new history, so undo can't return to the text before it.
  EXPECT_TRUE(f.area().undo_stack.empty());
  // This first press moves the caret and emits SelectionChanged, so n is taken after it.
  f.w->key("ctrl-home");
  n = f.events().size();
  f.w->key("ctrl-home");  // nothing moves: nothing is emitted
  EXPECT_EQ(f.events().size(), n);
}

// A placeholder wider than the field reads whole, over the rows the field
// holds, rather than ending where its first row does.
TEST(TextAreaField, ALongPlaceholderIsDrawnWholeOverTheFieldsRows) {
  Fixture f;
  const std::string words =
      "For example: You plan the work and hand coding tasks to Builder. You don't write code yourself.";
  f.with([&](TextAreaField& field, auto&) { field.with_placeholder(words).with_min_rows(5); });
  size_t glyphs = 0;
  for (auto& p : f.w->platform_window().last_scene()->primitives()) {
    glyphs += std::holds_alternative<gui::GlyphPrim>(p.kind);
  }
  // The text is empty, so every glyph in the scene belongs to the placeholder. Spaces draw none,
  // hence the count leaves them out.
  EXPECT_EQ(glyphs, static_cast<size_t>(std::ranges::count_if(words, [](char c) { return c != ' '; })));
}

TEST(TextAreaField, TenThousandLines) {
  std::string text;
  for (int i = 0; i < 10000; ++i) text += "line number " + std::to_string(i) + " of a long text\n";
  Fixture f(text, 12);
  // Each of the 10000 lines ends in a line break, which leaves an empty last line for the caret.
  EXPECT_EQ(f.field().painted->lines.size(), 10001u);
  EXPECT_EQ(f.height(), 12 * 18 + 12);
  // The caret at the end is in view; only the rows in view are drawn.
  size_t glyphs = 0;
  for (auto& p : f.w->platform_window().last_scene()->primitives())
    glyphs += std::holds_alternative<gui::GlyphPrim>(p.kind);
  // Twelve rows of about 25 visible characters come to roughly 300 glyphs, while drawing the whole
  // text would take some 250000. The bounds are wide so that only a loss of row culling, or an
  // empty paint, breaks them.
  EXPECT_LT(glyphs, 2000u);
  EXPECT_GT(glyphs, 100u);
  f.w->type("x");
  EXPECT_EQ(f.area().text.size(), text.size() + 1);
  // Typing on the last line adds no row, so the scroll stays at 9989 with the caret in the bottom
  // row.
  EXPECT_EQ(f.field().scroll_row, 10001u - 12u);
  f.w->key("ctrl-home");
  EXPECT_EQ(f.field().scroll_row, 0u);
}

}  // namespace
}  // namespace ui_kit::text_area_field
