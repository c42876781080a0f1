// Every panel, overlay and sheet of the window as the keyboard meets it:
// Escape closes each one, and the keys go back to where they were before
// it opened, whichever way it was opened (a click, the keyboard on the
// control that opens it, the palette), from the canvas or from inside an
// entered terminal.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/pending/pending_actions.h"
#include "korvale-desktop/canvas/surface/layer_chip/layer_chip_overlay.h"
#include "korvale-desktop/canvas/surface/library/arrangement_library.h"
#include "korvale-desktop/canvas/surface/menu/menu_overlay.h"
#include "korvale-desktop/canvas/surface/ports/sheet_events.h"
#include "korvale-desktop/canvas/surface/surface.h"
#include "korvale-desktop/testing/layer_rig.h"
#include "korvale-desktop/testing/workbench_surface_rig.h"
#include "korvale-desktop/workbench/basics/actions.h"
#include "korvale-desktop/workbench/settings/sheet.h"
#include "korvale-desktop/workbench/workbench.h"
#include "platform/gui/testing/testing.h"

namespace korvale_desktop::workbench {
namespace {

using namespace std::chrono_literals;
using canvas::surface::CanvasSurface;
using model::NodeId;
using model::NodeKind;

// A window over a project that is a git repository, so that the canvas
// shows its layer chip, with the canvas's own keys and an account service
// address, so that the account panel is there.
struct Rig : testing::WorkbenchSurfaceRig {
  std::filesystem::path project = dir / "app";
  Rig() {
    testing::make_repository(project);
    open({.canvas_keys = true, .cloud_url = "http://127.0.0.1:9"});
    with([&](Workbench& wb, gui::Cx<Workbench>& cx) { wb.projects().add_project_folder(project.string(), cx); });
    settle();
  }
  std::shared_ptr<canvas::CanvasView> view() { return bench().canvas_view(); }
  const CanvasSurface& surface() { return bench().canvas_surface().read(t.app()); }
  // A node at the canvas's top left, away from the overlays' corners.
  NodeId add(NodeKind kind, std::string title) {
    (void)view()->apply({app_core::command::AddNode{std::move(title), {200, 200, 480, 456}, kind}});
    settle();
    return view()->document().nodes.back().id;
  }
  bool focused(const gui::FocusHandle& handle) { return w().window().is_focused(handle.id()); }
  // Runs a palette command as the user does: the palette's key (the one a
  // terminal leaves to the canvas too), its name, Enter.
  void from_palette(std::string_view name) {
    w().key("ctrl-shift-p");
    settle();
    w().type(name);
    settle();
    w().key("enter");
    settle();
  }
};

using testing::emitted;

struct Opened {
  std::string_view name;
  std::function<void(Rig&)> open;
  std::string_view id;
};

const std::vector<Opened>& everything() {
  static const std::vector<Opened> all = {
      // The canvas's panels and overlays.
      {"the palette", [](Rig& r) { r.w().key("ctrl-k"); }, "#command-palette"},
      {"the context menu",
       [](Rig& r) {
         r.w().click({400, 650}, gui::MouseButton::Right);
       },
       "#context-menu"},
      {"the layer menu", [](Rig& r) { r.w().click("#layer-chip"); }, "#layer-menu"},
      {"the new-layer form",
       [](Rig& r) {
         r.on_surface([](CanvasSurface& s, gui::Window& w, auto& cx) { s.layers().open_form(w, cx.app()); });
       },
       "#new-layer"},
      {"the usage panel", [](Rig& r) { r.w().click("#usage-chip"); }, "#usage-panel"},
      {"the arrangements", [](Rig& r) { r.from_palette("Show arrangements"); }, "#arrangement-library"},
      {"the arrangement form",
       [](Rig& r) {
         r.on_surface([](CanvasSurface& s, gui::Window& w, auto& cx) { s.library().open_form(w, cx.app()); });
       },
       "#arrangement-form"},
      {"the rename field",
       [](Rig& r) {
         r.view()->controller().select_only(r.add(NodeKind::MarkdownNote, "Plan"));
         r.w().key("f2");
       },
       "#rename-field"},
      {"a question",
       [](Rig& r) {
         r.view()->pending().ask(canvas::Pending{.title = "Go on?",
                                       .detail = "Nothing happens either way.",
                                       .accept_label = "Go on",
                                       .action = canvas::pending_action::Answer{[](bool) {}}});
         r.settle();
       },
       "#confirm-dialog"},
      {"the agent sheet",
       [](Rig& r) {
         const NodeId node = r.add(NodeKind::Terminal, "Shell");
         r.on_surface([&](CanvasSurface& s, gui::Window& w, auto& cx) {
           s.run_menu_action(canvas::surface::menu_action::ConfigureAgent{node}, w, cx);
         });
       },
       "#agent-sheet"},
      // The sidebar's row menu, dialogs and question.
      {"the sidebar menu",
       [](Rig& r) {
         const auto& home = r.bench().registry().virtual_workspaces.at(0);
         r.w().click("#cv-" + home.id + "-" + home.canvases.at(0).id, gui::MouseButton::Right);
       },
       "#sidebar-menu"},
      {"the remote project dialog", [](Rig& r) { r.w().click("#add-remote-project"); }, "#remote-dialog"},
      {"the attach dialog", [](Rig& r) { r.w().click("#attach-machine"); }, "#remote-dialog"},
      {"the remove question",
       [](Rig& r) {
         const auto& home = r.bench().registry().virtual_workspaces.at(0);
         r.with([&](Workbench& wb, gui::Cx<Workbench>& cx) {
           wb.sidebar().ask_remove({home.id, home.canvases.at(0).id}, cx);
         });
       },
       "#remove-dialog"},
      // The window's sheets.
      {"settings", [](Rig& r) { r.w().window().dispatch_action(actions::OpenSettings{}); }, "#settings-sheet"},
      {"statistics", [](Rig& r) { r.w().window().dispatch_action(actions::OpenStatistics{}); }, "#stats-sheet"},
      {"team", &emitted<canvas::surface::OpenTeam>, "#team-sheet"},
      {"sync", &emitted<canvas::surface::OpenSync>, "#sync-sheet"},
      {"about", &emitted<canvas::surface::OpenAbout>, "#about-sheet"},
      {"support", &emitted<canvas::surface::OpenSupport>, "#support-sheet"},
      {"privacy", &emitted<canvas::surface::OpenPrivacy>, "#privacy-sheet"},
      {"companion", &emitted<canvas::surface::OpenCompanion>, "#companion-sheet"},
      {"agent accounts", &emitted<canvas::surface::OpenAgentAccounts>, "#agent-accounts-sheet"},
      {"roles",
       [](Rig& r) {
         r.on_surface([](CanvasSurface&, gui::Window&, auto& cx) { cx.emit(canvas::surface::OpenRoles{}); });
       },
       "#roles-sheet"},
      {"account",
       [](Rig& r) {
         r.bench().sheets().get<settings::SettingsSheet>().update(r.t.app(), [](settings::SettingsSheet& s, auto& cx) {
           s.leave_for(settings::SettingsEvent::OpenAccount, cx);
         });
       },
       "#account-sheet"},
  };
  return all;
}

// Opens it, and one Escape closes it.
void open_then_escape(Rig& rig, const std::function<void(Rig&)>& open, std::string_view id) {
  open(rig);
  rig.settle();
  ASSERT_TRUE(rig.w().find(id)) << "it did not open";
  rig.w().key("escape");
  rig.settle();
  ASSERT_FALSE(rig.w().find(id)) << "Escape did not close it";
}

// One Escape closes it; the canvas has the keys again and they work.
TEST(EscapeKeys, EscapeClosesEveryPanelOverlayAndSheet) {
  for (const Opened& opened : everything()) {
    SCOPED_TRACE(opened.name);
    Rig rig;
    auto& w = rig.w();
    w.window().focus(rig.surface().focus().canvas());
    rig.settle();
    ASSERT_NO_FATAL_FAILURE(open_then_escape(rig, opened.open, opened.id));
    EXPECT_TRUE(rig.focused(rig.surface().focus().canvas())) << "the keys did not come back to the canvas";
    w.key("ctrl-k");
    rig.settle();
    EXPECT_TRUE(w.find("#command-palette")) << "the canvas's keys do nothing";
  }
}

// Whichever way it opened, the keys go back to where they were: the canvas,
// or the terminal typed into; the control that opened it only when the
// keyboard was on it.
TEST(EscapeKeys, TheKeysGoBackWhereTheyWereWhicheverWayItOpened) {
  struct Way {
    std::string_view name;
    std::function<void(Rig&)> open;
    std::string_view id;
    bool back_on_opener;  // the keyboard was on the control that opened it
    std::string_view opener = "";
  };
  const Way ways[] = {
      {"a click on the usage chip", [](Rig& r) { r.w().click("#usage-chip"); }, "#usage-panel", false},
      {"the palette's Show usage", [](Rig& r) { r.from_palette("Show usage"); }, "#usage-panel", false},
      {"the palette's Running agents", [](Rig& r) { r.from_palette("Running agents"); }, "#usage-panel", false},
      {"Enter on the usage chip",
       [](Rig& r) {
         const auto chip = r.w().find("#usage-chip");
         ASSERT_TRUE(chip);
         r.w().window().focus(gui::FocusHandle(chip->focus));
         r.settle();
         r.w().key("enter");
       },
       "#usage-panel", true, "#usage-chip"},
      {"a click on the layer chip", [](Rig& r) { r.w().click("#layer-chip"); }, "#layer-menu", false},
      {"the palette's Show arrangements", [](Rig& r) { r.from_palette("Show arrangements"); }, "#arrangement-library",
       false},
      {"a click on Settings", [](Rig& r) { r.w().click("#settings"); }, "#settings-sheet", false},
      {"the palette's Agent accounts", [](Rig& r) { r.from_palette("Agent accounts"); }, "#agent-accounts-sheet",
       false},
  };
  for (const bool in_terminal : {false, true}) {
    for (const Way& way : ways) {
      SCOPED_TRACE(std::string(way.name) + (in_terminal ? ", from an entered terminal" : ", from the canvas"));
      Rig rig;
      auto& w = rig.w();
      const NodeId terminal = rig.add(NodeKind::Terminal, "Shell");
      if (in_terminal) {
        rig.on_surface([&](CanvasSurface& s, gui::Window& win, auto& cx) { s.focus_terminal(terminal, win, cx); });
      } else {
        w.window().focus(rig.surface().focus().canvas());
        rig.settle();
      }
      const gui::FocusHandle before = in_terminal ? rig.surface().focus().input() : rig.surface().focus().canvas();
      ASSERT_TRUE(rig.focused(before));
      ASSERT_NO_FATAL_FAILURE(open_then_escape(rig, way.open, way.id));
      if (way.back_on_opener) {
        const auto opener = w.find(way.opener);
        ASSERT_TRUE(opener);
        EXPECT_TRUE(opener->focused) << "the keys left the control the keyboard opened it from";
      } else {
        EXPECT_TRUE(rig.focused(before)) << "the keys did not go back where they were";
      }
    }
  }
}

}  // namespace
}  // namespace korvale_desktop::workbench
