// The single-line field driven like a user: keys through the real
// bindings, the mouse, the clipboard and the input method.
#include "ui_kit/text_field.h"

#include <gtest/gtest.h>

#include "platform/gui/testing/painted.h"
#include "platform/gui/testing/testing.h"
#include "ui_kit/color.h"

namespace ui_kit::text_field {
namespace {

using gui::testing::TestApp;
using gui::testing::TestWindow;

struct Owner {
  Owner(gui::Cx<Owner>& cx, std::string text, uint64_t limit) {
    field = cx.create<TextField>(text, limit, ui_tokens::Palette::dark(), 13.f);
    sub = cx.subscribe(field, [](Owner& o, const TextFieldEvent& e, gui::Cx<Owner>&) { o.events.push_back(e); });
  }
  gui::Element render(gui::Window&, gui::Cx<Owner>&) {
    return gui::block().id("root").size_full().column().padding(10).child(gui::view(field));
  }
  gui::Handle<TextField> field;
  gui::Subscription sub;
  std::vector<TextFieldEvent> events;
};

struct Fixture {
  explicit Fixture(std::string text = "", uint64_t limit = 0, bool focus = true) {
    bind_keys(t.app());
    owner = t.app().create<Owner>(std::move(text), limit);
    w = std::make_unique<TestWindow>(
        t.open_window({300, 60}, [o = owner](gui::Window&, gui::App&) { return gui::AnyView(o); }));
    if (focus) {
      field().focus_handle.focus(w->window());
      t.run_until_parked();
    }
  }
  const TextField& field() { return owner.read(t.app()).field.read(t.app()); }
  gui::Handle<TextField> handle() { return owner.read(t.app()).field; }
  std::string text() { return field().state.text; }
  std::string selected() {
    auto r = field().state.selection();
    return text().substr(r.start, r.end - r.start);
  }
  const std::vector<TextFieldEvent>& events() { return owner.read(t.app()).events; }
  template <typename Fn>
  void with(Fn fn) {
    handle().update(t.app(), [&](TextField& f, gui::Cx<TextField>& cx) { fn(f, cx); });
    t.run_until_parked();
  }
  // Window x of a text offset on the painted line.
  float x_of(uint64_t offset) {
    return (*field().layout)->x_of(field().displayed_offset(offset));
  }
  float mid_y() { return (*field().layout)->bounds.center().y; }
  TestApp t;
  gui::Handle<Owner> owner;
  std::unique_ptr<TestWindow> w;
};

TEST(TextField, NewFieldHasItsTextSelectedWithinTheLimit) {
  Fixture f("abcdef", 4, false);
  EXPECT_EQ(f.text(), "abcd");
  EXPECT_EQ(f.selected(), "abcd");
  EXPECT_EQ(f.w->find("#text-field")->bounds.size.height, 26);
  EXPECT_EQ(f.w->find("#text-field")->role, gui::Role::TextInput);
  // Not focused: keys do not reach it.
  f.w->type("x");
  EXPECT_EQ(f.text(), "abcd");
}

struct KeyCase {
  const char* what;
  std::string text;
  uint64_t anchor, cursor;
  const char* key;
  std::string after;
  uint64_t anchor_after, cursor_after;
};

TEST(TextField, KeyBindings) {
  const KeyCase cases[] = {
      {"backspace at 0", "abc", 0, 0, "backspace", "abc", 0, 0},
      {"delete at the end", "abc", 3, 3, "delete", "abc", 3, 3},
      {"left collapses to the start", "abcd", 1, 3, "left", "abcd", 1, 1},
      {"right collapses to the end", "abcd", 1, 3, "right", "abcd", 3, 3},
      {"ctrl-left moves from the caret", "foo bar baz", 11, 5, "ctrl-left", "foo bar baz", 4, 4},
      {"ctrl-backspace", "foo bar", 7, 7, "ctrl-backspace", "foo ", 4, 4},
      {"ctrl-backspace again", "foo ", 4, 4, "ctrl-backspace", "", 0, 0},
      {"shift-left", "abc", 3, 3, "shift-left", "abc", 3, 2},
      {"ctrl-shift-right", "foo bar", 0, 0, "ctrl-shift-right", "foo bar", 0, 3},
      {"shift-home", "abc", 2, 2, "shift-home", "abc", 2, 0},
      {"end", "abc", 0, 1, "end", "abc", 3, 3},
      {"select all", "abc", 1, 1, "ctrl-a", "abc", 0, 3},
      {"delete a multi-byte character",
       "a\xc3\xa9"
       "b",
       1, 1, "delete", "ab", 1, 1},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.with([&](TextField& fld, auto&) {
      fld.state.text = c.text;
      fld.state.anchor = c.anchor;
      fld.state.cursor = c.cursor;
    });
    f.w->key(c.key);
    EXPECT_EQ(f.text(), c.after) << c.what;
    EXPECT_EQ(f.field().state.anchor, c.anchor_after) << c.what;
    EXPECT_EQ(f.field().state.cursor, c.cursor_after) << c.what;
    bool changed = c.text != c.after;
    EXPECT_EQ(!f.events().empty(), changed) << c.what;
  }
}

TEST(TextField, TypingSelectionAndSubmit) {
  Fixture f;
  f.w->type("héllo wörld");
  EXPECT_EQ(f.text(), "héllo wörld");
  EXPECT_EQ(f.events().back(), (TextFieldEvent{TextFieldEvent::Changed, "héllo wörld"}));
  f.w->key("shift-left");
  f.w->key("shift-left");
  EXPECT_EQ(f.selected(), "ld");
  f.w->type("!");
  EXPECT_EQ(f.text(), "héllo wör!");
  size_t n = f.events().size();
  f.w->key("enter");
  f.w->key("shift-enter");
  f.w->key("escape");
  ASSERT_EQ(f.events().size(), n + 3);
  EXPECT_EQ(f.events()[n], (TextFieldEvent{TextFieldEvent::Submit, "héllo wör!"}));
  EXPECT_EQ(f.events()[n + 1].kind, TextFieldEvent::SubmitAlt);
  EXPECT_EQ(f.events()[n + 2].kind, TextFieldEvent::Cancel);
  EXPECT_EQ(f.text(), "héllo wör!");
}

TEST(TextField, ClipboardKeys) {
  Fixture f;
  f.with([](TextField& fld, auto& cx) { fld.set_text("foo bar", cx); });
  f.w->key("ctrl-c");
  EXPECT_EQ(f.t.platform().read_clipboard()->text, "foo bar");
  f.w->key("end");
  f.w->key("ctrl-x");  // empty selection: the clipboard stays
  EXPECT_EQ(f.t.platform().read_clipboard()->text, "foo bar");
  f.w->key("shift-home");
  f.w->key("ctrl-x");
  EXPECT_EQ(f.text(), "");
  f.t.platform().write_clipboard(gui::ClipboardItem{.text = "one\r\ntwo\nthree"});
  f.w->key("ctrl-v");
  EXPECT_EQ(f.text(), "one  two three");
  f.t.platform().write_clipboard(gui::ClipboardItem{.paths = {"/tmp/a"}});
  f.w->key("ctrl-v");
  EXPECT_EQ(f.text(), "one  two three");
}

TEST(TextField, MaskedFieldPaintsBulletsAndKeepsItsTextToItself) {
  Fixture f;
  f.with([](TextField& fld, auto& cx) {
    fld.masked = true;
    fld.set_text("abc", cx);
  });
  EXPECT_EQ((*f.field().layout)->line->text, "\xe2\x80\xa2\xe2\x80\xa2\xe2\x80\xa2");
  f.t.platform().write_clipboard(gui::ClipboardItem{.text = "before"});
  f.w->key("ctrl-a");
  f.w->key("ctrl-c");
  f.w->key("ctrl-x");
  EXPECT_EQ(f.t.platform().read_clipboard()->text, "before");
  EXPECT_EQ(f.text(), "abc");
  // A click between the second and the third bullet puts the caret at 2.
  f.w->click({f.x_of(2) + 1, f.mid_y()});
  EXPECT_EQ(f.field().state.cursor, 2u);
  // The input method sees bullets, never the password.
  auto handler = f.w->window().input_handler();
  ASSERT_TRUE(handler);
  EXPECT_EQ(handler->text_for_range({0, 3}), "\xe2\x80\xa2\xe2\x80\xa2\xe2\x80\xa2");
  f.w->type("d");
  EXPECT_EQ(f.text(), "abdc");
}

TEST(TextField, ALineWiderThanTheFieldStaysInsideItWithTheCaretInView) {
  std::string wide;
  while (wide.size() < 120) wide += "feature/longer-branch-";
  Fixture f;
  f.w->type(wide);
  const gui::Bounds box = f.w->find("#text-field")->bounds;
  // Nothing shows past the field's right edge, in the window or beyond it.
  const gui::Bounds past{{box.right(), box.top()}, {10000, box.size.height}};
  const auto painted = [&] { return gui::testing::glyphs_within(*f.w->platform_window().last_scene(), past); };
  EXPECT_TRUE(painted().empty());
  const FieldLayout& typed = **f.field().layout;
  EXPECT_GT(typed.scroll, 0);
  // The end, where the caret is, shows; the start went out on the left.
  EXPECT_LE(f.x_of(wide.size()), typed.bounds.right());
  EXPECT_GE(f.x_of(wide.size()), typed.bounds.left());
  EXPECT_LT(f.x_of(0), typed.bounds.left());
  // A click lands on the character under it, shifted line and all.
  f.w->click({f.x_of(wide.size() - 3) + 0.5f, f.mid_y()});
  EXPECT_EQ(f.field().state.cursor, wide.size() - 3);
  // Home brings the start back.
  f.w->key("home");
  EXPECT_EQ((*f.field().layout)->scroll, 0);
  EXPECT_TRUE(painted().empty());
}

TEST(TextField, PlaceholderOnlyWhileEmptyAndNotComposing) {
  Fixture f;
  f.with([](TextField& fld, auto& cx) {
    fld.with_label("Name");
    fld.set_text("", cx);
  });
  auto glyph_runs = [&] {
    size_t n = 0;
    for (auto& p : f.w->platform_window().last_scene()->primitives())
      n += std::holds_alternative<gui::GlyphPrim>(p.kind);
    return n;
  };
  EXPECT_EQ(glyph_runs(), 4u);  // "Name"
  f.w->compose("n");
  EXPECT_EQ(glyph_runs(), 1u);
  f.w->compose("");
  EXPECT_EQ(glyph_runs(), 4u);
  f.w->type("x");
  EXPECT_EQ(glyph_runs(), 1u);
}

TEST(TextField, CompositionStartedAndConfirmed) {
  Fixture f;
  f.w->type("a");
  size_t n = f.events().size();
  f.w->compose("n");
  f.w->compose("ni");
  EXPECT_EQ(f.text(), "ani");
  EXPECT_EQ(f.field().state.marked, (text_edit::ByteRange{1, 3}));
  EXPECT_EQ(f.events().size(), n);  // composing text comes without an event
  // Drawn underlined in the accent colour.
  bool underline = false;
  auto accent = color(ui_tokens::Palette::dark().accent);
  for (auto& p : f.w->platform_window().last_scene()->primitives()) {
    if (auto* q = std::get_if<gui::QuadPrim>(&p.kind);
        q && q->bounds.size.height == 1 && q->background && q->background->color == accent) {
      underline = true;
    }
  }
  EXPECT_TRUE(underline);
  f.w->commit("\xe4\xbd\xa0");
  EXPECT_EQ(f.text(), "a\xe4\xbd\xa0");
  EXPECT_FALSE(f.field().state.marked);
  EXPECT_EQ(f.events().back(), (TextFieldEvent{TextFieldEvent::Changed, "a\xe4\xbd\xa0"}));
}

TEST(TextField, CompositionFollowsTheLimitAndTurnsLineBreaksIntoSpaces) {
  Fixture f("ab", 4);
  f.w->key("end");
  f.w->compose("x\ny\nz");
  EXPECT_EQ(f.text(), "abx ");
  f.w->commit("x\ny\nz");
  EXPECT_EQ(f.text(), "abx ");
  EXPECT_EQ(f.field().state.cursor, 4u);
}

TEST(TextField, MouseSelection) {
  Fixture f;
  f.with([](TextField& fld, auto& cx) { fld.set_text("foo bar baz", cx); });
  // Double click inside a word selects it; at the boundary after "foo" to
  // the end of the next word; triple click everything.
  f.w->click({f.x_of(1) + 1, f.mid_y()}, gui::MouseButton::Left, 2);
  EXPECT_EQ(f.selected(), "foo");
  f.w->click({f.x_of(3) - 1, f.mid_y()}, gui::MouseButton::Left, 2);
  EXPECT_EQ(f.selected(), "foo bar");
  f.w->click({f.x_of(5), f.mid_y()}, gui::MouseButton::Left, 3);
  EXPECT_EQ(f.selected(), "foo bar baz");
  f.w->click({f.x_of(4), f.mid_y()});
  gui::Modifiers shift;
  shift.shift = true;
  f.w->click({f.x_of(7), f.mid_y()}, gui::MouseButton::Left, 1, shift);
  EXPECT_EQ(f.selected(), "bar");
  // Right of the text's end: the caret at the end.
  f.w->click({280, f.mid_y()});
  EXPECT_EQ(f.field().state.cursor, 11u);
  // A drag selects character by character.
  f.w->drag({f.x_of(0), f.mid_y()}, {f.x_of(3), f.mid_y()});
  EXPECT_EQ(f.selected(), "foo");
  EXPECT_FALSE(f.field().selecting);
}

TEST(TextField, OwnerOperations) {
  Fixture f;
  f.with([](TextField& fld, auto& cx) { fld.set_text("same", cx); });
  size_t n = f.events().size();
  f.with([](TextField& fld, auto& cx) { fld.set_text("same", cx); });
  EXPECT_EQ(f.events().size(), n);
  EXPECT_EQ(f.selected(), "same");
  std::string taken;
  f.with([&](TextField& fld, auto& cx) { taken = fld.take_text(cx); });
  EXPECT_EQ(taken, "same");
  EXPECT_EQ(f.events().back(), (TextFieldEvent{TextFieldEvent::Changed, ""}));
  n = f.events().size();
  f.with([&](TextField& fld, auto& cx) { taken = fld.take_text(cx); });
  EXPECT_EQ(taken, "");
  EXPECT_EQ(f.events().size(), n);
}

TEST(TextField, InputMethodSpeaksUtf16) {
  Fixture f;
  f.with([](TextField& fld, auto& cx) {
    fld.set_text(
        "a\xf0\x9f\x98\x80"
        "b",
        cx);
    fld.state.anchor = fld.state.cursor = 5;
  });
  auto h = f.w->window().input_handler();
  ASSERT_TRUE(h);
  EXPECT_EQ(h->selected_text_range(), (gui::Utf16Range{3, 3}));
  EXPECT_EQ(h->text_for_range({1, 3}), "\xf0\x9f\x98\x80");
  h->replace_text_in_range(gui::Utf16Range{2, 2}, "-");  // inside the emoji: after it
  f.t.run_until_parked();
  EXPECT_EQ(f.text(), "a\xf0\x9f\x98\x80-b");
  auto bounds = h->bounds_for_range({0, 1});
  ASSERT_TRUE(bounds);
  EXPECT_GE(bounds->size.width, 1);
}

}  // namespace
}  // namespace ui_kit::text_field
