// The context menu in a window: what its entries hand to the ports, and the
// agents list under the pointer.
#include <gtest/gtest.h>

#include <cctype>
#include <map>

#include "app_core/testing/test_util.h"
#include "korvale-desktop/canvas/surface/actions/actions.h"
#include "korvale-desktop/canvas/surface/menu/menu.h"
#include "korvale-desktop/testing/surface_rig.h"

namespace korvale_desktop::canvas::surface {
namespace {

using namespace std::chrono_literals;
using app_core::fixture::canvas;
using app_core::fixture::id;
using app_core::fixture::note;
using app_core::fixture::terminal;
namespace preset = model::node::preset;

struct Harness : testing::SurfaceRig {
  using SurfaceRig::SurfaceRig;
  // Opens the menu on a window point and clicks the entry; the menu closes.
  void choose(const char* entry, gui::Point on) {
    win().click(on, gui::MouseButton::Right);
    ASSERT_TRUE(win().find(entry)) << entry;
    win().click(entry);
    EXPECT_FALSE(win().find("#context-menu")) << entry;
  }
  gui::Point middle(const char* element) {
    const auto e = win().find(element);
    return {e->bounds.origin.x + e->bounds.size.width / 2, e->bounds.origin.y + e->bounds.size.height / 2};
  }
};

TEST(ContextMenuInAWindow, AgentsAreAddedRestartedSwitchedAndTheirModelChosenThroughThePort) {
  auto doc = canvas({terminal(1, "Claude", 96, 96, 480, 432), terminal(2, "Shell", 700, 96, 480, 432)});
  doc.nodes[0].agent_preset = preset::ClaudeCode{};
  doc.nodes[0].draft = false;
  doc.nodes[1].draft = false;
  Harness h(std::move(doc));
  for (uint64_t n : {1, 2}) h.port->screen(n);
  h.agents->offered = {{preset::ClaudeCode{}, true}, {preset::Codex{}, true}, {preset::Grok{}, false}};
  h.agents->choices.models = {"opus"};
  using Actions = std::vector<AgentAction>;

  // On the canvas: the agents its machine has, none it lacks, in the list
  // that "New agent here" opens.
  h.win().click({888, 700}, gui::MouseButton::Right);
  EXPECT_FALSE(h.win().find("#m-new-agent-codex"));
  h.win().click("#m-new-agent");
  ASSERT_TRUE(h.win().find("#context-submenu"));
  EXPECT_TRUE(h.win().find("#m-new-agent-claude_code"));
  EXPECT_FALSE(h.win().find("#m-new-agent-grok"));
  ASSERT_TRUE(h.win().find("#m-new-agent-codex"));
  EXPECT_EQ(h.win().find("#m-new-agent-codex")->name, "Codex");
  h.win().click("#m-new-agent-codex");
  EXPECT_EQ(h.agents->agent_actions, (Actions{agent_action::Add{preset::Codex{}, {888, 700}}}));

  // On an agent node: every built-in program, installed or not; what
  // restarts it, switches it and chooses its model.
  h.agents->agent_actions.clear();
  h.agents->agent_says = "Claude was not restarted: its key was revoked";
  h.win().click({300, 300}, gui::MouseButton::Right);
  ASSERT_TRUE(h.win().find("#m-caption-Runs"));
  for (const char* program : {"#m-agent-shell", "#m-agent-codex", "#m-agent-grok", "#m-agent-gemini_cli"}) {
    EXPECT_TRUE(h.win().find(program)) << program;
  }
  h.win().key("escape");
  h.choose("#m-restart", {300, 300});
  ASSERT_TRUE(h.win().find("#canvas-notice")) << "the port's answer is shown";
  EXPECT_EQ(h.win().find("#canvas-notice")->name, "Claude was not restarted: its key was revoked");
  h.choose("#m-agent-codex", {300, 300});
  h.choose("#m-model-opus", {300, 300});
  h.choose("#m-model-default", {300, 300});
  EXPECT_EQ(h.agents->agent_actions,
            (Actions{agent_action::Restart{id(1)}, agent_action::Switch{id(1), preset::Codex{}},
                     agent_action::SetOption{id(1), option_change::Model{"opus"}},
                     agent_action::SetOption{id(1), option_change::Model{}}}));

  // A plain shell chooses its program too, but has no agent blocks and no
  // prompt; its Restart goes the same way.
  h.agents->agent_actions.clear();
  h.win().click({900, 300}, gui::MouseButton::Right);
  EXPECT_TRUE(h.win().find("#m-agent-claude_code"));
  EXPECT_FALSE(h.win().find("#m-compose"));
  EXPECT_FALSE(h.win().find("#m-caption-Model"));
  EXPECT_FALSE(h.win().find("#m-orchestrator"));
  h.win().key("escape");
  h.choose("#m-restart", {900, 300});
  h.choose("#m-agent-grok", {900, 300});
  EXPECT_EQ(h.agents->agent_actions,
            (Actions{agent_action::Restart{id(2)}, agent_action::Switch{id(2), preset::Grok{}}}));

  // Ctrl+Shift+Y and Ctrl+Shift+N answer the first waiting question.
  h.agents->agent_actions.clear();
  h.win().click({1300, 800});
  h.win().key("ctrl-shift-y");
  h.win().key("ctrl-shift-n");
  EXPECT_EQ(h.agents->agent_actions, (Actions{agent_action::Answer{true}, agent_action::Answer{false}}));
}

// The agents list opens when the pointer comes onto "New agent here", stays
// while it goes over to the list, and closes 300 ms after it went to
// another entry, unless it came back meanwhile.
TEST(ContextMenuInAWindow, TheAgentsListOpensOnHoverAndClosesAWhileAfterThePointerLeftIt) {
  Harness h(canvas());
  h.agents->offered = {{preset::Codex{}, true}};
  h.win().click({400, 300}, gui::MouseButton::Right);
  ASSERT_FALSE(h.win().find("#context-submenu"));
  h.win().move(h.middle("#m-new-agent"));
  ASSERT_TRUE(h.win().find("#context-submenu")) << "hovering opens it";

  // To another entry and back within the wait: it stays.
  h.win().move(h.middle("#m-new-term"));
  h.t.advance(200ms);
  h.win().move(h.middle("#m-new-agent"));
  h.t.advance(400ms);
  EXPECT_TRUE(h.win().find("#context-submenu"));

  // Over another entry on the way into the list: it stays.
  h.win().move(h.middle("#m-new-note"));
  h.t.advance(100ms);
  h.win().move(h.middle("#m-new-agent-codex"));
  h.t.advance(400ms);
  EXPECT_TRUE(h.win().find("#context-submenu"));

  // Left for another entry: 300 ms later it is gone, the menu stays.
  h.win().move(h.middle("#m-fit"));
  h.t.advance(299ms);
  EXPECT_TRUE(h.win().find("#context-submenu"));
  h.t.advance(2ms);
  h.redraw();
  EXPECT_FALSE(h.win().find("#context-submenu"));
  EXPECT_TRUE(h.win().find("#context-menu"));
}

// A note's, a project file's and a portal's own entries, each doing its part.
TEST(ContextMenuInAWindow, NotesFilesAndPortalsDoWhatTheirEntriesSay) {
  using model::NodeKind;
  auto doc = canvas(
      {note(1, "Plan", 96, 96), terminal(2, "shot.png", 600, 96, 480, 432), terminal(3, "Web", 96, 600, 720, 240)});
  doc.nodes[1].kind = NodeKind::ProjectFile;
  doc.nodes[1].project_file_path = ".korvale/files/shot.png";
  doc.nodes[2].kind = NodeKind::Portal;
  Harness h(std::move(doc));
  h.portals->portal_pages[3] = {.width = 720, .height = 240, .tabs = 3, .active_tab = 1};

  h.win().click({200, 300}, gui::MouseButton::Right);
  EXPECT_TRUE(h.win().find("#m-save-note"));
  EXPECT_FALSE(h.win().find("#m-discard-note")) << "nothing to discard";
  h.win().key("escape");
  h.file_menu->unsaved.insert(id(1));
  h.choose("#m-discard-note", {200, 300});
  h.choose("#m-open-file", {800, 300});
  h.choose("#m-unshare", {800, 300});
  EXPECT_EQ(h.file_menu->file_calls, (std::vector<std::pair<std::string, model::NodeId>>{
                                         {"discard", id(1)}, {"open", id(2)}, {"unshare", id(2)}}));
  h.file_menu->adopted = true;
  h.win().click({800, 300}, gui::MouseButton::Right);
  EXPECT_FALSE(h.win().find("#m-unshare")) << "no longer this view's to delete";
  h.win().key("escape");

  // A portal: its sign-ins as stored, its tabs.
  h.win().click({400, 700}, gui::MouseButton::Right);
  ASSERT_TRUE(h.win().find("#m-close-tab"));
  EXPECT_EQ(h.win().find("#m-close-tab")->name, "Close tab 2");
  h.win().key("escape");
  h.choose("#m-profile-workspace", {400, 700});
  EXPECT_EQ(h.node(3)->portal_profile, model::node::PortalProfile::Workspace);
  h.choose("#m-profile-portal", {400, 700});
  EXPECT_EQ(h.node(3)->portal_profile, std::nullopt);
  h.choose("#m-new-tab", {400, 700});
  h.choose("#m-close-tab", {400, 700});
  using bridge_wire::portal::PortalOp;
  EXPECT_EQ(h.portals->portal_ops, (std::vector<std::pair<uint64_t, PortalOp>>{{3, PortalOp{PortalOp::TabNew{}}},
                                                                               {3, PortalOp{PortalOp::TabClose{1}}}}));
}

// In a short window a long menu stops 8 from the canvas area's bottom and
// scrolls, with a cue at its foot while more lies below, its actions first;
// scrolled to its end, the cue goes.
TEST(ContextMenuInAWindow, ALongMenuStaysInTheWindowAndShowsThatItScrolls) {
  auto doc = canvas({terminal(1, "Claude", 96, 40, 480, 300)});
  doc.nodes[0].agent_preset = preset::ClaudeCode{};
  doc.nodes[0].draft = false;
  Harness h(std::move(doc));
  h.port->screen(1);
  h.agents->choices.models = {"opus", "sonnet"};
  h.agents->choices.roles = {"Reviewer", "Writer"};
  h.win().resize({1440, 480});
  h.redraw();
  const gui::Bounds area = *h.view().area();
  h.win().click({300, 200}, gui::MouseButton::Right);
  const auto menu = h.win().find("#context-menu");
  ASSERT_TRUE(menu);
  EXPECT_LE(menu->bounds.bottom(), area.bottom() - 8 + 0.5f) << "the menu runs past the window's bottom";
  h.redraw();
  const auto cue = h.win().find("#context-menu-more");
  ASSERT_TRUE(cue) << "nothing shows that the menu scrolls";
  EXPECT_NEAR(cue->bounds.bottom(), menu->bounds.bottom() - 1, 1);
  // What is done to the agent is at hand without the wheel.
  for (const char* action : {"#m-configure", "#m-compose", "#m-restart"}) {
    const auto entry = h.win().find(action);
    ASSERT_TRUE(entry) << action;
    EXPECT_GE(entry->bounds.top(), menu->bounds.top()) << action;
    EXPECT_LE(entry->bounds.bottom(), menu->bounds.bottom()) << action;
  }
  // Scrolled to its end, the last entry shows and the cue goes.
  for (int i = 0; i < 20; ++i) h.win().wheel(h.middle("#context-menu"), {0, -10}, true);
  h.redraw();
  EXPECT_FALSE(h.win().find("#context-menu-more"));
  const auto last = h.win().find("#m-delete");
  ASSERT_TRUE(last);
  EXPECT_LE(last->bounds.bottom(), menu->bounds.bottom());
}

// "Start in this layer" starts the draft and enters it: what is typed next
// is its program's, not a canvas tool's letter.
TEST(ContextMenuInAWindow, StartingADraftEntersIt) {
  auto doc = canvas({terminal(1, "Draft", 96, 96, 480, 432)});
  doc.nodes[0].draft = true;
  Harness h(std::move(doc));
  h.choose("#m-start", {300, 300});
  EXPECT_FALSE(h.node(1)->draft);
  EXPECT_EQ(h.view().focused_terminal(), id(1));
  EXPECT_TRUE(h.win().window().is_focused(h.view().focus().input().id()));
}

// An agent action's answer that is the canvas's own notice ("Restart … to
// sign in") goes when the canvas's notice goes, as the restart clears it.
TEST(ContextMenuInAWindow, TheCanvasNoticeAnAgentActionShowedGoesWithTheCanvasNotice) {
  auto doc = canvas({terminal(1, "Claude", 96, 96, 480, 432)});
  doc.nodes[0].agent_preset = preset::ClaudeCode{};
  doc.nodes[0].draft = false;
  Harness h(std::move(doc));
  h.port->screen(1);
  const std::string said = "Restart Claude to sign in with Work (right-click → Restart)";
  h.port->canvas_notice = said;
  h.agents->agent_says = said;
  h.choose("#m-restart", {300, 300});
  ASSERT_TRUE(h.win().find("#canvas-notice"));
  EXPECT_EQ(h.win().find("#canvas-notice")->name, said);
  // Still the canvas's: it stays.
  h.redraw();
  EXPECT_TRUE(h.win().find("#canvas-notice"));
  // The restart cleared it.
  h.port->canvas_notice.reset();
  h.redraw();
  EXPECT_FALSE(h.win().find("#canvas-notice"));
}

// A node added from the menu near the window's corner lands partly out of
// sight: the camera follows it, at the same zoom, until all of it shows.
TEST(ContextMenuInAWindow, TheCameraFollowsANewNodeThatLandsPartlyOutOfSight) {
  Harness h(canvas());
  const gui::Bounds area = *h.view().area();
  const float zoom = h.port->controller().camera.zoom;
  h.choose("#m-new-note", {area.right() - 60, area.top() + 300});
  ASSERT_EQ(h.port->doc().nodes.size(), 1U);
  h.redraw();
  const model::StoredNode& added = h.port->doc().nodes[0];
  const auto& camera = h.port->controller().camera;
  const auto near = camera.to_screen({added.x, added.y});
  const auto far = camera.to_screen({added.x + added.width, added.y + added.height});
  EXPECT_FLOAT_EQ(camera.zoom, zoom);
  EXPECT_GE(near.x, area.left());
  EXPECT_GE(near.y, area.top());
  EXPECT_LE(far.x, area.right());
  EXPECT_LE(far.y, area.bottom());
}

// A hint as the menu writes it ("Ctrl+Shift+C", "Del", "F2") as a keystroke.
std::optional<gui::Keystroke> written_key(std::string_view hint) {
  static const std::map<std::string, std::string, std::less<>> names = {
      {"Ctrl", "ctrl"}, {"Shift", "shift"}, {"Alt", "alt"}, {"Del", "delete"}, {"Enter", "enter"}, {"Esc", "escape"}};
  std::string keys;
  size_t at = 0;
  while (at <= hint.size()) {
    size_t plus = hint.find('+', at);
    if (plus == std::string_view::npos) plus = hint.size();
    const std::string_view part = hint.substr(at, plus - at);
    at = plus + 1;
    std::string name;
    if (auto it = names.find(part); it != names.end()) {
      name = it->second;
    } else if (part.size() >= 2 && part[0] == 'F' && std::isdigit(static_cast<unsigned char>(part[1]))) {
      name = "f" + std::string(part.substr(1));
    } else if (part.size() == 1) {
      name = std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(part[0]))));
    } else {
      return std::nullopt;
    }
    keys += (keys.empty() ? "" : "-") + name;
  }
  auto parsed = gui::Keystroke::parse(keys);
  if (!parsed) return std::nullopt;
  return *parsed;
}

