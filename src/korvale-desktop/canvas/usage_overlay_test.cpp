// The usage chip and panel as the window shows them, in each reading state:
// the real canvas view behind the real port and surface, over a hub without
// a worker and a live usage record of the test's own.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "korvale-desktop/canvas/agents/hub_terminals.h"
#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/running_agents/usage_panel_port.h"
#include "korvale-desktop/canvas/surface/actions/actions.h"
#include "korvale-desktop/canvas/surface/layer_chip/layer_chip_overlay.h"
#include "korvale-desktop/canvas/surface/menu/menu_overlay.h"
#include "korvale-desktop/canvas/surface/palette/command_palette.h"
#include "korvale-desktop/canvas/surface/surface.h"
#include "korvale-desktop/canvas/view_deps.h"
#include "korvale-desktop/canvas/ports/view_port.h"
#include "korvale-desktop/machines/terminal_hub/job.h"
#include "korvale-desktop/testing/canvas_entry.h"
#include "korvale-desktop/testing/fake_ports.h"
#include "platform/gui/testing/testing.h"
#include "platform/sys/time.h"
#include "test_support/test_support.h"
#include "ui_kit/icon.h"

namespace korvale_desktop::canvas {
namespace {

using surface::CanvasSurface;
using namespace std::chrono_literals;

// Builds the whole chain from hub to drawn window, then lets a test change the record, view or
// focus directly and look at the result. The window's view builder captures `this`, so an instance
// has to stay where it was constructed; the tests make it as a local and never move it.
struct Window {
  // `layers`: where the layer chips come from; none: the view's own.
  explicit Window(gui::Size size = {1440, 900}, std::shared_ptr<surface::LayerPort> layers = nullptr)
      : Window(machines::terminal_hub::TerminalHub::inner("/nonexistent-state", "desk-test", {}), size,
               std::move(layers)) {}
  // The hub and its job receiver come as one pair, so the public constructor delegates here to
  // move each half into its own member. Keeping the receiver gives the hub's jobs a receiving end
  // for the fixture's whole life, though nothing here takes them off it.
  Window(std::pair<machines::terminal_hub::TerminalHub, machines::terminal_hub::JobReceiver> made, gui::Size size,
         std::shared_ptr<surface::LayerPort> layers)
      : hub(std::move(made.first)), jobs(std::move(made.second)) {
    const auto entry = korvale_desktop::testing::main_canvas_entry();
    view = CanvasView::create(OpenedDocument{fresh_document(entry, "Home"), temp / "S.json", false}, entry,
                              ViewDeps{.hub = hub, .census = census});
    // Icons and key bindings belong to the app, not to a window, so they are set up before the
    // window opens and before a test sends its first key.
    ui_kit::icon::Assets::install(t.app());
    surface::bind_keys(t.app());
    // ViewPort builds the panel's callbacks from weak_from_this(), which is empty unless a
    // shared_ptr owns the port; hence make_shared here rather than a plain member.
    auto port =
        std::make_shared<ViewPort>(view, std::make_shared<const ui_tokens::Palette>(ui_tokens::Palette::dark()));
    // Reads the fixture's own record through a raw pointer, so the reading state is whatever the
    // test sets. The caps live in the temporary directory and do not touch the user's.
    usage = std::make_shared<running_agents::UsagePanelPort>(
        view, port,
        running_agents::UsageDeps{
            .census = census, .caps = std::make_shared<crew::caps::Caps>(temp.path()), .usage = &record});
    document = port;
    auto ports = surface_ports(port, std::make_shared<HubTerminals>(view->shared_agents()));
    // Replaces the usage port that surface_ports chose. Without this the surface would not draw
    // from the `usage` member, and state() would describe a panel that is not on screen.
    ports.usage = usage;
    if (layers) ports.layers = std::move(layers);
    surface = t.app().create<CanvasSurface>(std::move(ports));
    w.emplace(t.open_window(size, [this](gui::Window&, gui::App&) { return gui::AnyView(surface); }));
    t.run_until_parked();
  }
  // The tests write plain fields such as record.started, which notify nobody, so a new frame has
  // to be asked for and run before the change can be seen.
  void redraw() {
    w->window().refresh();
    t.run_until_parked();
  }
  // A missing element gives "(none)", so a failed comparison prints that instead of dereferencing
  // an empty optional.
  std::string name(std::string_view selector) {
    auto found = w->find(selector);
    return found ? found->name : std::string("(none)");
  }
  // The panel's parts as drawn: each child's id and accessible name.
  std::vector<std::pair<std::string, std::string>> parts() {
    // Kept as a list in drawing order, so one comparison catches a part that is missing, extra or
    // out of place.
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& child : gui::testing::children_of(w->window(), "#usage-panel"))
      out.emplace_back(child.id, child.name);
    return out;
  }
  // Runs `f` inside an entity update, as the surface's own handlers run, then settles the work it
  // queued before drawing again.
  template <typename F>
  void on_surface(F f) {
    surface.update(t.app(), [&](CanvasSurface& s, gui::Cx<CanvasSurface>& cx) { f(s, cx); });
    t.run_until_parked();
    redraw();  // the next frame's focus step
  }
  bool focus_in(const gui::FocusHandle& handle) { return w->window().contains_focused(handle.id()); }
  const CanvasSurface& read() { return surface.read(t.app()); }
  // The panel's focus handles, scroll position and flags sit in the port rather than the surface,
  // so the tests read them from there.
  surface::UsageState& state() { return usage->state; }

