/*
 * Builds element trees for two compact charts straight from plain values, keeping no state between
 * renders. The list scales its bars against the largest item, while the share bar scales its
 * segments against the sum of the positive shares. Both also write their figures as text, through
 * the caller's format or the shared number formats, so an amount too small to see as a bar can
 * still be read. The ids of the parts are the chart's id plus an index, so two charts with one id
 * would give their parts the same ids.
 */
#include "ui_kit/bar_list.h"

#include <algorithm>

#include "ui_kit/chart_format.h"
#include "ui_kit/color.h"
#include "ui_kit/text_role.h"
#include "ui_tokens/radii.h"

namespace ui_kit::charts {

gui::Block bar_list::BarList::render() const {
  // Starting from zero leaves max at zero when the list is empty or holds nothing positive, and a
  // NaN value does not replace it because the comparison is false.
  double max = 0;
  for (auto& i : items) max = std::max(max, i.value);
  // A row without a note keeps the note's place, so that every row's bar
  // starts where the others' do.
  const bool notes = std::ranges::any_of(items, [](const ListItem& i) { return i.note.has_value(); });
  gui::Block root;
  root.id(id).role(gui::Role::List, name).column().gap(6);
  for (size_t k = 0; k < items.size(); ++k) {
    const ListItem& item = items[k];
    std::string figure = format ? format(item.value) : compact(item.value);
    std::string row_name = item.label + ": " + figure + (item.note ? ", " + *item.note : "");
    gui::Block row;
    row.id(id + "-item-" + std::to_string(k)).role(gui::Role::ListItem, row_name).row().items_center().gap(8);
    gui::Block label;
    label.flex_1()
        .min_width(gui::Length::px(label_width))
        .truncate()
        .text_color(color(palette.text_secondary))
        .child(item.label);
    role_style(label, BODY);
    row.child(std::move(label));
    gui::Block cell;
    cell.width(bar_width).flex_none().height(8);
    // The check on max guards the division below. The cell is added even without a bar, so the
    // figures stay in line. With a max of 10, a value of 5 gets half the cell and 0.001 gets the 2
    // px minimum.
    if (max > 0 && item.value > 0) {
      gui::Block bar;
      bar.id(id + "-bar-" + std::to_string(k))
          .h_full()
          .width(gui::Length::percent(static_cast<float>(item.value / max * 100)))
          .min_width(gui::Length::px(2))
          .radius(ui_tokens::radii().sm)
          .background(color(item.color));
      cell.child(std::move(bar));
    }
    row.child(std::move(cell));
    gui::Block value;
    value.width(56).flex_none().justify_end().row().text_color(color(palette.text)).child(figure);
    role_style(value, MONO);
    row.child(std::move(value));
    if (notes) {
      gui::Block note;
      note.width(note_width)
          .flex_none()
          .text_align(gui::TextAlign::Right)
          .truncate()
          .text_color(color(palette.text_muted))
          .child(item.note.value_or(""));
      role_style(note, MONO);
      row.child(std::move(note));
    }
    root.child(std::move(row));
  }
  return root;
}

std::string share_bar::ShareBar::accessible_name() const {
  double total = 0;
  // Negative shares count as zero, so values of 3, 1 and -2 total 4 and read 75%, 25% and 0%.
  for (auto& s : shares) total += std::max(0.0, s.value);
  if (shares.empty() || !(total > 0)) return name + ": nothing counted";
  std::string parts;
  for (auto& s : shares) {
    if (!parts.empty()) parts += ", ";
    parts += s.label + " " + percent(s.value, total);
  }
  return name + ": " + parts;
}

gui::Block share_bar::ShareBar::render() const {
  double total = 0;
  for (auto& s : shares) total += std::max(0.0, s.value);
  const auto& r = ui_tokens::radii();
  gui::Block root;
  root.id(id).role(gui::Role::Group, accessible_name()).column().gap(6);
  gui::Block bar;
  bar.id(id + "-bar").row().w_full().height(12).gap(1).radius(r.sm).overflow_hidden().background(color(palette.border));
  if (total > 0) {
    for (size_t k = 0; k < shares.size(); ++k) {
      // A skipped share still uses up its index, so a segment's id keeps pointing to its place in
      // shares.
      if (!(shares[k].value > 0)) continue;
      bar.child(gui::block()
                    .id(id + "-segment-" + std::to_string(k))
                    .h_full()
                    .width(gui::Length::percent(static_cast<float>(shares[k].value / total * 100)))
                    .shrink(1)
                    .min_width(gui::Length::px(2))
                    .background(color(shares[k].color)));
    }
  }
  root.child(std::move(bar));
  gui::Block legend;
  legend.row().flex_wrap().gap_x(8).gap_y(4);
  for (auto& s : shares) {
    gui::Block label;
    label.text_color(color(palette.text_secondary)).child(s.label);
    role_style(label, CAPTION);
    gui::Block pct;
    // With a total of zero this prints a dash for each share, while the accessible name says that
    // nothing was counted.
    pct.text_color(color(palette.text_muted)).child(percent(s.value, total));
    role_style(pct, MONO);
    legend.child(gui::block()
                     .row()
                     .items_center()
                     .gap(4)
                     .child(gui::block().size(8).flex_none().radius(r.sm).background(color(s.color)))
                     .child(std::move(label))
                     .child(std::move(pct)));
  }
  root.child(std::move(legend));
  return root;
}

}  // namespace ui_kit::charts
