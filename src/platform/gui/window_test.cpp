#include <gtest/gtest.h>

#include <iostream>
#include <nlohmann/json.hpp>

#include "platform/gui/testing/testing.h"

GUI_ACTION(window_test, Next, "Move on.")
GUI_ACTION(window_test, Submit, "Submit.")

namespace gui {
namespace {

using testing::TestApp;
using testing::TestWindow;

// A sheet with a focusable container and three tab stops, plus an outside
// stop, used by the focus and key tests.
struct Sheet {
  explicit Sheet(Cx<Sheet>& cx)
      : container(cx.focus_handle()), outside(cx.focus_handle()), place(cx.focus_handle()), ghost(cx.focus_handle()) {
    for (int i = 0; i < 3; ++i) stops.push_back(cx.focus_handle());
  }
  Element render(Window&, Cx<Sheet>& cx) {
    Block sheet;
    sheet.id("sheet").key_context("Sheet").track_focus(container).column().gap(4).padding(8);
    sheet.on_action<window_test::Next>(cx.listener([](Sheet& s, const window_test::Next&, Window& w, Cx<Sheet>&) {
      ++s.nexts;
      w.focus_next();
    }));
    for (int i = 0; i < 3; ++i) {
      if (i == 1 && !middle_shown) continue;
      sheet.child(
          block()
              .id("stop-" + std::to_string(i))
              .track_focus(stops[i])
              .tab_stop()
              .role(Role::Button, "Stop " + std::to_string(i))
              .height(20)
              .on_click(cx.listener([i](Sheet& s, const ClickEvent&, Window&, Cx<Sheet>&) { s.clicks.push_back(i); })));
    }
    Block root;
    root.id("root").column().size_full();
    if (sheet_shown) root.child(std::move(sheet));
    root.child(block().id("outside").track_focus(outside).tab_stop().key_context("Other").height(20));
    // Where the user works, as a canvas is.
    return root.child(block().id("place").track_focus(place).focus_place().height(20));
  }
  FocusHandle container, outside, place;
  FocusHandle ghost;  // never drawn
  std::vector<FocusHandle> stops;
  int nexts = 0;
  std::vector<int> clicks;
  bool middle_shown = true;
  bool sheet_shown = true;
};

struct Fixture {
  TestApp t;
  Handle<Sheet> sheet = t.app().create<Sheet>();
  TestWindow w = t.open_window({400, 300}, [this](Window&, App&) { return AnyView(sheet); });
  const Sheet& s() { return sheet.read(t.app()); }
  // Shows or takes away the sheet (unchanged: just draws again), then the
  // frame is drawn.
  void sheet_shown(bool shown) {
    sheet.update(t.app(), [shown](Sheet& s, Cx<Sheet>& cx) {
      s.sheet_shown = shown;
      cx.notify();
    });
    t.run_until_parked();
  }
};

TEST(WindowFocus, TabOrderFollowsTheDocumentAndWraps) {
  Fixture f;
  auto& win = f.w.window();
  ASSERT_EQ(win.tab_order().size(), 4u);
  win.focus_next();
  EXPECT_TRUE(f.s().stops[0].is_focused(win));
  EXPECT_TRUE(f.s().container.contains_focused(win));
  win.focus_prev();
  EXPECT_TRUE(f.s().outside.is_focused(win));  // wraps back to the last
  EXPECT_FALSE(f.s().container.contains_focused(win));
  win.focus_next();
  EXPECT_TRUE(f.s().stops[0].is_focused(win));
  EXPECT_TRUE(win.focus_visible());
}

TEST(WindowFocus, AFocusedControlThatGoesHandsTheFocusToTheSheetAroundIt) {
  Fixture f;
  auto& win = f.w.window();
  ASSERT_TRUE(f.t.app().bind_keys({{"tab", window_test::Next{}, "Sheet"}}));
  f.s().stops[1].focus(win);
  f.sheet.update(f.t.app(), [](Sheet& s, Cx<Sheet>& cx) {
    s.middle_shown = false;
    cx.notify();
  });
  f.t.run_until_parked();
  EXPECT_TRUE(f.s().container.is_focused(win));
  // The sheet's keys still reach it, and Tab goes on from there.
  f.w.key("tab");
  EXPECT_EQ(f.s().nexts, 1);
  EXPECT_TRUE(f.s().stops[0].is_focused(win));
}

// A sheet that closes with the focus inside it gives the focus back to
// where it was before the sheet took it, so the keys go on reaching it.
TEST(WindowFocus, ASheetThatGoesGivesTheFocusBackToWhereItWas) {
  Fixture f;
  auto& win = f.w.window();
  f.s().outside.focus(win);
  f.s().container.focus(win);
  f.s().stops[2].focus(win);
  f.sheet_shown(false);
  EXPECT_TRUE(f.s().outside.is_focused(win));
  // Shown again and closed again, it still hands the focus back.
  f.sheet_shown(true);
  f.s().stops[0].focus(win);
  f.sheet_shown(false);
  EXPECT_TRUE(f.s().outside.is_focused(win));
}

// After a chain of sheets the keys go back to where the user was, not to
// the control pressed on the way (whose Enter would open it all again); a
// control stays the fallback when there is no such place.
TEST(WindowFocus, ASheetThatGoesGivesTheFocusBackToThePlaceBeforeTheButtonThatOpenedIt) {
  Fixture f;
  auto& win = f.w.window();
  f.s().place.focus(win);
  f.w.click("#outside");  // the button that opens the sheet
  ASSERT_TRUE(f.s().outside.is_focused(win));
  f.s().container.focus(win);
  f.s().stops[2].focus(win);
  f.sheet_shown(false);
  EXPECT_TRUE(f.s().place.is_focused(win));
}

// The control the keyboard was on when it opened the sheet (reached with
// Tab, not pressed on the way) is where the keys were: they go back to it.
TEST(WindowFocus, ASheetOpenedFromTheKeyboardGivesTheFocusBackToItsControl) {
  Fixture f;
  auto& win = f.w.window();
  f.s().place.focus(win);
  win.focus_prev();  // Shift+Tab reaches the button
  ASSERT_TRUE(f.s().outside.is_focused(win));
  f.s().container.focus(win);
  f.s().stops[2].focus(win);
  f.sheet_shown(false);
  EXPECT_TRUE(f.s().outside.is_focused(win));
}

// Where the keys go when what opens now closes, asked while it opens.
TEST(WindowFocus, TheFocusToReturnToSkipsAControlOnlyPressedOnTheWay) {
  Fixture f;
  auto& win = f.w.window();
  EXPECT_EQ(win.focus_to_return_to(), std::nullopt);
  f.s().place.focus(win);
  f.t.run_until_parked();
  EXPECT_EQ(win.focus_to_return_to(), f.s().place.id());
  f.w.click("#outside");
  ASSERT_TRUE(f.s().outside.is_focused(win));
  EXPECT_EQ(win.focus_to_return_to(), f.s().place.id()) << "the pressed button is only on the way";
  win.focus_next();
  win.focus_prev();  // back on it from the keyboard
  ASSERT_TRUE(f.s().outside.is_focused(win));
  EXPECT_EQ(win.focus_to_return_to(), f.s().outside.id());
  // A place pressed is where the user works all the same.
  f.w.click("#place");
  EXPECT_EQ(win.focus_to_return_to(), f.s().place.id());
}

// A focus moved to what is never drawn (the field of a step that did not
// come) comes back once a frame has shown it is not there.
TEST(WindowFocus, AFocusOnWhatIsNeverDrawnGoesBack) {
  Fixture f;
  auto& win = f.w.window();
  f.s().container.focus(win);
  f.s().stops[0].focus(win);
  f.s().ghost.focus(win);
  for (int i = 0; i < 2; ++i) f.sheet_shown(true);
  EXPECT_TRUE(f.s().stops[0].is_focused(win));
  // A focus for what the very next frame draws is left alone.
  f.sheet.update(f.t.app(), [](Sheet& s, Cx<Sheet>& cx) {
    s.middle_shown = false;
    cx.notify();
  });
  f.t.run_until_parked();
  f.s().stops[1].focus(win);
  f.sheet.update(f.t.app(), [](Sheet& s, Cx<Sheet>& cx) {
    s.middle_shown = true;
    cx.notify();
  });
  f.t.run_until_parked();
  EXPECT_TRUE(f.s().stops[1].is_focused(win));
}

TEST(WindowFocus, ClickFocusesWithoutShowingTheRing) {
  Fixture f;
  f.w.click("#stop-1");
  EXPECT_TRUE(f.s().stops[1].is_focused(f.w.window()));
  EXPECT_FALSE(f.w.window().focus_visible());
  EXPECT_EQ(f.s().clicks, std::vector<int>{1});
}

TEST(WindowKeys, BindingActsOnlyInsideItsContext) {
  Fixture f;
  ASSERT_TRUE(f.t.app().bind_keys({{"tab", window_test::Next{}, "Sheet"}}));
  f.s().stops[0].focus(f.w.window());
  f.w.key("tab");
  EXPECT_TRUE(f.s().stops[1].is_focused(f.w.window()));
  EXPECT_EQ(f.s().nexts, 1);
  // In a context the binding was not made for, the key does nothing.
  f.s().outside.focus(f.w.window());
  f.w.key("tab");
  EXPECT_TRUE(f.s().outside.is_focused(f.w.window()));
  EXPECT_EQ(f.s().nexts, 1);
}

struct Passer {
  explicit Passer(Cx<Passer>& cx) : focus(cx.focus_handle()) {}
  Element render(Window&, Cx<Passer>& cx) {
    return block().id("passer").track_focus(focus).size(10).on_action<window_test::Submit>(
        cx.listener([](Passer& p, const window_test::Submit&, Window& w, Cx<Passer>&) {
          ++p.seen;
          if (p.pass_on) w.propagate();
        }));
  }
  FocusHandle focus;
  bool pass_on = false;
  int seen = 0;
};

TEST(WindowKeys, PropagateLetsTheActionGoOnToTheGlobalHandler) {
  TestApp t;
  int global = 0;
  t.app().on_action<window_test::Submit>([&](const window_test::Submit&, App&) { ++global; });
  auto p = t.app().create<Passer>();
  auto w = t.open_window({100, 100}, [&](Window&, App&) { return AnyView(p); });
  p.read(t.app()).focus.focus(w.window());
  t.run_until_parked();
  EXPECT_TRUE(w.window().dispatch_action(window_test::Submit{}));
  EXPECT_EQ(p.read(t.app()).seen, 1);
  EXPECT_EQ(global, 0);
  p.update(t.app(), [](Passer& v, Cx<Passer>&) { v.pass_on = true; });
  EXPECT_TRUE(w.window().dispatch_action(window_test::Submit{}));
  EXPECT_EQ(p.read(t.app()).seen, 2);
  EXPECT_EQ(global, 1);
}

// Records what the input method asks of a text input.
class RecordingInput : public InputHandler {
 public:
  std::string text = "ab";
  Utf16Range selection{2, 2};
  std::optional<Utf16Range> marked;
  std::vector<std::string> calls;

