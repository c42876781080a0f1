/*
 * Pins down which palette entries appear for a given canvas state, in what order, and with which
 * hint and command. Each test fills a Built, asks it for the entries and then compares whole title
 * lists where order matters, or looks single titles up with find where presence does. Two tests go
 * a step further and run the entries' match texts through the palette's ranking, so a new or
 * renamed entry can fail them by outranking an old one. Canvases come from the shared fixtures,
 * where nodes are addressed by small numbers.
 */
#include "korvale-desktop/canvas/surface/palette/palette_entries.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "app_core/canvas/palette_match.h"
#include "app_core/testing/test_util.h"

namespace korvale_desktop::canvas::surface::palette {
namespace {

using app_core::canvas::minimap::MinimapMode;
using app_core::fixture::canvas;
using app_core::fixture::id;
using app_core::fixture::node;
using app_core::fixture::note;
using app_core::fixture::terminal;
using model::NodeKind;

// Keeps the list's order, so comparing the result checks the sequence as well as the contents.
std::vector<std::string> titles(const std::vector<CommandEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.title);
  return out;
}

// Gives the first entry with exactly this title, or null. The pointer refers into `entries`, so
// the vector has to stay alive while it is used; with a temporary list, compare against null
// within the same expression.
const CommandEntry* find(const std::vector<CommandEntry>& entries, std::string_view title) {
  auto it = std::ranges::find_if(entries, [&](const CommandEntry& e) { return e.title == title; });
  return it == entries.end() ? nullptr : &*it;
}

// Owns the document and the selection that PaletteState merely points to. Braces fill the members
// in order: document, selection, state.
struct Built {
  model::WorkspaceDocument doc;
  std::set<model::NodeId> selection;
  PaletteState state;
  std::vector<CommandEntry> entries() {
    // Set on each call rather than once, so the pointers are right even if the Built was copied or
    // moved, and changes made to the state between two calls show up in the next list.
    state.document = &doc;
    state.selection = &selection;
    return command_entries(state);
  }
};

// The exact list for a canvas with no nodes, selection, views, agents or layers: adding, renaming
// or moving a fixed command means changing `want`. The sandbox entry is there because the state is
// not remote by default.
TEST(PaletteEntries, EmptyCanvasListsTheFixedCommandsInOrder) {
  Built b{canvas(), {}, {}};
  // Level 1 differs from the default 0, so the test can tell a state that was read from the
  // fallback: "medium" is missing from `want`, where the fallback would leave out "quiet".
  b.state.sound = SoundState{.on = true, .level = 1};
  const std::vector<std::string> want = {
      "New terminal", "New note", "New browser portal", "New file tree", "Fit all", "Zoom in", "Zoom out",
      "Reset zoom", "Minimap: always show", "Minimap: hide", "Select all", "Undo", "Redo", "Show usage",
      "Running agents\u2026", "Settings\u2026", "Usage statistics\u2026", "Agent accounts\u2026",
      "Agent roles\u2026", "Privacy settings\u2026", "Export audit log\u2026",
      "Trust this project's sandbox setup", "Turn sound cues off", "Sound volume: quiet", "Sound volume: full",
      "Configure agent\u2026", "Prompt selected agents\u2026", "Pair a phone or browser\u2026",
      "Report a problem\u2026", "About Korvale", "Check for updates", "Open the user manual", "Sync settings\u2026",
      "Team\u2026", "Tidy up", "Save canvas as arrangement\u2026", "Show arrangements"};
  const auto entries = b.entries();
  EXPECT_EQ(titles(entries), want);
  EXPECT_EQ(find(entries, "Redo")->hint, "Ctrl+Shift+Z");
  EXPECT_EQ(find(entries, "Open the user manual")->hint, "F1");
  // The words after the dot exist in the match text alone; the entry's title stays as it is in
  // `want`.
  EXPECT_EQ(match_text(*find(entries, "Open the user manual")), "Open the user manual \u00b7 help");
  EXPECT_EQ(match_text(*find(entries, "Undo")), "Undo");
  // Comparing commands checks the payload too: a NewNode with another kind would not be equal.
  EXPECT_EQ(find(entries, "New note")->command, Command{command::NewNode{NodeKind::MarkdownNote}});
}

// A sheet's own title or the guide's word for it finds its entry first.
TEST(PaletteEntries, TheNamesOfTheSheetsFindTheirEntries) {
  Built b{canvas(), {}, {}};
  const auto entries = b.entries();
  std::vector<std::string> texts;
  // Kept parallel to `entries`, one text per entry, because the ranking answers with positions in
  // this list.
  for (const auto& e : entries) texts.push_back(match_text(e));
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"companion", "Pair a phone or browser\u2026"}, {"help", "Open the user manual"},
      {"statistics", "Usage statistics\u2026"},       {"roles", "Agent roles\u2026"},
      {"privacy", "Privacy settings\u2026"},          {"sync", "Sync settings\u2026"},
      {"team", "Team\u2026"},                         {"about", "About Korvale"},
  };
  for (const auto& [query, title] : cases) {
    const auto ranked = app_core::canvas::palette::rank(query, texts);
    // Stops the test before front() is called on an empty result.
    ASSERT_FALSE(ranked.empty()) << query;
    EXPECT_EQ(entries[ranked.front()].title, title) << query;
  }
}

