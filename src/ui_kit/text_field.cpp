/*
 * Puts an EditState on screen as a field and connects it to mouse, actions and the input method.
 * render() copies the state into a Snapshot; the canvas later paints from that copy and stores a
 * FieldLayout in a shared slot. Hit tests and the input method's geometry read this slot, so they
 * describe the last painted frame and give nothing before the first paint. When masked, bullets
 * stand in for characters, and offsets are converted between bytes of the text, bytes of the
 * bullets and input method units. Changes from set_text(), take_text() and committed input run
 * inside edit().
 */
#include "ui_kit/text_field.h"

#include <algorithm>
#include <cmath>

#include "ui_kit/color.h"
#include "ui_kit/text_field_actions.h"
#include "ui_kit/text_paint.h"
#include "ui_kit/unicode.h"
#include "ui_tokens/radii.h"

namespace ui_kit::text_field {

namespace u = unicode;
using text_edit::ByteRange;

namespace {

// Its three bytes are what displayed_offset() and index_at() multiply and divide by; it is one
// UTF-16 unit, which lets a character count serve as an input method offset.
constexpr std::string_view kBullet = "\xe2\x80\xa2";  // U+2022

// Answers the platform's input method for the focused field.
class FieldInput : public gui::InputHandler {
 public:
  FieldInput(gui::WeakHandle<TextField> field, gui::App& app) : field_(std::move(field)), app_(app) {}

  std::optional<std::string> text_for_range(gui::Utf16Range r) override {
    std::optional<std::string> out;
    read([&](TextField& f, auto&) {
      // The ends are sorted because b - a is unsigned and would wrap for a reversed range.
      uint64_t a = f.from_ime(std::min(r.start, r.end)), b = f.from_ime(std::max(r.start, r.end));
      if (f.masked) {
        // The clear text of a password never reaches the input method.
        std::string bullets;
        size_t n = u::count_chars(std::string_view(f.state.text).substr(a, b - a));
        for (size_t i = 0; i < n; ++i) bullets += kBullet;
        out = bullets;
      } else {
        out = f.state.text.substr(a, b - a);
      }
    });
    return out;
  }
  std::optional<gui::Utf16Range> selected_text_range() override {
    std::optional<gui::Utf16Range> out;
    read([&](TextField& f, auto&) {
      auto s = f.state.selection();
      out = gui::Utf16Range{f.to_ime(s.start), f.to_ime(s.end)};
    });
    return out;
  }
  std::optional<gui::Utf16Range> marked_text_range() override {
    std::optional<gui::Utf16Range> out;
    read([&](TextField& f, auto&) {
      if (f.state.marked) out = gui::Utf16Range{f.to_ime(f.state.marked->start), f.to_ime(f.state.marked->end)};
    });
    return out;
  }
  void unmark_text() override {
    read([&](TextField& f, auto& cx) {
      f.state.marked.reset();
      cx.notify();
    });
  }
  void replace_text_in_range(std::optional<gui::Utf16Range> r, const std::string& text) override {
    // Offsets are converted against the text as it stands before the change. Without a range,
    // replace() takes the composing text, or else the selection.
    read([&](TextField& f, auto& cx) { f.edit(cx, [&] { f.state.replace(range(f, r), text); }); });
  }
  void replace_and_mark_text_in_range(std::optional<gui::Utf16Range> r, const std::string& text,
                                      std::optional<gui::Utf16Range>) override {
    // Composing text follows the rules of typed text (line breaks become
    // spaces, the limit holds); it reaches the owner with the next change.
    read([&](TextField& f, auto& cx) {
      f.state.set_marked(range(f, r), text);
      cx.notify();
    });
  }
  std::optional<gui::Bounds> bounds_for_range(gui::Utf16Range r) override {
    std::optional<gui::Bounds> out;
    read([&](TextField& f, auto&) {
      if (!*f.layout) return;
      const FieldLayout& l = **f.layout;
      float x0 = l.x_of(f.displayed_offset(f.from_ime(r.start)));
      float x1 = l.x_of(f.displayed_offset(f.from_ime(r.end)));
      // A collapsed range, such as a bare caret, still gets a rectangle one unit wide.
      out = gui::Bounds{{x0, l.bounds.top()}, {std::max(1.f, x1 - x0), l.bounds.size.height}};
    });
    return out;
  }
  std::optional<size_t> character_index_for_point(gui::Point p) override {
    std::optional<size_t> out;
    read([&](TextField& f, auto&) {
      if (auto i = f.index_at(p.x)) out = f.to_ime(*i);
    });
    return out;
  }

