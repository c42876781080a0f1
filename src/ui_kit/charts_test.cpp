// Number formats, tiles, bar lists, share bars, bar charts and the data
// table: their numbers, words and elements.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "platform/gui/testing/testing.h"
#include "ui_kit/bar_chart.h"
#include "ui_kit/bar_list.h"
#include "ui_kit/chart_format.h"
#include "ui_kit/data_table.h"
#include "ui_kit/stat_tile.h"
#include "ui_kit/text_role.h"

namespace ui_kit::charts {
namespace {

using gui::testing::NodeInfo;
using gui::testing::TestApp;
using gui::testing::TestWindow;

const ui_tokens::Palette kDark = ui_tokens::Palette::dark();

// Root view whose content comes from a closure that runs again on each render. A test can
// therefore change the variables its closure captured by reference and draw again to see the
// effect.
struct Host {
  Host(gui::Cx<Host>&, std::function<gui::Element(gui::Window&)> build) : build(std::move(build)) {}
  gui::Element render(gui::Window& w, gui::Cx<Host>&) {
    return gui::block().id("root").size_full().column().padding(8).child(build(w));
  }
  std::function<gui::Element(gui::Window&)> build;
};

// Owns the app, the host view and the window for one test. Members are destroyed in reverse order,
// so the window and the handle go before the app they came from; keep t declared first.
struct Fixture {
  explicit Fixture(std::function<gui::Element(gui::Window&)> build, gui::Size size = {600, 400}) {
    host = t.app().create<Host>(std::move(build));
    w = std::make_unique<TestWindow>(
        t.open_window(size, [h = host](gui::Window&, gui::App&) { return gui::AnyView(h); }));
  }
  // A missing node fails the test with its id but does not stop it: the caller gets a default
  // NodeInfo, and later checks on it may fail as well.
  NodeInfo node(const std::string& id) {
    auto n = w->find("#" + id);
    EXPECT_TRUE(n) << id;
    return n.value_or(NodeInfo{});
  }
  // The window cannot notice a change to a captured local variable, so a test has to call this
  // after such a change and before it looks at nodes again.
  void redraw() {
    w->window().refresh();
    t.run_until_parked();
  }
  TestApp t;
  gui::Handle<Host> host;
  std::unique_ptr<TestWindow> w;
};

TEST(ChartFormats, MoneyCompactAndPercent) {
  // 0.004 rounds to zero cents but is not nothing, hence the "less than" form. 999.999 rounds to
  // 1000 before the form is chosen, so it is written with a comma and without cents. NaN reads as
  // zero.
  const std::pair<double, const char*> money_cases[] = {
      {0, "$0.00"},        {-3, "$0.00"},      {0.004, "<$0.01"},         {0.006, "$0.01"},    {12.5, "$12.50"},
      {999.99, "$999.99"}, {1234.5, "$1,235"}, {1234567.8, "$1,234,568"}, {999.999, "$1,000"}, {NAN, "$0.00"},
  };
  for (auto& [v, want] : money_cases) EXPECT_EQ(money(v), want) << v;
  // The cases sit on the edges between units: 999.5 rounds up to 1000 and becomes 1.0k, and 999600
  // is 999.6k, which would round to 1000k and so moves on to 1.0M.
  const std::pair<double, const char*> compact_cases[] = {
      {-5, "0"},      {999.4, "999"},   {999.5, "1.0k"}, {15320, "15k"},
      {9949, "9.9k"}, {999600, "1.0M"}, {2.5e6, "2.5M"}, {3.2e9, "3.2B"},
  };
  for (auto& [v, want] : compact_cases) EXPECT_EQ(compact(v), want) << v;
  struct P {
    double part, whole;
    const char* want;
  };
  // 0.04 of 10 is 0.4%, too little to round to 1%, and 9.96 of 10 is 99.6%, which must not read as
  // a full 100%. A share above the whole is not capped, so 15 of 10 gives 150%.
  const P percent_cases[] = {{1, 0, "\xe2\x80\x94"}, {0, 10, "0%"}, {0.04, 10, "<1%"}, {9.96, 10, ">99%"},
                             {10, 10, "100%"},       {1, 3, "33%"}, {15, 10, "150%"}};
  for (auto& c : percent_cases) EXPECT_EQ(percent(c.part, c.whole), c.want) << c.part << "/" << c.whole;
}

TEST(StatTile, AccessibleNameAndChildren) {
  auto with = stat_tile::stat_tile("t", "Total cost", "$12.50", kDark).with_detail("this week");
  // A detail joins the value's sentence after a comma, whereas a badge becomes a sentence of its
  // own.
  EXPECT_EQ(with.accessible_name(), "Total cost: $12.50, this week.");
  auto badge = stat_tile::stat_tile("t", "Tokens", "15k", kDark).with_badge("beta");
  EXPECT_EQ(badge.accessible_name(), "Tokens: 15k. beta.");
  Fixture f(
      [&](gui::Window&) -> gui::Element { return stat_tile::stat_tile("t", "Total cost", "$12.50", kDark).render(); });
  // With neither detail nor badge the tile has just two children.
  EXPECT_EQ(gui::testing::children_of(f.w->window(), "#t").size(), 2u);
  EXPECT_EQ(f.node("t").name, "Total cost: $12.50.");
  EXPECT_GE(f.node("t").bounds.size.width, 140);
}

TEST(BarList, BarsByValueAndRowNames) {
  // The second value is 10000 times smaller than the first and has no note, which exercises the
  // minimum bar width and the shorter row name.
  std::vector<bar_list::ListItem> items{{"Big", 10, "4 tasks", 0xff0000ff}, {"Tiny", 0.001, std::nullopt, 0x00ff00ff}};
  Fixture f([&](gui::Window&) -> gui::Element {
    // The last two numbers are label_width and note_width in declaration order; bar_width keeps
    // its default of 160, which the width check on the largest bar relies on.
    return bar_list::BarList{"list", "Cost", items, [](double v) { return money(v); }, kDark, 100, 60}.render();
  });
  EXPECT_EQ(f.node("list-item-0").name, "Big: $10.00, 4 tasks");
  EXPECT_EQ(f.node("list-item-1").name, "Tiny: <$0.01");
  auto big = f.node("list-bar-0"), tiny = f.node("list-bar-1");
  // In proportion the bar would be 0.01% of 160, or 0.016 px, so the minimum of 2 decides.
  EXPECT_EQ(tiny.bounds.size.width, 2);
  EXPECT_EQ(big.bounds.size.height, 8);
  EXPECT_FLOAT_EQ(big.bounds.size.width, 160) << "the largest fills its cell";
  // The labels take what the row leaves, the same in every row, so the
  // bars line up.
  EXPECT_FLOAT_EQ(f.node("list-bar-0").bounds.left(), f.node("list-bar-1").bounds.left());
  // The closure holds items by reference, so the new list shows after the redraw. With nothing
  // above zero there is no scale and no bar, but the rows remain.
  items = {{"A", 0, std::nullopt, 0}, {"B", 0, std::nullopt, 0}};
  f.redraw();
  EXPECT_FALSE(f.w->find("#list-bar-0"));
  EXPECT_TRUE(f.w->find("#list-item-1"));
}

TEST(ShareBar, SegmentsInProportionAndTheNameInWords) {
  // The negative share adds nothing to the total, which is 3 + 1 = 4. It stays in the name and
  // legend as 0% but gets no segment.
  std::vector<share_bar::Share> shares{{"Done", 3, 0x00ff00ff}, {"Failed", 1, 0xff0000ff}, {"Lost", -2, 0x0000ffff}};
  Fixture f([&](gui::Window&) -> gui::Element { return share_bar::ShareBar{"s", "Outcomes", shares, kDark}.render(); });
  EXPECT_EQ(f.node("s").name, "Outcomes: Done 75%, Failed 25%, Lost 0%");
  float a = f.node("s-segment-0").bounds.size.width, b = f.node("s-segment-1").bounds.size.width;
  EXPECT_NEAR(a / b, 3, 0.1);
  EXPECT_FALSE(f.w->find("#s-segment-2"));
  // A total of zero changes the name to words, since there is no whole to take percentages of.
  shares = {{"Done", 0, 0}, {"Failed", 0, 0}};
  f.redraw();
  EXPECT_EQ(f.node("s").name, "Outcomes: nothing counted");
  EXPECT_FALSE(f.w->find("#s-segment-0"));
}

TEST(BarChart, AxisStepsAndLabelStrides) {
  struct Step {
    double largest, min_step, step;
  };
  // Three steps must cover the largest total: 3 x 40 = 120 for 100, 3 x 3 = 9 for 7 and 3 x 0.02 =
  // 0.06 for 0.05. A largest total of zero or infinity falls back to a step of 1, even where
  // min_step is smaller.
  const Step steps[] = {{100, 1, 40}, {7, 1, 3}, {0.05, 0.01, 0.02}, {0, 1, 1}, {0, 0.01, 1}, {INFINITY, 1, 1}};
  for (auto& s : steps) EXPECT_DOUBLE_EQ(bar_chart::axis_step(s.largest, s.min_step), s.step) << s.largest;
  // The stride rounds up: 30 bars over 6 labels is 5, and 32 over 6 is 5.33, so 6. A limit of zero
  // labels acts as one label, whose stride covers all 3 bars.
  EXPECT_EQ(bar_chart::label_stride(30, 6), 5u);
  EXPECT_EQ(bar_chart::label_stride(32, 6), 6u);
  EXPECT_EQ(bar_chart::label_stride(3, 0), 3u);
}

std::vector<bar_chart::Bar> totals(std::vector<double> values);

TEST(BarChart, ZeroOneAndManyBars) {
  std::vector<bar_chart::Series> one{{"Input", 0x3366ffff}};
  std::vector<bar_chart::Bar> bars;
  size_t max_labels = 6;
  Fixture f([&](gui::Window&) -> gui::Element {
    // The temporary chart turns into an element through its conversion operator, which accepts
    // only an rvalue; a named chart would need std::move here.
    return bar_chart::bar_chart("c", "Tokens", one, bars, kDark).max_labels(static_cast<unsigned>(max_labels));
  });
  // No bars.
  EXPECT_EQ(f.node("c").name, "Tokens. No data.");
  EXPECT_FALSE(f.w->find("#c-bar-0"));
  // One bar.
  bars = {{"Mon", {5}, false}};
  f.redraw();
  EXPECT_EQ(f.node("c").name, "Tokens, Mon. Highest: Mon: 5 input.");
  // With a single series the words leave out the total, which would only repeat the one figure.
  EXPECT_EQ(f.node("c-bar-0").name, "Mon: 5 input");
  // Seven bars: step 3, the bar of 7 is 7/9 of the plot height.
  bars = totals({0, 5, 7, 2, 0, 0, 1});
  f.redraw();
  float plot_h = f.node("c-plot").bounds.size.height;
  EXPECT_NEAR(f.node("c-stack-2").bounds.size.height, (plot_h - 1) * 7 / 9, 1.0);
  EXPECT_FALSE(f.w->find("#c-stack-0"));  // a total of zero draws nothing
  // Thirty bars: six labels five bars wide; 32 bars: a short last group, blank.
  bars = totals(std::vector<double>(30, 1));
  f.redraw();
  // A stride of 5 splits 30 bars into groups 0 to 5, so a seventh label must not exist.
  EXPECT_TRUE(f.w->find("#c-x-5"));
  EXPECT_FALSE(f.w->find("#c-x-6"));
  EXPECT_NEAR(f.node("c-x-0").bounds.size.width, f.node("c-bar-0").bounds.size.width * 5, 1.0);
  bars = totals(std::vector<double>(32, 1));
  f.redraw();
  // 32 bars have a stride of 6: five full groups take 30 bars and the last two form group 5. That
  // group still has its element, though it is too short to carry a label.
  EXPECT_TRUE(f.w->find("#c-x-5"));
  EXPECT_NE(f.w->dump_json().find("\"c-x-5\""), std::string::npos);
  // 121 bars: the slots lose their side padding.
  bars = totals(std::vector<double>(120, 1));
  f.redraw();
  // Up to 120 bars a stack is 2 px narrower than its slot; one bar more and the two widths are
  // equal.
  float padded = f.node("c-stack-0").bounds.size.width, slot = f.node("c-bar-0").bounds.size.width;
  EXPECT_NEAR(slot - padded, 2, 0.01);
  bars = totals(std::vector<double>(121, 1));
  f.redraw();
  EXPECT_EQ(f.node("c-stack-0").bounds.size.width, f.node("c-bar-0").bounds.size.width);
}

// Makes bars for a single series, labelled d0, d1 and so on, each with one value and statistics
// on.
std::vector<bar_chart::Bar> totals(std::vector<double> values) {
  std::vector<bar_chart::Bar> bars;
  for (size_t i = 0; i < values.size(); ++i) bars.push_back({"d" + std::to_string(i), {values[i]}, false});
  return bars;
}

TEST(BarChart, WordsTotalsOffBarsAndTheTableView) {
  std::vector<bar_chart::Series> two{{"Input", 0x3366ffff}, {"Output", 0xff3366ff}};
  auto fmt = [](double v) { return compact(v); };
  // The negative output counts as zero in both the total and the words, so the total is 3 and not
  // 1.
  bar_chart::Bar mixed{"Mon", {3, -2}, false};
  EXPECT_EQ(mixed.total(), 3);
  // The count argument limits how many series are named: two give both figures and a total, one
  // gives the first figure alone.
  EXPECT_EQ(bar_chart::bar_words(mixed, two, 2, fmt), "Mon: 3 input, 0 output, total 3");
  EXPECT_EQ(bar_chart::bar_words(mixed, two, 1, fmt), "Mon: 3 input");
  // An off bar may come without values, because its words do not read them.
  EXPECT_EQ(bar_chart::bar_words({"Tue", {}, true}, two, 2, fmt), "Tue: statistics off");

  // Mon, Fri and Sat all total 3, which sets up the tie for the highest bar, and Tue to Thu form
  // one unbroken run of off bars.
  std::vector<bar_chart::Bar> bars{{"Mon", {3, -2}, false}, {"Tue", {0, 0}, true},  {"Wed", {0, 0}, true},
                                   {"Thu", {0, 0}, true},   {"Fri", {1, 2}, false}, {"Sat", {3, 0}, false}};
  bool table = false;
  // Records what the toggle asks for. The chart does not switch by itself: the handler receives
  // the wanted view, and the test then sets table and redraws, as a caller would.
  std::vector<bool> asked;
  Fixture f([&](gui::Window&) -> gui::Element {
    return bar_chart::bar_chart("c", "Tokens", two, bars, kDark)
        .table(table)
        .on_toggle([&](bool t, gui::Window&, gui::App&) { asked.push_back(t); });
  });
  // Equal highest totals: the later bar is named.
  EXPECT_EQ(f.node("c").name, "Tokens, Mon to Sat. Highest: Sat: 3 input, 0 output, total 3.");
  EXPECT_TRUE(f.w->find("#c-legend-off"));
  // One "Off" for the run of three off bars, on its first.
  EXPECT_EQ(gui::testing::find_all(f.w->window(), "c-off-").size(), 1u);
  EXPECT_TRUE(f.w->find("#c-off-1"));
  EXPECT_EQ(f.node("c-toggle").name, "Show as table");
  // The first segment only: the negative value draws nothing.
  EXPECT_EQ(gui::testing::children_of(f.w->window(), "#c-stack-0").size(), 1u);
  f.w->click("#c-toggle");
  EXPECT_EQ(asked, (std::vector<bool>{true}));
  table = true;
  f.redraw();
  EXPECT_EQ(f.node("c-toggle").name, "Show as chart");
  // Column 0 holds the category and columns 1 and 2 the two series, so the total comes at index 3.
  EXPECT_EQ(f.node("c-table-col-3").name, "Total");
  EXPECT_EQ(f.node("c-table-row-1").name, "Day: Tue, Input: Off, Output: Off, Total: Off");
  EXPECT_EQ(f.node("c-table-row-0").name, "Day: Mon, Input: 3, Output: 0, Total: 3");
}

using data_table::Column;
using data_table::ColumnAlign;
using data_table::SortKey;
using data_table::SortState;

TEST(DataTable, SortKeysAndToggle) {
  // Numbers, texts and an empty key are mixed on purpose, to pin down the order between kinds as
  // well as within each.
  std::vector<SortKey> keys{SortKey::number(3), SortKey::empty(), SortKey::text("b"), SortKey::number(10),
                            SortKey::text("A")};
  auto name = [](const SortKey& k) -> std::string {
    if (auto* d = std::get_if<double>(&k.v)) return std::to_string(static_cast<int>(*d));
    if (auto* t = std::get_if<std::string>(&k.v)) return *t;
    return "empty";
  };
  auto sorted = [&](bool desc) {
    auto v = keys;
    // The callback returns the sort key for a row and a column. The rows here are the keys
    // themselves, so the column index is ignored.
    SortState{0, desc}.apply(v, [](const SortKey& k, size_t) { return k; });
    std::vector<std::string> out;
    for (auto& k : v) out.push_back(name(k));
    return out;
  };
  // Ascending puts numbers before texts and compares them as numbers, so 3 comes before 10.
  // Descending reverses both, but the empty key stays last either way.
  EXPECT_EQ(sorted(false), (std::vector<std::string>{"3", "10", "A", "b", "empty"}));
  EXPECT_EQ(sorted(true), (std::vector<std::string>{"b", "A", "10", "3", "empty"}));
  // The positional values are title, width, min_width, align, numeric and sortable; a new field in
  // the middle of Column would shift them.
  std::vector<Column> cols{{"Name"}, {"Count", std::nullopt, 0, ColumnAlign::End, true, true}};
  SortState s{0, false};
  s = s.toggle(1, cols);
  EXPECT_EQ(s, (SortState{1, true}));  // a numeric column starts descending
  s = s.toggle(1, cols);
  EXPECT_EQ(s, (SortState{1, false}));
  // Column 7 is outside the two columns, and toggling to it starts ascending instead of reading
  // past the end.
  EXPECT_EQ(s.toggle(7, cols), (SortState{7, false}));
  // Without a key list, a row's key is its index written in decimal.
  EXPECT_EQ(data_table::key_of(nullptr, 1234), "1234");
  EXPECT_EQ(data_table::key_of(nullptr, 0), "0");
}

TEST(DataTable, SelectedKeys) {
  auto abc = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"a", "b", "c"});
  // With a key list the result is the key's position in it, and an unknown key selects nothing.
  EXPECT_EQ(data_table::selected_index(abc, "b", 3), 1u);
  EXPECT_EQ(data_table::selected_index(abc, "x", 3), std::nullopt);
  // Without a key list the text is read as a row number, and a leading plus sign is accepted.
  EXPECT_EQ(data_table::selected_index(nullptr, "+2", 5), 2u);
  // Each of these must select nothing: a negative number, trailing letters, no digits, an index
  // beyond the 5 rows, and a number too large to hold.
  for (const char* bad : {"-2", "2x", "", "7", "99999999999999999999999"}) {
    EXPECT_EQ(data_table::selected_index(nullptr, bad, 5), std::nullopt) << bad;
  }
}

