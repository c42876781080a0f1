/*
 * Builds small documents, asks menu_rows for the rows a target would get, and compares them,
 * flattened to words, with the expected list. No window is opened: testing::ModelPort supplies the
 * document and the controller, and each case hands in the NodeState and AgentChoices that a live
 * surface would gather. Further tests read the marks on segments and checked entries, the rows
 * agent_rows makes for the agents list, and the points submenu_position returns for it.
 */
#include "korvale-desktop/canvas/surface/menu/menu.h"

#include <gtest/gtest.h>

#include "app_core/testing/test_util.h"
#include "korvale-desktop/testing/canvas_port.h"

namespace korvale_desktop::canvas::surface {
namespace {

namespace preset = model::node::preset;
using app_core::fixture::canvas;
using app_core::fixture::id;
using app_core::fixture::note;
using app_core::fixture::terminal;

// Each row as one word: an entry's id, "caption:" and its text, a swatch
// row's label, a segmented row's item ids joined.
std::vector<std::string> shown(const std::vector<MenuRow>& rows) {
  std::vector<std::string> out;
  for (const MenuRow& row : rows) {
    if (const auto* e = std::get_if<MenuEntry>(&row)) {
      out.push_back(e->id);
    } else if (const auto* c = std::get_if<Caption>(&row)) {
      out.push_back("caption:" + c->text);
    } else if (const auto* s = std::get_if<SwatchRow>(&row)) {
      out.push_back("swatches:" + s->label);
    } else {
      std::string items;
      // The ids are joined with "|" so that one segmented row stays one word, as in
      // "m-note-font-default|m-note-font-sans|m-note-font-mono". std::get throws
      // std::bad_variant_access for a kind not named in this chain, so a new row kind needs its
      // own branch above.
      for (const auto& item : std::get<SegmentedRow>(row).items) items += (items.empty() ? "" : "|") + item.id;
      out.push_back(items);
    }
  }
  return out;
}

// The eight built-in programs of a terminal's "Runs" block.
const std::vector<std::string> kRuns = {"caption:Runs",        "m-agent-shell",       "m-agent-claude_code",
                                        "m-agent-codex",       "m-agent-open_code",   "m-agent-grok",
                                        "m-agent-antigravity", "m-agent-copilot_cli", "m-agent-gemini_cli"};

// Appends the parts in the order given, so a case can splice shared runs such as kRuns between its
// own ids. The comparison is by position, so the order of the parts is part of what is tested.
std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

TEST(ContextMenu, EntriesFollowTheTarget) {
  using model::NodeKind;
  auto doc = canvas({terminal(1, "Shell", 0, 0), terminal(2, "Claude", 600, 0), note(3, "Plan", 0, 600),
                     terminal(4, "Box", 600, 600), terminal(5, "Shared", 1200, 0), terminal(6, "Web", 1200, 600),
                     terminal(7, "Mine", 1800, 0)});
  // Nodes are changed by position but targeted by id, and the ids start at 1: nodes[3] is the node
  // that id(4) names. The terminals given another kind below keep only what the fixture set
  // besides.
  doc.nodes[0].draft = false;
  doc.nodes[1].agent_preset = preset::ClaudeCode{};
  doc.nodes[1].draft = false;
  doc.nodes[3].kind = NodeKind::Rectangle;
  doc.nodes[4].kind = NodeKind::ProjectFile;
  // The path decides whether "m-unshare" is offered: this one under .korvale/files gets it, while
  // src/main.cpp below does not, although both cases pass shared_files as true.
  doc.nodes[4].project_file_path = ".korvale/files/shot.png";
  doc.nodes[5].kind = NodeKind::Portal;
  doc.nodes[6].kind = NodeKind::ProjectFile;
  doc.nodes[6].project_file_path = "src/main.cpp";
  testing::ModelPort port(doc);
  // The same choices go to all the cases, so the plain terminal also shows that roles and models
  // on offer add no rows to a node without an agent.
  const AgentChoices choices{.roles = {"Builder"}, .models = {"opus", "sonnet"}};
  const std::vector<std::string> lock_front_delete = {"m-lock", "m-front", "m-delete"};
  // A file node takes a colour too.
  const std::vector<std::string> lock_front_colour_delete = {"m-lock", "m-front", "swatches:Colour", "m-delete"};
  struct Case {
    const char* what;
    MenuTarget target;
    NodeState state;
    std::vector<std::string> rows;
  };
  // Several cases differ from a neighbour in one fact only. Active tab 0 gives no "m-close-tab"
  // and active tab 2 does; unsaved_note adds "m-discard-note"; without shared_files the file under
  // .korvale/files loses "m-unshare". With several nodes, only shared entries remain: a note and a
  // rectangle get the "Colour" swatches, not the note's text and background rows. An id the
  // document lacks, 99, still yields lock, front and delete.
  const Case cases[] = {
      {"the canvas",
       target::Canvas{{10, 20}},
       {},
       {"m-new-agent", "m-new-term", "m-new-note", "m-new-portal", "m-new-files", "m-new-role", "m-select-all",
        "m-tidy", "m-fit"}},
      {"a plain terminal",
       target::Nodes{{id(1)}},
       {.selection = true},
       joined({{"m-copy", "m-paste", "m-rename", "m-configure", "m-restart"}, kRuns, lock_front_delete})},
      {"an agent",
       target::Nodes{{id(2)}},
       {},
       joined({{"m-paste", "m-rename", "m-configure", "m-compose", "m-restart"},
               kRuns,
               {"caption:Agent", "m-orchestrator", "m-skip", "caption:Role", "m-role-none", "m-role-Builder", "m-roles",
                "caption:Model", "m-model-default", "m-model-opus", "m-model-sonnet"},
               lock_front_delete})},
      {"two nodes", target::Nodes{{id(1), id(2)}}, {}, lock_front_delete},
      {"a note",
       target::Nodes{{id(3)}},
       {},
       {"m-rename", "m-save-note", "m-lock", "m-front", "caption:Text size",
        "m-note-size-default|m-note-size-S|m-note-size-M|m-note-size-L|m-note-size-XL", "caption:Font",
        "m-note-font-default|m-note-font-sans|m-note-font-mono", "caption:Text colour", "swatches:Text colour",
        "caption:Background", "swatches:Background", "m-delete"}},
      {"a note with edits not saved",
       target::Nodes{{id(3)}},
       {.unsaved_note = true},
       {"m-rename", "m-save-note", "m-discard-note", "m-lock", "m-front", "caption:Text size",
        "m-note-size-default|m-note-size-S|m-note-size-M|m-note-size-L|m-note-size-XL", "caption:Font",
        "m-note-font-default|m-note-font-sans|m-note-font-mono", "caption:Text colour", "swatches:Text colour",
        "caption:Background", "swatches:Background", "m-delete"}},
      {"a note and a rectangle",
       target::Nodes{{id(3), id(4)}},
       {},
       {"m-lock", "m-front", "swatches:Colour", "m-delete"}},
      {"a rectangle", target::Nodes{{id(4)}}, {}, {"m-lock", "m-front", "swatches:Colour", "m-delete"}},
      {"a shared file",
       target::Nodes{{id(5)}},
       {.shared_files = true},
       joined({{"m-rename", "m-open-file", "m-unshare"}, lock_front_colour_delete})},
      {"a shared file after the host's copy was adopted",
       target::Nodes{{id(5)}},
       {},
       joined({{"m-rename", "m-open-file"}, lock_front_colour_delete})},
      {"a project file",
       target::Nodes{{id(7)}},
       {.shared_files = true},
       joined({{"m-rename", "m-open-file"}, lock_front_colour_delete})},
      {"a portal on its first tab",
       target::Nodes{{id(6)}},
       {.tabs = 3, .active_tab = 0},
       joined({{"m-rename", "m-address", "m-profile-portal", "m-profile-workspace", "m-profile-global", "m-new-tab"},
               lock_front_delete})},
      {"a portal on a later tab",
       target::Nodes{{id(6)}},
       {.tabs = 3, .active_tab = 2},
       joined({{"m-rename", "m-address", "m-profile-portal", "m-profile-workspace", "m-profile-global", "m-new-tab",
                "m-close-tab"},
               lock_front_delete})},
      {"a connection", target::Connection{7}, {}, {"m-disconnect"}},
      {"a node that is gone", target::Nodes{{id(99)}}, {}, lock_front_delete},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shown(menu_rows(port.doc(), port.controller(), ui_tokens::Palette::dark(), c.target, c.state, choices)),
              c.rows)
        << c.what;
  }

