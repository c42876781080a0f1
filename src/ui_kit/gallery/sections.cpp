/*
 * Builds the gallery's widget groups, one function per group, and lists them in the table behind
 * sections(), which the view walks for each panel. A builder reads a const PanelState and returns
 * new elements, so nothing is remembered here between draws. Changes travel back through Act: a
 * handler alters the panel state in the view and notifies it, and the next render builds from the
 * new values. Text typed into fields takes another path, as the fields are entities that the view
 * subscribes to.
 */
#include "ui_kit/gallery/sections.h"

#include "ui_kit/bar_chart.h"
#include "ui_kit/bar_list.h"
#include "ui_kit/button.h"
#include "ui_kit/chart_format.h"
#include "ui_kit/chip.h"
#include "ui_kit/choice.h"
#include "ui_kit/color.h"
#include "ui_kit/data_table.h"
#include "ui_kit/row.h"
#include "ui_kit/segmented.h"
#include "ui_kit/sheet_parts.h"
#include "ui_kit/stat_tile.h"
#include "ui_kit/text_role.h"
#include "ui_tokens/chart.h"

namespace ui_kit::gallery {

using ui_kit::ButtonSize;
using ui_kit::color;
using ui_kit::icon::Icon;
using ui_tokens::ControlVariant;
namespace button = ui_kit::primitives::button;
namespace charts = ui_kit::charts;

// Wraps a change that needs only the panel state into a click handler; changes that need the
// view's context, or come from other callbacks, call apply directly.
gui::ClickHandler Act::click(std::function<void(PanelState&)> change) const {
  // Copies the Act and the change into the handler. Capturing the pointer would dangle, since the
  // view's Act is a local that is gone when the click arrives.
  return [self = *this, change](const gui::ClickEvent&, gui::Window&, gui::App& app) {
    self.apply(app, [&](PanelState& s, gui::Cx<GalleryView>&) { change(s); });
  };
}

// The panel is found by index inside the update, so handlers never hold a reference to its state.
// The notify comes with every change, so a handler cannot forget the redraw.
void Act::apply(gui::App& app, const std::function<void(PanelState&, gui::Cx<GalleryView>&)>& change) const {
  view_.update(app, [&](GalleryView& v, gui::Cx<GalleryView>& cx) {
    change(v.panels[panel_], cx);
    cx.notify();
  });
}

namespace {

// Gives "dark-primary" for the dark panel and "primary". Both panels draw the same widgets in one
// window, so an id without the prefix would occur twice.
std::string id(const PanelState& s, const std::string& rest) { return s.prefix + "-" + rest; }

gui::Block group(const PanelState& s, const char* name) {
  gui::Block b;
  b.id(id(s, name)).column().gap(8).w_full();
  return b;
}

// A row that wraps, so a narrow panel moves widgets to a further line instead of squeezing them
// into one.
gui::Block line() {
  gui::Block b;
  b.row().flex_wrap().items_center().gap(8);
  return b;
}

gui::Element buttons(const PanelState& s, const Act& act, gui::Window&) {
  const auto& p = s.palette;
  // One handler serves all the buttons in this group; each click adds 1 to the panel's counter.
  auto bump = act.click([](PanelState& st) { ++st.clicks; });
  gui::Block variants = line(), disabled = line(), more = line();
  // The name is both the label and the end of the id. The --print-layout option and the gallery
  // tests look up ids such as "dark-primary", so a rename here must be made there too.
  const std::pair<const char*, ControlVariant> kinds[] = {{"primary", ControlVariant::Primary},
                                                          {"secondary", ControlVariant::Secondary},
                                                          {"ghost", ControlVariant::Ghost},
                                                          {"danger", ControlVariant::Danger}};
  // Each variant is drawn twice. The disabled copy keeps its click handler, so the disabled flag
  // alone has to stop it.
  for (auto& [name, v] : kinds) {
    variants.child(button::button(id(s, name), name, p).variant(v).icon(Icon::Plus).on_click(bump));
    disabled.child(
        button::button(id(s, std::string(name) + "-disabled"), name, p).variant(v).disabled().on_click(bump));
  }
  // The last button asks for full width, and the 190 px box around it is what bounds that width.
  more.child(button::button(id(s, "small"), "Small", p).size(ButtonSize::Small).on_click(bump))
      .child(button::button(id(s, "large"), "Large", p)
                 .size(ButtonSize::Large)
                 .avatar("KV", p.accent, p.accent_on)
                 .on_click(bump))
      .child(button::button(id(s, "tool"), "Add a note", p)
                 .icon_only()
                 .icon(Icon::Note)
                 .size(ButtonSize::Small)
                 .with_tooltip()
                 .hint("N")
                 .on_click(bump))
      .child(button::button(id(s, "tool-on"), "Select", p)
                 .icon_only()
                 .icon(Icon::Cursor)
                 .variant(ControlVariant::Ghost)
                 .selected(true)
                 .on_click(bump))
      .child(gui::block().width(190).child(button::button(id(s, "palette"), "Open the command palette", p)
                                               .hint("Ctrl-Shift-P")
                                               .full_width()
                                               .on_click(bump)));
  return group(s, "buttons").child(std::move(variants)).child(std::move(disabled)).child(std::move(more));
}

gui::Element chips(const PanelState& s, const Act& act, gui::Window&) {
  namespace chip = ui_kit::primitives::chip;
  const auto& p = s.palette;
  gui::Block row = line();
  // The first chip flips its own selected state. The next two have handlers that change nothing,
  // though a click on them still redraws the view, and the last two have no handler at all.
  row.child(chip::chip(id(s, "chip-layer"), "Layer 1", p)
                .icon(Icon::Layer)
                .trailing_icon(Icon::ChevronDown)
                .selected(s.chip)
                .tooltip("Choose the layer")
                .on_click(act.click([](PanelState& st) { st.chip = !st.chip; })))
      .child(chip::chip(id(s, "chip-plain"), "claude-opus", p).mono().on_click(act.click([](PanelState&) {})))
      .child(chip::chip(id(s, "chip-dimmed"), "Paused", p).dimmed().on_click(act.click([](PanelState&) {})))
      .child(chip::chip(id(s, "chip-disabled"), "Offline", p).disabled().selected(true))
      .child(chip::chip(id(s, "chip-static"), "Read only", p).icon(Icon::Lock).icon_color(p.warning_fill));
  return group(s, "chips").child(std::move(row));
}

gui::Element choices(const PanelState& s, const Act& act, gui::Window&) {
  namespace choice = ui_kit::primitives::choice;
  const auto& p = s.palette;
  gui::Block col;
  col.column().gap(2);
  col.child(
      choice::choice(id(s, "check"), "Show the minimap", p).checked(s.check).on_click(act.click([](PanelState& st) {
        st.check = !st.check;
      })));
  const char* options[] = {"Follow the system", "Dark", "Light"};
  // The panel stores one index, so checking one option unchecks the others. The index is captured
  // by value because the loop variable is gone by the time of a click.
  for (size_t i = 0; i < 3; ++i) {
    col.child(choice::choice(id(s, "radio-" + std::to_string(i)), options[i], p)
                  .radio()
                  .checked(s.radio == i)
                  .on_click(act.click([i](PanelState& st) { st.radio = i; })));
  }
  col.child(choice::choice(id(s, "check-disabled"), "Sync (needs an account)", p).disabled());
  return group(s, "choices").child(std::move(col));
}

gui::Element segmented(const PanelState& s, const Act& act, gui::Window&) {
  namespace seg = ui_kit::primitives::segmented;
  const auto& p = s.palette;
  std::vector<std::string> tabs{"Summary", "Layers", "Tasks", "Trend"};
  // The control does not keep the choice itself here: on_change writes the index to the panel and
  // the next build passes it back as s.tab. It starts at 1, which is "Layers". The disabled
  // control below has a fixed choice of 0.
  return group(s, "segmented")
      .child(seg::segmented(id(s, "tabs"), "Statistics", tabs, s.tab, p)
                 .on_change([act](size_t i, gui::Window&, gui::App& app) {
                   act.apply(app, [i](PanelState& st, gui::Cx<GalleryView>&) { st.tab = i; });
                 }))
      .child(seg::segmented(id(s, "tabs-disabled"), "Statistics", tabs, 0, p).disabled().size(ButtonSize::Small));
}

gui::Element rows(const PanelState& s, const Act& act, gui::Window&) {
  namespace row = ui_kit::primitives::row;
  const auto& p = s.palette;
  gui::Block col;
  col.column().gap(2).w_full();
  // A click both selects this row and flips its expanded flag. The flag starts true, so the first
  // click folds the row, and clicking it again while selected unfolds it.
  col.child(row::row(id(s, "row-0"), "Workspace", p)
                .tree_item()
                .expanded(s.expanded)
                .icon(Icon::Workspace)
                .selectable()
                .selected(s.selected_row == 0)
                .on_click(act.click([](PanelState& st) {
                  st.selected_row = 0;
                  st.expanded = !st.expanded;
                })));
  col.child(row::row(id(s, "row-1"), "Reviewer agent", p)
                .detail("claude")
                .value("3")
                .dot(p.success_fill)
                .selectable()
                .selected(s.selected_row == 1)
                .on_click(act.click([](PanelState& st) { st.selected_row = 1; })));
  // The button inside the row has its own id and its own empty handler, apart from the handler
  // that selects the row.
  col.child(row::row(id(s, "row-2"), "A row whose label is far too long to fit in the sidebar", p)
                .swatch(p.violet)
                .button(button::button(id(s, "row-2-more"), "More", p)
                            .icon_only()
                            .icon(Icon::More)
                            .size(ButtonSize::Small)
                            .variant(ControlVariant::Ghost)
                            .on_click(act.click([](PanelState&) {})))
                .selectable()
                .selected(s.selected_row == 2)
                .on_click(act.click([](PanelState& st) { st.selected_row = 2; })));
  // Selected by a fixed flag together with disabled, to show both looks at once. It has no
  // handler, so selected_row only takes the values 0, 1 and 2.
  col.child(row::row(id(s, "row-3"), "Disconnected machine", p).detail("ssh").disabled().selected(true).selectable());
  return group(s, "rows").child(std::move(col));
}

// Takes no part in state changes, so the Act is unnamed and the "Start an agent" button has no
// handler.
gui::Element sheet_parts(const PanelState& s, const Act&, gui::Window&) {
  namespace parts = ui_kit::primitives;
  const auto& p = s.palette;
  gui::Block g = group(s, "sheet-parts");
  g.child(parts::section_heading::SectionHeading{id(s, "heading"), "Appearance", "How the desktop looks.", 2, true, p}
              .render());
  g.child(parts::empty_state::EmptyState{
      id(s, "empty"), Icon::Search, "No tasks yet", "Tasks your agents hand each other show here.",
      button::button(id(s, "empty-action"), "Start an agent", p).variant(ControlVariant::Primary), p}
              .render());
  // Draws the name field owned by the panel state, inside a frame. The password and notes fields
  // are drawn by text_inputs, so each of the three appears once per panel.
  g.child(parts::text_field_frame(p, p.border, gui::view(s.name)));
  return g;
}

// Edits here reach the view through its subscriptions and not through an Act.
gui::Element text_inputs(const PanelState& s, const Act&, gui::Window&) {
  return group(s, "text-inputs").child(gui::view(s.password)).child(gui::view(s.notes));
}

gui::Element tiles(const PanelState& s, const Act&, gui::Window&) {
  const auto& p = s.palette;
  auto chart = ui_tokens::chart::Chart::for_palette(p);
  gui::Block t = line();
  t.child(charts::stat_tile::stat_tile(id(s, "tile-cost"), "Total cost", charts::money(1234.5), p)
              .with_detail("this week")
              .render())
      .child(charts::stat_tile::stat_tile(id(s, "tile-tokens"), "Tokens", charts::compact(15320), p)
                 .with_badge("beta")
                 .render());
  // The amounts lie far apart on purpose of scale: 0.004 is about 0.03 percent of 12.5 and less
  // than one cent, so both the bar and the money format meet a very small value. Two entries go
  // without a detail text.
  charts::bar_list::BarList list{id(s, "bar-list"),
                                 "Cost by role",
                                 {{"Reviewer", 12.5, "4 tasks", chart.series[0]},
                                  {"Planner", 3.2, std::nullopt, chart.series[1]},
                                  {"Scribe", 0.004, std::nullopt, chart.series[2]}},
                                 [](double v) { return charts::money(v); },
                                 p,
                                 90,
                                 56};
  // The counts add up to 8, so the shares are 75, 25 and 0 percent; the zero entry covers an
  // outcome with no share.
  charts::share_bar::ShareBar share{
      id(s, "share"),
      "Outcomes",
      {{"Done", 6, chart.outcomes[0]}, {"Failed", 2, chart.outcomes[1]}, {"Running", 0, chart.outcomes[5]}},
      p};
  return group(s, "tiles").child(std::move(t)).child(list.render()).child(share.render());
}

// Each day holds one value per series, input first and then output. Saturday has the same zeros as
// Tuesday and Wednesday but not their flag, so the chart meets both cases.
std::vector<charts::bar_chart::Bar> week() {
  return {{"Mon", {3, 2}, false}, {"Tue", {0, 0}, true},  {"Wed", {0, 0}, true}, {"Thu", {7, 1}, false},
          {"Fri", {2, 0}, false}, {"Sat", {0, 0}, false}, {"Sun", {1, 4}, false}};
}

gui::Element bar_chart(const PanelState& s, const Act& act, gui::Window&) {
  auto chart = ui_tokens::chart::Chart::for_palette(s.palette);
  // The two series must stand in the order of the values in week(). The toggle reports the wanted
  // view, the panel stores it, and table(s.table) hands it back on the next build.
  return group(s, "bar-chart")
      .child(charts::bar_chart::bar_chart(id(s, "chart"), "Tokens by day",
                                          {{"Input", chart.input}, {"Output", chart.output}}, week(), s.palette)
                 .height(120)
                 .table(s.table)
                 .on_toggle([act](bool table, gui::Window&, gui::App& app) {
                   act.apply(app, [table](PanelState& st, gui::Cx<GalleryView>&) { st.table = table; });
                 }));
}

gui::Element data_table(const PanelState& s, const Act& act, gui::Window&) {
  namespace dt = charts::data_table;
  // The column order is a contract with two places below: the switch that picks a sort key by
  // column number and the cells pushed for each row. A new or moved column must change all three.
  std::vector<dt::Column> columns{{"Task", std::nullopt, 140, dt::ColumnAlign::Start, false, true},
                                  {"Agent", 110.f, 0, dt::ColumnAlign::Start, false, true},
                                  {"Cost", 80.f, 0, dt::ColumnAlign::End, true, true},
                                  {"Tokens", 80.f, 0, dt::ColumnAlign::End, true, true}};
  struct Task {
    std::string name, agent;
    double cost, tokens;
  };
  std::vector<Task> tasks;
  const char* agents[] = {"reviewer", "planner", "scribe"};
  for (int i = 0; i < 40; ++i) {
    // Arithmetic on the index gives mixed but repeatable data, which the golden image needs. For i
    // = 3 the row is "Task 4", reviewer, cost 111 % 101 / 10 = 1.0 and 2991 tokens.
    tasks.push_back({"Task " + std::to_string(i + 1), agents[i % 3], (i * 37 % 101) / 10.0, double(i * 997 % 20011)});
  }
  // Sorts the tasks before their numbers become text, so cost and tokens compare by value and not
  // by their formatted form. The default case serves column 3.
  s.sort.apply(tasks, [](const Task& t, size_t col) {
    switch (col) {
      case 0:
        return dt::SortKey::text(t.name);
      case 1:
        return dt::SortKey::text(t.agent);
      case 2:
        return dt::SortKey::number(t.cost);
      default:
        return dt::SortKey::number(t.tokens);
    }
  });
  // Rows and keys are filled in one loop after the sort, so entry n of one belongs to entry n of
  // the other. Task names are unique, which lets a selection stay with its task when the order
  // changes.
  auto rows = std::make_shared<std::vector<dt::Cells>>();
  std::vector<std::string> keys;
  for (auto& t : tasks) {
    rows->push_back({t.name, t.agent, charts::money(t.cost), charts::compact(t.tokens)});
    keys.push_back(t.name);
  }
  // Copies for the sort handler, which runs after this function has returned. The columns must be
  // copied before the call below moves them away.
  auto sort = s.sort;
  auto cols = columns;
  return group(s, "data-table")
      .child(dt::data_table(id(s, "table"), "Tasks", std::move(columns), std::move(rows), s.palette)
                 .keys(std::move(keys))
                 .selected(s.table_selected)
                 .sort(s.sort)
                 .max_rows(6)
                 .fade(s.palette.base)
                 .on_select([act](const std::string& key, gui::Window&, gui::App& app) {
                   act.apply(app, [key](PanelState& st, gui::Cx<GalleryView>&) { st.table_selected = key; });
                 })
                 .on_sort([act, sort, cols](size_t col, gui::Window&, gui::App& app) {
                   // Works out the next sort from the one this build was drawn with; the redraw
                   // after each change makes a handler with the new one.
                   act.apply(app, [&](PanelState& st, gui::Cx<GalleryView>&) { st.sort = sort.toggle(col, cols); });
                 }));
}

}  // namespace

// Built once on the first call and kept until the program ends, so references to it stay valid.
// The order is the drawing order, and a gallery test takes entry 0 to be the buttons. The names
// serve as captions and also pick the window size and the golden file in the tests.
const std::vector<Section>& sections() {
  static const std::vector<Section> all{
      {"buttons", buttons},         {"chips", chips}, {"choices", choices},
      {"segmented", segmented},     {"rows", rows},   {"sheet-parts", sheet_parts},
      {"text-inputs", text_inputs}, {"tiles", tiles}, {"bar-chart", bar_chart},
      {"data-table", data_table},
  };
  return all;
}

}  // namespace ui_kit::gallery
