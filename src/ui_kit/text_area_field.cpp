/*
 * Joins the text buffer to a window: the mouse and the input method change area, and each render
 * copies what painting needs into a Snapshot for a canvas to draw. paint_area() shapes and draws
 * the text and leaves the line layout in the shared Painted. Clicks, vertical moves and the input
 * method's position queries read that layout, so they see the last paint, which may lag behind the
 * text. Row count and scrolling come from it too, which is why a paint that finds them out of date
 * asks for another frame.
 */
#include "ui_kit/text_area_field.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ui_kit/color.h"
#include "ui_kit/text_area_field_actions.h"
#include "ui_kit/text_paint.h"
#include "ui_kit/unicode.h"
#include "ui_tokens/radii.h"

namespace ui_kit::text_area_field {

namespace u = unicode;
using Cx = gui::Cx<TextAreaField>;

namespace {

// Finds the last line that starts at or before the offset and asks it for the point. With lines
// starting at 0, 4 and 8, offset 5 is index 1 of the second line. The origin includes scrolling,
// so the result is in the coordinates the field was painted in.
std::optional<gui::Point> position_in(const Painted& p, uint64_t offset) {
  if (p.lines.empty()) return std::nullopt;
  auto it = std::upper_bound(p.lines.begin(), p.lines.end(), offset,
                             [](uint64_t o, const PaintedLine& l) { return o < l.start; });
  if (it == p.lines.begin()) return std::nullopt;
  const PaintedLine& line = *std::prev(it);
  uint64_t rel = offset - line.start;
  // An offset past what was laid out (typed since) has no position yet.
  if (rel > line.wrapped.line->text.size()) return std::nullopt;
  gui::Point at = line.wrapped.position_for_index(rel);
  return gui::Point{p.origin.x + at.x, p.origin.y + line.y + at.y};
}

// The reverse of position_in(). A point above the text counts as being on the first line and one
// below as on the last, so with a layout present there is a result for points outside the field
// too, as a drag needs.
std::optional<uint64_t> offset_in(const Painted& p, gui::Point pt) {
  if (p.lines.empty()) return std::nullopt;
  float dy = std::max(0.f, pt.y - p.origin.y);
  auto it = std::upper_bound(p.lines.begin(), p.lines.end(), dy, [](float y, const PaintedLine& l) { return y < l.y; });
  const PaintedLine& line = it == p.lines.begin() ? p.lines.front() : *std::prev(it);
  size_t i = line.wrapped.closest_index_for_point({pt.x - p.origin.x, std::max(0.f, dy - line.y)});
  return line.start + std::min(i, line.wrapped.line->text.size());
}

// Answers the platform's input method for the focused field.
class AreaInput : public gui::InputHandler {
 public:
  // The platform counts in UTF-16 units and the buffer in bytes, so each offset is converted on
  // its way in and out: in "é1" the digit is at unit 1 but byte 2. The field is held weakly, so
  // this handler does not keep it alive. Answers start as nullopt and stay so unless the callback
  // runs and finds one.
  AreaInput(gui::WeakHandle<TextAreaField> field, gui::App& app) : field_(std::move(field)), app_(app) {}