// Every key a menu entry names does what the entry does, where the entry
// acts: a terminal's Copy and Paste are the terminal's keys, not the
// program's Ctrl+C and Ctrl+V.
TEST(ContextMenuInAWindow, EveryKeyAnEntryNamesIsBoundToWhatTheEntryDoes) {
  auto doc = canvas({terminal(1, "Shell", 96, 96, 480, 432), note(2, "Plan", 700, 96), terminal(3, "Claude", 96, 700)});
  doc.nodes[0].draft = false;
  doc.nodes[2].agent_preset = preset::ClaudeCode{};
  doc.nodes[2].draft = false;
  auto label = app_core::fixture::note(4, "Title", 700, 700);
  label.kind = model::NodeKind::Label;
  doc.nodes.push_back(label);
  doc.connections.push_back(model::StoredConnection{.id = 9, .source = id(1), .target = id(3)});
  Harness h(std::move(doc));
  // What each entry that names a key runs, as the keymap knows it.
  const std::map<std::string, std::string_view, std::less<>> runs = {
      {"m-copy", terminal::TerminalCopy::kName},    {"m-paste", terminal::TerminalPaste::kName},
      {"m-rename", canvas::RenameSelection::kName}, {"m-edit-text", canvas::RenameSelection::kName},
      {"m-delete", canvas::DeleteSelection::kName}, {"m-disconnect", canvas::DeleteSelection::kName},
  };
  const std::vector<std::pair<MenuTarget, NodeState>> targets = {
      {target::Canvas{{10, 20}}, {}},
      {target::Nodes{{id(1)}}, {.selection = true}},
      {target::Nodes{{id(3)}}, {.selection = true}},
      {target::Nodes{{id(2)}}, {.unsaved_note = true}},
      {target::Nodes{{id(4)}}, {}},
      {target::Nodes{{id(1), id(2)}}, {}},
      {target::Connection{9}, {}},
  };
  const gui::Keymap& keymap = h.t.app().keymap();
  size_t named = 0;
  for (const auto& [target, state] : targets) {
    for (const MenuRow& row :
         menu_rows(h.port->doc(), h.port->controller(), ui_tokens::Palette::dark(), target, state)) {
      const auto* entry = std::get_if<MenuEntry>(&row);
      if (!entry || entry->hint.empty() || entry->hint == kChecked) continue;
      const auto key = written_key(entry->hint);
      if (!key) continue;  // not a key: a note of the entry's own
      ++named;
      const auto action = runs.find(entry->id);
      ASSERT_NE(action, runs.end()) << entry->id << " names " << entry->hint << ": add what it runs to the table";
      const auto bound = keymap.bindings_for(action->second);
      EXPECT_TRUE(std::ranges::any_of(bound, [&](const gui::Keystroke& k) { return k.matches(*key); }))
          << entry->id << " names " << entry->hint << ", which is not a key of " << action->second;
    }
  }
  EXPECT_GE(named, 6U);
}

}  // namespace
}  // namespace korvale_desktop::canvas::surface