// What a user types, in the guide's words or a command's, finds that
// command first: the query as typed, from a word start, before letters
// scattered over other entries ("Team" is not "Switch To layer: Add Mul").
// The canvas is inside a layer, with a merge test's and a review's nodes
// and an agent, so that every group of entries is there to compete.
TEST(PaletteEntries, WhatTheGuideSaysToTypeComesFirst) {
  using L = layers::manifest::LayerLifecycle;
  // The titles are picked to collide with commands: "Merge test: Add mul" competes for "merge" and
  // "Review: Add mul" for "review", yet the layer's own commands must win. "reviewer" has to find
  // the node of that name, though "Review changes" carries the same word as its hint, since hints
  // are not matched.
  Built b{canvas({terminal(1, "Merge test: Add mul"), note(2, "Review: Add mul"), terminal(3, "Reviewer"),
                  node(4, NodeKind::FileTree, "src")}),
          {},
          {}};
  // Both agents count as installed, so "codex" and "new agent" have entries to find; for "new
  // agent" the one offered first is expected.
  b.state.offered = {{model::node::preset::ClaudeCode{}, true}, {model::node::preset::Codex{}, true}};
  b.state.sound = SoundState{.on = true, .level = 1};
  // The id has no "team:" prefix, so both a stamp and a delete entry take part.
  b.state.arrangements = {{"mine", "Trio"}};
  // The fields are id, name, active and lifecycle. "l1" is active, which brings in the full set of
  // layer commands, and the archived "Team page" adds "Restore layer: Team page" as a rival for
  // "team".
  b.state.layers = {{"base", "Base", false, L::Available},
                    {"l1", "Add mul", true, L::Available},
                    {"l2", "Team page", false, L::Archived}};
  const auto entries = b.entries();
  std::vector<std::string> texts;
  for (const auto& e : entries) texts.push_back(match_text(e));
  // "team" and "Team" expect the same entry, so case must not change the winner. Several queries
  // are fragments, such as "show arr" and "pull".
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"team", "Team\u2026"},
      {"Team", "Team\u2026"},
      {"fit", "Fit all"},
      {"new agent", "New agent: Claude Code"},
      {"codex", "New agent: Codex"},
      {"new terminal", "New terminal"},
      {"new note", "New note"},
      {"portal", "New browser portal"},
      {"file tree", "New file tree"},
      {"usage", "Show usage"},
      {"running", "Running agents\u2026"},
      {"statistics", "Usage statistics\u2026"},
      {"accounts", "Agent accounts\u2026"},
      {"roles", "Agent roles\u2026"},
      {"settings", "Settings\u2026"},
      {"sound", "Turn sound cues off"},
      {"prompt", "Prompt selected agents\u2026"},
      {"tidy", "Tidy up"},
      {"arrangement", "Save canvas as arrangement\u2026"},
      {"show arr", "Show arrangements"},
      {"stamp", "Stamp arrangement \u00b7 Trio"},
      {"layer", "New layer from this one"},
      {"review", "Review changes"},
      {"merge", "Test the merge"},
      {"commit", "Commit all changes"},
      {"pull", "Open pull request"},
      {"switch", "Switch to layer: Base"},
      {"restore", "Restore layer: Team page"},
      {"archive", "Archive layer: Add mul"},
      {"help", "Open the user manual"},
      {"manual", "Open the user manual"},
      {"pair", "Pair a phone or browser\u2026"},
      {"minimap", "Minimap: always show"},
      {"zoom in", "Zoom in"},
      {"undo", "Undo"},
      {"sync", "Sync settings\u2026"},
      {"update", "Check for updates"},
      {"problem", "Report a problem\u2026"},
      {"audit", "Export audit log\u2026"},
      {"privacy", "Privacy settings\u2026"},
      {"reviewer", "Go to: Reviewer"},
      {"src", "Go to: src"},
  };
  for (const auto& [query, title] : cases) {
    const auto ranked = app_core::canvas::palette::rank(query, texts);
    // An unmatched query ends the test here, while a wrong winner below is reported and the loop
    // goes on.
    ASSERT_FALSE(ranked.empty()) << query;
    EXPECT_EQ(entries[ranked.front()].title, title) << '"' << query << '"';
  }
}