  std::optional<std::string> text_for_range(gui::Utf16Range r) override {
    std::optional<std::string> out;
    with([&](TextAreaField& f, Cx&) {
      const std::string& t = f.area.text;
      size_t a = u::utf16_to_byte(t, r.start), b = u::utf16_to_byte(t, r.end);
      // Ends out of order are taken in order.
      out = t.substr(std::min(a, b), std::max(a, b) - std::min(a, b));
    });
    return out;
  }
  std::optional<gui::Utf16Range> selected_text_range() override {
    std::optional<gui::Utf16Range> out;
    with([&](TextAreaField& f, Cx&) {
      auto [s, e] = f.area.selection();
      out = gui::Utf16Range{u::byte_to_utf16(f.area.text, s), u::byte_to_utf16(f.area.text, e)};
    });
    return out;
  }
  std::optional<gui::Utf16Range> marked_text_range() override {
    std::optional<gui::Utf16Range> out;
    with([&](TextAreaField& f, Cx&) {
      if (auto& m = f.area.marked) {
        out = gui::Utf16Range{u::byte_to_utf16(f.area.text, m->start), u::byte_to_utf16(f.area.text, m->end)};
      }
    });
    return out;
  }
  // The composed text stays as it stands and becomes an ordinary edit.
  void unmark_text() override {
    with([&](TextAreaField& f, Cx& cx) { f.edit(cx, [](text_area::TextArea& a) { a.commit_marked(); }); });
  }
  // The range is not used: commit() replaces the marked text, or the selection when nothing is
  // being composed. Plain typed text takes this path as well.
  void replace_text_in_range(std::optional<gui::Utf16Range>, const std::string& text) override {
    with([&](TextAreaField& f, Cx& cx) { f.edit(cx, [&](text_area::TextArea& a) { a.commit(text); }); });
  }
  void replace_and_mark_text_in_range(std::optional<gui::Utf16Range>, const std::string& text,
                                      std::optional<gui::Utf16Range>) override {
    with([&](TextAreaField& f, Cx& cx) { f.edit(cx, [&](text_area::TextArea& a) { a.set_marked(text); }); });
  }
  // Gives a narrow box, one row high, at the start of the range. There is none while that offset
  // has not been laid out.
  std::optional<gui::Bounds> bounds_for_range(gui::Utf16Range r) override {
    std::optional<gui::Bounds> out;
    with([&](TextAreaField& f, Cx&) {
      if (auto p = f.position_of(u::utf16_to_byte(f.area.text, r.start))) {
        out = gui::Bounds{*p, {2, f.line_height()}};
      }
    });
    return out;
  }
  std::optional<size_t> character_index_for_point(gui::Point p) override {
    std::optional<size_t> out;
    with([&](TextAreaField& f, Cx&) {
      if (auto o = f.offset_at(p)) out = u::byte_to_utf16(f.area.text, *o);
    });
    return out;
  }

