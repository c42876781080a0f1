#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app_core/canvas/canvas_hit.h"
#include "app_core/testing/test_util.h"
#include "korvale-desktop/canvas/surface/layer_chip/layer_chip_overlay.h"
#include "korvale-desktop/canvas/surface/layer_chip/layer_menu.h"
#include "korvale-desktop/canvas/surface/palette/command_palette.h"
#include "korvale-desktop/canvas/surface/surface.h"
#include "korvale-desktop/testing/canvas_port.h"
#include "korvale-desktop/testing/surface_rig.h"
#include "platform/gui/testing/element_dump.h"
#include "platform/gui/testing/painted.h"

namespace korvale_desktop::canvas::surface {
namespace {

using app_core::fixture::canvas;
using L = layers::manifest::LayerLifecycle;
namespace la = layer_action;

std::vector<LayerChip> chips(std::string_view active) {
  std::vector<LayerChip> out = {{"base", "Base", false, L::Available},
                                {"a1", "Fix login", false, L::Available},
                                {"a2", "Old", false, L::Archived},
                                {"a3", "Broken", false, L::Failed},
                                {"a4", "Coming", false, L::Provisioning}};
  for (auto& chip : out) chip.active = chip.id == active;
  return out;
}

std::vector<std::string> ids(const std::vector<LayerRow>& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows) out.push_back(row.id);
  return out;
}

TEST(LayerMenu, RowsFollowTheActiveLayerAndTheLifecycles) {
  const auto base = layer_rows(chips("base"), std::nullopt);
  EXPECT_EQ(ids(base),
            (std::vector<std::string>{"layer-base", "layer-a1", "layer-a2", "layer-a3", "layer-a4", "layer-new"}));
  struct Case {
    size_t row;
    std::string_view hint;
    RowTone tone;
    std::optional<LayerAction> action;
  };
  const Case cases[] = {
      {0, kCheckHint, RowTone::Current, std::nullopt},
      {1, "", RowTone::Plain, LayerAction{la::Switch{"a1"}}},
      {2, "restore", RowTone::Plain, LayerAction{la::Restore{"a2"}}},
      {3, "failed \u00b7 remove", RowTone::Plain, LayerAction{la::RemoveFailed{"a3"}}},
      {4, "creating\u2026", RowTone::Plain, std::nullopt},
      {5, "", RowTone::Plain, LayerAction{la::Create{}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base[c.row].hint, c.hint) << c.row;
    EXPECT_EQ(base[c.row].tone, c.tone) << c.row;
    EXPECT_EQ(base[c.row].action, c.action) << c.row;
  }
  EXPECT_TRUE(is_new_layer_marker(*base[5].action));
  EXPECT_FALSE(is_new_layer_marker(LayerAction{la::Create{"x", ""}}));

  // Another layer active: its own row is the current one, and the five
  // actions on it follow in their order.
  const auto fix = layer_rows(chips("a1"), std::nullopt);
  EXPECT_EQ(ids(fix), (std::vector<std::string>{"layer-base", "layer-a1", "layer-a2", "layer-a3", "layer-a4",
                                                "layer-new", "layer-review", "layer-merge-test", "layer-commit",
                                                "layer-pr", "layer-archive"}));
  EXPECT_EQ(fix[0].action, LayerAction{la::Switch{"base"}});
  EXPECT_EQ(fix[1].action, std::nullopt);
  EXPECT_EQ(fix[6].action, LayerAction{la::Review{"a1"}});
  EXPECT_EQ(fix[7].label, "Test the merge");
  EXPECT_EQ(fix[7].action, LayerAction{la::TestMerge{"a1"}});
  EXPECT_EQ(fix[8].action, LayerAction{la::CommitAll{"a1"}});
  EXPECT_EQ(fix[9].action, LayerAction{la::OpenPullRequest{"a1"}});
  EXPECT_EQ(fix[10].label, "Archive Fix login (back to Base)");
  EXPECT_EQ(fix[10].tone, RowTone::Danger);
  EXPECT_EQ(fix[10].action, LayerAction{la::Archive{"a1"}});
  // A merge test anywhere turns the second action into its stop.
  const auto running = layer_rows(chips("a1"), "Other");
  EXPECT_EQ(running[7].label, "Stop the merge test of Other");
  EXPECT_EQ(running[7].hint, "running");
  EXPECT_EQ(running[7].action, LayerAction{la::StopMergeTest{}});
  // A failed or provisioning layer that is active is still the checked row.
  const auto failed = layer_rows(chips("a3"), std::nullopt);
  EXPECT_EQ(failed[3].hint, kCheckHint);
  EXPECT_EQ(failed[3].action, std::nullopt);
}

struct Layered : testing::SurfaceRig {
  explicit Layered(model::WorkspaceDocument doc = canvas(), std::string_view active = "base")
      : SurfaceRig(std::move(doc), {.text_fields = true}) {
    layers->chips = chips(active);
    events = t.app().subscribe_raw(surface.id(), typeid(LayerAction), [this](const void* e, gui::App&) {
      emitted.push_back(*static_cast<const LayerAction*>(e));
    });
    w->click({700, 500});  // the canvas takes the keyboard
    redraw();
  }
  std::vector<LayerAction> emitted;
  gui::Subscription events;
};

TEST(LayerChip, NoChipWithoutAnActiveLayerOrWithMachinesAttached) {
  Layered none;
  none.layers->chips = chips("nobody");
  none.redraw();
  EXPECT_FALSE(none.win().find("#layer-chip").has_value());

  model::WorkspaceDocument doc = canvas();
  doc.hosts.push_back(model::workspace::HostBinding{.key = "lab"});
  Layered attached(std::move(doc));
  EXPECT_FALSE(attached.win().find("#layer-chip").has_value());
  EXPECT_TRUE(attached.win().find("#layer-chip-hidden").has_value());
  EXPECT_FALSE(none.win().find("#layer-chip-hidden").has_value());

  Layered shown;
  ASSERT_TRUE(shown.win().find("#layer-chip").has_value());
  EXPECT_EQ(shown.win().find("#layer-chip")->name, "Layer Base");
}

// With a machine attached the chip's place says why it is gone, and a
// click there leads to the layer commands the palette keeps: back to Base
// and archiving, no new layer.
TEST(LayerChip, AttachedMachinesLeaveAWordAndAWayToTheLayerCommands) {
  model::WorkspaceDocument doc = canvas();
  doc.hosts.push_back(model::workspace::HostBinding{.key = "lab"});
  Layered h(std::move(doc), "a1");
  ASSERT_FALSE(h.win().find("#layer-chip").has_value());
  const auto hidden = h.win().find("#layer-chip-hidden");
  ASSERT_TRUE(hidden.has_value());
  EXPECT_EQ(hidden->name,
            fmt::format("Fix login \u00b7 {}. {} {}", kLayersHidden, kLayersHiddenWhy, kLayersHiddenClick));
  EXPECT_TRUE(layer_commands_left(chips("base")));
  EXPECT_FALSE(layer_commands_left({{"base", "Base", true, L::Available}, {"a4", "Coming", false, L::Provisioning}}));
  EXPECT_EQ(layers_hidden_label(LayerChip{"base", "Base", true, L::Available}), kLayersHidden);

  h.win().click("#layer-chip-hidden");
  ASSERT_TRUE(h.view().palette().current.has_value());
  EXPECT_EQ(h.view().palette().current->field.read(h.t.app()).state.text, "layer");
  std::vector<std::string> titles;
  for (const auto& m : h.view().palette().ranked(h.t.app())) titles.push_back(m.title);
  EXPECT_NE(std::ranges::find(titles, "Switch to layer: Base"), titles.end()) << ::testing::PrintToString(titles);
  EXPECT_NE(std::ranges::find(titles, "Archive layer: Fix login"), titles.end());
  EXPECT_EQ(std::ranges::find(titles, "New layer from this one"), titles.end());
  // Typing on narrows it.
  h.win().type(" old");
  EXPECT_EQ(h.view().palette().current->field.read(h.t.app()).state.text, "layer old");
  EXPECT_EQ(h.view().palette().ranked(h.t.app()).front().title, "Restore layer: Old");
  // Enter runs it as the menu would.
  h.win().key("escape");
  h.t.app().update(h.surface, [&](CanvasSurface& s, gui::Cx<CanvasSurface>& cx) {
    s.open_palette_with("switch to layer base", h.win().window(), cx);
  });
  h.redraw();
  h.win().key("enter");
  EXPECT_EQ(h.emitted, (std::vector<LayerAction>{la::Switch{"base"}}));

  // Base alone: the word and why, and no palette with nothing to match.
  h.layers->chips = {{"base", "Base", true, L::Available}};
  h.redraw();
  ASSERT_TRUE(h.win().find("#layer-chip-hidden").has_value());
  EXPECT_EQ(h.win().find("#layer-chip-hidden")->name, fmt::format("{}. {}", kLayersHidden, kLayersHiddenWhy));
  h.win().click("#layer-chip-hidden");
  EXPECT_FALSE(h.view().palette().current.has_value());
}

// The chip stands in the canvas's top-left corner, unless a node's title bar
// is there: it steps aside to the bottom-left corner, over the usage chip,
// so the title shows; its menu opens above it there. A drawing there hides
// nothing the chip must keep clear of.
TEST(LayerChip, TheChipStaysOffANodesTitleInTheCanvassCorner) {
  using app_core::fixture::terminal;
  Layered clear(canvas({terminal(1, "Agent", 600, 400)}));
  const auto corner = clear.win().find("#layer-chip");
  ASSERT_TRUE(corner.has_value());

  Layered h(canvas({terminal(1, "Agent", 0, 0)}));
  const auto& camera = h.port->controller().camera;
  const auto top_left = camera.to_screen({0, 0});
  const gui::Bounds title{{top_left.x, top_left.y}, {480 * camera.zoom, app_core::canvas::hit::kTitleBar * camera.zoom}};
  const auto chip = h.win().find("#layer-chip");
  ASSERT_TRUE(chip.has_value());
  EXPECT_FALSE(chip->bounds.intersects(title)) << "the chip covers the node's title";
  EXPECT_GT(chip->bounds.origin.y, corner->bounds.origin.y + 200) << "it stands in the bottom-left corner";
  EXPECT_NEAR(chip->bounds.origin.x, corner->bounds.origin.x, 1);
  h.win().click("#layer-chip");
  const auto menu = h.win().find("#layer-menu");
  ASSERT_TRUE(menu.has_value());
  EXPECT_LT(menu->bounds.origin.y, h.win().find("#layer-chip")->bounds.origin.y) << "its menu opens above it";

  model::StoredNode drawing = app_core::fixture::node(1, model::NodeKind::Rectangle, "Box", 0, 0);
  Layered drawn(canvas({drawing}));
  EXPECT_NEAR(drawn.win().find("#layer-chip")->bounds.origin.y, corner->bounds.origin.y, 1);
}

TEST(LayerChip, TheMenuOpensClosesAndEmitsTheChosenRow) {
  Layered h(canvas(), "a1");
  h.win().click("#layer-chip");
  ASSERT_TRUE(h.view().layers().menu_open);
  ASSERT_TRUE(h.win().find("#layer-menu").has_value());
  EXPECT_EQ(h.win().find("#layer-archive")->name, "Archive Fix login (back to Base)");
  // The active row and a provisioning one do nothing.
  h.win().click("#layer-a1");
  h.win().click("#layer-a4");
  EXPECT_TRUE(h.emitted.empty());
  EXPECT_TRUE(h.view().layers().menu_open);
  h.win().click("#layer-base");
  EXPECT_EQ(h.emitted, (std::vector<LayerAction>{la::Switch{"base"}}));
  EXPECT_FALSE(h.view().layers().menu_open);
  EXPECT_FALSE(h.win().find("#layer-menu").has_value());
  // Twice on the chip: open, then closed again; Escape and a press on the
  // canvas close it too, doing nothing else.
  h.win().click("#layer-chip");
  h.win().click("#layer-chip");
  EXPECT_FALSE(h.view().layers().menu_open);
  h.win().click("#layer-chip");
  h.win().key("escape");
  EXPECT_FALSE(h.view().layers().menu_open);
  h.win().click("#layer-chip");
  h.win().click({900, 600});
  EXPECT_FALSE(h.view().layers().menu_open);
  EXPECT_EQ(h.emitted.size(), 1u);
}

struct Fields {
  gui::Handle<ui_kit::text_field::TextField> name;
  gui::Handle<ui_kit::text_field::TextField> branch;
};
Fields fields_of(testing::SurfaceRig& h) {
  auto& s = h.t.app().update(h.surface, [](CanvasSurface& s, auto&) -> CanvasSurface& { return s; });
  return {s.layers().new_form->name, s.layers().new_form->branch};
}

void set(testing::SurfaceRig& h, const gui::Handle<ui_kit::text_field::TextField>& field, std::string_view text) {
  h.t.app().update(field, [&](ui_kit::text_field::TextField& f, auto& cx) { f.set_text(text, cx); });
  h.redraw();
}

TEST(NewLayerForm, OpensFromTheMenuAndEmitsTheTrimmedNameAndBranch) {
  Layered h;
  h.win().click("#layer-chip");
  h.win().click("#layer-new");
  EXPECT_TRUE(h.emitted.empty());
  EXPECT_FALSE(h.view().layers().menu_open);
  ASSERT_TRUE(h.view().layers().new_form.has_value());
  const Fields form = fields_of(h);
  // Five layers of any lifecycle: "Layer 5"; the name field has the keys.
  EXPECT_EQ(form.name.read(h.t.app()).state.text, "Layer 5");
  EXPECT_TRUE(h.win().window().is_focused(form.name.read(h.t.app()).focus_handle.id()));
  EXPECT_EQ(h.win().find("#new-layer-hint")->name, "Empty: Korvale makes a korvale/\u2026 branch for it");
  set(h, form.name, "  Fix login  ");
  set(h, form.branch, "  topic/x ");
  EXPECT_EQ(h.win().find("#new-layer-hint")->name, "If topic/x exists it is checked out; otherwise it is created here");
  h.win().click("#new-layer-create");
  EXPECT_FALSE(h.view().layers().new_form.has_value());
  EXPECT_EQ(h.emitted, (std::vector<LayerAction>{la::Create{"Fix login", "topic/x"}}));
  EXPECT_TRUE(h.win().window().is_focused(h.view().focus().canvas().id()));
}

TEST(NewLayerForm, ALongBranchStaysInsideItsFieldWithItsEndInView) {
  Layered h;
  h.t.app().update(h.surface, [&](CanvasSurface& s, gui::Cx<CanvasSurface>& cx) {
    s.layers().open_form(h.win().window(), cx.app());
  });
  h.redraw();
  const Fields form = fields_of(h);
  const std::string branch = "feature/" + std::string(60, 'x') + "-the-login-page-keeps-the-session-end";
  h.win().click(gui::testing::find_all(h.win().window(), "text-field").at(1).bounds.center());
  h.win().type(branch);
  h.redraw();
  ASSERT_EQ(form.branch.read(h.t.app()).state.text, branch);
  const gui::Bounds field = gui::testing::find_all(h.win().window(), "text-field").at(1).bounds;
  // Nothing of it is painted over the card's edge and the canvas beside it
  // (the welcome card lies further away).
  const gui::Bounds past{{field.right(), field.top()}, {120, field.size.height}};
  EXPECT_TRUE(gui::testing::glyphs_within(*h.win().platform_window().last_scene(), past).empty());
  // Its end, where the caret is, shows inside the field.
  const auto& layout = **form.branch.read(h.t.app()).layout;
  EXPECT_GT(layout.scroll, 0);
  EXPECT_LE(layout.x_of(branch.size()), field.right());
  EXPECT_GE(layout.x_of(branch.size()), field.left());
}

// The form fills from the keyboard: Tab goes from the name to the branch,
// then to Cancel and Create layer, and back round to the name.
TEST(NewLayerForm, TabGoesThroughTheFieldsAndButtonsInTheOrderDrawn) {
  Layered h;
  h.t.app().update(h.surface, [&](CanvasSurface& s, gui::Cx<CanvasSurface>& cx) {
    s.layers().open_form(h.win().window(), cx.app());
  });
  h.redraw();
  const Fields form = fields_of(h);
  auto& w = h.win().window();
  ASSERT_TRUE(w.is_focused(form.name.read(h.t.app()).focus_handle.id()));
  h.win().key("tab");
  ASSERT_TRUE(w.is_focused(form.branch.read(h.t.app()).focus_handle.id())) << "Tab left the name for nothing";
  h.win().type("topic/y");
  EXPECT_EQ(form.branch.read(h.t.app()).state.text, "topic/y");
  h.win().key("tab");
  EXPECT_TRUE(h.win().find("#new-layer-cancel")->focused);
  h.win().key("tab");
  EXPECT_TRUE(h.win().find("#new-layer-create")->focused);
  h.win().key("tab");
  EXPECT_TRUE(w.is_focused(form.name.read(h.t.app()).focus_handle.id())) << "Tab left the form";
  h.win().key("shift-tab");
  EXPECT_TRUE(h.win().find("#new-layer-create")->focused);
  EXPECT_TRUE(h.view().layers().new_form.has_value());
}

TEST(NewLayerForm, EnterEscapeCancelAndABlankName) {
  Layered h;
  auto open = [&] {
    h.t.app().update(h.surface, [&](CanvasSurface& s, gui::Cx<CanvasSurface>& cx) {
      s.layers().open_form(h.win().window(), cx.app());
    });
    h.redraw();
    return fields_of(h);
  };
  // Enter in the branch field finishes too; a blank branch is no branch.
  auto form = open();
  set(h, form.branch, "   ");
  h.win().window().focus(form.branch.read(h.t.app()).focus_handle);
  h.win().key("shift-enter");
  EXPECT_TRUE(h.view().layers().new_form.has_value());
  h.win().key("enter");
  EXPECT_EQ(h.emitted, (std::vector<LayerAction>{la::Create{"Layer 5", ""}}));
  // A name of spaces: closed, the notice says why, nothing emitted.
  form = open();
  set(h, form.name, " \t ");
  h.win().key("enter");
  EXPECT_FALSE(h.view().layers().new_form.has_value());
  EXPECT_EQ(h.view().notice(), "A layer needs a name");
  EXPECT_EQ(h.emitted.size(), 1u);
  // Escape and Cancel close it, whatever it holds.
  form = open();
  set(h, form.name, "Kept?");
  h.win().key("escape");
  EXPECT_FALSE(h.view().layers().new_form.has_value());
  open();
  h.win().click("#new-layer-cancel");
  EXPECT_FALSE(h.view().layers().new_form.has_value());
  EXPECT_EQ(h.emitted.size(), 1u);
  EXPECT_TRUE(h.win().window().is_focused(h.view().focus().canvas().id()));
  // Opening it again replaces an open form with fresh texts.
  form = open();
  set(h, form.name, "changed");
  const auto fresh = open();
  EXPECT_EQ(fresh.name.read(h.t.app()).state.text, "Layer 5");
}

TEST(LayerPalette, LayerCommandsEmitTheMenusActionsAndOpenTheForm) {
  Layered h(canvas(), "a1");
  auto run = [&](std::string_view title) {
    h.win().key("ctrl-k");
    h.win().type(title);
    h.win().key("enter");
    h.t.run_until_parked();
  };
  h.win().click("#layer-chip");
  run("Switch to layer: Base");
  EXPECT_FALSE(h.view().layers().menu_open);  // the palette closed it
  run("Archive layer: Fix login");
  EXPECT_EQ(h.emitted, (std::vector<LayerAction>{la::Switch{"base"}, la::Archive{"a1"}}));
  run("New layer from this one");
  EXPECT_TRUE(h.view().layers().new_form.has_value());
}

}  // namespace
}  // namespace korvale_desktop::canvas::surface