// A table of n rows whose selection and sort live in the host.
struct TableHost {
  // Name takes the free room with a minimum of 120, while Kind and Count have fixed widths. Kind
  // is the one column that cannot be sorted, and Count is the numeric one.
  std::vector<Column> columns{{"Name", std::nullopt, 120, ColumnAlign::Start, false, true},
                              {"Kind", 100.f, 0, ColumnAlign::Start, false, false},
                              {"Count", 80.f, 0, ColumnAlign::End, true, true}};
  // The table is handed this same pointer, so a test can add or clear rows in place and then
  // redraw.
  std::shared_ptr<std::vector<data_table::Cells>> rows = std::make_shared<std::vector<data_table::Cells>>();
  std::optional<std::string> selected;
  std::optional<SortState> sort;
  std::vector<std::string> activated;
  std::vector<std::string> chosen;
  size_t max_rows = 12;
  float width = 500;
  // The handlers capture this, so the TableHost has to outlive the window that holds them. The
  // tests declare it before the Fixture, which makes it the last of the two to be destroyed.
  gui::Element build(gui::Window&) {
    auto t = data_table::data_table("t", "Things", columns, rows, kDark)
                 .max_rows(max_rows)
                 .on_select([this](const std::string& k, gui::Window&, gui::App&) {
                   chosen.push_back(k);
                   selected = k;
                 });
    t = std::move(t).on_activate([this](const std::string& k, gui::Window&, gui::App&) { activated.push_back(k); });
    t = std::move(t).on_sort([this](size_t c, gui::Window&, gui::App&) {
      // Column 99 does not exist, so the first click on any header counts as a new column and
      // takes that column's starting direction. Later clicks on the same header reverse it.
      sort = sort.value_or(SortState{99, false}).toggle(c, columns);
    });
    // Selection and sort go back into the table on each build; the handlers above only store them,
    // so the host's values decide what is shown.
    if (selected) t = std::move(t).selected(*selected);
    if (sort) t = std::move(t).sort(*sort);
    return gui::block().width(width).child(std::move(t));
  }
};