 private:
  template <typename Fn>
  void with(Fn&& fn) {
    field_.update(app_, std::forward<Fn>(fn));
  }
  gui::WeakHandle<TextAreaField> field_;
  gui::App& app_;
};

// The state one paint works from, copied at render time so that drawing does not reach back into
// the field. Offsets are bytes into its own text.
struct Snapshot {
  unsigned visible_rows = 1, min_rows = 1, max_rows = 1;
  std::string text;
  std::string placeholder;
  unsigned scroll_row = 0;
  std::pair<uint64_t, uint64_t> selection;
  uint64_t caret = 0;
  std::optional<std::pair<uint64_t, uint64_t>> marked;
  float line_height = 0;
  gui::Hsla text_color, faint, accent;
  float font_size = 13;
  bool focused = false;
};

// Compares blocks of 64 bytes while they match, then single bytes to find the exact end. The
// result may fall inside a UTF-8 character, which does no harm because it serves just to find the
// line that changed.
size_t common_prefix(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size()), k = 0;
  while (k + 64 <= n && std::memcmp(a.data() + k, b.data() + k, 64) == 0) k += 64;
  while (k < n && a[k] == b[k]) ++k;
  return k;
}

// The limit keeps the suffix from overlapping the prefix. From "aa" to "aaa" the prefix is 2 and
// the limit 0; without it the suffix would also claim both old bytes and the changed range would
// run backwards.
size_t common_suffix(std::string_view a, std::string_view b, size_t limit) {
  size_t k = 0;
  while (k + 64 <= limit && std::memcmp(a.data() + a.size() - k - 64, b.data() + b.size() - k - 64, 64) == 0) k += 64;
  while (k < limit && a[a.size() - 1 - k] == b[b.size() - 1 - k]) ++k;
  return k;
}

// A line takes at least one row of height, even when its layout reports none.
float height_of(const PaintedLine& l, float lh) { return std::max(static_cast<float>(l.wrapped.row_count()) * lh, lh); }

// Brings the last paint's layout up to the snapshot's text: the lines an
// edit did not touch are kept (those after it move by the edit's length)
// and only the touched ones are shaped again, so a key typed into a long
// text costs the few lines it changed.
void update_layout(const Snapshot& s, float width, Painted& p, gui::TextSystem& ts, const std::string& family) {
  gui::FontId font = ts.resolve({family, 400, false});
  auto shape_lines = [&](uint64_t from, uint64_t to) {
    std::vector<PaintedLine> out;
    // Cut at the end but not at the front, so the starts found below are offsets into the whole
    // text. An empty range still gives one line, as an empty line needs a place for the caret.
    std::string_view text = std::string_view(s.text).substr(0, to);
    for (uint64_t start = from;;) {
      size_t nl = text.find('\n', start);
      std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
      gui::FontRun run{line.size(), font};
      PaintedLine pl;
      pl.wrapped = ts.wrap_line(line, s.font_size, std::span(&run, 1), width, s.line_height);
      pl.start = start;
      out.push_back(std::move(pl));
      if (nl == std::string_view::npos) break;
      start = nl + 1;
    }
    return out;
  };
  // Each of these values affects wrapping or row positions, so a change in one of them makes the
  // old lines useless and everything is shaped anew.
  bool reusable = !p.lines.empty() && p.wrap_width == width && p.font_size == s.font_size && p.family == family &&
                  p.line_height == s.line_height;
  size_t first = 0;
  if (!reusable) {
    p.lines = shape_lines(0, s.text.size());
  } else {
    const std::string& old = p.text;
    size_t pre = common_prefix(old, s.text);
    // The same text under the same settings: lines, positions and row count still hold.
    if (pre == old.size() && pre == s.text.size()) return;
    size_t suf = common_suffix(old, s.text, std::min(old.size(), s.text.size()) - pre);
    auto line_at = [&](uint64_t offset) {
      auto it = std::upper_bound(p.lines.begin(), p.lines.end(), offset,
                                 [](uint64_t o, const PaintedLine& l) { return o < l.start; });
      return static_cast<size_t>(it - p.lines.begin()) - 1;
    };
    // The changed bytes are widened to whole old lines a to b. Turning "one\ntwo\nthree" into
    // "one\ntwoX\nthree" gives prefix 7 and suffix 6, so a and b are both 1, old_end is 7 and
    // delta is 1. Bytes 4 to 8 of the new text, "twoX", are shaped, and the third line's start
    // moves from 8 to 9.
    size_t a = line_at(pre), b = line_at(old.size() - suf);
    uint64_t old_end = b + 1 < p.lines.size() ? p.lines[b + 1].start - 1 : old.size();
    int64_t delta = static_cast<int64_t>(s.text.size()) - static_cast<int64_t>(old.size());
    std::vector<PaintedLine> fresh =
        shape_lines(p.lines[a].start, static_cast<uint64_t>(static_cast<int64_t>(old_end) + delta));
    size_t n_old = b - a + 1;
    // An edit inside a line leaves the number of lines alone and the new ones can take the old
    // places. When an LF was added or removed, the vector has to grow or shrink: joining "ab\ncd"
    // into "abcd" puts one line in the place of two.
    if (fresh.size() == n_old) {
      std::move(fresh.begin(), fresh.end(), p.lines.begin() + static_cast<std::ptrdiff_t>(a));
    } else {
      p.lines.erase(p.lines.begin() + static_cast<std::ptrdiff_t>(a),
                    p.lines.begin() + static_cast<std::ptrdiff_t>(b + 1));
      p.lines.insert(p.lines.begin() + static_cast<std::ptrdiff_t>(a), std::make_move_iterator(fresh.begin()),
                     std::make_move_iterator(fresh.end()));
    }
    for (size_t i = a + fresh.size(); i < p.lines.size(); ++i) {
      p.lines[i].start = static_cast<uint64_t>(static_cast<int64_t>(p.lines[i].start) + delta);
    }
    first = a;
  }
  // Lines above the first changed one keep their y. From there on they are summed again, since a
  // line that now wraps into more rows pushes down those below it.
  float y = first > 0 ? p.lines[first - 1].y + height_of(p.lines[first - 1], s.line_height) : 0;
  for (size_t i = first; i < p.lines.size(); ++i) {
    p.lines[i].y = y;
    y += height_of(p.lines[i], s.line_height);
  }
  p.rows = 0;
  for (auto& l : p.lines) p.rows += static_cast<unsigned>(l.wrapped.row_count());
  // The next call compares against this text, so it must be the one the lines were shaped from.
  p.text = s.text;
  p.wrap_width = width;
  p.font_size = s.font_size;
  p.family = family;
  p.line_height = s.line_height;
}

void paint_area(const Snapshot& s, gui::Bounds b, gui::Window& w, const std::shared_ptr<Painted>& painted,
                const gui::FocusHandle& focus, std::shared_ptr<gui::InputHandler> input) {
  auto& ts = w.app().text_system();
  float lh = s.line_height;
  // Row 0 lies above the field by the rows scrolled away: with scroll_row 3 and rows of 20, the
  // origin is 60 above the top edge.
  gui::Point origin{b.left(), b.top() - static_cast<float>(s.scroll_row) * lh};
  std::string family = text_paint::font().family;
  auto caret_box = [&](gui::Point at) {
    gui::QuadPrim q;
    q.bounds = {at, {1.5f, lh}};
    q.background = gui::Background::solid(s.accent);
    w.paint_quad(q);
  };
  if (s.text.empty()) {
    if (!s.placeholder.empty()) {
      gui::FontRun run{s.placeholder.size(), ts.resolve({family, 400, false})};
      auto wl = ts.wrap_line(s.placeholder, s.font_size, std::span(&run, 1), b.size.width, lh);
      gui::ContentMask clip;
      clip.bounds = b;
      // Every row the field's height holds: a placeholder is read whole,
      // not cut after its first row.
      w.with_content_mask(clip, [&] {
        for (size_t row = 0; row < wl.row_count(); ++row) {
          // A wrapped line is shaped as one long line, so each row is drawn by shifting it left
          // until the row's first character meets the field's edge.
          const gui::Point at{origin.x - wl.line->x_for_index(wl.row_start(row)),
                              origin.y + static_cast<float>(row) * lh};
          if (at.y >= b.bottom()) break;
          w.paint_line(*wl.line, at, lh, s.faint, wl.row_start(row), wl.row_end(row));
        }
      });
    }
    if (s.focused) caret_box(origin);
    // An empty text leaves a layout without lines: position and offset queries then have no
    // answer, and the next text is shaped from scratch. It still counts as one row for the height.
    Painted fresh;
    fresh.origin = origin;
    fresh.rows = 1;
    fresh.line_height = lh;
    if (std::clamp(1u, s.min_rows, s.max_rows) != s.visible_rows) w.refresh();
    *painted = std::move(fresh);
    if (s.focused) w.handle_input(focus, std::move(input), b);
    return;
  }
  // The layout and its origin must be current before the selection and caret below are looked up
  // in it.
  Painted& next = *painted;
  update_layout(s, b.size.width, next, ts, family);
  next.origin = origin;

  gui::ContentMask clip;
  clip.bounds = b;
  w.with_content_mask(clip, [&] {
    if (s.focused && s.selection.first != s.selection.second) {
      auto p0 = position_in(next, s.selection.first), p1 = position_in(next, s.selection.second);
      if (p0 && p1) {
        // One box for each row: the first starts at the selection's start, the last ends at its
        // end, and those between span the field. With rows of 20 and ends at y 0 and 40, the tops
        // are 0, 20 and 40. The half pixel absorbs rounding in the repeated addition.
        for (float top = p0->y; top <= p1->y + 0.5f; top += lh) {
          float x0 = top == p0->y ? p0->x : b.left();
          float x1 = top + lh > p1->y + 0.5f ? p1->x : b.right();
          // A selection that ends at the very start of a row has nothing to fill there.
          if (x1 <= x0) continue;
          gui::QuadPrim q;
          q.bounds = {{x0, top}, {x1 - x0, lh}};
          q.background = gui::Background::solid(s.accent.fade(0.3f));
          w.paint_quad(q);
        }
      }
    }
    // Only lines inside the field are drawn: the clip would hide the rest.
    auto from = std::upper_bound(next.lines.begin(), next.lines.end(), b.top() - origin.y,
                                 [](float y, const PaintedLine& l) { return y < l.y; });
    // The search finds the first line that starts below the top edge; the one before it may reach
    // into view with its later rows.
    if (from != next.lines.begin()) --from;
    for (auto it = from; it != next.lines.end(); ++it) {
      const PaintedLine& line = *it;
      float top = origin.y + line.y;
      auto rows = line.wrapped.row_count();
      if (top > b.bottom()) break;
      if (top + static_cast<float>(rows) * lh < b.top()) continue;
      std::optional<text_paint::Underline> under;
      if (s.marked) {
        // The composing range is clipped to this line and made relative to its start, as
        // draw_line() receives positions within the line.
        uint64_t a = std::max(s.marked->first, line.start),
                 e = std::min(s.marked->second, line.start + line.wrapped.line->text.size());
        if (a < e) under = text_paint::Underline{a - line.start, e - line.start, s.accent};
      }
      for (size_t r = 0; r < rows; ++r) {
        size_t rs = line.wrapped.row_start(r), re = line.wrapped.row_end(r);
        float x0 = line.wrapped.line->x_for_index(rs);
        text_paint::draw_line(w, *line.wrapped.line, {b.left() - x0, top + static_cast<float>(r) * lh}, lh, rs, re,
                              s.text_color, under);
      }
    }
    if (s.focused && s.selection.first == s.selection.second) {
      if (auto p = position_in(next, s.caret)) caret_box(*p);
    }
  });
  // Height and scrolling follow the last paint: when this one shows a new
  // row count, or the caret outside the rows in view (typed at the very
  // end), one more frame brings them up to date.
  unsigned rows_now = std::clamp(next.rows, s.min_rows, s.max_rows);
  bool caret_out = false;
  if (auto p = position_in(next, s.caret)) {
    // The small addition keeps a quotient such as 2.9999 from being floored to the row above.
    auto row = static_cast<unsigned>(std::max(0.f, std::floor((p->y - next.origin.y) / lh + 0.001f)));
    caret_out = row < s.scroll_row || row >= s.scroll_row + s.max_rows;
  }
  if (rows_now != s.visible_rows || caret_out) w.refresh();
  if (s.focused) w.handle_input(focus, std::move(input), b);
}

}  // namespace

