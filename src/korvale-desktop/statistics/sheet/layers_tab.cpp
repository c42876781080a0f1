// The layers tab: one row per layer of the report, sortable, with the note
// on approximate tokens and, for the chosen layer, the buttons that mark it
// merged or not by hand or leave it to be found out again.
#include "korvale-desktop/statistics/sheet/across_bar.h"
#include "korvale-desktop/statistics/sheet/tabs.h"
#include "korvale-desktop/statistics/views/layers/layer_lines.h"
#include "ui_kit/button.h"
#include "ui_kit/data_table.h"

namespace korvale_desktop::statistics::sheet {
namespace {

namespace data_table = ui_kit::charts::data_table;
namespace button = ui_kit::primitives::button;
using Cx = StatsSheet::Cx;
using views::LayerLine;

constexpr std::string_view kHint =
    "Choose a layer to mark it merged or not. With Git 2.40 or newer, a squash merge is found while the layer's "
    "branch exists; mark any others.";

// A block of the tab's column: keeps its own height.
gui::Block fixed(gui::Element e) {
  gui::Block b;
  b.column().w_full().flex_none().child(std::move(e));
  return b;
}

// The chosen line, unless it is the base layer, which is never marked.
const LayerLine* chosen(const std::vector<LayerLine>& lines, const std::optional<std::string>& key) {
  // An empty key counts as no choice, even if some line has an empty key.
  if (!key || key->empty()) return nullptr;
  for (const LayerLine& line : lines) {
    // The first line with the key decides. The pointer leads into the caller's vector and holds
    // only while that vector is left unchanged.
    if (line.key == *key) return line.kind_label == "Base" ? nullptr : &line;
  }
  return nullptr;
}

// Makes the click handler of all three buttons: true and false set a mark by hand, and no value
// asks for the mark to be dropped. The value is captured by copy, as the click comes after this
// render.
gui::ClickHandler marks(std::optional<bool> merged, Cx& cx) {
  return cx.listener([merged](StatsSheet& s, const gui::ClickEvent&, gui::Window&, Cx& c) { s.mark(merged, c); });
}

// Without a line the row holds only the hint. With one it shows the layer's name and the buttons,
// whose state follows from both `merged` and `marked`.
gui::Element chosen_row(const StatsSheet& sheet, const LayerLine* line, Cx& cx) {
  gui::Block row;
  row.id("stats-layer-marks").row().flex_wrap().items_center().gap(8);
  if (line == nullptr) {
    row.child(sheet.text("stats-layers-hint", std::string(kHint), true));
    return row;
  }
  row.child(sheet.text("stats-layer-chosen", line->name, false));
  // Disabled only when this very mark was already set by hand. A layer merely found to be merged
  // can still be pressed, which turns the finding into a mark.
  row.child(button::button("stats-mark-merged", "Mark merged", sheet.palette)
                .disabled(line->merged && line->marked)
                .on_click(marks(true, cx)));
  // The mirror case: disabled for a layer marked by hand as not merged, open for one that is only
  // taken to be so.
  row.child(button::button("stats-mark-open", "Mark not merged", sheet.palette)
                .disabled(!line->merged && line->marked)
                .on_click(marks(false, cx)));
  // Only a mark set by hand can be taken back, so the button is left out for the others.
  if (line->marked) {
    row.child(button::button("stats-mark-auto", "Find it out again", sheet.palette).on_click(marks(std::nullopt, cx)));
  }
  return row;
}

}  // namespace

// Turns the layers into lines, sorts those, and derives the cells, the keys and the chosen row
// from the sorted lines. The sort order and the choice live in the sheet, so a click changes them
// there and the next render builds the table anew.
gui::Element layers_tab(StatsSheet& sheet, const std::vector<usage_db::report::LayerStat>& layers, gui::Window& window,
                        Cx& cx) {
  std::vector<LayerLine> lines;
  lines.reserve(layers.size());
  for (const usage_db::report::LayerStat& layer : layers) lines.push_back(views::layer_line(layer, layers));
  // Sorting comes before the cells and keys are made, so both follow the same order. Fewer than
  // two lines have no order to set.
  if (lines.size() >= 2) sheet.layer_sort.apply(lines, views::layer_sort_key);

  auto rows = std::make_shared<std::vector<data_table::Cells>>();
  std::vector<std::string> keys;
  // Cells and keys are added in step: entry i of both belongs to the same line, which is how a
  // selected row leads back to its layer.
  for (const LayerLine& line : lines) {
    rows->push_back(views::layer_cells(line));
    keys.push_back(line.key);
  }
  std::vector<data_table::Column> columns = views::layer_columns();
  data_table::DataTable table =
      data_table::data_table("stats-layers", "Layers", columns, std::move(rows), sheet.palette)
          .keys(std::move(keys))
          .focus(sheet.layers_focus)
          .fade(sheet.palette.overlay)
          .sort(sheet.layer_sort)
          .on_sort(cx.listener([columns](StatsSheet& s, std::size_t column, gui::Window&, Cx& c) {
            // `columns` is captured by copy because the handler runs after this function's own
            // vector is gone.
            s.layer_sort = s.layer_sort.toggle(column, columns);
            c.notify();
          }))
          .on_select(cx.listener([](StatsSheet& s, const std::string& key, gui::Window&, Cx& c) {
            // Only the key is kept, not the row, so the choice survives a new sort or a new
            // report.
            s.chosen_layer = key;
            c.notify();
          }));
  if (sheet.chosen_layer) table = std::move(table).selected(*sheet.chosen_layer);

  gui::Block tab;
  tab.id("stats-layers-tab").column().w_full().flex_none().gap(8);
  tab.child(fixed(std::move(table)));
  // The id must equal the one given to the table: the bar finds the table's scroll state by it.
  tab.child(across_bar(window, "stats-layers", "Layers", sheet.palette));
  if (std::optional<std::string> note = views::layers_approx_note(lines)) {
    tab.child(fixed(sheet.text("stats-layers-approx", std::move(*note), true)));
  }
  // `lines` must still be whole here, since chosen returns a pointer into it. The cells and keys
  // above were made without moving it.
  tab.child(fixed(chosen_row(sheet, chosen(lines, sheet.chosen_layer), cx)));
  return tab;
}

}  // namespace korvale_desktop::statistics::sheet
