// A sortable, keyboard-driven table over a virtualised list: only the rows
// in view are built. The caller owns rows, selection and sort order and
// learns of choices through on_select, on_activate and on_sort; only the
// scroll positions and the focus handle live in the table, under the id
// followed by "-state".
//
//   data_table("tasks", "Tasks", columns, rows, palette)
//       .keys(keys).selected(selected_key).sort(sort)
//       .on_select(cx.listener([](Stats& s, const std::string& key, gui::Window&, auto& cx) { ... }))
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/gui/window.h"
#include "ui_tokens/palette.h"

namespace ui_kit::charts::data_table {

enum class ColumnAlign {
  Start,
  End
};

struct Column {
  std::string title;
  std::optional<float> width;  // fixed; else flexible from min_width
  float min_width = 0;
  ColumnAlign align = ColumnAlign::Start;
  bool numeric = false;
  bool sortable = false;
  // Flexible, and never narrower than its title (with the sort arrow) or
  // its widest cell: nothing in it is cut while the table has room.
  bool fit = false;
};

using Cells = std::vector<std::string>;
using Rows = std::shared_ptr<const std::vector<Cells>>;
using Keys = std::shared_ptr<const std::vector<std::string>>;
using KeyHandler = std::function<void(const std::string& key, gui::Window&, gui::App&)>;
using SortHandler = std::function<void(size_t column, gui::Window&, gui::App&)>;

// A cell's value for sorting: a number, a text or nothing.
struct SortKey {
  std::variant<std::monostate, double, std::string> v;
  static SortKey number(double d) { return {d}; }
  static SortKey text(std::string s) { return {std::move(s)}; }
  static SortKey empty() { return {}; }
};

// Negative, zero or positive: empty keys last in both directions.
int compare(const SortKey& a, const SortKey& b, bool descending);

struct SortState {
  size_t column = 0;
  bool descending = false;

  // Sorts the caller's records, stably, by key(record, column).
  template <typename T, typename KeyFn>
  void apply(std::vector<T>& rows, KeyFn key) const {
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const T& a, const T& b) { return compare(key(a, column), key(b, column), descending) < 0; });
  }
  // The state after a click on the header of `clicked`.
  SortState toggle(size_t clicked, const std::vector<Column>& columns) const;
  friend bool operator==(const SortState&, const SortState&) = default;
};

// The key at index, or the index in decimal.
std::string key_of(const Keys& keys, size_t index);
// The selected row: by key, or without keys the key read as an index.
std::optional<size_t> selected_index(const Keys& keys, const std::optional<std::string>& selected, size_t rows);

// The widths the fitting columns need, for the texts they were measured on.
struct FittedWidths {
  std::size_t texts = 0;  // a digest of the titles and cells measured
  std::vector<float> widths;
};

struct ListState {
  explicit ListState(gui::Cx<ListState>& cx) : focus(cx.focus_handle()) {}
  gui::ScrollHandle list;
  gui::ScrollHandle across;
  gui::FocusHandle focus;
  // Measured again only when the texts change: a cache, so kept even while
  // the state is read.
  mutable std::optional<FittedWidths> fitted;
};

struct DataTableProps {
  std::string id;
  std::string label;
  std::vector<Column> columns;
  Rows rows;
  Keys keys;
  std::optional<std::string> selected;
  std::optional<SortState> sort;
  std::shared_ptr<const KeyHandler> on_select;
  std::shared_ptr<const KeyHandler> on_activate;
  std::shared_ptr<const SortHandler> on_sort;
  std::optional<gui::FocusHandle> focus;
  std::optional<ui_tokens::Color> fade;
  size_t max_rows = 12;
  ui_tokens::Palette palette;
};

class DataTable {
 public:
  DataTable keys(std::vector<std::string> k) &&;
  DataTable selected(std::string key) &&;
  DataTable sort(SortState s) &&;
  DataTable on_select(KeyHandler f) &&;
  DataTable on_activate(KeyHandler f) &&;
  DataTable on_sort(SortHandler f) &&;
  DataTable focus(gui::FocusHandle h) &&;
  DataTable fade(ui_tokens::Color c) &&;
  DataTable max_rows(size_t n) &&;

  gui::Block render(gui::Window& window, gui::App& app) const;
  operator gui::Element() &&;  // NOLINT

  DataTableProps props;
};

DataTable data_table(std::string id, std::string label, std::vector<Column> columns, Rows rows,
                     const ui_tokens::Palette& palette);

inline constexpr float kRowHeight = 28;

}  // namespace ui_kit::charts::data_table