// Zero rows are raised to one, because std::clamp needs its lower bound not to exceed the upper
// one. with_min_rows() keeps the same order by limiting itself to max_rows.
TextAreaField::TextAreaField(Cx& cx, std::string_view text, unsigned rows, const ui_tokens::Palette& p, float size)
    : area(text, true), focus_handle(cx.focus_handle()), palette(p), max_rows(std::max(1u, rows)), font_size(size) {}

TextAreaField& TextAreaField::with_label(std::string l) {
  label = std::move(l);
  return *this;
}

TextAreaField& TextAreaField::with_placeholder(std::string p) {
  placeholder = std::move(p);
  return *this;
}

TextAreaField& TextAreaField::with_min_rows(unsigned rows) {
  min_rows = std::clamp(rows, 1u, max_rows);
  return *this;
}

TextAreaField& TextAreaField::with_paragraphs() {
  paragraphs = true;
  return *this;
}

float TextAreaField::line_height() const { return text_paint::line_height(font_size); }

// Taken from the last paint, since wrapping is known just after the text has been shaped.
unsigned TextAreaField::visible_rows() const { return std::clamp(painted->rows, min_rows, max_rows); }

std::optional<gui::Point> TextAreaField::position_of(uint64_t offset) const { return position_in(*painted, offset); }