// One selection by fixture number, with the titles that must and must not be listed; `name`
// appears in failure messages.
struct SelectionCase {
  const char* name;
  std::vector<uint64_t> selected;
  std::vector<std::string> present;
  std::vector<std::string> absent;
};

// The rows sit on the thresholds: renaming needs exactly one node, saving a note needs that node
// to be a note, tidying a selection needs two, and saving a selection as an arrangement needs one.
TEST(PaletteEntries, SelectionDecidesRenameSaveNoteAndTidy) {
  const SelectionCase cases[] = {
      {"nothing", {}, {"Tidy up", "Save canvas as arrangement\u2026"},
       {"Rename selection", "Save note as file\u2026", "Tidy up selection"}},
      {"one terminal", {1}, {"Rename selection", "Tidy up", "Save selection as arrangement\u2026"},
       {"Save note as file\u2026"}},
      {"one note", {2}, {"Rename selection", "Save note as file\u2026"}, {}},
      {"two nodes", {1, 2}, {"Tidy up selection"}, {"Rename selection", "Save note as file\u2026", "Tidy up"}},
  };
  for (const auto& c : cases) {
    // A new Built for each row keeps one row's selection out of the next. Node 1 is the terminal
    // and node 2 the note.
    Built b{canvas({terminal(1, "Shell"), note(2, "Plan")}), {}, {}};
    for (uint64_t n : c.selected) b.selection.insert(id(n));
    const auto entries = b.entries();
    for (const auto& t : c.present) EXPECT_NE(find(entries, t), nullptr) << c.name << ": " << t;
    // Titles are matched whole, so "Tidy up" counts as absent when the list has "Tidy up
    // selection".
    for (const auto& t : c.absent) EXPECT_EQ(find(entries, t), nullptr) << c.name << ": " << t;
  }
  Built one{canvas({note(2, "Plan")}), {id(2)}, {}};
  const auto entries = one.entries();
  EXPECT_EQ(find(entries, "Rename selection")->hint, "F2");
  // The command names the selected node itself, so running it does not depend on a later
  // selection.
  EXPECT_EQ(find(entries, "Save note as file\u2026")->command, Command{command::SaveNote{id(2)}});
}

TEST(PaletteEntries, AgentsServiceRemoteAndNodes) {
  // Two nodes must be passed over for different reasons: the note has a suitable kind but a title
  // of spaces, and the text block has a title but an unsuitable kind.
  model::WorkspaceDocument doc = canvas({terminal(1, "Shell"), note(2, "   "), node(3, NodeKind::TextBlock, "Words"),
                                         node(4, NodeKind::FileTree, "src"), node(5, NodeKind::Portal, "Docs")});
  Built b{std::move(doc), {}, {}};
  // Codex is offered but not available on the machine. It sits between two available agents, so
  // the check also shows that leaving it out keeps the others in order.
  b.state.offered = {{model::node::preset::Shell{}, true},
                     {model::node::preset::Codex{}, false},
                     {model::node::preset::ClaudeCode{}, true}};
  b.state.service_down = "build box";
  b.state.remote = true;
  // Off and at level 2, both unlike the defaults: the toggle must read "on", and "full" is the
  // level left out.
  b.state.sound = SoundState{.on = false, .level = 2};
  const auto entries = b.entries();
  const auto t = titles(entries);
  // Guards the fixed indexes below and the step back of three from the end.
  ASSERT_GE(t.size(), 4u);
  EXPECT_EQ(t[0], "Restart the terminal service on build box\u2026");
  EXPECT_EQ(t[1], "New agent: Shell");
  EXPECT_EQ(t[2], "New agent: Claude Code");
  EXPECT_EQ(t[3], "New terminal");
  EXPECT_EQ(find(entries, "New agent: Codex"), nullptr);
  EXPECT_EQ(find(entries, "Trust this project's sandbox setup"), nullptr);
  EXPECT_NE(find(entries, "Turn sound cues on"), nullptr);
  EXPECT_NE(find(entries, "Sound volume: quiet"), nullptr);
  EXPECT_NE(find(entries, "Sound volume: medium"), nullptr);
  EXPECT_EQ(find(entries, "Sound volume: full"), nullptr);
  // Titled nodes, in document order, with their kind; a blank title and a
  // text block get none.
  const std::vector<std::string> tail(t.end() - 3, t.end());
  // The last three entries are the nodes because that group is added last: five nodes, less the
  // blank note and the text block.
  EXPECT_EQ(tail, (std::vector<std::string>{"Go to: Shell", "Go to: src", "Go to: Docs"}));
  EXPECT_EQ(find(entries, "Go to: src")->hint, "files");
  EXPECT_EQ(find(entries, "Go to: Docs")->command, Command{command::GoToNode{id(5)}});
  EXPECT_EQ(find(entries, "Go to: Words"), nullptr);

  // An empty string is not the same as no value: the service is still down, but on this computer,
  // so the title names no machine.
  b.state.service_down = "";
  EXPECT_EQ(titles(b.entries())[0], "Restart the terminal service\u2026");
}