TEST(DataTable, KeysMoveTheSelectionAndScroll) {
  TableHost h;
  for (int i = 0; i < 100; ++i) h.rows->push_back({"row " + std::to_string(i), "", std::to_string(i)});
  h.max_rows = 6;
  Fixture f([&](gui::Window& w) { return h.build(w); }, {600, 400});
  // Six visible rows of 28 px each make 168.
  EXPECT_EQ(f.node("t-list").bounds.size.height, 168);
  // The keys below reach the table only while its rows have focus.
  f.w->window().focus(gui::FocusHandle(f.node("t-rows").focus));
  f.t.run_until_parked();
  struct Step {
    const char* key;
    std::string selected;
  };
  // The steps build on each other. The first down selects row 0 because nothing is selected yet,
  // and up stays there. A page is the 6 visible rows, so pagedown goes from 0 to 6 and pageup from
  // 99 to 93.
  const Step steps[] = {{"down", "0"}, {"up", "0"}, {"pagedown", "6"}, {"end", "99"}, {"pageup", "93"}, {"home", "0"}};
  for (auto& s : steps) {
    f.w->key(s.key);
    EXPECT_EQ(h.selected, s.selected) << s.key;
  }
  f.w->key("end");
  // Scrolled so the last row is in view, and it is the active descendant.
  auto last = f.node("t-row-99");
  auto list = f.node("t-list");
  EXPECT_LE(last.bounds.bottom(), list.bounds.bottom() + 0.5f);
  EXPECT_GE(last.bounds.top(), list.bounds.top() - 0.5f);
  EXPECT_EQ(f.node("t-rows").access.active_descendant, "t-row-99");
  EXPECT_FALSE(f.w->find("#t-row-0"));  // rows out of view are not built
  size_t before = h.chosen.size();
  // Combinations with a modifier must not move the selection, even where the plain key would.
  for (const char* ignored : {"shift-down", "ctrl-enter", "alt-left"}) f.w->key(ignored);
  EXPECT_EQ(h.chosen.size(), before);
  // Enter activates the selected row's key, which the last end press left at 99.
  f.w->key("enter");
  EXPECT_EQ(h.activated, (std::vector<std::string>{"99"}));
}