  std::optional<std::string> text_for_range(Utf16Range r) override {
    return text.substr(byte_offset_of(text, r.start), byte_offset_of(text, r.end) - byte_offset_of(text, r.start));
  }
  std::optional<Utf16Range> selected_text_range() override { return selection; }
  std::optional<Utf16Range> marked_text_range() override { return marked; }
  void unmark_text() override {
    calls.push_back("unmark");
    marked.reset();
  }
  static std::string range(std::optional<Utf16Range> r) {
    return r ? std::to_string(r->start) + ".." + std::to_string(r->end) : "none";
  }
  void replace(std::optional<Utf16Range> r, const std::string& t) {
    Utf16Range at = r ? *r : marked ? *marked : selection;
    size_t a = byte_offset_of(text, at.start), b = byte_offset_of(text, at.end);
    text = text.substr(0, a) + t + text.substr(b);
    selection = {at.start + utf16_length(t), at.start + utf16_length(t)};
  }
  void replace_text_in_range(std::optional<Utf16Range> r, const std::string& t) override {
    calls.push_back("replace " + range(r) + " " + t);
    replace(r, t);
    marked.reset();
  }
  void replace_and_mark_text_in_range(std::optional<Utf16Range> r, const std::string& t,
                                      std::optional<Utf16Range> sel) override {
    calls.push_back("mark " + range(r) + " " + t + " sel " + range(sel));
    Utf16Range at = r ? *r : selection;
    replace(r, t);
    marked = Utf16Range{at.start, at.start + utf16_length(t)};
    if (sel) selection = {at.start + sel->start, at.start + sel->end};
  }
  std::optional<Bounds> bounds_for_range(Utf16Range) override { return Bounds{{10, 20}, {1, 14}}; }
  std::optional<size_t> character_index_for_point(Point) override { return 0; }
};

struct Field {
  explicit Field(Cx<Field>& cx) : focus(cx.focus_handle()), input(std::make_shared<RecordingInput>()) {}
  Element render(Window&, Cx<Field>&) {
    auto in = input;
    auto f = focus;
    return block().id("field").track_focus(focus).tab_stop().size(100).on_paint(
        [in, f](Bounds b, Window& w, App&) { w.handle_input(f, in, b); });
  }
  FocusHandle focus;
  std::shared_ptr<RecordingInput> input;
};

TEST(WindowIme, CompositionThenCommitReachesTheHandlerInUtf16) {
  TestApp t;
  auto field = t.app().create<Field>();
  auto w = t.open_window({200, 200}, [&](Window&, App&) { return AnyView(field); });
  EXPECT_FALSE(w.platform_window().text_input());  // no caret without a focused input
  w.click("#field");
  ASSERT_TRUE(w.platform_window().text_input());
  auto& in = *field.read(t.app()).input;
  // The composition holds a character outside the BMP: two UTF-16 units.
  w.compose("\xf0\x9d\x92\xb3n");  // "𝒳n", caret at its end (2 characters)
  w.compose("\xf0\x9d\x92\xb3ni", 1);
  w.commit("\xe4\xbd\xa0");  // 你
  ASSERT_EQ(in.calls.size(), 3u);
  EXPECT_EQ(in.calls[0], "mark none \xf0\x9d\x92\xb3n sel 3..3");
  EXPECT_EQ(in.calls[1], "mark 2..5 \xf0\x9d\x92\xb3ni sel 2..2");
  EXPECT_EQ(in.calls[2], "replace 2..6 \xe4\xbd\xa0");
  EXPECT_EQ(in.text, "ab\xe4\xbd\xa0");
  EXPECT_EQ(w.platform_window().text_input(), (Bounds{{10, 20}, {1, 14}}));
}

TEST(WindowIme, EmptyCompositionRemovesTheMarkedText) {
  TestApp t;
  auto field = t.app().create<Field>();
  auto w = t.open_window({200, 200}, [&](Window&, App&) { return AnyView(field); });
  w.click("#field");
  w.compose("ni");
  w.compose("");
  auto& in = *field.read(t.app()).input;
  EXPECT_EQ(in.text, "ab");
  EXPECT_EQ(in.calls.back(), "unmark");
}

TEST(WindowIme, HandledKeyDropsItsTextInput) {
  TestApp t;
  auto field = t.app().create<Field>();
  ASSERT_TRUE(t.app().bind_keys({{"a", window_test::Submit{}, ""}}));
  int submits = 0;
  t.app().on_action<window_test::Submit>([&](const window_test::Submit&, App&) { ++submits; });
  auto w = t.open_window({200, 200}, [&](Window&, App&) { return AnyView(field); });
  w.click("#field");
  w.type("ab");
  EXPECT_EQ(submits, 1);
  EXPECT_EQ(field.read(t.app()).input->text, "abb");
}

// Two text inputs in a row; tab moves between them.
struct TwoFields {
  explicit TwoFields(Cx<TwoFields>& cx) {
    for (int i = 0; i < 2; ++i) {
      focus.push_back(cx.focus_handle());
      inputs.push_back(std::make_shared<RecordingInput>());
    }
  }
  Element render(Window&, Cx<TwoFields>& cx) {
    Block row;
    row.id("row").row().size_full();
    row.on_action<window_test::Next>(
        cx.listener([](TwoFields&, const window_test::Next&, Window& w, Cx<TwoFields>&) { w.focus_next(); }));
    for (int i = 0; i < 2; ++i) {
      auto in = inputs[i];
      auto f = focus[i];
      row.child(block().id("field-" + std::to_string(i)).track_focus(f).tab_stop().size(100).on_paint(
          [in, f](Bounds b, Window& w, App&) { w.handle_input(f, in, b); }));
    }
    return row;
  }
  std::vector<FocusHandle> focus;
  std::vector<std::shared_ptr<RecordingInput>> inputs;
};

// Events that come in one burst, before the window draws again: a fast
// typist right after the click or key that moved the focus.
TEST(WindowIme, TextTypedBeforeTheNextFrameReachesTheNewlyFocusedInput) {
  struct Case {
    const char* name;
    int focused_before;  // -1: nothing
    bool by_tab;         // else by a click on field 1
  };
  for (const Case& c : {Case{"click with nothing focused", -1, false}, Case{"click from the other field", 0, false},
                        Case{"tab from the other field", 0, true}}) {
    SCOPED_TRACE(c.name);
    TestApp t;
    ASSERT_TRUE(t.app().bind_keys({{"tab", window_test::Next{}, ""}}));
    auto fields = t.app().create<TwoFields>();
    auto w = t.open_window({200, 200}, [&](Window&, App&) { return AnyView(fields); });
    if (c.focused_before >= 0) w.click("#field-" + std::to_string(c.focused_before));
    auto& f = fields.read(t.app());
    Window& win = w.window();
    auto tab = Keystroke::parse("tab");
    ASSERT_TRUE(tab);
    Point p = w.find("#field-1")->bounds.center();
    if (c.by_tab) {
      win.handle_input(KeyDownEvent{*tab, false});
    } else {
      win.handle_input(MouseDownEvent{MouseButton::Left, p, {}, 1});
    }
    ASSERT_TRUE(win.dirty());  // the frame showing the new focus is not drawn yet
    if (c.by_tab) {
      win.handle_input(KeyUpEvent{*tab});
    } else {
      win.handle_input(MouseUpEvent{MouseButton::Left, p, {}, 1});
    }
    for (std::string ch : {"x", "y", "z"}) {
      Keystroke ks;
      ks.key = ch;
      ks.key_char = ch;
      win.handle_input(KeyDownEvent{ks, false});
      win.handle_input(TextInputEvent{ch});
      win.handle_input(KeyUpEvent{ks});
    }
    t.run_until_parked();
    EXPECT_TRUE(f.focus[1].is_focused(win));
    EXPECT_EQ(f.inputs[0]->text, "ab");
    EXPECT_EQ(f.inputs[1]->text, "abxyz");
  }
}

// Hover, press, groups, tooltips and drag and drop.
struct Card {
  std::string name;
};

struct TipView {
  TipView(Cx<TipView>&, std::string t) : text(std::move(t)) {}
  Element render(Window&, Cx<TipView>&) { return block().id("tip").role(Role::Label, text).child(text); }
  std::string text;
};

struct Board {
  explicit Board(Cx<Board>&) {}
  Element render(Window&, Cx<Board>& cx) {
    return block()
        .id("board")
        .size_full()
        .row()
        .gap(10)
        .child(block()
                   .id("row")
                   .group("row")
                   .size(50)
                   .hover([](PaintRefinement& r) { r.background = Background::solid(rgb(0xff0000)); })
                   .child(block().id("icon").size(10).group_hover(
                       "row", [](PaintRefinement& r) { r.text_color = rgb(0x00ff00); }))
                   .tooltip([](Window&, App& app) { return AnyView(app.create<TipView>("Row tip")); })
                   .on_drag(Card{"c1"}, [](const Card& c, Point, Window&,
                                           App& app) { return app.create<TipView>("dragging " + c.name); }))
        .child(block().id("target").size(50).on_drop<Card>(
            cx.listener([](Board& b, const Card& c, Window&, Cx<Board>&) { b.dropped.push_back(c.name); })))
        .child(block().id("files").size(50).on_drop<ExternalPaths>(
            cx.listener([](Board& b, const ExternalPaths& p, Window&, Cx<Board>&) { b.dropped = p.paths; })));
  }
  std::vector<std::string> dropped;
};

TEST(WindowPointer, TooltipAppearsAfterTheDelayAndGoesOnLeave) {
  TestApp t;
  auto board = t.app().create<Board>();
  auto w = t.open_window({300, 100}, [&](Window&, App&) { return AnyView(board); });
  w.move({25, 25});
  t.advance(ms(499));
  EXPECT_FALSE(w.window().active_tooltip_source());
  t.advance(ms(1));
  EXPECT_EQ(w.window().active_tooltip_source(), "row");
  auto tip = w.find(Role::Label, "Row tip");
  ASSERT_TRUE(tip);
  EXPECT_GE(tip->bounds.top(), 45);  // below the pointer
  w.move({200, 90});
  EXPECT_FALSE(w.window().active_tooltip_source());
  EXPECT_FALSE(w.find(Role::Label, "Row tip"));
}

TEST(WindowPointer, DragCarriesItsPayloadToTheDropTarget) {
  TestApp t;
  auto board = t.app().create<Board>();
  auto w = t.open_window({300, 100}, [&](Window&, App&) { return AnyView(board); });
  w.drag({25, 25}, {85, 25});
  EXPECT_EQ(board.read(t.app()).dropped, std::vector<std::string>{"c1"});
  w.drop_files({145, 25}, {"/tmp/a.png", "/tmp/b.txt"});
  EXPECT_EQ(board.read(t.app()).dropped, (std::vector<std::string>{"/tmp/a.png", "/tmp/b.txt"}));
}

TEST(WindowDump, JsonHoldsIdsRolesBoundsAndFocus) {
  Fixture f;
  f.w.click("#stop-2");
  auto j = nlohmann::json::parse(f.w.dump_json());
  ASSERT_EQ(j.size(), 1u);
  EXPECT_EQ(j[0]["id"], "root");
  auto sheet = j[0]["children"][0];
  EXPECT_EQ(sheet["id"], "sheet");
  EXPECT_EQ(sheet["key_context"], "Sheet");
  EXPECT_EQ(sheet["focusable"], true);
  auto stop2 = sheet["children"][2];
  EXPECT_EQ(stop2["role"], "button");
  EXPECT_EQ(stop2["name"], "Stop 2");
  EXPECT_EQ(stop2["focused"], true);
  EXPECT_EQ(stop2["bounds"], nlohmann::json::parse("[8.0, 56.0, 384.0, 20.0]"));
}

TEST(WindowFrames, NothingDrawsWhenNothingChanged) {
  Fixture f;
  uint64_t frames = f.w.window().frame_count();
  f.t.run_until_parked();
  f.t.advance(ms(1000));
  EXPECT_EQ(f.w.window().frame_count(), frames);
  f.sheet.update(f.t.app(), [](Sheet&, Cx<Sheet>& cx) { cx.notify(); });
  f.t.run_until_parked();
  EXPECT_EQ(f.w.window().frame_count(), frames + 1);
}

TEST(WindowOps, OperationsReachThePlatformWindow) {
  Fixture f;
  f.w.window().minimize();
  f.w.window().toggle_maximize();
  EXPECT_TRUE(f.w.window().is_maximized());
  f.w.window().set_title("Korvale");
  EXPECT_EQ(f.w.platform_window().title(), "Korvale");
  EXPECT_EQ(f.w.platform_window().operations(), (std::vector<std::string>{"minimize", "toggle_maximize"}));
  f.t.app().write_clipboard({.text = "copied"});
  EXPECT_EQ(f.t.app().read_clipboard()->text, "copied");
}

}  // namespace
}  // namespace gui

