// The canvas commands that change the document in place, outside the undo
// history: each compares the new value with the stored one and writes it
// only when they differ.
#include <algorithm>
#include <limits>

#include "app_core/canvas/checks.h"
#include "app_core/canvas/command_lookups.h"
#include "app_core/canvas/command_procedures.h"
#include "app_core/names.h"
#include "app_core/registry/hosts.h"
#include "platform/errors/try.h"

namespace app_core::internal {

namespace {

using model::StoredNode;
using Kind = CmdError::Kind;

Outcome done() { return CmdOk(ok::Done{}); }

// Ends a command that wrote something. The answer is Done, just as for an unchanged command, so a
// caller tells the two apart by the queued event alone.
Outcome changed(Core& core) {
  CoreAccess::document_changed(core);
  return done();
}

// The node, when it exists and is of the kind; else NodeGone or `wrong`.
std::expected<StoredNode*, CmdError> of_kind(Core& core, NodeId id, NodeKind kind, Kind wrong) {
  // A missing node keeps the error that existing gave; the kind is looked at only when there is a
  // pointer to follow. The pointer leads into the document itself, so what a command writes
  // through it is stored at once.
  auto node = existing(CoreAccess::document(core), id);
  if (node && (*node)->kind != kind) return std::unexpected(CmdError::of(wrong));
  return node;
}

std::expected<StoredNode*, CmdError> terminal(Core& core, NodeId id) {
  return of_kind(core, id, NodeKind::Terminal, Kind::NotTerminal);
}

// Trimmed; absent when nothing is left.
std::optional<std::string> trimmed_or_none(const std::optional<std::string>& text) {
  // Text of nothing but white space counts as absent, so " " compares equal to a field that was
  // never set.
  if (!text || !names::has_content(*text)) return std::nullopt;
  return std::string(names::trim(*text));
}

// Untrimmed, but absent unless it holds something besides white space.
std::optional<std::string> kept_if_content(std::optional<std::string> text) {
  // The outer spaces survive: "  hi  " stays as it is, while " \n" becomes absent.
  if (!text || !names::has_content(*text)) return std::nullopt;
  return text;
}

}  // namespace

Outcome run(Core& core, command::BringToFront c) {
  auto& nodes = CoreAccess::document(core).nodes;
  // The highest z-index in use, raised along with each node below. On an empty canvas it stays 0
  // and no id finds a node.
  int64_t top = 0;
  if (!nodes.empty()) {
    top = std::max_element(nodes.begin(), nodes.end(), [](const StoredNode& a, const StoredNode& b) {
            return a.z_index < b.z_index;
          })->z_index;
  }
  bool raised = false;
  // Ids are raised in the order given, so the last one ends up on top. With z-indices 0, 0, 0, 5
  // and the first three nodes named in order, they get 6, 7 and 8. An id without a node is passed
  // over, not refused.
  for (NodeId id : c.ids) {
    StoredNode* node = CoreAccess::document(core).find_node(id);
    if (node == nullptr) continue;
    // Counted anew for each id, because the previous round may have moved top.
    const auto at_top =
        std::count_if(nodes.begin(), nodes.end(), [&](const StoredNode& n) { return n.z_index == top; });
    // A node alone at the top stays put, which also makes a repeated id harmless. One that shares
    // the top value is still raised, since a tie does not put it in front.
    if (node->z_index == top && at_top == 1) continue;
    // At the largest int64_t there is no higher value, and incrementing would be signed overflow,
    // so the node keeps its place.
    if (top == std::numeric_limits<int64_t>::max()) continue;
    node->z_index = ++top;
    raised = true;
  }
  return raised ? changed(core) : done();
}

Outcome run(Core& core, command::SetViewport c) {
  const model::StoredViewport camera{c.origin_x, c.origin_y, c.zoom};
  // The comparison is left to store_camera; its result decides whether an event is queued.
  return model::workspace::store_camera(CoreAccess::document(core).viewport, camera) ? changed(core) : done();
}

Outcome run(Core& core, command::SaveView c) {
  if (c.slot < 1 || c.slot > 9) return std::unexpected(CmdError::bad_slot(c.slot));
  std::optional<std::string> name;
  // A blank name is no error: the view is saved without one.
  if (c.name && names::has_content(*c.name)) {
    // Trimmed here because check_view_name measures and returns the text as given; " seven " is
    // stored as "seven".
    auto checked = TRY(Core::check_view_name(names::trim(*c.name)));
    name = std::move(checked);
  }
  // Slot and name are checked, so the edit itself cannot refuse.
  (void)model::workspace::save_view(CoreAccess::document(core).saved_views, c.slot, name,
                                    model::StoredViewport{c.origin_x, c.origin_y, c.zoom});
  // Nothing is compared on this path, so saving an identical view again still queues the event.
  return changed(core);
}

Outcome run(Core& core, command::ForgetView c) {
  // The slot needs no range check: one that holds no view, such as 42, simply ends unchanged.
  return model::workspace::delete_view(CoreAccess::document(core).saved_views, c.slot) ? changed(core) : done();
}

Outcome run(Core& core, command::SetAgentPreset c) {
  auto node = TRY(terminal(core, c.id));
  // This early return protects the session and account: choosing the preset already in force keeps
  // both, while a different preset clears them below.
  if (node->agent_preset == c.preset) return done();
  node->agent_preset = std::move(c.preset);
  node->agent_session.reset();
  node->agent_account_id.reset();
  return changed(core);
}

Outcome run(Core& core, command::SetLaunchExtra c) {
  auto node = TRY(terminal(core, c.id));
  if (node->agent_launch.extra == c.extra) return done();
  node->agent_launch.extra = std::move(c.extra);
  return changed(core);
}

Outcome run(Core& core, command::SetPromptDraft c) {
  auto node = TRY(terminal(core, c.id));
  std::optional<std::string> text = kept_if_content(std::move(c.text));
  std::optional<model::node::PromptDraft> draft;
  // Attachments alone are enough for a draft, whose text is then empty. With neither text nor
  // attachments the draft is absent, which clears a stored one.
  if (text || !c.attachments.empty()) draft = model::node::PromptDraft{text.value_or(""), std::move(c.attachments)};
  // Compared before the move, as the moved-from value could no longer be relied on.
  if (node->prompt_draft == draft) return done();
  node->prompt_draft = std::move(draft);
  return changed(core);
}

Outcome run(Core& core, command::SetDraft c) {
  auto node = TRY(terminal(core, c.id));
  if (node->draft == c.draft) return done();
  node->draft = c.draft;
  return changed(core);
}

Outcome run(Core& core, command::SetReadOnly c) {
  auto node = TRY(terminal(core, c.id));
  if (node->agent_launch.read_only == c.read_only) return done();
  node->agent_launch.read_only = c.read_only;
  return changed(core);
}

Outcome run(Core& core, command::SetAgentSession c) {
  // Uses existing and not terminal, so a node of whatever kind can hold a session.
  auto node = TRY(existing(CoreAccess::document(core), c.id));
  if (node->agent_session == c.session) return done();
  node->agent_session = std::move(c.session);
  return changed(core);
}

Outcome run(Core& core, command::SetAgentOptions c) {
  auto node = TRY(terminal(core, c.id));
  StoredNode& n = *node;
  // Normalised before the comparison, so " large" matches a stored "large" and changes nothing.
  std::optional<std::string> role = trimmed_or_none(c.role);
  std::optional<std::string> model_name = trimmed_or_none(c.model);
  // The command carries all four settings and replaces them together. An absent role or model
  // clears the stored one, so a caller that alters one setting passes the current values of the
  // others.
  if (n.agent_role == role && n.orchestrator == c.orchestrator && n.agent_model == model_name &&
      n.agent_launch.skip_permissions == c.skip_permissions) {
    return done();
  }
  n.agent_role = std::move(role);
  n.orchestrator = c.orchestrator;
  n.agent_model = std::move(model_name);
  n.agent_launch.skip_permissions = c.skip_permissions;
  return changed(core);
}

Outcome run(Core& core, command::SetAgentAccount c) {
  auto node = TRY(terminal(core, c.id));
  // An empty account means none. There is no trimming, so " " is kept as an account.
  if (c.account && c.account->empty()) c.account.reset();
  if (node->agent_account_id == c.account) return done();
  node->agent_account_id = std::move(c.account);
  return changed(core);
}

Outcome run(Core& core, command::AttachHost c) {
  auto binding = hosts::attach(CoreAccess::document(core), c.details);
  if (!binding) return std::unexpected(CmdError::host_failed(std::move(binding.error())));
  // A successful attach queues the event without a comparison; a refusal returns above, before it.
  CoreAccess::document_changed(core);
  return CmdOk(ok::HostAttached{std::move(*binding)});
}

Outcome run(Core& core, command::DetachHost c) {
  auto detached = hosts::detach(CoreAccess::document(core), c.key);
  if (!detached) return std::unexpected(CmdError::host_failed(std::move(detached.error())));
  CoreAccess::document_changed(core);
  // The removed binding goes back to the caller, as the document no longer holds it.
  return CmdOk(ok::HostDetached{std::move(detached->binding)});
}

Outcome run(Core& core, command::SetNodeHost c) {
  auto changed_node = hosts::set_node_host(CoreAccess::document(core), c.id, c.key);
  if (!changed_node) return std::unexpected(CmdError::host_failed(std::move(changed_node.error())));
  // Three endings: a refusal returned above, true for a host that was altered, false for one that
  // was already set.
  return *changed_node ? changed(core) : done();
}

Outcome run(Core& core, command::SetFileTree c) {
  auto node = TRY(of_kind(core, c.id, NodeKind::FileTree, Kind::NotFileNode));
  // A blank root becomes absent first, so it clears the root and is not tested as a path.
  std::optional<std::string> root = kept_if_content(std::move(c.root));
  if (root && !relative_path(*root)) return std::unexpected(CmdError::path_outside_project(*root));
  // Every folder is checked before the first write: with "a" and "../up" the second is refused and
  // the root stays as it was.
  for (const std::string& folder : c.expanded) {
    if (!relative_path(folder)) return std::unexpected(CmdError::path_outside_project(folder));
  }
  if (node->file_tree_root == root && node->file_tree_expanded == c.expanded) return done();
  node->file_tree_root = std::move(root);
  node->file_tree_expanded = std::move(c.expanded);
  return changed(core);
}

Outcome run(Core& core, command::SetProjectFilePath c) {
  auto node = TRY(of_kind(core, c.id, NodeKind::ProjectFile, Kind::NotFileNode));
  // Only an absent path clears the field. An empty string is tested like other paths and refused.
  if (c.path && !relative_path(*c.path)) return std::unexpected(CmdError::path_outside_project(*c.path));
  if (node->project_file_path == c.path) return done();
  node->project_file_path = std::move(c.path);
  return changed(core);
}

Outcome run(Core& core, command::SetFileView c) {
  auto node = TRY(of_kind(core, c.id, NodeKind::ProjectFile, Kind::NotFileNode));
  if (node->file_view == c.view) return done();
  node->file_view = c.view;
  return changed(core);
}

Outcome run(Core& core, command::OpenPortalPage c) {
  auto node = TRY(of_kind(core, c.id, NodeKind::Portal, Kind::NotPortal));
  std::optional<std::string> url = trimmed_or_none(c.url);
  // The address and page size form one setting: a change in either writes both, and an absent page
  // size clears the stored one.
  if (node->portal_url == url && node->portal_viewport == c.page_size) return done();
  node->portal_url = std::move(url);
  node->portal_viewport = c.page_size;
  return changed(core);
}

Outcome run(Core& core, command::SetNoteTop c) {
  auto node = TRY(of_kind(core, c.id, NodeKind::MarkdownNote, Kind::NotNote));
  if (node->note_top_line == c.line) return done();
  node->note_top_line = c.line;
  return changed(core);
}

Outcome run(Core& core, command::SetPortalProfile c) {
  auto node = TRY(of_kind(core, c.id, NodeKind::Portal, Kind::NotPortal));
  // The Portal profile is stored as absence. Choosing it on a node without a profile changes
  // nothing, and choosing it after another profile clears the field.
  std::optional<model::node::PortalProfile> profile;
  if (c.profile != model::node::PortalProfile::Portal) profile = c.profile;
  if (node->portal_profile == profile) return done();
  node->portal_profile = profile;
  return changed(core);
}

}  // namespace app_core::internal