// A fitting column is never narrower than its widest text, as the table
// draws it, and fitting columns share what the table has left; wider than
// the table, they make it scroll across rather than cut a cell.
TEST(DataTable, FittingColumnsTakeTheirWidestTextAndShareTheRest) {
  TableHost h;
  h.columns = {
      {.title = "Agent", .min_width = 40, .sortable = true, .fit = true},
      {.title = "In", .min_width = 40, .align = ColumnAlign::End, .numeric = true, .sortable = true, .fit = true}};
  const std::string agent = "Builder (Claude Code, on its own account)";
  h.rows->push_back({agent, "13k"});
  h.rows->push_back({"B", "1,234,567"});
  Fixture f([&](gui::Window& w) { return h.build(w); }, {600, 400});
  auto& ts = f.t.app().text_system();
  // Shapes the text with the role's own family, weight and size, so the expected width comes from
  // real glyphs and not from a fixed number. The single run covers the whole text by its byte
  // length.
  const auto width_of = [&](const std::string& text, const TextRole& role) {
    const gui::FontRun run{text.size(), ts.resolve({family_name(role.family), role.weight, false})};
    return ts.shape_line(text, role.size, std::span(&run, 1))->width;
  };
  const gui::Bounds first = f.node("t-col-0").bounds;
  const gui::Bounds second = f.node("t-col-1").bounds;
  // Each column must leave at least 12 px beyond its widest text. The first is measured in the
  // body role and the numeric one in the mono role.
  EXPECT_GE(first.size.width, width_of(agent, BODY) + 12);
  EXPECT_GE(second.size.width, width_of("1,234,567", MONO) + 12);
  EXPECT_NEAR(first.size.width + second.size.width, h.width, 1) << "the room left is not shared";

  // 200 px is too narrow for both columns, so the second one must end beyond the visible area
  // while the first keeps its full text.
  h.width = 200;
  f.redraw();
  EXPECT_GE(f.node("t-col-0").bounds.size.width, width_of(agent, BODY) + 12) << "a cell is cut";
  EXPECT_GT(f.node("t-col-1").bounds.right(), f.node("t-across").bounds.right()) << "nothing to scroll to";
}

