/*
 * Builds a table's element tree from the props that the chained setters fill. At each render
 * laid_out settles the column widths in a copy of the props, and the header, the rows and the
 * scroll width all come from that copy, so they agree. shared_of then gathers what rows and keys
 * need into one Shared, which the list callback and the event handlers keep alive after render
 * returns. Choices go out through the handlers as a row key or a column index; nothing here
 * changes the selection or the sort order, so a choice shows once the caller renders with new
 * props.
 */
#include "ui_kit/data_table.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <string_view>

#include "ui_kit/color.h"
#include "ui_kit/component.h"
#include "ui_kit/primitives.h"
#include "ui_kit/text_role.h"
#include "ui_kit/unicode.h"
#include "ui_tokens/controls.h"
#include "ui_tokens/radii.h"

namespace ui_kit::charts::data_table {

using ui_tokens::ControlState;
using ui_tokens::ControlVariant;

// Mixed kinds have an order too: ascending, numbers come before texts, and empty keys after both.
int compare(const SortKey& a, const SortKey& b, bool descending) {
  bool ea = std::holds_alternative<std::monostate>(a.v), eb = std::holds_alternative<std::monostate>(b.v);
  // Returns before the sign is flipped below, which is what keeps empty keys last when descending.
  // Two empty keys tie.
  if (ea || eb) return ea == eb ? 0 : (ea ? 1 : -1);
  int r = 0;
  auto* na = std::get_if<double>(&a.v);
  auto* nb = std::get_if<double>(&b.v);
  if (na && nb) {
    // A total order even with NaN, where plain < would break the consistent ordering that
    // std::stable_sort requires. It also puts -0.0 before 0.0.
    auto o = std::strong_order(*na, *nb);
    r = o < 0 ? -1 : o > 0 ? 1 : 0;
  } else if (na || nb) {
    r = na ? -1 : 1;
  } else {
    // Texts that differ only in case tie, so the stable sort in SortState::apply leaves them in
    // the caller's order.
    std::string la = unicode::lower(std::get<std::string>(a.v)), lb = unicode::lower(std::get<std::string>(b.v));
    r = la < lb ? -1 : la > lb ? 1 : 0;
  }
  return descending ? -r : r;
}

// A second click on the sorted column flips it. A new column starts descending if numeric, so the
// largest values come first, and ascending otherwise, as does an index past the columns.
SortState SortState::toggle(size_t clicked, const std::vector<Column>& columns) const {
  if (clicked == column) return {column, !descending};
  return {clicked, clicked < columns.size() && columns[clicked].numeric};
}

// Null keys, or a list shorter than the rows, fall back to the index: with two keys, index 2 gives
// "2".
std::string key_of(const Keys& keys, size_t index) {
  if (keys && index < keys->size()) return (*keys)[index];
  return std::to_string(index);
}

// With keys the first match wins if a key occurs twice. Without them the text must be a whole
// decimal number below rows: given 5 rows, "3", "+3" and "03" all mean row 3, while "5", "-1",
// "3a" and "" select nothing.
std::optional<size_t> selected_index(const Keys& keys, const std::optional<std::string>& selected, size_t rows) {
  if (!selected) return std::nullopt;
  if (keys) {
    auto it = std::find(keys->begin(), keys->end(), *selected);
    if (it == keys->end()) return std::nullopt;
    return static_cast<size_t>(it - keys->begin());
  }
  std::string_view s = *selected;
  // std::from_chars accepts no plus sign, so one is taken off first.
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  size_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // A number too large for size_t comes back as an error in ec and selects nothing, rather than
  // wrapping to some row.
  if (ec != std::errc() || p != s.data() + s.size() || v >= rows) return std::nullopt;
  return v;
}

// Null rows become an empty list here, because the rendering code dereferences rows without a
// check.
DataTable data_table(std::string id, std::string label, std::vector<Column> columns, Rows rows,
                     const ui_tokens::Palette& palette) {
  DataTable t;
  t.props.id = std::move(id);
  t.props.label = std::move(label);
  t.props.columns = std::move(columns);
  t.props.rows = rows ? std::move(rows) : std::make_shared<const std::vector<Cells>>();
  t.props.palette = palette;
  return t;
}

// The setters work on an expiring table and move it into their result, so they are chained on a
// temporary or on std::move of a named table.
DataTable DataTable::keys(std::vector<std::string> k) && {
  props.keys = std::make_shared<const std::vector<std::string>>(std::move(k));
  return std::move(*this);
}
DataTable DataTable::selected(std::string key) && {
  props.selected = std::move(key);
  return std::move(*this);
}
DataTable DataTable::sort(SortState s) && {
  props.sort = s;
  return std::move(*this);
}
// Later code tests whether the pointer is set, not whether the function inside is callable, so f
// must hold a callable. Setting it is what makes rows clickable and gives them a hover colour.
DataTable DataTable::on_select(KeyHandler f) && {
  props.on_select = std::make_shared<const KeyHandler>(std::move(f));
  return std::move(*this);
}
DataTable DataTable::on_activate(KeyHandler f) && {
  props.on_activate = std::make_shared<const KeyHandler>(std::move(f));
  return std::move(*this);
}
DataTable DataTable::on_sort(SortHandler f) && {
  props.on_sort = std::make_shared<const SortHandler>(std::move(f));
  return std::move(*this);
}
DataTable DataTable::focus(gui::FocusHandle h) && {
  props.focus = h;
  return std::move(*this);
}
DataTable DataTable::fade(ui_tokens::Color c) && {
  props.fade = c;
  return std::move(*this);
}
// The height limit in rows and also the step of the page keys, where 0 counts as 1.
DataTable DataTable::max_rows(size_t n) && {
  props.max_rows = n;
  return std::move(*this);
}

namespace {

// A column's title as its header shows it: the sorted one with its arrow.
std::string header_title(const DataTableProps& t, size_t column) {
  std::string title = t.columns[column].title;
  if (t.sort && t.sort->column == column) title += t.sort->descending ? " \xe2\x86\x93" : " \xe2\x86\x91";
  return title;
}

// Header and body cells share the width rule so they line up.
gui::Block& column_width(gui::Block& b, const Column& c) {
  // A fixed width neither grows nor shrinks; the other columns share the remaining space, down to
  // their min_width.
  if (c.width) return b.width(*c.width).flex_none();
  return b.flex_1().min_width(gui::Length::px(c.min_width));
}

gui::Block cell_text(const std::string& text, const Column& c) {
  gui::Block t;
  t.column().w_full().truncate().child(text);
  if (c.align == ColumnAlign::End) t.text_align(gui::TextAlign::Right);
  return t;
}

// What the row builder needs, shared by every row of a frame.
struct Shared {
  std::optional<size_t> selected;
  std::vector<Column> columns;
  gui::FocusHandle focus;
  std::string id;
  Rows rows;
  Keys keys;
  ui_tokens::Palette palette;
  std::shared_ptr<const KeyHandler> on_select, on_activate;
  bool focused = false;
};

// Called by the list for rows in view. r indexes rows and keys alike.
gui::Element build_row(const std::shared_ptr<const Shared>& s, size_t r) {
  const auto& p = s->palette;
  const Cells& cells = (*s->rows)[r];
  bool sel = s->selected == r;
  gui::Block row;
  // rows_box names the active row by this same id; the two must be spelled alike.
  row.id(s->id + "-row-" + std::to_string(r))
      .row()
      .items_center()
      .w_full()
      .height(kRowHeight)
      .radius(ui_tokens::radii().sm)
      .text_color(color(sel ? p.text : p.text_secondary));
  if (sel) row.background(color(p.active));
  std::string name;
  // A short row simply ends early, and cells beyond the last column are not drawn.
  size_t n = std::min(s->columns.size(), cells.size());
  for (size_t j = 0; j < n; ++j) {
    const Column& c = s->columns[j];
    // Builds the spoken name from the cells that hold text: titles Name, Note, Time with cells
    // "a", "", "3" give "Name: a, Time: 3".
    if (!cells[j].empty()) name += (name.empty() ? "" : ", ") + c.title + ": " + cells[j];
    gui::Block cell;
    // fitted_widths counts on this padding and on the MONO or BODY choice below; changing either
    // here alone would cut text in fitting columns.
    cell.px(6).items_center().row().child(cell_text(cells[j], c));
    column_width(cell, c);
    role_style(cell, c.numeric ? MONO : BODY);
    row.child(std::move(cell));
  }
  row.access([&](gui::AccessInfo& a) {
    a.role = gui::Role::ListItem;
    a.name = name;
    // Positions count from one, while r counts from zero.
    a.position = static_cast<int>(r + 1);
    a.set_size = static_cast<int>(s->rows->size());
    if (s->on_select) a.selected = sel;
  });
  if (s->on_select) {
    // The selected row gets no hover colour, which would replace its active background.
    if (!sel) {
      gui::Hsla hover = color(p.hover);
      row.hover([hover](gui::PaintRefinement& pr) { pr.background = gui::Background::solid(hover); });
    }
    row.cursor(gui::CursorStyle::PointingHand);
    // The first click of a double click calls on_select; the second calls on_select again and then
    // on_activate. Keyboard clicks never activate here, as on_list_keys handles Enter and Space.
    // Focus moves to the list so the arrow keys work after a click.
    row.on_click([s, r](const gui::ClickEvent& e, gui::Window& w, gui::App& app) {
      std::string key = key_of(s->keys, r);
      s->focus.focus(w);
      (*s->on_select)(key, w, app);
      if (!e.is_keyboard && e.down.click_count >= 2 && s->on_activate) (*s->on_activate)(key, w, app);
    });
  }
  return row;
}

// The column titles: sortable ones are buttons, the sorted one shows its
// direction.
gui::Block header_row(const DataTableProps& t) {
  const ui_tokens::Palette& p = t.palette;
  gui::Block head;
  head.id(t.id + "-head")
      .role(gui::Role::Group, "Columns")
      .row()
      .height(28)
      .border_widths(gui::Edges{0, 0, 1, 0})
      .border_color(color(p.border));
  for (size_t i = 0; i < t.columns.size(); ++i) {
    const Column& c = t.columns[i];
    bool sorted = t.sort && t.sort->column == i;
    std::string title = header_title(t, i);
    std::string name = c.title;
    // The direction is spelled out for assistive technology in place of the arrow in the visible
    // title.
    if (sorted) name += t.sort->descending ? ", sorted descending" : ", sorted ascending";
    primitives::ShellStyle style{ui_tokens::control_colors(p, ControlVariant::Ghost, ControlState::Rest),
                                 ui_tokens::control_colors(p, ControlVariant::Ghost, ControlState::Hover),
                                 ui_tokens::control_colors(p, ControlVariant::Ghost, ControlState::Pressed),
                                 std::nullopt};
    style.rest.text = p.text_muted;
    style.hover.text = style.pressed.text = p.text;
    // Without on_sort even a sortable column is a plain label.
    bool interactive = t.on_sort && c.sortable;
    gui::Block cell = primitives::shell(t.id + "-col-" + std::to_string(i), color(p.accent), style, interactive);
    cell.role(interactive ? gui::Role::Button : gui::Role::Label, name)
        .h_full()
        .radius(ui_tokens::radii().sm)
        .px(6)
        .row()
        .items_center();
    column_width(cell, c);
    gui::Block label = cell_text(title, c);
    if (sorted) label.text_color(color(p.text));
    role_style(label, LABEL);
    cell.child(std::move(label));
    if (interactive) {
      // Copies the shared pointer, since t is a local of render and is gone by the time of a
      // click.
      auto handler = t.on_sort;
      primitives::clickable(
          cell, false,
          std::make_shared<const gui::ClickHandler>(
              [handler, i](const gui::ClickEvent&, gui::Window& w, gui::App& app) { (*handler)(i, w, app); }));
    }
    head.child(std::move(cell));
  }
  return head;
}

// Selection and focus are resolved once per render, so all rows and the key handler see the same
// state.
std::shared_ptr<Shared> shared_of(const DataTableProps& t, const gui::FocusHandle& focus, gui::Window& window) {
  auto shared = std::make_shared<Shared>();
  shared->selected = selected_index(t.keys, t.selected, t.rows->size());
  shared->columns = t.columns;
  shared->focus = focus;
  shared->id = t.id;
  shared->rows = t.rows;
  shared->keys = t.keys;
  shared->palette = t.palette;
  shared->on_select = t.on_select;
  shared->on_activate = t.on_activate;
  shared->focused = focus.is_focused(window);
  return shared;
}

// The keys of the focused list: left and right scroll across, Enter and
// Space activate the selected row, the arrows, Home, End and the page keys
// select another.
void on_list_keys(gui::Block& rows_box, std::shared_ptr<const Shared> shared, gui::ScrollHandle list_handle,
                  gui::ScrollHandle across, size_t n, size_t page) {
  rows_box.on_key_down(
      [shared, list_handle, across, n, page](const gui::KeyDownEvent& e, gui::Window& w, gui::App& app) mutable {
        // Combinations with a modifier are left to other handlers.
        if (e.keystroke.modifiers.any()) return;
        const std::string& k = e.keystroke.key;
        float max_x = across.max_offset().x;
        // When everything fits across, left and right fall through, find no target below and stay
        // unhandled.
        if ((k == "left" || k == "right") && max_x > 0.5f) {
          gui::Point o = across.offset();
          // Moves 64 a press within the range: with max_x 100, right goes from 0 to 64 and then to
          // 100.
          o.x = std::clamp(o.x + (k == "left" ? -64.f : 64.f), 0.f, max_x);
          across.set_offset(o);
          w.refresh();
          w.stop_propagation();
          return;
        }
        // The selection as of the last render, so each move starts from what the caller last
        // passed in.
        auto s = shared->selected;
        if (k == "enter" || k == "space") {
          if (s && shared->on_activate) {
            (*shared->on_activate)(key_of(shared->keys, *s), w, app);
            w.stop_propagation();
          }
          return;
        }
        // Must precede the next line, where n - 1 would wrap around for an empty table.
        if (n == 0) return;
        size_t last = n - 1;
        std::optional<size_t> target;
        if (k == "up") target = !s || *s == 0 ? 0 : *s - 1;
        if (k == "down") target = !s ? 0 : std::min(last, *s + 1);
        if (k == "home") target = 0;
        if (k == "end") target = last;
        // The test comes before the subtraction because the indices are unsigned. With a page of
        // 12, row 20 goes to 8 and row 5 to 0.
        if (k == "pageup") target = !s || *s < page ? 0 : *s - page;
        // With nothing selected this goes to the last row of the first page, row 11 for a page of
        // 12. From row 20 of 25 rows it stops at 24. page must be at least 1, which rows_box
        // ensures.
        if (k == "pagedown") target = !s ? std::min(last, page - 1) : std::min(last, *s + page);
        if (!target) return;
        w.stop_propagation();
        list_handle.scroll_to_item(*target);
        w.refresh();
        // Runs even if the target is already selected, as with up on the first row, so on_select
        // must tolerate a repeated key.
        if (shared->on_select) (*shared->on_select)(key_of(shared->keys, *target), w, app);
      });
}

// The focusable list of rows (only those in view are built), or the line
// that says there are none.
gui::Block rows_box(const DataTableProps& t, const std::shared_ptr<Shared>& shared, const ListState& state,
                    const gui::FocusHandle& focus) {
  const ui_tokens::Palette& p = t.palette;
  size_t n = t.rows->size();
  gui::Block rows_box;
  rows_box.id(t.id + "-rows")
      .w_full()
      .radius(ui_tokens::radii().sm)
      .track_focus(focus)
      .tab_stop(true)
      .focus_visible(
          [ring = primitives::focus_ring_inset(color(p.accent))](gui::PaintRefinement& r) { r.shadows = ring; });
  rows_box.access([&](gui::AccessInfo& a) {
    a.role = gui::Role::List;
    a.name = t.label;
    // Focus stays on the list itself, so the selected row is announced by its id, and only while
    // the list has focus.
    if (shared->focused && shared->selected) a.active_descendant = t.id + "-row-" + std::to_string(*shared->selected);
  });
  if (n == 0) {
    gui::Block none;
    none.id(t.id + "-empty").padding(8).text_color(color(p.text_muted)).child("Nothing to show.");
    role_style(none, BODY);
    rows_box.child(std::move(none));
  } else {
    std::shared_ptr<const Shared> frozen = shared;
    gui::Block list = gui::uniform_list(
        t.id + "-list", n, kRowHeight,
        [frozen](size_t from, size_t to) {
          std::vector<gui::Element> out;
          for (size_t r = from; r < to; ++r) out.push_back(build_row(frozen, r));
          return out;
        },
        state.list);
    // Only as tall as needed: 5 rows take 140, and 30 rows with a limit of 12 take 336 and scroll.
    list.w_full().height(static_cast<float>(std::min(t.max_rows, n)) * kRowHeight);
    rows_box.child(std::move(list));
  }
  // Gets the same scroll handles as the list and the scroller, which is how keys move them.
  on_list_keys(rows_box, shared, state.list, state.across, n, t.max_rows == 0 ? 1 : t.max_rows);
  return rows_box;
}

// Fades at the edges the table is scrolled past, so a cut column shows it
// goes on.
void add_edge_fades(gui::Block& outer, const DataTableProps& t, const gui::ScrollHandle& across) {
  // Should match the surface behind the table; without a colour from the caller it is the
  // palette's base.
  gui::Hsla fade = color(t.fade.value_or(t.palette.base));
  float x = across.offset().x, w_max = across.max_offset().x;
  // Half a unit of slack absorbs rounding. With a range of 100, offset 0 shows the right fade, 40
  // shows both and 100 only the left.
  if (x > 0.5f) {
    outer.child(gui::block()
                    .id(t.id + "-fade-left")
                    .absolute()
                    .top(0)
                    .bottom(0)
                    .left(0)
                    .width(16)
                    .background(gui::Background::gradient(270, fade.with_alpha(0), fade)));
  }
  if (w_max > 0.5f && x < w_max - 0.5f) {
    outer.child(gui::block()
                    .id(t.id + "-fade-right")
                    .absolute()
                    .top(0)
                    .bottom(0)
                    .right(0)
                    .width(16)
                    .background(gui::Background::gradient(90, fade.with_alpha(0), fade)));
  }
}

// A digest of what the fitting columns show: their titles and cells.
std::size_t fitted_texts(const DataTableProps& t) {
  std::size_t digest = t.rows->size();
  const auto mix = [&](std::string_view text) {
    // Each step depends on the digest so far, so the order of the texts counts as well as their
    // content.
    digest ^= std::hash<std::string_view>{}(text) + 0x9e3779b97f4a7c15ULL + (digest << 6) + (digest >> 2);
  };
  for (size_t j = 0; j < t.columns.size(); ++j) {
    if (!t.columns[j].fit) continue;
    mix(header_title(t, j));
    // A missing cell is mixed in as an empty text, so each row adds one entry per fitting column.
    for (const Cells& cells : *t.rows) mix(j < cells.size() ? std::string_view(cells[j]) : std::string_view());
  }
  return digest;
}

// Rounded up to a whole unit. The single run spans the text's full length in bytes.
float text_width(gui::TextSystem& ts, std::string_view text, const TextRole& role) {
  if (text.empty()) return 0;
  const gui::FontRun run{text.size(), ts.resolve({family_name(role.family), role.weight, false})};
  return std::ceil(ts.shape_line(text, role.size, std::span(&run, 1))->width);
}

// Each fitting column's least width: its widest text and the cell's
// padding (6 on either side).
std::vector<float> fitted_widths(const DataTableProps& t, gui::TextSystem& ts) {
  constexpr float kPadding = 12 + 2;  // and what rounding the layout may take
  std::vector<float> widths(t.columns.size(), 0);
  for (size_t j = 0; j < t.columns.size(); ++j) {
    const Column& c = t.columns[j];
    if (!c.fit) continue;
    // The sorted column's title with its arrow, as the header draws it.
    float widest = text_width(ts, header_title(t, j), LABEL);
    for (const Cells& cells : *t.rows) {
      if (j < cells.size()) widest = std::max(widest, text_width(ts, cells[j], c.numeric ? MONO : BODY));
    }
    widths[j] = widest + kPadding;
  }
  return widths;
}

// The columns as they are laid out: a fitting one flexible, and at least
// as wide as it needs.
std::vector<Column> laid_out(const DataTableProps& t, const ListState& state, gui::TextSystem& ts) {
  if (std::ranges::none_of(t.columns, &Column::fit)) return t.columns;
  const std::size_t texts = fitted_texts(t);
  // Shaping every cell is the costly part, so it is repeated only when the digest differs, for
  // instance when the sort arrow moves to another fitting column.
  if (!state.fitted || state.fitted->texts != texts) state.fitted = FittedWidths{texts, fitted_widths(t, ts)};
  std::vector<Column> columns = t.columns;
  for (size_t j = 0; j < columns.size(); ++j) {
    if (!columns[j].fit) continue;
    columns[j].min_width = std::max(columns[j].min_width, state.fitted->widths[j]);
    // column_width prefers a fixed width, so it has to go for the new minimum to take effect.
    columns[j].width.reset();
  }
  return columns;
}

}  // namespace

gui::Block DataTable::render(gui::Window& window, gui::App&) const {
  auto state_handle =
      window.keyed_state<ListState>(props.id + "-state", [](gui::App& app) { return app.create<ListState>(); });
  const ListState& state = state_handle.read(window.app());
  DataTableProps laid = props;
  laid.columns = laid_out(props, state, window.app().text_system());
  const DataTableProps& t = laid;
  // A handle from the caller wins; otherwise the one kept in the state lasts from render to
  // render.
  gui::FocusHandle focus = t.focus.value_or(state.focus);

  float content_width = 0;
  // The least width at which no column is squeezed: one fixed at 120 and two flexible from 80 and
  // 60 need 260. A narrower table scrolls across.
  for (auto& c : t.columns) content_width += c.width.value_or(c.min_width);

  gui::Block scroller;
  scroller.id(t.id + "-across")
      .w_full()
      .overflow_x_scroll(state.across)
      .padding(gui::Edges{0, 0, 4, 0})
      .child(gui::block()
                 .column()
                 .w_full()
                 .items(gui::Align::Stretch)
                 .min_width(gui::Length::px(content_width))
                 .child(header_row(t))
                 .child(rows_box(t, shared_of(t, focus, window), state, focus)));

  gui::Block outer;
  outer.id(t.id).role(gui::Role::Group, t.label).w_full().min_width(gui::Length::px(0)).child(std::move(scroller));
  // Added after the scroller so that the fades lie over it.
  add_edge_fades(outer, t, state.across);
  return outer;
}

// Moves the whole table into the closure, so the props live as long as the component that renders
// them.
DataTable::operator gui::Element() && {
  return component([t = std::move(*this)](gui::Window& w, gui::App& app) -> gui::Element { return t.render(w, app); });
}

}  // namespace ui_kit::charts::data_table
