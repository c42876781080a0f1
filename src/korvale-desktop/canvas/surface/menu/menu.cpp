/*
 * Builds the canvas's context menus as plain lists of rows, each with an id, a label, a hint or
 * check mark and the action to run if it is chosen; nothing is carried out here. menu_rows picks
 * one of three menus by target: the empty canvas, a connection or a set of nodes, and the helpers
 * append the longer blocks in the order they are shown. Results depend on the arguments alone, so
 * a menu shows the state at the time it was built. The "New agent here" row opens a submenu whose
 * rows come from agent_rows. The position functions then place both menus from the row count and
 * fixed sizes, without measuring what is drawn.
 */
#include "korvale-desktop/canvas/surface/menu/menu.h"

#include <algorithm>

#include <fmt/format.h>

#include "files/shared.h"
#include "korvale-desktop/canvas/paint/hues/hues.h"
#include "korvale-desktop/canvas/surface/draft_words/draft_words.h"

namespace korvale_desktop::canvas::surface {

namespace {

using ui_kit::icon::Icon;
namespace ctl = app_core::canvas::controller;

// Drops the lowest eight bits and prints the rest as six digits, so 0x3366ccff becomes "#3366cc".
// The digits are lower case, which is why stored colours go through lowered before they are
// compared.
std::string hex(ui_tokens::Color c) { return fmt::format("#{:06x}", c >> 8); }

// The value every listed node that exists has, all alike; none when one
// lacks it or two differ.
template <typename Get>
std::optional<std::string> common_value(const model::WorkspaceDocument& document, const std::vector<model::NodeId>& ids,
                                        Get get) {
  std::optional<std::string> common;
  // Tells the first node found from the later ones: the first sets the value and the rest must
  // match it.
  bool first = true;
  for (model::NodeId id : ids) {
    const model::StoredNode* n = document.find_node(id);
    // An id without a node is skipped and does not count as lacking the value. If no id has a
    // node, the result is none.
    if (n == nullptr) continue;
    std::optional<std::string> v = get(*n);
    if (!v) return std::nullopt;
    if (first) {
      common = v;
      first = false;
    } else if (common != v) {
      return std::nullopt;
    }
  }
  return common;
}

// The lambda takes an unsigned char because tolower is undefined for the negative values a plain
// char can hold. An empty optional passes through.
std::optional<std::string> lowered(std::optional<std::string> v) {
  if (v) std::transform(v->begin(), v->end(), v->begin(), [](unsigned char c) { return std::tolower(c); });
  return v;
}

template <typename MakeAction>
SwatchRow swatch_row(const ui_tokens::Palette& pal, std::string_view prefix, std::string label,
                     const std::optional<std::string>& common, MakeAction make) {
  // The label is copied and not moved, since each swatch's own label below is built from it.
  SwatchRow row{label, {}};
  // The colours come from the palette, but what an action stores is the hex text. A swatch is
  // therefore marked only while the current palette still gives that same value; a node coloured
  // under a different palette may show no mark at all.
  const std::pair<const char*, ui_tokens::Color> colours[] = {{"blue", pal.wire_peer},     {"green", pal.success_fill},
                                                              {"amber", pal.warning_fill}, {"red", pal.danger_fill},
                                                              {"violet", pal.violet},      {"cyan", pal.cyan}};
  for (const auto& [name, c] : colours) {
    const std::string value = hex(c);
    row.swatches.push_back({fmt::format("{}-{}", prefix, name), fmt::format("{}: {}", label, name), value,
                            common == value, make(std::optional<std::string>(value))});
  }
  // The default swatch has no value and its action carries none, which clears the colour. It is
  // not marked current, even when no node has a colour of its own.
  row.swatches.push_back({fmt::format("{}-none", prefix), fmt::format("{}: default", label), std::nullopt, false,
                          make(std::optional<std::string>())});
  return row;
}

// The names double as comparison keys: note_style_block compares the selection's common size with
// them, so they must stay distinct. The largest size leaves the switch to reach the final return,
// so each path yields a name.
std::string size_name(model::node::NoteTextSize size) {
  using model::node::NoteTextSize;
  switch (size) {
    case NoteTextSize::Small:
      return "Small";
    case NoteTextSize::Medium:
      return "Medium";
    case NoteTextSize::Large:
      return "Large";
    case NoteTextSize::XLarge:
      break;
  }
  return "Extra large";
}

// Text size, font, text colour and background of a selection of notes.
void note_style_block(std::vector<MenuRow>& rows, const model::WorkspaceDocument& document,
                      const ui_tokens::Palette& pal, const std::vector<model::NodeId>& ids) {
  namespace style = app_core::command::note_style;
  using menu_action::SetNoteStyle;
  using model::node::NoteTextSize;
  // The getter returns none for a note without a size of its own, so `size` holds a value only if
  // all the notes set the same one.
  const auto size = common_value(document, ids, [](const model::StoredNode& n) {
    return n.note_style.text_size ? std::optional(size_name(*n.note_style.text_size)) : std::nullopt;
  });
  // Asked separately because an empty `size` can mean unset or mixed. With one note at Large and
  // another unset, `size` is none and this is false, so no segment is lit. "Default" lights up
  // only when none of the notes sets a size.
  const bool no_size = std::ranges::none_of(ids, [&](model::NodeId id) {
    const auto* n = document.find_node(id);
    return n != nullptr && n->note_style.text_size;
  });
  rows.push_back(Caption{"Text size"});
  SegmentedRow sizes;
  // A TextSize without a value puts the notes back to the default.
  sizes.items.push_back({"m-note-size-default", "Default", no_size, SetNoteStyle{ids, style::TextSize{}}});
  const std::pair<const char*, NoteTextSize> kSizes[] = {{"S", NoteTextSize::Small},
                                                         {"M", NoteTextSize::Medium},
                                                         {"L", NoteTextSize::Large},
                                                         {"XL", NoteTextSize::XLarge}};
  for (const auto& [label, value] : kSizes) {
    sizes.items.push_back({fmt::format("m-note-size-{}", label), label, size == size_name(value),
                           SetNoteStyle{ids, style::TextSize{value}}});
  }
  rows.push_back(std::move(sizes));

  // common_value compares strings, so the flag is spelled out. It has three states: unset, sans
  // (false) and mono (true).
  const auto mono = common_value(document, ids, [](const model::StoredNode& n) {
    return n.note_style.mono ? std::optional(std::string(*n.note_style.mono ? "true" : "false")) : std::nullopt;
  });
  const bool no_mono = std::ranges::none_of(ids, [&](model::NodeId id) {
    const auto* n = document.find_node(id);
    return n != nullptr && n->note_style.mono;
  });
  rows.push_back(Caption{"Font"});
  rows.push_back(SegmentedRow{{{"m-note-font-default", "Default", no_mono, SetNoteStyle{ids, style::Mono{}}},
                               {"m-note-font-sans", "Sans", mono == "false", SetNoteStyle{ids, style::Mono{false}}},
                               {"m-note-font-mono", "Mono", mono == "true", SetNoteStyle{ids, style::Mono{true}}}}});

  rows.push_back(Caption{"Text colour"});
  const auto text =
      common_value(document, ids, [](const model::StoredNode& n) { return lowered(n.note_style.text_color); });
  // The reference capture is fine because swatch_row calls this before it returns; each action
  // gets its own copy of the ids.
  rows.push_back(swatch_row(pal, "m-note-text", "Text colour", text, [&](std::optional<std::string> c) {
    return MenuAction{SetNoteStyle{ids, style::TextColor{std::move(c)}}};
  }));
  rows.push_back(Caption{"Background"});
  const auto fill = common_value(document, ids, [](const model::StoredNode& n) { return lowered(n.custom_color); });
  // The background is the node's own colour and not part of the note style, hence SetColor here.
  // The "m-color" prefix is also used by the plain Colour row in menu_rows, which takes one branch
  // or the other, so the ids do not clash.
  rows.push_back(swatch_row(pal, "m-color", "Background", fill, [&](std::optional<std::string> c) {
    return MenuAction{menu_action::SetColor{ids, std::move(c)}};
  }));
}

std::string check(bool current) { return std::string(current ? kChecked : kUnchecked); }

// The Agent, Role, Model and Account blocks of an agent node.
void agent_blocks(std::vector<MenuRow>& rows, const model::StoredNode& n, const AgentChoices& choices) {
  namespace change = option_change;
  rows.push_back(Caption{"Agent"});
  // The action is the same whether the row is checked or not; it does not carry the state to
  // change to.
  rows.push_back(MenuEntry{"m-orchestrator",
                           "Orchestrator",
                           check(n.orchestrator),
                           menu_action::Agent{agent_action::SetOption{n.id, change::Orchestrator{}}},
                           false,
                           {}});
  // A role that keeps its prompts wins over the flag, whatever it says.
  const bool asks = choices.role_always_asks;
  // With such a role the row stays unchecked even if the node's flag is set, and the label says
  // why.
  rows.push_back(MenuEntry{"m-skip",
                           asks ? "Skip permission prompts (its role always asks)" : "Skip permission prompts",
                           check(!asks && n.agent_launch.skip_permissions),
                           menu_action::Agent{agent_action::SetOption{n.id, change::SkipPermissions{}}},
                           false,
                           {}});

  rows.push_back(Caption{"Role"});
  rows.push_back(MenuEntry{"m-role-none",
                           "No role",
                           check(!n.agent_role),
                           menu_action::Agent{agent_action::SetOption{n.id, change::Role{}}},
                           false,
                           {}});
  for (const std::string& role : choices.roles) {
    // A role that is no longer in the list leaves this whole block without a check, as "No role"
    // is checked only when the node has none.
    rows.push_back(MenuEntry{fmt::format("m-role-{}", role),
                             role,
                             check(n.agent_role == role),
                             menu_action::Agent{agent_action::SetOption{n.id, change::Role{role}}},
                             false,
                             {}});
  }
  rows.push_back(MenuEntry{"m-roles", "Edit roles…", "", menu_action::EditRoles{}, false, Icon::Role});

  // An empty model list drops the caption and the default row along with it.
  if (!choices.models.empty()) {
    rows.push_back(Caption{"Model"});
    rows.push_back(MenuEntry{"m-model-default",
                             "Agent default",
                             check(!n.agent_model),
                             menu_action::Agent{agent_action::SetOption{n.id, change::Model{}}},
                             false,
                             {}});
    for (const std::string& model : choices.models) {
      rows.push_back(MenuEntry{fmt::format("m-model-{}", model),
                               model,
                               check(n.agent_model == model),
                               menu_action::Agent{agent_action::SetOption{n.id, change::Model{model}}},
                               false,
                               {}});
    }
  }

  // Everything below belongs to accounts, including the key restart, and goes when accounts are
  // not offered. A block that does not depend on them has to be added above this line.
  if (!choices.accounts) return;
  rows.push_back(Caption{"Account"});
  rows.push_back(MenuEntry{"m-account-none",
                           "This computer's sign-in",
                           check(!n.agent_account_id),
                           menu_action::Agent{agent_action::SetAccount{n.id, std::nullopt}},
                           false,
                           {}});
  for (const auto& account : choices.account_list) {
    rows.push_back(MenuEntry{fmt::format("m-account-{}", account.id),
                             account.label,
                             check(n.agent_account_id == account.id),
                             menu_action::Agent{agent_action::SetAccount{n.id, account.id}},
                             false,
                             {}});
  }
  // Shown only when a key is in use; the position and total are printed as they come.
  if (const auto& key = choices.key_in_use) {
    rows.push_back(MenuEntry{"m-next-key",
                             fmt::format("Restart with next key (now {} of {})", key->position, key->keys), "",
                             menu_action::Agent{agent_action::NextKey{n.id}}, false, Icon::Refresh});
  }
  rows.push_back(MenuEntry{"m-accounts", "Manage accounts…", "", menu_action::ManageAccounts{}, false, Icon::Key});
}

// "Runs": the built-in programs, the node's own checked (none for a custom
// program, which is not among them).
void program_choices(std::vector<MenuRow>& rows, const model::StoredNode& n, const ui_tokens::Palette& palette) {
  rows.push_back(Caption{"Runs", 4});
  // A terminal without a preset counts as running the shell, so the shell's row is checked for it.
  const model::node::AgentPreset current = n.agent_preset.value_or(model::node::preset::Shell{});
  for (const model::node::AgentPreset& program : model::node::AgentPreset::built_in()) {
    const bool shell = std::holds_alternative<model::node::preset::Shell>(program);
    MenuEntry e{fmt::format("m-agent-{}", program.key()),
                std::string(program.label()),
                check(program == current),
                menu_action::SetPreset{n.id, program},
                false,
                shell ? Icon::Terminal : Icon::Agent};
    // Agents are tinted to suit the canvas colour; the shell row keeps an unset tint.
    if (!shell) e.tint = hues::agent_color(palette.canvas, program);
    rows.push_back(std::move(e));
  }
}

// A portal's address, sign-ins and tabs.
void portal_entries(std::vector<MenuRow>& rows, const model::StoredNode& n, const NodeState& state) {
  using model::node::PortalProfile;
  rows.push_back(MenuEntry{"m-address", "Edit address", "", menu_action::EditAddress{n.id}, false, Icon::Edit});
  struct Profile {
    const char* id;
    const char* label;
    std::optional<PortalProfile> value;
  };
  // An empty value stands for "this portal only", so a portal whose profile was never set matches
  // the first row.
  static const Profile kProfiles[] = {
      {"m-profile-portal", "Sign-ins: this portal only", std::nullopt},
      {"m-profile-workspace", "Sign-ins: shared in this workspace", PortalProfile::Workspace},
      {"m-profile-global", "Sign-ins: shared by all portals", PortalProfile::Global},
  };
  for (const Profile& p : kProfiles) {
    rows.push_back(MenuEntry{p.id,
                             p.label,
                             n.portal_profile == p.value ? std::string(kChecked) : std::string(),
                             menu_action::SetPortalProfile{n.id, p.value},
                             false,
                             {}});
  }
  rows.push_back(MenuEntry{"m-new-tab", "New tab", "", menu_action::NewTab{n.id}, false, Icon::Plus});
  // The first tab gets no close row, and neither does a portal with a single tab. Tabs count from
  // 0 in the state and from 1 in the label: active tab 2 reads "Close tab 3" while the action
  // carries 2.
  if (state.tabs > 1 && state.active_tab > 0) {
    rows.push_back(MenuEntry{"m-close-tab", fmt::format("Close tab {}", state.active_tab + 1), "",
                             menu_action::CloseTab{n.id, static_cast<uint32_t>(state.active_tab)}, false, Icon::Close});
  }
}

}  // namespace

// The target decides which menu is built; the canvas and connection cases return early and the
// rest is for nodes. `state` and `choices` are used only for a single existing node, so with
// several nodes they have no effect.
std::vector<MenuRow> menu_rows(const model::WorkspaceDocument& document, const ctl::CanvasController& controller,
                               const ui_tokens::Palette& palette, const MenuTarget& target, NodeState state,
                               const AgentChoices& choices) {
  std::vector<MenuRow> rows;
  if (const auto* canvas = std::get_if<target::Canvas>(&target)) {
    const app_core::Point p = canvas->at;
    struct Adding {
      const char* id;
      const char* label;
      model::NodeKind kind;
      Icon icon;
    };
    // This row holds no point: the place for a new agent goes into the submenu's rows, through the
    // point given to agent_rows.
    MenuEntry agents{"m-new-agent", "New agent here", "", menu_action::OpenAgents{}, false, Icon::Agent};
    agents.submenu = true;
    rows.push_back(std::move(agents));
    static constexpr Adding kAdding[] = {
        {"m-new-term", "New terminal here", model::NodeKind::Terminal, Icon::Terminal},
        {"m-new-note", "New note here", model::NodeKind::MarkdownNote, Icon::Note},
        {"m-new-portal", "New browser portal here", model::NodeKind::Portal, Icon::Portal},
        {"m-new-files", "New file tree here", model::NodeKind::FileTree, Icon::FileTree},
    };
    for (const Adding& a : kAdding) {
      // Each action keeps the point the menu was opened for, so the node is added there and not
      // where the pointer is when the row is chosen.
      rows.push_back(MenuEntry{a.id, a.label, "", menu_action::AddNode{a.kind, p}, false, a.icon});
    }
    rows.push_back(MenuEntry{"m-new-role", "New role…", "", menu_action::NewRole{}, false, Icon::Role});
    rows.push_back(MenuEntry{"m-select-all", "Select all", "", menu_action::CanvasCommand{ctl::action::SelectAll{}},
                             false, Icon::Cursor});
    // Only the wording depends on the selection; the action is the same, and from two selected
    // nodes on the label says that the selection is meant.
    rows.push_back(MenuEntry{"m-tidy", controller.selection.size() >= 2 ? "Tidy up selection" : "Tidy up", "",
                             menu_action::Tidy{}, false, Icon::Tidy});
    rows.push_back(
        MenuEntry{"m-fit", "Fit all", "", menu_action::CanvasCommand{ctl::action::FitAll{}}, false, Icon::Fit});
    return rows;
  }
  if (const auto* wire = std::get_if<target::Connection>(&target)) {
    rows.push_back(
        MenuEntry{"m-disconnect", "Disconnect", "Del", menu_action::Disconnect{wire->id}, true, Icon::Close});
    return rows;
  }
  const auto& ids = std::get<target::Nodes>(target).ids;
  std::vector<const model::StoredNode*> nodes;
  for (model::NodeId id : ids) {
    // Ids whose node no longer exists are left out, so `nodes` can be shorter than `ids`. The size
    // checks below rely on that difference.
    if (const model::StoredNode* n = document.find_node(id)) nodes.push_back(n);
  }
  // Both counts are needed: one id whose node is gone must not reach the block below, which reads
  // the first node.
  const bool lone = ids.size() == 1 && nodes.size() == 1;
  if (lone) {
    const model::StoredNode& n = *nodes[0];
    using model::NodeKind;
    if (n.kind == NodeKind::Terminal) {
      // A terminal's own keys: Ctrl+C and Ctrl+V there are the program's.
      if (state.selection)
        rows.push_back(MenuEntry{"m-copy", "Copy", "Ctrl+Shift+C", menu_action::Copy{n.id}, false, Icon::Copy});
      rows.push_back(MenuEntry{"m-paste", "Paste", "Ctrl+Shift+V", menu_action::Paste{n.id}, false, Icon::Paste});
    }
    // A locked node offers no renaming. Labels and text blocks use the same Rename action under
    // the words "Edit text", and drawings get neither row.
    if (!n.locked) {
      if (n.kind == NodeKind::Label || n.kind == NodeKind::TextBlock) {
        rows.push_back(MenuEntry{"m-edit-text", "Edit text", "F2", menu_action::Rename{n.id}, false, Icon::Edit});
      } else if (!model::node::is_drawing(n.kind)) {
        rows.push_back(MenuEntry{"m-rename", "Rename", "F2", menu_action::Rename{n.id}, false, Icon::Edit});
      }
    }
    if (n.kind == NodeKind::ProjectFile && n.project_file_path) {
      // A remote document does not offer to open the file in an app.
      if (!document.is_remote()) {
        rows.push_back(
            MenuEntry{"m-open-file", "Open in its app", "", menu_action::OpenInApp{n.id}, false, Icon::ExternalLink});
      }
      // Offered only when shared files are on and the path is recognised as that of a shared file.
      if (state.shared_files && files::shared::shared_name(*n.project_file_path)) {
        rows.push_back(
            MenuEntry{"m-unshare", "Delete shared file…", "", menu_action::DeleteSharedFile{n.id}, true, Icon::Trash});
      }
    }
    if (n.kind == NodeKind::MarkdownNote) {
      rows.push_back(MenuEntry{"m-save-note", "Save as file…", "", menu_action::SaveNoteAs{n.id}, false, Icon::File});
      if (state.unsaved_note) {
        rows.push_back(MenuEntry{"m-discard-note", "Discard my edits", "", menu_action::DiscardNoteEdits{n.id}, false,
                                 Icon::Undo});
      }
    }
    // Locking a portal hides its whole block, sign-ins and tabs included, and not just the
    // address.
    if (n.kind == NodeKind::Portal && !n.locked) portal_entries(rows, n, state);
    if (n.kind == NodeKind::Terminal) {
      if (n.draft) {
        rows.push_back(MenuEntry{"m-start", std::string(start_draft_label(state.layer_shown)), "",
                                 menu_action::StartDraft{n.id}, false, Icon::Play});
      }
      // What is done to the terminal comes before the long lists of choices,
      // so that it is at hand in a menu taller than the window.
      const bool agent = n.agent_preset && !std::holds_alternative<model::node::preset::Shell>(*n.agent_preset);
      // Configure, Restart and the program list are for every terminal. Prompts and the agent
      // blocks need a preset other than the shell, so a custom program gets them too.
      rows.push_back(
          MenuEntry{"m-configure", "Configure…", "", menu_action::ConfigureAgent{n.id}, false, Icon::Settings});
      if (agent)
        rows.push_back(MenuEntry{"m-compose", "Send prompt…", "", menu_action::Compose{{n.id}}, false, Icon::Send});
      rows.push_back(MenuEntry{"m-restart", "Restart", "", menu_action::RestartTerminal{n.id}, false, Icon::Refresh});
      program_choices(rows, n, palette);
      if (agent) agent_blocks(rows, n, choices);
    }
  }
  // "Unlock" appears only if all the ids exist and all their nodes are locked. With two of three
  // locked the row says "Lock" and locks all three, so a mixed selection becomes uniform after one
  // choice.
  const bool all_locked = !nodes.empty() && nodes.size() == ids.size() &&
                          std::all_of(nodes.begin(), nodes.end(), [](auto* n) { return n->locked; });
  rows.push_back(MenuEntry{"m-lock", all_locked ? "Unlock" : "Lock", "", menu_action::SetLocked{ids, !all_locked},
                           false, Icon::Lock});
  rows.push_back(MenuEntry{"m-front", "Bring to front", "", menu_action::BringToFront{ids}, false, Icon::Layer});
  const bool all_exist = !nodes.empty() && nodes.size() == ids.size();
  const bool notes =
      all_exist && std::ranges::all_of(nodes, [](auto* n) { return n->kind == model::NodeKind::MarkdownNote; });
  // Notes are in this list for the sake of mixed selections: notes alone take the style block
  // below, while a note with a file tree gets the plain Colour row. One terminal in the selection
  // removes the row.
  const bool colourable = all_exist && std::ranges::all_of(nodes, [](auto* n) {
                            return n->kind == model::NodeKind::MarkdownNote || n->kind == model::NodeKind::FileTree ||
                                   n->kind == model::NodeKind::ProjectFile || model::node::is_drawing(n->kind);
                          });
  if (notes) {
    note_style_block(rows, document, palette, ids);
  } else if (colourable) {
    const auto common = common_value(document, ids, [](const model::StoredNode& n) { return lowered(n.custom_color); });
    rows.push_back(swatch_row(palette, "m-color", "Colour", common, [&](std::optional<std::string> c) {
      return MenuAction{menu_action::SetColor{ids, std::move(c)}};
    }));
  }
  // Unlike the lock and front rows, this action carries no ids.
  rows.push_back(MenuEntry{"m-delete", "Delete", "Del", menu_action::Delete{}, true, Icon::Trash});
  return rows;
}

// Keeps the menu 8 away from the edges, assuming a width of 220 and 30 per row plus 8. In a 1000
// by 700 view, a press at (900, 600) with 10 rows gives x = 772 and y = 700 - 308 - 8 = 384. The
// outer max comes last, so in a view too small for the menu the top left corner stays visible.
app_core::Point menu_position(app_core::Size view, app_core::Point press, size_t rows) {
  const float max_h = std::max(view.height - 16, 120.0f);
  const float x = std::max(std::min(press.x, view.width - 220 - 8), 8.0f);
  const float y =
      std::max(std::min(press.y, view.height - std::min(max_h, 30 * static_cast<float>(rows) + 8) - 8), 8.0f);
  return {x, y};
}

// The height left below the menu's top, less the margin of 8: at y 384 in a view 700 high that is
// 308, just what ten rows need. It uses the same cap as menu_position, so a menu with too many
// rows starts at y 8 and gets the full 684. It does not go below zero.
float menu_height_limit(app_core::Size view, app_core::Point at) {
  const float max_h = std::max(view.height - 16, 120.0f);
  return std::max(std::min(max_h, view.height - at.y - 8), 0.0f);
}

// Rows for the agent submenu, in the order offered. Agents that are not available are left out and
// not greyed, so submenu_position needs the size of this result and not of `offered`.
std::vector<MenuEntry> agent_rows(const std::vector<std::pair<model::node::AgentPreset, bool>>& offered,
                                  const ui_tokens::Palette& palette, app_core::Point at) {
  std::vector<MenuEntry> rows;
  for (const auto& [kind, available] : offered) {
    if (!available) continue;
    MenuEntry e{fmt::format("m-new-agent-{}", kind.key()),
                std::string(kind.label()),
                "",
                menu_action::Agent{agent_action::Add{kind, at}},
                false,
                Icon::Agent};
    e.tint = hues::agent_color(palette.canvas, kind);
    rows.push_back(std::move(e));
  }
  return rows;
}

app_core::Point submenu_position(app_core::Size view, app_core::Point menu, size_t rows) {
  // The submenu, taken as 180 wide, opens to the right of the 220 wide menu with a gap of 2 if it
  // fits, otherwise to the left. In a view 1000 wide a menu at x 590 just fits (992 against 992)
  // and puts it at 812; at x 591 it goes to 409.
  const float x = menu.x + 220 + 180 + 2 <= view.width - 8 ? menu.x + 220 + 2 : std::max(menu.x - 180 - 2, 8.0f);
  // Rows count as 28 high here. Five rows take 148, so in a view 700 high a menu at y 600 has its
  // submenu moved up to 544. With too many rows the top stays at 8 and the lower rows run past the
  // edge, since no height limit is applied here.
  const float y = std::max(std::min(menu.y + 4, view.height - (28 * static_cast<float>(rows) + 8) - 8), 8.0f);
  return {x, y};
}

}  // namespace korvale_desktop::canvas::surface
