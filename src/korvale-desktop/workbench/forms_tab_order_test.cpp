// Every form of the window as the keyboard meets it: each of its fields is
// a stop of its Tab order, the stops come in the order they are read (top
// to bottom, left to right), and Tab walks them one press each.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <string_view>

#include "korvale-desktop/canvas/surface/layer_chip/layer_chip_overlay.h"
#include "korvale-desktop/canvas/surface/library/arrangement_library.h"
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
using gui::testing::NodeInfo;

// A window at the size the guide is tried at, over a project that is a git
// repository (so the canvas has its layer chip), with an account service
// address (so the account panel is there).
struct Rig : testing::WorkbenchSurfaceRig {
  std::filesystem::path project = dir / "app";
  Rig() {
    testing::make_repository(project);
    open({.canvas_keys = true, .cloud_url = "http://127.0.0.1:9", .size = {1600, 1000}});
    with([&](Workbench& wb, gui::Cx<Workbench>& cx) { wb.projects().add_project_folder(project.string(), cx); });
    settle();
  }
};

using testing::emitted;

struct Form {
  std::string_view name;
  std::function<void(Rig&)> open;
  std::string_view id;
};

// Every form of the window, open with its fields showing.
const std::vector<Form>& forms() {
  static const std::vector<Form> all = {
      {"the new-layer form",
       [](Rig& r) {
         r.on_surface([](CanvasSurface& s, gui::Window& w, auto& cx) { s.layers().open_form(w, cx.app()); });
       },
       "#new-layer"},
      {"the arrangement form",
       [](Rig& r) {
         r.on_surface([](CanvasSurface& s, gui::Window& w, auto& cx) { s.library().open_form(w, cx.app()); });
       },
       "#arrangement-form"},
      {"the remote project dialog", [](Rig& r) { r.click("#add-remote-project"); }, "#remote-dialog"},
      {"the attach dialog", [](Rig& r) { r.click("#attach-machine"); }, "#remote-dialog"},
      {"the role form",
       [](Rig& r) {
         r.on_surface([](CanvasSurface&, gui::Window&, auto& cx) { cx.emit(canvas::surface::OpenRoles{}); });
         r.click("#roles-add");
       },
       "#roles-sheet"},
      {"the account form",
       [](Rig& r) {
         emitted<canvas::surface::OpenAgentAccounts>(r);
         r.click("#acct-add");
       },
       "#agent-accounts-sheet"},
      {"settings", [](Rig& r) { r.w().window().dispatch_action(actions::OpenSettings{}); }, "#settings-sheet"},
      {"sync", &emitted<canvas::surface::OpenSync>, "#sync-sheet"},
      {"the account panel",
       [](Rig& r) {
         r.bench().sheets().get<settings::SettingsSheet>().update(r.t.app(), [](settings::SettingsSheet& s, auto& cx) {
           s.leave_for(settings::SettingsEvent::OpenAccount, cx);
         });
       },
       "#account-sheet"},
  };
  return all;
}

// Read top to bottom, then left to right; controls on one line (within
// half a line of each other) count as one row.
bool read_before(const NodeInfo& a, const NodeInfo& b) {
  constexpr float kSameRow = 8;
  if (std::abs(a.bounds.top() - b.bounds.top()) > kSameRow) return a.bounds.top() < b.bounds.top();
  return a.bounds.left() < b.bounds.left();
}

std::string names(const std::vector<NodeInfo>& stops) {
  std::string out;
  for (const NodeInfo& s : stops) out += (out.empty() ? "" : ", ") + s.id + " \"" + s.name + "\"";
  return out;
}

std::optional<NodeInfo> focused_in(Rig& rig, std::string_view form) {
  for (NodeInfo& stop : gui::testing::tab_stops_in(rig.w().window(), form)) {
    if (stop.focused) return stop;
  }
  return std::nullopt;
}

TEST(FormsTabOrder, EveryFieldIsAStopAndTabWalksThemInTheOrderTheyAreRead) {
  for (const Form& form : forms()) {
    SCOPED_TRACE(form.name);
    Rig rig;
    form.open(rig);
    rig.settle();
    ASSERT_TRUE(rig.w().find(form.id)) << "it did not open";
    const std::vector<NodeInfo> stops = gui::testing::tab_stops_in(rig.w().window(), form.id);
    ASSERT_FALSE(stops.empty());

    // No field is left out of the Tab order.
    for (const NodeInfo& field : gui::testing::with_role_in(rig.w().window(), form.id, gui::Role::TextInput)) {
      EXPECT_TRUE(std::ranges::any_of(stops, [&](const NodeInfo& s) { return s.focus == field.focus; }))
          << "the field \"" << field.name << "\" is not a Tab stop; the stops: " << names(stops);
    }
    // The order is the reading order.
    std::vector<NodeInfo> read = stops;
    std::ranges::stable_sort(read, read_before);
    EXPECT_EQ(names(stops), names(read));

    // Tab goes from each stop to the next, and from the last back to the
    // first: the keys never leave the form.
    if (!focused_in(rig, form.id)) {
      rig.w().key("tab");
      rig.settle();
    }
    const auto first = focused_in(rig, form.id);
    ASSERT_TRUE(first) << "Tab does not reach the form; its stops: " << names(stops);
    auto at = std::ranges::find_if(stops, [&](const NodeInfo& s) { return s.focus == first->focus; });
    ASSERT_NE(at, stops.end());
    size_t index = static_cast<size_t>(at - stops.begin());
    for (size_t press = 0; press < stops.size(); ++press) {
      rig.w().key("tab");
      rig.settle();
      index = (index + 1) % stops.size();
      const auto now = focused_in(rig, form.id);
      ASSERT_TRUE(now) << "Tab left the form after " << stops[(index + stops.size() - 1) % stops.size()].id;
      EXPECT_EQ(now->id + " \"" + now->name + "\"", stops[index].id + " \"" + stops[index].name + "\"")
          << "press " << press + 1;
    }
  }
}

}  // namespace
}  // namespace korvale_desktop::workbench