TEST(DataTable, ClicksSortingNamesAndTheEmptyTable) {
  TableHost h;
  h.rows->push_back({"x", "", "2"});
  h.rows->push_back({"b", "k", "10"});
  h.rows->push_back({"a", "k", "3"});
  Fixture f([&](gui::Window& w) { return h.build(w); });
  // Three rows are fewer than the limit of 12, so the list is only 3 x 28 = 84 high.
  EXPECT_EQ(f.node("t-list").bounds.size.height, 84);
  // The empty Kind cell is left out of the row's name, and the position below counts from 1.
  EXPECT_EQ(f.node("t-row-0").name, "Name: x, Count: 2");
  EXPECT_EQ(f.node("t-row-0").access.position, 1);
  EXPECT_EQ(f.node("t-row-0").access.set_size, 3);
  f.w->click("#t-row-1");
  EXPECT_EQ(h.selected, "1");
  // A single click selects without activating; the double click that follows does activate.
  EXPECT_TRUE(h.activated.empty());
  f.w->click(f.node("t-row-2").bounds.center(), gui::MouseButton::Left, 2);
  EXPECT_EQ(h.activated, (std::vector<std::string>{"2"}));
  // Headers: a sortable column is a button; a click asks for the sort.
  EXPECT_EQ(f.node("t-col-1").role, gui::Role::Label);
  EXPECT_EQ(f.node("t-col-2").role, gui::Role::Button);
  f.w->click("#t-col-2");
  ASSERT_TRUE(h.sort);
  // Count is numeric, so its first sort is descending.
  EXPECT_EQ(*h.sort, (SortState{2, true}));
  f.redraw();
  EXPECT_EQ(f.node("t-col-2").name, "Count, sorted descending");
  f.w->click("#t-col-1");  // not sortable: nothing
  EXPECT_EQ(*h.sort, (SortState{2, true}));
  // The row of the selected key shows the active fill.
  EXPECT_TRUE(f.node("t-row-2").fill);
  // The double click moved the selection to key 2, so row 0 has no fill.
  EXPECT_FALSE(f.node("t-row-0").fill);
  h.rows->clear();
  f.redraw();
  EXPECT_TRUE(f.w->find("#t-empty"));
  size_t before = h.chosen.size();
  // With no rows there is nothing to move to, so the key must not call the selection handler,
  // although the host still holds the old key.
  f.w->key("down");
  EXPECT_EQ(h.chosen.size(), before);
}