namespace gui {
namespace {

TEST(WindowOps, CloseRequestAsksTheHandlerThenNotifies) {
  Fixture f;
  bool allow = false;
  int closed = 0;
  f.w.window().on_should_close([&](Window&, App&) { return allow; });
  f.w.window().on_closed([&](App&) { ++closed; });
  f.w.close_request();
  EXPECT_EQ(f.t.app().windows().size(), 1u);
  EXPECT_EQ(closed, 0);
  allow = true;
  f.w.close_request();
  EXPECT_TRUE(f.t.app().windows().empty());
  EXPECT_EQ(closed, 1);
  EXPECT_TRUE(f.t.platform().quit_requested());
}

TEST(WindowOps, AppearanceAndActivationReachObservers) {
  Fixture f;
  std::vector<std::string> seen;
  f.w.window().on_appearance_changed(
      [&](Window& w, App&) { seen.push_back(w.appearance() == Appearance::Light ? "light" : "dark"); });
  f.w.window().on_active_changed([&](Window& w, App&) { seen.push_back(w.is_active() ? "active" : "inactive"); });
  f.w.platform_window().set_appearance(Appearance::Light);
  f.w.platform_window().set_active(false);
  EXPECT_EQ(seen, (std::vector<std::string>{"light", "inactive"}));
}

// What the frame notes as cut: a line its box cuts across with no
// ellipsis, and nothing that ends in one, wraps, fits or was scrolled out.
struct Labels {
  explicit Labels(Cx<Labels>&) {}
  Element render(Window&, Cx<Labels>&) {
    Block root;
    root.column().gap(4).size_full();
    root.child(block().id("cut").width(60).whitespace_nowrap().overflow_hidden().child("a label longer than its box"));
    root.child(block().id("ended").width(60).truncate().child("a label longer than its box"));
    root.child(block().id("wrapped").width(60).child("a label longer than its box"));
    root.child(block().id("fits").width(400).whitespace_nowrap().overflow_hidden().child("short"));
    // Scrolled past: the line is out of the box above it, not cut across.
    root.child(block().id("scrolled").width(60).height(20).overflow_hidden().child(
        block().margin(Edges{-40, 0, 0, 0}).child(block().width(600).child("a line scrolled away above"))));
    return root;
  }
};

TEST(WindowPaint, ALineCutAtItsSideWithoutAnEllipsisIsNoted) {
  TestApp t;
  auto view = t.app().create<Labels>();
  TestWindow w = t.open_window({800, 600}, [&](Window&, App&) { return AnyView(view); });
  const auto cut = testing::cut_lines(w.window());
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0].text, "a label longer than its box");
  EXPECT_GT(cut[0].line.size.width, 60);
  EXPECT_FLOAT_EQ(cut[0].mask.size.width, 60);
}

}  // namespace
}  // namespace gui