  // A locked portal offers none of its own entries; a canvas on another
  // machine opens no file in this computer's application.
  doc.nodes[5].locked = true;
  // The document is changed after the first port was built from it, so the checks below read from
  // a second port built from the changed one.
  doc.remote_binding = model::RemoteBinding{};
  testing::ModelPort elsewhere(doc);
  const auto pal = ui_tokens::Palette::dark();
  // This is the same state as the later-tab case above, which did list "m-close-tab", so the lock
  // alone accounts for the missing entries, "m-rename" among them.
  EXPECT_EQ(shown(menu_rows(elsewhere.doc(), elsewhere.controller(), pal, target::Nodes{{id(6)}},
                            {.tabs = 3, .active_tab = 2})),
            (std::vector<std::string>{"m-lock", "m-front", "m-delete"}));
  // Against the shared-file case above only "m-open-file" is gone; unsharing is still offered on
  // the other machine's canvas.
  EXPECT_EQ(
      shown(menu_rows(elsewhere.doc(), elsewhere.controller(), pal, target::Nodes{{id(5)}}, {.shared_files = true})),
      joined({{"m-rename", "m-unshare"}, lock_front_colour_delete}));
}

// A draft starts "in this layer" only while a layer other than Base is
// shown with its chip; on Base and while a machine hides the layers it
// simply starts.
TEST(ContextMenu, ADraftStartsInTheLayerOnlyWhereALayerIsShown) {
  auto doc = canvas({terminal(1, "Draft", 0, 0)});
  doc.nodes[0].draft = true;
  testing::ModelPort port(doc);
  // Builds the rows anew for the given layer_shown and returns the label of "m-start". Nothing
  // else differs between the two calls.
  const auto start_label = [&](bool layer_shown) -> std::string {
    for (const auto& row : menu_rows(port.doc(), port.controller(), ui_tokens::Palette::dark(), target::Nodes{{id(1)}},
                                     {.layer_shown = layer_shown})) {
      if (const auto* e = std::get_if<MenuEntry>(&row); e && e->id == "m-start") return e->label;
    }
    // Returned when no row has that id, so a missing entry fails the comparison with a readable
    // text instead of an empty label.
    return "(no start entry)";
  };
  EXPECT_EQ(start_label(true), "Start in this layer");
  EXPECT_EQ(start_label(false), "Start");
}

TEST(ContextMenu, MarksFollowTheNodes) {
  auto doc = canvas({note(1, "A", 0, 0), note(2, "B", 600, 0), terminal(3, "T", 0, 600)});
  doc.nodes[0].note_style.text_size = model::node::NoteTextSize::Large;
  doc.nodes[1].note_style.text_size = model::node::NoteTextSize::Large;
  doc.nodes[0].note_style.mono = true;
  doc.nodes[0].custom_color = "#AABBCC";
  testing::ModelPort port(doc);
  const auto pal = ui_tokens::Palette::dark();
  // Collects the ids of selected segments and of entries whose hint is kChecked, in row order.
  // Swatch rows are passed over, so a current colour does not show up in the result.
  auto selected = [&](const MenuTarget& t) {
    std::vector<std::string> out;
    for (const auto& row : menu_rows(port.doc(), port.controller(), pal, t, {})) {
      if (const auto* s = std::get_if<SegmentedRow>(&row)) {
        for (const auto& item : s->items) {
          if (item.selected) out.push_back(item.id);
        }
      } else if (const auto* e = std::get_if<MenuEntry>(&row); e && e->hint == kChecked) {
        out.push_back(e->id);
      }
    }
    return out;
  };
  // Both notes are large; only one is mono, so no font item is selected.
  EXPECT_EQ(selected(target::Nodes{{id(1), id(2)}}), std::vector<std::string>{"m-note-size-L"});
  // With the first note alone, its mono font is no longer at odds with another note, so the font
  // item is marked as well.
  EXPECT_EQ(selected(target::Nodes{{id(1)}}), (std::vector<std::string>{"m-note-size-L", "m-note-font-mono"}));

  // The canvas's list of agents: the installed ones, in the offered order,
  // each tinted with its own colour.
  const auto agents =
      agent_rows({{preset::Codex{}, true}, {preset::Grok{}, false}, {preset::GeminiCli{}, true}}, pal, {5, 6});
  // Grok is offered but not installed, so three offers give two rows and Gemini moves up to index
  // 1.
  ASSERT_EQ(agents.size(), 2u);
  EXPECT_EQ(agents[0].id, "m-new-agent-codex");
  EXPECT_EQ(agents[0].label, "Codex");
  EXPECT_TRUE(agents[0].tint);
  // The point {5, 6} passed to agent_rows must come back inside the action, since that is where
  // the new agent is to be placed.
  const MenuAction add_gemini = menu_action::Agent{agent_action::Add{preset::GeminiCli{}, {5, 6}}};
  EXPECT_EQ(agents[1].action, add_gemini);
  // With nothing installed agent_rows returns no rows at all; the text shown in that case is added
  // by the view.
  EXPECT_TRUE(agent_rows({{preset::Codex{}, false}}, pal, {}).empty());
}

TEST(ContextMenu, TheAgentsListSitsBesideTheMenuInsideTheView) {
  struct Case {
    app_core::Point menu;
    size_t rows;
    app_core::Point at;
  };
  // The menu is 220 wide, so the list starts at 100 + 220 + 2 = 322, and 4 below the menu's top.
  // From x 1100 it would start at 1322 and, being 180 wide, end at 1502, past 1440; it goes left
  // instead, to 1100 - 2 - 180 = 918. Four rows of 28 with 4 of padding above and below are 120
  // high, so the lowest top is 900 - 8 - 120 = 772.
  const Case cases[] = {
      {{100, 100}, 3, {322, 104}},   // to the right
      {{1100, 100}, 3, {918, 104}},  // no room on the right: to the left
      {{100, 880}, 4, {322, 772}},   // kept 8 from the bottom
  };
  for (const Case& c : cases) {
    const auto at = submenu_position({1440, 900}, c.menu, c.rows);
    EXPECT_FLOAT_EQ(at.x, c.at.x) << c.menu.x;
    EXPECT_FLOAT_EQ(at.y, c.at.y) << c.menu.y;
  }
}

}  // namespace
}  // namespace korvale_desktop::canvas::surface