std::optional<uint64_t> TextAreaField::offset_at(gui::Point p) const { return offset_in(*painted, p); }

// Takes the state from before a change and emits one event at most: a text change wins over a
// moved selection. The caret is compared as well because selection() is sorted: swapping the ends
// of 2 to 5 changes the caret but not the pair.
void TextAreaField::report(Cx& cx, uint64_t revision, std::pair<uint64_t, uint64_t> selection, uint64_t caret) {
  if (area.revision != revision) {
    emit_text(cx, TextAreaEvent::Changed);
  } else if (area.selection() != selection || area.cursor != caret) {
    cx.emit(TextAreaEvent{TextAreaEvent::SelectionChanged, {}});
  }
  cx.notify();
}

void TextAreaField::set_text(std::string_view text, Cx& cx) {
  // A whole new buffer, so undo history and any composition are gone and the caret is at the end.
  area = text_area::TextArea(text, true);
  emit_text(cx, TextAreaEvent::Changed);
  cx.notify();
}

// Selects from start to the caret and inserts over it, which makes the replacement one undo step.
// In "hi @an" with the caret at 6, start 3 and "@anna" give "hi @anna". A start behind the caret
// does nothing.
void TextAreaField::replace_before_cursor(uint64_t start, std::string_view text, Cx& cx) {
  if (start > area.cursor) return;
  edit(cx, [&](text_area::TextArea& a) {
    a.anchor = u::floor(a.text, start);
    a.goal_column.reset();
    a.cursor = u::floor(a.text, a.cursor);
    a.insert(text);
  });
}