  // Members are destroyed in reverse order, and that order matters: the window goes first, then
  // the surface and the app, then the ports and the view. The record outlives the usage port that
  // points at it, and the directory goes last.
  test_support::TempDir temp;
  statistics::worker::Usage record;
  crew::census::AgentCounter census;
  machines::terminal_hub::TerminalHub hub;
  machines::terminal_hub::JobReceiver jobs;
  std::shared_ptr<CanvasView> view;
  std::shared_ptr<ViewPort> document;
  std::shared_ptr<running_agents::UsagePanelPort> usage;
  gui::testing::TestApp t;
  gui::Handle<CanvasSurface> surface;
  // Optional because the window can open only in the constructor's body, once the surface it shows
  // exists.
  std::optional<gui::testing::TestWindow> w;
};

// Spelled out here instead of using usage_panel::kNoUsageNotice, so a change to the wording shows
// up as a failing test.
const std::string kNotice =
    "Token usage reading is off (KORVALE_NO_USAGE); Usage statistics count nothing new from this computer.";
const std::string kFootnote =
    "From the agents' own logs on this computer. Live totals can run a few percent under the bill; finished Claude "
    "Code runs use its own accounting.";
using Parts = std::vector<std::pair<std::string, std::string>>;

// A fresh record has neither `started` nor `scanned` set, which reads as off. The chip then falls
// back to the census count, 0 here, and the panel has neither token sections nor footnote.
TEST(UsageOverlay, WithReadingOffTheChipCountsAgentsAndThePanelSaysSo) {
  Window x;
  const auto chip = x.w->find("#usage-chip");
  ASSERT_TRUE(chip);
  EXPECT_EQ(chip->name, "Usage, 0 agents");
  EXPECT_EQ(chip->role, gui::Role::Button);
  const auto canvas = x.w->find("#canvas");
  EXPECT_NEAR(chip->bounds.left(), canvas->bounds.left() + 16, 0.5);
  EXPECT_NEAR(chip->bounds.bottom(), canvas->bounds.bottom() - 16, 0.5);
  EXPECT_NEAR(chip->bounds.size.height, 28, 0.5);
  EXPECT_FALSE(x.w->find("#usage-panel"));

  x.w->click("#usage-chip");
  x.redraw();
  EXPECT_EQ(x.parts(), (Parts{{"usage-notice", kNotice},
                              {"running-agents", "Running agents"},
                              {"concurrency-caps", "At once (concurrency caps)"}}));
  const auto panel = x.w->find("#usage-panel");
  EXPECT_EQ(panel->name, "Usage");
  EXPECT_NEAR(panel->bounds.size.width, 340, 0.5);
  EXPECT_LT(panel->bounds.bottom(), chip->bounds.top()) << "the panel grows upwards from above the chip";
  EXPECT_TRUE(x.focus_in(x.state().panel_focus)) << "the keyboard goes into the panel";
  EXPECT_FALSE(x.w->find("#usage-footnote"));

  // A mouse click closes it, and the keyboard goes back to the canvas.
  x.w->click("#usage-chip");
  x.redraw();
  EXPECT_FALSE(x.w->find("#usage-panel"));
  EXPECT_TRUE(x.w->find("#canvas")->focused);
}

TEST(UsageOverlay, WhileUsageIsReadThePanelShowsTheListCapsAndFootnote) {
  Window x;
  // `started` without `scanned` is the state between the reader's start and its first full pass:
  // there are no totals to show yet, so the chip says so and the token sections are left out.
  x.record.started = true;
  x.redraw();
  EXPECT_EQ(x.name("#usage-chip"), "Usage, Reading usage\u2026");
  x.w->click("#usage-chip");
  x.redraw();
  EXPECT_EQ(x.parts(), (Parts{{"running-agents", "Running agents"},
                              {"concurrency-caps", "At once (concurrency caps)"},
                              {"usage-footnote", kFootnote}}));

  // After the first pass: the tokens, even when nothing was used.
  x.record.scanned = true;
  x.redraw();
  EXPECT_EQ(x.name("#usage-chip"), "Usage, 0 tokens · 24 h");
  // With no samples or limits the Tokens section stands alone; the limits, models and projects
  // sections appear only when they have something to list.
  EXPECT_EQ(x.parts(), (Parts{{"usage-section-0", "Tokens"},
                              {"running-agents", "Running agents"},
                              {"concurrency-caps", "At once (concurrency caps)"},
                              {"usage-footnote", kFootnote}}));
}

TEST(UsageOverlay, WhenReadyTheTokenSectionsComeFirst) {
  Window x;
  const auto now = static_cast<int64_t>(sys::now_ms());
  {
    // Drawing the panel takes this same lock, so the block must end before redraw(); still holding
    // it there would block the render on its own thread.
    std::lock_guard lock(x.record.mutex);
    ::usage::UsageSample s;
    // One minute back, well inside the 24-hour window even though the port reads the clock again
    // later.
    s.at_ms = now - 60'000;
    s.model = "claude-sonnet-4[1m]";
    s.project = "/home/me/app/";
    s.tokens = {.input = 1'000, .output = 500};
    x.record.meter.samples = {s};
    // 300 minutes is shown as the "5 h" of the limit row, with its 42 percent.
    x.record.meter.record(::usage::RateLimit{
        .agent = ::usage::Agent::Codex, .window_minutes = 300, .used_percent = 42, .at_ms = now - 1'000});
  }
  x.record.started = true;
  x.record.scanned = true;
  x.redraw();
  EXPECT_EQ(x.name("#usage-chip"), "Usage, 1.5k tokens · 24 h");
  x.w->click("#usage-chip");
  x.redraw();
  // Section ids count the sections present, so "usage-section-1" is Limits only because a limit
  // was recorded.
  EXPECT_EQ(x.parts(), (Parts{{"usage-section-0", "Tokens"},
                              {"usage-section-1", "Limits"},
                              {"usage-section-2", "Models, last 24 hours"},
                              {"usage-section-3", "Projects, last 24 hours"},
                              {"running-agents", "Running agents"},
                              {"concurrency-caps", "At once (concurrency caps)"},
                              {"usage-footnote", kFootnote}}));
  // Row ids are section then row, both from 0. Input and output add up: 1,000 + 500 gives 1.5k.
  // Further down, the model row drops the "[1m]" suffix and the project row keeps just the last
  // folder of the path, despite its trailing slash.
  EXPECT_EQ(x.name("#usage-row-0-1"), "Last 24 hours: 1.5k");
  EXPECT_EQ(x.name("#usage-row-1-0"), "Codex 5 h: 42% used");
  EXPECT_TRUE(x.w->find("#usage-dot-1-0")) << "a limit row has its program's dot";
  EXPECT_FALSE(x.w->find("#usage-dot-0-1"));
  EXPECT_EQ(x.name("#usage-row-2-0"), "claude-sonnet-4: 1.5k");
  EXPECT_EQ(x.name("#usage-row-3-0"), "app: 1.5k");
}

TEST(UsageOverlay, TheKeyboardOnTheChipAndEscape) {
  Window x;
  x.w->window().focus(x.state().chip_focus);
  x.w->key("enter");
  x.redraw();
  ASSERT_TRUE(x.w->find("#usage-panel"));
  EXPECT_TRUE(x.focus_in(x.state().panel_focus));

  // Escape inside the panel closes it; the keyboard lands on the chip.
  x.w->key("escape");
  x.redraw();
  EXPECT_FALSE(x.w->find("#usage-panel"));
  EXPECT_TRUE(x.w->find("#usage-chip")->focused);

  // Closed from the keyboard on the chip, the keys stay on the chip.
  x.w->key("space");
  x.redraw();
  ASSERT_TRUE(x.w->find("#usage-panel"));
  // Opening moved the keyboard into the panel, so it is put back on the chip for Enter to act
  // there.
  x.w->window().focus(x.state().chip_focus);
  x.w->key("enter");
  x.redraw();
  EXPECT_FALSE(x.w->find("#usage-panel"));
  EXPECT_TRUE(x.w->find("#usage-chip")->focused);
}

TEST(UsageOverlay, ThePalettesRunningAgentsScrollsToTheListAndClosesTheLayerMenu) {
  // A short canvas still gives the panel 240 px.
  Window x({900, 300});
  const auto now = static_cast<int64_t>(sys::now_ms());
  {
    std::lock_guard lock(x.record.mutex);
    // Five different models, accounts and projects lengthen the sections above the agents list, so
    // that reaching it in a 240 px panel takes scrolling.
    for (int i = 0; i < 5; ++i) {
      ::usage::UsageSample s;
      s.at_ms = now - 60'000;
      s.model = fmt::format("model-{}", i);
      s.account = fmt::format("account-{}", i);
      s.project = fmt::format("/p/{}", i);
      s.tokens = {.input = 10};
      x.record.meter.samples.push_back(s);
    }
  }
  // While usage is still being read, ViewPort::usage reports no position for the agents list, so
  // both flags are set to give the scroll a target.
  x.record.started = true;
  x.record.scanned = true;
  x.on_surface([](CanvasSurface& s, auto&) { s.layers().menu_open = true; });
  x.on_surface([&](CanvasSurface& s, auto& cx) {
    s.run_palette_command(surface::palette::Command{surface::palette::command::RunningAgents{}}, x.w->window(), cx);
  });
  x.redraw();
  EXPECT_FALSE(x.read().layers().menu_open);
  EXPECT_TRUE(x.state().from_palette);
  // A one-time request: it is cleared once the scroll has happened, so later frames leave the
  // user's own scrolling alone.
  EXPECT_FALSE(x.state().show_running) << "honoured";
  const auto panel = x.w->find("#usage-panel");
  ASSERT_TRUE(panel);
  EXPECT_NEAR(panel->bounds.size.height, 240, 0.5);
  EXPECT_TRUE(x.focus_in(x.state().running_focus) || x.w->find("#running-agents")->focused ||
              x.focus_in(x.state().panel_focus));
  const auto list = x.w->find("#running-agents");
  ASSERT_TRUE(list);
  // Only the list's top edge has to lie within the panel; its rows may run on below.
  EXPECT_GE(list->bounds.top(), panel->bounds.top() - 0.5) << "scrolled into view";
  EXPECT_LE(list->bounds.top(), panel->bounds.bottom());
  EXPECT_GT(x.state().scroll.offset().y, 0) << "the token sections above it";

  // Opened from the palette and closed by Escape: back to the canvas.
  x.w->key("escape");
  x.redraw();
  EXPECT_FALSE(x.w->find("#usage-panel"));
  // The way in decides the way out: opened with Enter on the chip, Escape returns to the chip, but
  // from the palette it returns to the canvas.
  EXPECT_TRUE(x.w->find("#canvas")->focused);

  // "Show usage" opens it at the top, with the keyboard in the panel.
  x.on_surface([&](CanvasSurface& s, auto& cx) {
    s.run_palette_command(surface::palette::Command{surface::palette::command::ShowUsage{}}, x.w->window(), cx);
  });
  x.redraw();
  // The earlier command left the panel scrolled down, so 0 shows that this one resets the
  // position.
  EXPECT_EQ(x.state().scroll.offset().y, 0);
  EXPECT_TRUE(x.focus_in(x.state().panel_focus));
}

// The layer menu and the usage panel are never open together, and a press
// on the canvas or Escape closes whichever is open, doing nothing else.
TEST(UsageOverlay, TheLayerChipAPressAndEscapeCloseThePanelBeforeAnythingElse) {
  auto layers = std::make_shared<korvale_desktop::testing::LayerFake>();
  // One available layer, so there is a layer chip to click.
  layers->chips = {{"base", "Base", true, layers::manifest::LayerLifecycle::Available}};
  Window x({1440, 900}, layers);
  (void)x.view->apply({app_core::command::AddNode{"Plan", {400, 300, 240, 160}, model::NodeKind::MarkdownNote}});
  x.redraw();
  const std::set<model::NodeId> selected{x.view->document().nodes.at(0).id};
  auto& controller = x.view->controller();
  controller.selection = selected;

  // The layer chip closes the open panel as it opens its menu; the usage
  // chip closes the menu as it opens the panel.
  x.w->click("#usage-chip");
  x.redraw();
  ASSERT_TRUE(x.w->find("#usage-panel"));
  x.w->click("#layer-chip");
  x.redraw();
  EXPECT_FALSE(x.w->find("#usage-panel"));
  EXPECT_TRUE(x.w->find("#layer-menu"));
  x.w->click("#usage-chip");
  x.redraw();
  EXPECT_TRUE(x.w->find("#usage-panel"));
  EXPECT_FALSE(x.w->find("#layer-menu"));

  // A press on the empty canvas closes the panel and keeps the selection;
  // the canvas has the keys.
  x.w->click({1200, 200});
  x.redraw();
  EXPECT_FALSE(x.w->find("#usage-panel"));
  // An unchanged selection shows that closing the panel used up the press.
  EXPECT_EQ(controller.selection, selected);
  EXPECT_TRUE(x.w->find("#canvas")->focused);

  // Escape: the context menu first, then the panel, and only then the
  // selection.
  x.w->click("#usage-chip");
  x.on_surface([](CanvasSurface& s, auto&) {
    s.menu().context_menu = surface::ContextMenu{surface::target::Canvas{{10, 10}}, 300, 300};
  });
  // Three presses peel off one thing each, and the selection is checked after each to show that no
  // press does two jobs.
  x.w->key("escape");
  x.redraw();
  EXPECT_FALSE(x.read().menu().context_menu.has_value());
  EXPECT_TRUE(x.w->find("#usage-panel"));
  EXPECT_EQ(controller.selection, selected);
  x.w->key("escape");
  x.redraw();
  EXPECT_FALSE(x.w->find("#usage-panel"));
  EXPECT_EQ(controller.selection, selected);
  x.w->key("escape");
  x.redraw();
  EXPECT_TRUE(controller.selection.empty());
}

}  // namespace
}  // namespace korvale_desktop::canvas