 private:
  static std::optional<ByteRange> range(const TextField& f, std::optional<gui::Utf16Range> r) {
    if (!r) return std::nullopt;
    return ByteRange{f.from_ime(r->start), f.from_ime(r->end)};
  }
  template <typename Fn>
  void read(Fn&& fn) {
    field_.update(app_, std::forward<Fn>(fn));
  }
  gui::WeakHandle<TextField> field_;
  gui::App& app_;
};

// What a frame paints, taken when the element is built.
struct Snapshot {
  // Text as displayed, bullets if masked; the offsets below count bytes in this string, not in the
  // field's text.
  std::string shown;
  ByteRange selection;
  uint64_t caret = 0;
  std::optional<ByteRange> marked;
  std::optional<std::string> placeholder;
  bool focused = false;
  float font_size = 13;
  gui::Hsla text, muted, accent;
};

// scroll_for() keeps this much free, so that a caret at the line's end is not clipped at the right
// edge.
constexpr float kCaretWidth = 1.5f;

// How far a line wider than the field is shifted left: as little as keeps
// the caret in view, starting from the last frame's shift, and never so far
// that room is left empty after the line's end.
float scroll_for(const gui::ShapedLine& line, uint64_t caret, float width, float before) {
  const float room = std::max(0.f, width - kCaretWidth);
  const float caret_x = line.x_for_index(caret);
  float scroll = before;
  if (caret_x - scroll > room) scroll = caret_x - room;
  if (caret_x < scroll) scroll = caret_x;
  return std::clamp(scroll, 0.f, std::max(0.f, line.width - room));
}

void paint_field(const Snapshot& s, gui::Bounds b, gui::Window& w,
                 const std::shared_ptr<std::optional<FieldLayout>>& layout, const gui::FocusHandle& focus,
                 std::shared_ptr<gui::InputHandler> input) {
  auto& ts = w.app().text_system();
  float lh = text_paint::line_height(s.font_size);
  gui::FontRun run{s.shown.size(), ts.resolve(text_paint::font())};
  auto line = ts.shape_line(s.shown, s.font_size, std::span(&run, 1));
  // Reads the scroll of the frame before, so the slot may be overwritten only after this; the
  // first paint starts from 0.
  const float scroll = scroll_for(*line, s.caret, b.size.width, *layout ? (*layout)->scroll : 0.f);
  const float left = b.left() - scroll;
  gui::Point origin{left, b.top() + (b.size.height - lh) * 0.5f};
  gui::ContentMask clip;
  clip.bounds = b;
  w.with_content_mask(clip, [&] {
    if (s.focused && !s.selection.empty()) {
      float x0 = line->x_for_index(s.selection.start), x1 = line->x_for_index(s.selection.end);
      gui::QuadPrim q;
      q.bounds = {{left + x0, origin.y}, {x1 - x0, lh}};
      q.background = gui::Background::solid(s.accent.fade(0.3f));
      w.paint_quad(q);
    }
    if (s.placeholder) {
      gui::FontRun prun{s.placeholder->size(), run.font};
      auto pl = ts.shape_line(*s.placeholder, s.font_size, std::span(&prun, 1));
      w.paint_line(*pl, {b.left(), origin.y}, lh, s.muted);
    }
    std::optional<text_paint::Underline> under;
    if (s.marked && !s.shown.empty()) under = text_paint::Underline{s.marked->start, s.marked->end, s.accent};
    text_paint::draw_line(w, *line, origin, lh, 0, s.shown.size(), s.text, under);
    if (s.focused && s.selection.empty()) {
      gui::QuadPrim q;
      q.bounds = {{left + line->x_for_index(s.caret), origin.y}, {kCaretWidth, lh}};
      q.background = gui::Background::solid(s.accent);
      w.paint_quad(q);
    }
  });
  *layout = FieldLayout{line, b, scroll};
  // Registered during paint with this frame's bounds, and only by the focused field.
  if (s.focused) w.handle_input(focus, std::move(input), b);
}

}  // namespace

TextField::TextField(gui::Cx<TextField>& cx, std::string_view text, uint64_t max_chars, const ui_tokens::Palette& p,
                     float size)
    : focus_handle(cx.focus_handle()), palette(p), font_size(size) {
  // Set before replace(), or the initial text would escape the limit.
  state.max_chars = max_chars;
  state.replace(std::nullopt, text);
  // Selects the whole text, so the next typed text replaces it.
  state.anchor = 0;
  state.cursor = state.text.size();
}

TextField& TextField::with_label(std::string l) {
  // Copied first, because the next line moves l away.
  placeholder = l;
  label = std::move(l);
  return *this;
}

void TextField::set_text(std::string_view text, gui::Cx<TextField>& cx) {
  edit(cx, [&] {
    state.marked.reset();
    // The range covers all the text, so the full limit is open to the new one. replace() collapses
    // the selection at the end, hence the select-all is set afterwards.
    state.replace(ByteRange{0, state.text.size()}, text);
    state.anchor = 0;
    state.cursor = state.text.size();
  });
}

std::string TextField::take_text(gui::Cx<TextField>& cx) {
  std::string out;
  edit(cx, [&] {
    // Selecting everything makes cut() remove it all; the clear text is returned even if masked.
    state.anchor = 0;
    state.cursor = state.text.size();
    out = state.cut();
  });
  return out;
}

std::string TextField::displayed() const {
  if (!masked) return state.text;
  std::string out;
  size_t n = u::count_chars(state.text);
  out.reserve(n * kBullet.size());
  for (size_t i = 0; i < n; ++i) out += kBullet;
  return out;
}

uint64_t TextField::displayed_offset(uint64_t offset) const {
  if (!masked) return offset;
  // Masked "éa" at offset 2: one character precedes it, so the result is 3, the end of the first
  // bullet. An offset inside a character is floored.
  return kBullet.size() * u::count_chars(std::string_view(state.text).substr(0, u::floor(state.text, offset)));
}

std::optional<uint64_t> TextField::index_at(float x) const {
  if (!*layout) return std::nullopt;
  const FieldLayout& l = **layout;
  // Subtracts the field's left edge and adds back the scroll to get an x within the line. The
  // result indexes the line last painted, so the mouse handlers floor it against the current text
  // before storing it.
  size_t i = l.line->closest_index_for_x(x - l.bounds.left() + l.scroll);
  // Byte 6 of the bullets is character 2, whose byte offset in the text is then looked up.
  if (masked) return u::byte_of_char(state.text, i / kBullet.size());
  return i;
}

uint64_t TextField::from_ime(size_t units) const {
  // When masked, a unit is a whole character: an emoji counts 1 as its bullet does, not the 2 of
  // UTF-16. to_ime() is the inverse and must keep the same scale.
  return masked ? u::byte_of_char(state.text, units) : u::utf16_to_byte(state.text, units);
}

size_t TextField::to_ime(uint64_t offset) const {
  if (!masked) return u::byte_to_utf16(state.text, offset);
  return u::count_chars(std::string_view(state.text).substr(0, u::floor(state.text, offset)));
}

gui::Element TextField::render(gui::Window& window, gui::Cx<TextField>& cx) {
  bool focused = focus_handle.is_focused(window);
  Snapshot s;
  s.shown = displayed();
  auto sel = state.selection();
  s.selection = {displayed_offset(sel.start), displayed_offset(sel.end)};
  s.caret = displayed_offset(state.cursor);
  if (state.marked) s.marked = ByteRange{displayed_offset(state.marked->start), displayed_offset(state.marked->end)};
  if (state.text.empty() && !state.marked) s.placeholder = placeholder;
  s.focused = focused;
  s.font_size = font_size;
  s.text = color(palette.text);
  s.muted = color(palette.text_muted);
  s.accent = color(palette.accent);

  auto input = std::make_shared<FieldInput>(cx.weak(), cx.app());
  gui::Block root;
  root.id("text-field")
      .role(gui::Role::TextInput, label)
      .key_context("TextField")
      .track_focus(focus_handle)
      // Every field is a stop of its form's Tab order: none can be left out.
      .tab_stop(true)
      .w_full()
      .height(text_paint::line_height(font_size) + 8)
      .padding(gui::Edges{0, 6, 0, 6})
      .radius(ui_tokens::radii().input)
      .border(1, color(focused ? palette.accent : palette.border))
      .background(color(palette.input))
      .cursor(gui::CursorStyle::IBeam);
  add_action_handlers(root, cx);
  root.on_mouse_down(gui::MouseButton::Left,
                     cx.listener([](TextField& f, const gui::MouseDownEvent& e, gui::Window& w, gui::Cx<TextField>& c) {
                       // Focus is taken even when no layout exists yet and the click can place no
                       // caret.
                       f.focus_handle.focus(w);
                       auto i = f.index_at(e.position.x);
                       if (!i) return;
                       if (e.click_count == 2) {
                         f.state.select_word_at(*i);
                       } else if (e.click_count >= 3) {
                         f.state.anchor = 0;
                         f.state.cursor = f.state.text.size();
                       } else {
                         f.state.cursor = u::floor(f.state.text, *i);
                         // With shift the anchor stays, so the click extends the selection.
                         if (!e.modifiers.shift) f.state.anchor = f.state.cursor;
                       }
                       f.selecting = true;
                       c.notify();
                     }));
  root.on_mouse_move(cx.listener([](TextField& f, const gui::MouseMoveEvent& e, gui::Window&, gui::Cx<TextField>& c) {
    // A move without the left button held does nothing, even if selecting is still set.
    if (!f.selecting || e.pressed_button != gui::MouseButton::Left) return;
    if (auto i = f.index_at(e.position.x)) {
      f.state.cursor = u::floor(f.state.text, *i);
      c.notify();
    }
  }));
  root.on_mouse_up(gui::MouseButton::Left, cx.listener([](TextField& f, const gui::MouseUpEvent&, gui::Window&,
                                                          gui::Cx<TextField>&) { f.selecting = false; }));
  // The layout slot is shared with the field: paint_field() fills it, and later clicks and the
  // next frame's scroll read it.
  root.child(gui::canvas(nullptr, [s = std::move(s), layout = layout, focus = focus_handle, input](
                                      gui::Bounds b, gui::Window& w, gui::App&) {
               paint_field(s, b, w, layout, focus, input);
             }).size_full());
  return root;
}

}  // namespace ui_kit::text_field