TEST(DataTable, SidewaysScrollAndFades) {
  TableHost h;
  // The columns now need 400 + 100 + 80 = 580 px, against the 300 px the table gets.
  h.columns[0].min_width = 400;
  h.width = 300;
  h.rows->push_back({"wide", "k", "1"});
  Fixture f([&](gui::Window& w) { return h.build(w); });
  f.w->window().focus(gui::FocusHandle(f.node("t-rows").focus));
  f.t.run_until_parked();
  // At offset 0 nothing is hidden on the left, so a fade shows only on the right.
  EXPECT_FALSE(f.w->find("#t-fade-left"));
  EXPECT_TRUE(f.w->find("#t-fade-right"));
  float x0 = f.node("t-col-0").bounds.left();
  f.w->key("right");
  EXPECT_EQ(f.node("t-col-0").bounds.left(), x0 - 64);
  EXPECT_TRUE(f.w->find("#t-fade-left"));
  // Together with the first press this asks for 11 x 64 = 704 px, well past the end, so the offset
  // has to be clamped.
  for (int i = 0; i < 10; ++i) f.w->key("right");
  // At the end: content width 580 in a 300-wide table, offset stops at 280.
  EXPECT_EQ(f.node("t-col-0").bounds.left(), x0 - 280);
  EXPECT_FALSE(f.w->find("#t-fade-right"));
}

}  // namespace
}  // namespace ui_kit::charts