// Moves by rows as painted, so a wrapped line is walked row by row, while TextArea::vertical()
// moves by whole lines and serves as the fallback when the caret has no position yet.
void TextAreaField::vertical(bool down, bool extend, Cx& cx) {
  auto at = position_of(area.cursor);
  if (!at) {
    edit(cx, [&](text_area::TextArea& a) { a.vertical(down ? 1 : -1, extend); });
    return;
  }
  float lh = line_height();
  // Aims at the middle of the neighbouring row. With rows of 20 and the caret's row at y 40, down
  // looks at 70 and up at 30.
  float target_y = at->y + (down ? 1.5f : -0.5f) * lh;
  uint64_t to;
  if (target_y < painted->origin.y) {
    to = 0;
  } else {
    to = offset_at({at->x, target_y}).value_or(area.cursor);
    // A step down that finds the caret's own offset again has no row to go to, so it jumps to the
    // end of the text.
    if (down && to == area.cursor) to = area.text.size();
  }
  edit(cx, [&](text_area::TextArea& a) {
    a.goal_column.reset();
    a.cursor = u::floor(a.text, to);
    if (!extend) a.anchor = a.cursor;
  });
}

gui::Element TextAreaField::render(gui::Window& window, Cx& cx) {
  float lh = line_height();
  // Scrolls just enough to show the caret's row: with max_rows 5 and the caret on row 7,
  // scroll_row becomes 3 and rows 3 to 7 are in view. Without a position the scrolling stays as it
  // is.
  if (auto at = position_of(area.cursor)) {
    auto row = static_cast<unsigned>(std::max(0.f, std::floor((at->y - painted->origin.y) / lh + 0.001f)));
    if (row < scroll_row) scroll_row = row;
    if (row >= scroll_row + max_rows) scroll_row = row - max_rows + 1;
  }
  bool focused = focus_handle.is_focused(window);
  Snapshot s;
  s.visible_rows = visible_rows();
  s.min_rows = min_rows;
  s.max_rows = max_rows;
  s.text = area.text;
  s.placeholder = placeholder;
  s.scroll_row = scroll_row;
  s.selection = area.selection();
  s.caret = area.cursor;
  if (area.marked) s.marked = std::pair{area.marked->start, area.marked->end};
  s.line_height = lh;
  s.text_color = color(palette.text);
  s.faint = color(palette.text_faint);
  s.accent = color(palette.accent);
  s.font_size = font_size;
  s.focused = focused;

  gui::Block root;
  root.id("text-area-field")
      .key_context("TextAreaField")
      .track_focus(focus_handle)
      // A stop of its form's Tab order, as every field is.
      .tab_stop(true)
      .role(gui::Role::TextInput, label)
      .w_full()
      .height(static_cast<float>(visible_rows()) * lh + 12)
      .padding(gui::Edges{6, 8, 6, 8})
      .radius(ui_tokens::radii().input)
      .border(1, color(focused ? palette.accent : palette.border))
      .background(color(palette.input))
      .overflow_hidden()
      .cursor(gui::CursorStyle::IBeam);
  add_action_handlers(root, cx);
  root.on_mouse_down(gui::MouseButton::Left,
                     cx.listener([](TextAreaField& f, const gui::MouseDownEvent& e, gui::Window& w, Cx& c) {
                       f.focus_handle.focus(w);
                       // An empty text has no lines to hit, so the click gives focus and nothing
                       // more.
                       if (f.painted->lines.empty()) return;
                       auto o = f.offset_at(e.position);
                       if (!o) return;
                       auto& a = f.area;
                       if (e.click_count == 2) {
                         a.select_word_at(*o);
                       } else if (e.click_count >= 3) {
                         // Three or more clicks select the line up to its LF, leaving the LF out.
                         auto [s, end] = a.line_range(a.line_of(*o));
                         a.anchor = s;
                         a.cursor = end;
                       } else {
                         a.goal_column.reset();
                         a.cursor = u::floor(a.text, *o);
                         // With shift held the anchor stays, so the click extends the selection
                         // from there.
                         if (!e.modifiers.shift) a.anchor = a.cursor;
                       }
                       f.dragging = true;
                       c.emit(TextAreaEvent{TextAreaEvent::SelectionChanged, {}});
                       c.notify();
                     }));
  root.on_mouse_move(cx.listener([](TextAreaField& f, const gui::MouseMoveEvent& e, gui::Window&, Cx& c) {
    // The button is checked as well as the flag, so a move without it held does not extend the
    // selection even if dragging is still set.
    if (!f.dragging || e.pressed_button != gui::MouseButton::Left) return;
    auto o = f.offset_at(e.position);
    if (!o) return;
    uint64_t to = u::floor(f.area.text, *o);
    if (to == f.area.cursor) return;
    f.area.goal_column.reset();
    f.area.cursor = to;
    c.emit(TextAreaEvent{TextAreaEvent::SelectionChanged, {}});
    c.notify();
  }));
  root.on_mouse_up(gui::MouseButton::Left, cx.listener([](TextAreaField& f, const gui::MouseUpEvent&, gui::Window&,
                                                          Cx&) { f.dragging = false; }));
  auto input = std::make_shared<AreaInput>(cx.weak(), cx.app());
  // The lambda shares painted with the field instead of copying it: what the paint lays out is
  // what position_of() and offset_at() read afterwards.
  root.child(gui::canvas(nullptr, [s = std::move(s), painted = painted, focus = focus_handle, input](
                                      gui::Bounds b, gui::Window& w, gui::App&) {
               paint_area(s, b, w, painted, focus, input);
             }).size_full());
  return root;
}

}  // namespace ui_kit::text_area_field
