/*
 * Builds the palette's list in one pass over a PaletteState: command_entries appends group after
 * group to a Builder, and add_layers supplies the layer group near the end. The order of the add
 * calls is the order of the list. Most conditions leave an entry out, while some swap its title,
 * so an entry that is present is meant to be runnable. Titles are composed here, commands carry
 * ids or values rather than titles, and match_text later widens what a query can hit without
 * changing the title shown.
 */
#include "korvale-desktop/canvas/surface/palette/palette_entries.h"

#include <fmt/format.h>

#include "app_core/canvas/minimap_picture.h"
#include "platform/text/utf8.h"

namespace korvale_desktop::canvas::surface::palette {

namespace ctl = app_core::canvas::controller;
using app_core::canvas::minimap::MinimapMode;
using model::NodeKind;

// The extra word is chosen by the command's type, not by the title, so renaming an entry keeps it.
// The hint is not part of the text: a query cannot match "Ctrl+Z".
std::string match_text(const CommandEntry& entry) {
  if (std::holds_alternative<command::OpenHelp>(entry.command)) return entry.title + " \u00b7 help";
  // Found by the name its sheet and the guide give it too.
  if (std::holds_alternative<command::PairDevice>(entry.command)) return entry.title + " \u00b7 companion";
  return entry.title;
}

namespace {

// The views point at string literals, which live as long as the program; CommandEntry keeps the
// hint as a view and does not own its text. A kind without a case gets no hint.
std::string_view kind_hint(NodeKind kind) {
  switch (kind) {
    case NodeKind::Terminal:
      return "terminal";
    case NodeKind::MarkdownNote:
      return "note";
    case NodeKind::FileTree:
      return "files";
    case NodeKind::ProjectFile:
      return "file";
    case NodeKind::Portal:
      return "portal";
    default:
      return "";
  }
}

// A list of exclusions: a new NodeKind gets a "Go to" entry unless it is named here, and an empty
// hint until kind_hint has a case for it.
bool goes_to(NodeKind kind) {
  return kind != NodeKind::Rectangle && kind != NodeKind::Stroke && kind != NodeKind::Label &&
         kind != NodeKind::TextBlock;
}

class Builder {
 public:
  std::vector<CommandEntry> out;
  // The hint is stored as a view, so pass a literal or other text that outlives the entries, not a
  // temporary string.
  void add(std::string title, Command command, std::string_view hint = "") {
    out.push_back(CommandEntry{std::move(title), std::move(command), hint});
  }
};

// The active chip decides the group. Without one nothing is added; on the base layer the entries
// about other layers come first, plus the merge test's stop; inside a layer its own actions
// follow.
void add_layers(Builder& b, const PaletteState& s) {
  const LayerChip* active = active_chip(s.layers);
  if (!active) return;
  const std::string& current = active->id;
  namespace la = layer_action;
  // Wraps twice, the concrete action into LayerAction and that into RunLayerAction, so that one
  // command type covers the actions on existing layers.
  auto on = [](auto action) { return command::RunLayerAction{LayerAction{std::move(action)}}; };
  using layers::manifest::LayerLifecycle;
  // Refused with machines attached: no form to fill in for nothing.
  if (!s.machines_attached) b.add("New layer from this one", command::NewLayer{});
  for (const LayerChip& l : s.layers) {
    if (l.id == current) continue;
    switch (l.lifecycle) {
      case LayerLifecycle::Available:
        b.add("Switch to layer: " + l.name, on(la::Switch{l.id}));
        break;
      case LayerLifecycle::Archived:
        b.add("Restore layer: " + l.name, on(la::Restore{l.id}));
        break;
      case LayerLifecycle::Failed:
        b.add("Remove failed layer: " + l.name, on(la::RemoveFailed{l.id}));
        break;
      // A layer still being provisioned is listed under no action.
      case LayerLifecycle::Provisioning:
        break;
    }
  }
  // Compares the id, not the name, which may be something else, such as "main". The entries below
  // act on the current layer and are not offered for the base.
  if (current == "base") {
    if (s.merge_test_running) b.add("Stop the merge test", on(la::StopMergeTest{}));
    return;
  }
  b.add("Review changes", on(la::Review{current}), "reviewer");
  if (s.merge_test_running) {
    b.add("Stop the merge test", on(la::StopMergeTest{}));
  } else {
    b.add("Test the merge", on(la::TestMerge{current}), "build + tests");
  }
  b.add("Commit all changes", on(la::CommitAll{current}));
  b.add("Open pull request", on(la::OpenPullRequest{current}), "gh / glab");
  b.add("Archive layer: " + active->name, on(la::Archive{current}));
}

}  // namespace

// Both pointers are dereferenced at once, so they must be set before the call. The entries copy
// what they need from the state, apart from the hints, which are views of literals.
std::vector<CommandEntry> command_entries(const PaletteState& s) {
  const model::WorkspaceDocument& doc = *s.document;
  const std::set<model::NodeId>& selection = *s.selection;
  Builder b;
  // 1. The terminal service, while it does not answer.
  if (s.service_down) {
    // Three states: no value adds nothing, an empty string means this computer, and "build box"
    // gives "Restart the terminal service on build box…".
    b.add(s.service_down->empty() ? "Restart the terminal service\u2026"
                                  : fmt::format("Restart the terminal service on {}\u2026", *s.service_down),
          command::RestartService{});
  }
  // 2.-3. New agents on this machine, new nodes.
  for (const auto& [preset, available] : s.offered) {
    // An agent the machine lacks is left out rather than listed as unavailable.
    if (available) b.add(fmt::format("New agent: {}", preset.label()), command::NewAgent{preset});
  }
  b.add("New terminal", command::NewNode{NodeKind::Terminal});
  b.add("New note", command::NewNode{NodeKind::MarkdownNote});
  b.add("New browser portal", command::NewNode{NodeKind::Portal});
  b.add("New file tree", command::NewNode{NodeKind::FileTree});
  // 4. The view.
  b.add("Fit all", command::ControllerAction{ctl::action::FitAll{}}, "Ctrl+1");
  b.add("Zoom in", command::ControllerAction{ctl::action::ZoomIn{}}, "Ctrl+=");
  b.add("Zoom out", command::ControllerAction{ctl::action::ZoomOut{}}, "Ctrl+-");
  b.add("Reset zoom", command::ControllerAction{ctl::action::ZoomReset{}}, "Ctrl+0");
  // 5. The minimap modes other than the current one; "M" on the one the
  // key would choose.
  const std::pair<MinimapMode, const char*> modes[] = {{MinimapMode::Auto, "Minimap: show automatically"},
                                                       {MinimapMode::On, "Minimap: always show"},
                                                       {MinimapMode::Off, "Minimap: hide"}};
  for (const auto& [mode, title] : modes) {
    // With Auto current, its own entry is skipped, "always show" gets "M" because it is the next
    // mode, and "hide" gets no key.
    if (mode != s.minimap) b.add(title, command::SetMinimap{mode}, mode == app_core::canvas::minimap::next_mode(s.minimap) ? "M" : "");
  }
  // 6. Editing.
  b.add("Select all", command::ControllerAction{ctl::action::SelectAll{}}, "Ctrl+A");
  b.add("Undo", command::ControllerAction{ctl::action::Undo{}}, "Ctrl+Z");
  b.add("Redo", command::ControllerAction{ctl::action::Redo{}}, "Ctrl+Shift+Z");
  // 7. One selected node.
  if (selection.size() == 1) {
    b.add("Rename selection", command::RenameSelected{}, "F2");
    // The size check makes begin() valid. An id the document does not find still gets the rename
    // entry, but not the note entry.
    const model::StoredNode* n = doc.find_node(*selection.begin());
    if (n != nullptr && n->kind == NodeKind::MarkdownNote) b.add("Save note as file\u2026", command::SaveNote{n->id});
  }
  // 8.-9. Usage and the sheets.
  b.add("Show usage", command::ShowUsage{});
  b.add("Running agents\u2026", command::RunningAgents{});
  b.add("Settings\u2026", command::ShowSettings{}, "Ctrl+,");
  b.add("Usage statistics\u2026", command::ShowStatistics{});
  b.add("Agent accounts\u2026", command::ShowAccounts{});
  b.add("Agent roles\u2026", command::ShowRoles{});
  b.add("Privacy settings\u2026", command::ShowPrivacy{});
  b.add("Export audit log\u2026", command::ExportAudit{});
  // 10. The sandbox, only on this computer.
  if (!s.remote) b.add("Trust this project's sandbox setup", command::TrustSandbox{});
  // 11. Sound: cues count as on at the quiet level until the state is read.
  const SoundState sound = s.sound.value_or(SoundState{});
  b.add(sound.on ? "Turn sound cues off" : "Turn sound cues on", command::ToggleSound{});
  static constexpr const char* kLevels[] = {"quiet", "medium", "full"};
  for (int level = 0; level < 3; ++level) {
    // The current level is skipped: at level 1, "quiet" and "full" are offered.
    if (level != sound.level) b.add(fmt::format("Sound volume: {}", kLevels[level]), command::SoundVolume{level});
  }
  // 12. Agents and help.
  b.add("Configure agent\u2026", command::ConfigureAgent{});
  b.add("Prompt selected agents\u2026", command::PromptSelected{}, "Ctrl+Enter");
  b.add("Pair a phone or browser\u2026", command::PairDevice{});
  b.add("Report a problem\u2026", command::ReportProblem{});
  b.add("About Korvale", command::ShowAbout{});
  b.add("Check for updates", command::CheckUpdates{});
  b.add("Open the user manual", command::OpenHelp{}, "F1");
  b.add("Sync settings\u2026", command::ShowSync{});
  b.add("Team\u2026", command::ShowTeam{});
  // 13.-14. Layout and arrangements.
  b.add(selection.size() < 2 ? "Tidy up" : "Tidy up selection", command::TidyUp{});
  // One selected node is enough here, while tidying a selection takes two. With one node selected
  // the list therefore has "Tidy up" next to "Save selection as arrangement…".
  b.add(selection.empty() ? "Save canvas as arrangement\u2026" : "Save selection as arrangement\u2026",
        command::SaveArrangement{});
  b.add(s.library_shown ? "Hide arrangements" : "Show arrangements", command::ToggleArrangements{});
  for (const auto& [id, name] : s.arrangements) {
    b.add("Stamp arrangement \u00b7 " + name, command::StampArrangement{id});
    // Arrangements whose id starts with "team:" can be stamped but not deleted from the palette.
    if (!id.starts_with("team:")) b.add("Delete arrangement \u00b7 " + name, command::DeleteArrangement{id});
  }
  // 15. Saved views, with Alt+slot.
  static constexpr const char* kAltHints[] = {"", "Alt+1", "Alt+2", "Alt+3", "Alt+4", "Alt+5",
                                              "Alt+6", "Alt+7", "Alt+8", "Alt+9"};
  for (const model::StoredSavedView& v : doc.saved_views.views) {
    std::string label = fmt::format("view {}", v.slot);
    if (v.name) label += " \u00b7 " + *v.name;
    // The slot is the index into kAltHints, whose first element is a filler for slot 0. The range
    // check must come before the lookup; a slot such as 12 keeps its entries and merely has no
    // hint.
    b.add("Go to " + label, command::RecallView{v.slot}, v.slot >= 1 && v.slot <= 9 ? kAltHints[v.slot] : "");
    b.add("Delete " + label, command::DeleteView{v.slot});
  }
  // 16.-17. Layers and the titled nodes.
  add_layers(b, s);
  for (const model::StoredNode& n : doc.nodes) {
    // Trimming serves the blank test alone; the entry shows the title as stored.
    if (!goes_to(n.kind) || text::trim(n.title).empty()) continue;
    b.add("Go to: " + n.title, command::GoToNode{n.id}, kind_hint(n.kind));
  }
  // `b.out` is a member, so a plain return would copy the vector; the move hands it over.
  return std::move(b.out);
}

}  // namespace korvale_desktop::canvas::surface::palette