// Read together, the rows give the order of the "M" key: Auto to On, On to Off, Off back to Auto.
// In each row exactly one of the two remaining modes has the hint.
TEST(PaletteEntries, MinimapLeavesOutTheCurrentModeAndHintsTheNext) {
  struct Case {
    MinimapMode mode;
    std::vector<std::pair<std::string, std::string>> want;  // title, hint
  };
  const Case cases[] = {
      {MinimapMode::Auto, {{"Minimap: always show", "M"}, {"Minimap: hide", ""}}},
      {MinimapMode::On, {{"Minimap: show automatically", ""}, {"Minimap: hide", "M"}}},
      {MinimapMode::Off, {{"Minimap: show automatically", "M"}, {"Minimap: always show", ""}}},
  };
  for (const auto& c : cases) {
    Built b{canvas(), {}, {}};
    b.state.minimap = c.mode;
    std::vector<std::pair<std::string, std::string>> got;
    // The other groups are filtered out by title prefix, so changes elsewhere in the list do not
    // affect the comparison.
    for (const auto& e : b.entries()) {
      if (e.title.starts_with("Minimap:")) got.emplace_back(e.title, std::string(e.hint));
    }
    EXPECT_EQ(got, c.want) << static_cast<int>(c.mode);
  }
}

TEST(PaletteEntries, SavedViewsAndArrangements) {
  model::WorkspaceDocument doc = canvas();
  // One view without a name and one with: slot 3 becomes "view 3" and slot 5 "view 5 · Review".
  // The gaps show that the number comes from the slot, not from the position in the list.
  doc.saved_views.views = {{.slot = 3, .name = std::nullopt}, {.slot = 5, .name = "Review"}};
  Built b{std::move(doc), {}, {}};
  // The two ids differ in the "team:" prefix, which alone decides that "Trio" can be deleted and
  // "Pair" cannot.
  b.state.arrangements = {{"mine", "Trio"}, {"team:shared", "Pair"}};
  const auto entries = b.entries();
  EXPECT_EQ(find(entries, "Go to view 3")->hint, "Alt+3");
  EXPECT_EQ(find(entries, "Delete view 3")->command, Command{command::DeleteView{3}});
  EXPECT_EQ(find(entries, "Go to view 5 \u00b7 Review")->command, Command{command::RecallView{5}});
  EXPECT_NE(find(entries, "Delete view 5 \u00b7 Review"), nullptr);
  EXPECT_NE(find(entries, "Stamp arrangement \u00b7 Trio"), nullptr);
  EXPECT_NE(find(entries, "Delete arrangement \u00b7 Trio"), nullptr);
  EXPECT_NE(find(entries, "Stamp arrangement \u00b7 Pair"), nullptr);
  EXPECT_EQ(find(entries, "Delete arrangement \u00b7 Pair"), nullptr);
}

// Covers the layer group by its titles, by its commands and by its absence when no chip is active.
TEST(PaletteEntries, LayerGroup) {
  using L = layers::manifest::LayerLifecycle;
  // One chip per lifecycle besides the base, whose id is "base" but whose name is "main", so
  // titles and ids cannot be mixed up unnoticed. All start inactive; "coming" is still
  // provisioning and appears in no expected list.
  const std::vector<LayerChip> layers = {{"base", "main", false, L::Available},
                                         {"l1", "fix", false, L::Available},
                                         {"l2", "old", false, L::Archived},
                                         {"l3", "broken", false, L::Failed},
                                         {"l4", "coming", false, L::Provisioning}};
  // Works on a copy and marks the chip with this id, so `layers` itself stays without an active
  // one for the check at the end.
  auto with_active = [&](std::string_view id) {
    auto chips = layers;
    for (auto& chip : chips) chip.active = chip.id == id;
    return chips;
  };
  struct Case {
    const char* current;
    bool merge_test;
    std::vector<std::string> want;
    // Last and defaulted, so that just the row with a machine attached has to give it.
    bool machines = false;
  };
  const Case cases[] = {
      {"base", false,
       {"New layer from this one", "Switch to layer: fix", "Restore layer: old", "Remove failed layer: broken"}},
      {"base", true,
       {"New layer from this one", "Switch to layer: fix", "Restore layer: old", "Remove failed layer: broken",
        "Stop the merge test"}},
      {"l1", false,
       {"New layer from this one", "Switch to layer: main", "Restore layer: old", "Remove failed layer: broken",
        "Review changes", "Test the merge", "Commit all changes", "Open pull request", "Archive layer: fix"}},
      // A machine attached hides the chip, not the way back to Base or
      // out of a layer; only making a layer, which would be refused, goes.
      {"l1", false,
       {"Switch to layer: main", "Restore layer: old", "Remove failed layer: broken", "Review changes",
        "Test the merge", "Commit all changes", "Open pull request", "Archive layer: fix"},
       true},
  };
  for (const auto& c : cases) {
    Built b{canvas(), {}, {}};
    b.state.layers = with_active(c.current);
    b.state.merge_test_running = c.merge_test;
    b.state.machines_attached = c.machines;
    std::vector<std::string> got;
    for (const auto& e : b.entries()) {
      // Selects by command type rather than by title, which catches any layer entry whatever it is
      // called. The comparison below includes the order: new layer, then the other layers in chip
      // order, then the current layer's own actions.
      if (std::holds_alternative<command::NewLayer>(e.command) ||
          std::holds_alternative<command::RunLayerAction>(e.command)) {
        got.push_back(e.title);
      }
    }
    EXPECT_EQ(got, c.want) << c.current << c.merge_test << c.machines;
  }
  Built b{canvas(), {}, {}};
  b.state.layers = with_active("l1");
  const auto entries = b.entries();
  EXPECT_EQ(find(entries, "Test the merge")->hint, "build + tests");
  // Each entry carries the same value the layer menu emits.
  namespace la = layer_action;
  // Actions on another layer carry that layer's id and the rest carry the active "l1". "Switch to
  // layer: main" holds "base", the id, not the name shown.
  const std::pair<const char*, LayerAction> emitted[] = {
      {"Archive layer: fix", la::Archive{"l1"}},        {"Switch to layer: main", la::Switch{"base"}},
      {"Restore layer: old", la::Restore{"l2"}},        {"Remove failed layer: broken", la::RemoveFailed{"l3"}},
      {"Commit all changes", la::CommitAll{"l1"}},      {"Open pull request", la::OpenPullRequest{"l1"}},
      {"Review changes", la::Review{"l1"}},             {"Test the merge", la::TestMerge{"l1"}},
  };
  for (const auto& [title, action] : emitted) {
    // Must come first: the next line dereferences the result.
    ASSERT_NE(find(entries, title), nullptr) << title;
    EXPECT_EQ(find(entries, title)->command, Command{command::RunLayerAction{action}}) << title;
  }
  EXPECT_EQ(find(entries, "New layer from this one")->command, Command{command::NewLayer{}});
  // No chips, or none active: no layer entries.
  b.state.layers = layers;
  // Chips exist here but none is active. This entry stands for the whole group, as it is the first
  // one added once an active chip is found.
  EXPECT_EQ(find(b.entries(), "New layer from this one"), nullptr);
  b.state.layers.clear();
  EXPECT_EQ(find(b.entries(), "New layer from this one"), nullptr);
}

}  // namespace
}  // namespace korvale_desktop::canvas::surface::palette
