// The canvas commands that are undo steps: each is checked in full, then
// expressed as one batch of canvas operations and committed.
#include <algorithm>
#include <limits>
#include <map>

#include "app_core/canvas/canvas_tidy.h"
#include "app_core/canvas/checks.h"
#include "app_core/canvas/command_lookups.h"
#include "app_core/canvas/command_procedures.h"
#include "app_core/canvas/grid.h"
#include "app_core/names.h"
#include "platform/errors/try.h"

namespace app_core::internal {

namespace {

using model::StoredConnection;
using model::StoredGroup;
using model::StoredNode;
using model::WorkspaceDocument;
using Kind = CmdError::Kind;

// A fresh node id: counted from 1, never one this document handed out
// before.
NodeId new_node_id(WorkspaceDocument& document) {
  // A counter still at 0 is moved to 1 first, so a new document's first node gets id 1. Handing
  // out an id changes the document outside any batch. Undoing the step that used the id therefore
  // does not give it back.
  if (document.next_node_id == 0) document.next_node_id = 1;
  return document.allocate_node_id();
}

// One above the highest z in the document, so the new node lands on top. The search starts from
// the smallest int64_t so that negative values count too: tops of -5 and -3 give -2. At the
// largest int64_t the value stays put, because adding 1 would be signed overflow.
int64_t next_z(const WorkspaceDocument& document) {
  if (document.nodes.empty()) return 1;
  int64_t top = std::numeric_limits<int64_t>::min();
  for (const StoredNode& node : document.nodes) top = std::max(top, node.z_index);
  return top == std::numeric_limits<int64_t>::max() ? top : top + 1;
}

// One above the highest id still in the list, or 1 for an empty list. Unlike node ids there is no
// counter behind this: with connections 4 and 5, the next is 6, but once 5 is removed the next is
// 5 again.
template <typename T>
uint64_t next_list_id(const std::vector<T>& list) {
  uint64_t top = 0;
  for (const T& item : list) top = std::max(top, item.id);
  return top + 1;
}

ops::op::SetRect rect_op(NodeId id, Rect frame) { return {id, frame.x, frame.y, frame.width, frame.height}; }

Rect frame_of(const StoredNode& node) { return {node.x, node.y, node.width, node.height}; }

Outcome done() { return CmdOk(ok::Done{}); }

// The text up to its last character that is not white space.
std::string without_trailing_space(std::string_view text) {
  // The trimmed view points into text, so the distance between the two data pointers is the length
  // of the leading space, which is kept. For "  word  \n" the content is 4 long at offset 2, and
  // the first 6 characters are returned. Blank text returns early, before any pointer arithmetic
  // on an empty view.
  const std::string_view content = names::trim(text);
  if (content.empty()) return {};
  return std::string(text.substr(0, static_cast<size_t>(content.data() - text.data()) + content.size()));
}

// A terminal title no name taken carries (ASCII case ignored): the title
// itself, else the title cut to make room for " N" and " N", N from 2.
std::string unique_terminal_title(const std::string& title, const std::vector<std::string>& taken) {
  const auto free = [&](std::string_view candidate) {
    return std::none_of(taken.begin(), taken.end(),
                        [&](const std::string& t) { return names::same_ignoring_ascii_case(t, candidate); });
  };
  if (free(title)) return title;
  for (uint64_t n = 2;; ++n) {
    const std::string suffix = " " + std::to_string(n);
    // With a limit of 64, " 2" leaves room for 62 characters of the title. The comparison comes
    // first because the subtraction is unsigned and would wrap if the suffix were longer than the
    // limit.
    const size_t room = suffix.size() >= names::kNameLimit ? 0 : names::kNameLimit - suffix.size();
    std::string candidate = std::string(names::first_chars(title, room)) + suffix;
    if (free(candidate)) return candidate;
  }
}

}  // namespace

// The name check comes before an id is taken, so a refused terminal uses up no id. Other kinds
// skip the check and may have an empty or repeated title.
Outcome run(Core& core, command::AddNode c) {
  if (c.kind == NodeKind::Terminal) {
    TRY(Core::check_name(core.document().nodes, c.title));
  }
  WorkspaceDocument& document = CoreAccess::document(core);
  StoredNode node;
  node.z_index = next_z(document);
  node.id = new_node_id(document);
  node.kind = c.kind;
  node.title = std::string(names::trim(c.title));
  const Rect frame = snapped(c.kind, c.frame);
  node.x = frame.x;
  node.y = frame.y;
  node.width = frame.width;
  node.height = frame.height;
  // Copied out now because node is moved into the batch before the result is built.
  const NodeId id = node.id;
  const size_t end = document.nodes.size();
  core.commit({ops::op::InsertNode{std::move(node), end}});
  return CmdOk(ok::NodeAdded{id});
}

// Operations are gathered first and committed after the loop, so an id that is missing or locked
// returns early with the document untouched. Each new position is worked out from the uncommitted
// document, so an id listed twice gets the same target twice rather than moving double the
// distance.
Outcome run(Core& core, command::MoveNodes c) {
  WorkspaceDocument& document = CoreAccess::document(core);
  ops::Batch batch;
  for (NodeId id : c.ids) {
    auto node = TRY(unlocked(document, id));
    const StoredNode& n = *node;
    // The position is snapped after the delta is added, so a zero delta still pulls an off-grid
    // node onto the grid. Width and height pass through unsnapped.
    batch.push_back(ops::op::SetRect{id, snap_to_grid(n.x + c.dx), snap_to_grid(n.y + c.dy), n.width, n.height});
  }
  core.commit(std::move(batch));
  return done();
}

Outcome run(Core& core, command::ResizeNode c) {
  auto node = TRY(unlocked(CoreAccess::document(core), c.id));
  const StoredNode& n = *node;
  // The current position goes through the snap together with the new size, so resizing a node that
  // sits off the grid also moves it onto the grid.
  core.commit({rect_op(c.id, snapped(n.kind, {n.x, n.y, c.width, c.height}))});
  return done();
}

Outcome run(Core& core, command::SetFrame c) {
  auto node = TRY(unlocked(CoreAccess::document(core), c.id));
  // Snapping works on the edges, not on the size alone. For {10, 10, 100, 100} the left edge 10
  // goes to 0 and the right edge 110 goes to 120, giving a width of 120, where rounding 100 by
  // itself would give 96.
  const Rect frame = snapped_edges(node->kind, c.frame);
  // Compared after snapping, so a drag too small to reach another grid line records no undo step.
  if (frame == frame_of(*node)) return done();
  core.commit({rect_op(c.id, frame)});
  return done();
}

// Asks for an existing node rather than an unlocked one, so a lock does not prevent renaming.
// Passing c.id to the name check leaves the node's own title out of the clash test, which lets
// "Ada" become "ADA". A title equal to the old one is still committed as a step.
Outcome run(Core& core, command::RenameNode c) {
  TRY(existing(CoreAccess::document(core), c.id));
  TRY(Core::check_name(core.document().nodes, c.name, c.id));
  core.commit({ops::op::SetTitle{c.id, std::string(names::trim(c.name))}});
  return done();
}

Outcome run(Core& core, command::SetText c) {
  auto node = TRY(unlocked(CoreAccess::document(core), c.id));
  if (node->kind != NodeKind::Label && node->kind != NodeKind::TextBlock) {
    return std::unexpected(CmdError::of(Kind::NotText));
  }
  // The limit is applied to the text as given, so trailing white space that would be dropped below
  // still counts towards it.
  if (names::char_count(c.text) > kTextLimit) return std::unexpected(CmdError::of(Kind::TextTooLong));
  // Blank text is stored as no text at all, not as an empty string. The comparison below uses this
  // normalised form, so sending "" to a node without text records nothing.
  std::optional<std::string> text;
  if (names::has_content(c.text)) text = without_trailing_space(c.text);
  if (text == node->drawing_text) return done();
  core.commit({ops::op::SetDrawingText{c.id, std::move(text)}});
  return done();
}

Outcome run(Core& core, command::LockNodes c) {
  ops::Batch batch;
  for (NodeId id : c.ids) {
    // The check must accept locked nodes, or a lock could not be taken off again.
    TRY(existing(CoreAccess::document(core), id));
    batch.push_back(ops::op::SetLocked{id, c.locked});
  }
  core.commit(std::move(batch));
  return done();
}

// The first pass is there for its checks alone: one locked or missing id refuses the whole
// deletion. The batch is then built from the unchanged document, and it also covers the
// connections and group memberships of the deleted nodes.
Outcome run(Core& core, command::DeleteNodes c) {
  for (NodeId id : c.ids) {
    TRY(unlocked(CoreAccess::document(core), id));
  }
  core.commit(ops::delete_nodes_batch(core.document(), c.ids));
  return done();
}

// The refusals have a fixed order: same node, missing node, kinds that do not join, then a pair
// already joined. The connection kind is derived from the two node kinds, and the wire keeps the
// direction it was given.
Outcome run(Core& core, command::Connect c) {
  if (c.source == c.target) return std::unexpected(CmdError::of(Kind::SelfConnection));
  WorkspaceDocument& document = CoreAccess::document(core);
  auto source = TRY(existing(document, c.source));
  auto target = TRY(existing(document, c.target));
  const auto kind = connection_kind(source->kind, target->kind);
  if (!kind) return std::unexpected(CmdError::of(Kind::CannotConnect));
  // Both directions count as the same pair, so with 1 to 2 in place, 2 to 1 is refused as well.
  const bool joined =
      std::any_of(document.connections.begin(), document.connections.end(), [&](const StoredConnection& w) {
        return (w.source == c.source && w.target == c.target) || (w.source == c.target && w.target == c.source);
      });
  if (joined) return std::unexpected(CmdError::of(Kind::AlreadyConnected));
  const uint64_t id = next_list_id(document.connections);
  core.commit(
      {ops::op::InsertConnection{document.connections.size(), StoredConnection{id, c.source, c.target, *kind}}});
  return CmdOk(ok::Connected{id});
}

Outcome run(Core& core, command::Disconnect c) {
  const auto& wires = core.document().connections;
  if (std::none_of(wires.begin(), wires.end(), [&](const StoredConnection& w) { return w.id == c.connection; })) {
    return std::unexpected(CmdError::of(Kind::ConnectionGone));
  }
  core.commit({ops::op::RemoveConnection{c.connection}});
  return done();
}

// A node may be in one group at a time, so each member is looked up in the existing groups, and
// the first one found there is named in the error. Member order is kept as given.
Outcome run(Core& core, command::GroupNodes c) {
  if (c.members.size() < 2) return std::unexpected(CmdError::of(Kind::GroupTooSmall));
  WorkspaceDocument& document = CoreAccess::document(core);
  for (NodeId member : c.members) {
    TRY(existing(document, member));
    const bool grouped = std::any_of(document.groups.begin(), document.groups.end(), [&](const StoredGroup& g) {
      return std::find(g.members.begin(), g.members.end(), member) != g.members.end();
    });
    if (grouped) return std::unexpected(CmdError::in_other_group(member));
  }
  const uint64_t id = next_list_id(document.groups);
  // A blank title is replaced by one made from the new id: with group 4 in the document, the next
  // becomes "Group 5". A title with content is kept as typed, surrounding space included.
  std::string title = names::has_content(c.title) ? std::move(c.title) : "Group " + std::to_string(id);
  core.commit({ops::op::InsertGroup{StoredGroup{id, std::move(title), std::move(c.members)}, document.groups.size()}});
  return CmdOk(ok::Grouped{id});
}

Outcome run(Core& core, command::Ungroup c) {
  const auto& groups = core.document().groups;
  if (std::none_of(groups.begin(), groups.end(), [&](const StoredGroup& g) { return g.id == c.group; })) {
    return std::unexpected(CmdError::of(Kind::GroupGone));
  }
  core.commit({ops::op::RemoveGroup{c.group}});
  return done();
}

// An empty colour clears the custom one and needs no format check. Locked nodes are accepted.
// Nodes that already have the colour add no operation, and if that leaves the batch empty, the
// commit records no step.
Outcome run(Core& core, command::SetColor c) {
  if (c.color && !is_hex_color(*c.color)) return std::unexpected(CmdError::bad_color(*c.color));
  ops::Batch batch;
  for (NodeId id : c.ids) {
    auto node = TRY(existing(CoreAccess::document(core), id));
    if (node->custom_color == c.color) continue;
    batch.push_back(ops::op::SetCustomColor{id, c.color});
  }
  core.commit(std::move(batch));
  return done();
}

Outcome run(Core& core, command::StyleNotes c) {
  if (const auto* color = std::get_if<command::note_style::TextColor>(&c.edit)) {
    if (color->color && !is_hex_color(*color->color)) return std::unexpected(CmdError::bad_color(*color->color));
  }
  ops::Batch batch;
  for (NodeId id : c.ids) {
    auto node = TRY(existing(CoreAccess::document(core), id));
    // Other kinds are passed over without an error, so a mixed selection can be styled in one go.
    // A missing id still fails the whole command.
    if (node->kind != NodeKind::MarkdownNote) continue;
    model::node::NoteStyle style = node->note_style;
    // The edit holds one alternative at a time, so a single field of the copied style changes and
    // the others keep the node's present values.
    std::visit(
        [&](const auto& edit) {
          using E = std::decay_t<decltype(edit)>;
          if constexpr (std::is_same_v<E, command::note_style::TextSize>) style.text_size = edit.size;
          if constexpr (std::is_same_v<E, command::note_style::Mono>) style.mono = edit.mono;
          if constexpr (std::is_same_v<E, command::note_style::TextColor>) style.text_color = edit.color;
        },
        c.edit);
    if (style == node->note_style) continue;
    batch.push_back(ops::op::SetNoteStyle{id, std::move(style)});
  }
  core.commit(std::move(batch));
  return done();
}

Outcome run(Core& core, command::Tidy c) {
  ops::Batch batch;
  // The layout supplies positions, while the sizes are read back from the document because SetRect
  // needs a full frame. If there are no placements, the batch stays empty and nothing is recorded.
  for (const canvas::tidy::Placement& place : canvas::tidy::tidy(core.document(), c.ids, c.view)) {
    const StoredNode* node = core.document().find_node(place.id);
    if (node == nullptr) continue;
    batch.push_back(ops::op::SetRect{place.id, place.x, place.y, node->width, node->height});
  }
  core.commit(std::move(batch));
  return done();
}

Outcome run(Core& core, command::InsertArrangement c) {
  WorkspaceDocument& document = CoreAccess::document(core);
  const model::arrangement::Arrangement& arrangement = *c.arrangement;
  std::vector<std::string> taken;
  for (const StoredNode& node : document.nodes) {
    if (node.kind == NodeKind::Terminal) taken.push_back(node.title);
  }
  // Read once, since the copies are not in the document until the commit and asking again would
  // give the same answer. Adding the index keeps the arrangement's order: from 4, six copies get 4
  // to 9.
  const int64_t first_z = next_z(document);
  std::map<NodeId, StoredNode*> placed;  // arrangement id → its copy
  std::vector<StoredNode> nodes;
  // Needed for correctness, not just speed: placed keeps pointers into this vector, and growing it
  // past its capacity would leave them dangling.
  nodes.reserve(arrangement.nodes.size());
  for (size_t i = 0; i < arrangement.nodes.size(); ++i) {
    StoredNode node = arrangement.nodes[i].node;
    const NodeId from = node.id;
    node.id = new_node_id(document);
    // The test subtracts from the maximum instead of adding to first_z, so the check itself cannot
    // overflow. Near the top, the remaining copies share the largest value.
    node.z_index = first_z > std::numeric_limits<int64_t>::max() - static_cast<int64_t>(i)
                       ? std::numeric_limits<int64_t>::max()
                       : first_z + static_cast<int64_t>(i);
    node.x = snap_to_grid(node.x + c.at.x);
    node.y = snap_to_grid(node.y + c.at.y);
    // The session, the unsent prompt and the note path belong to the node that was saved, so the
    // copy starts without them.
    node.agent_session.reset();
    node.prompt_draft.reset();
    node.note_path.reset();
    if (node.kind == NodeKind::Terminal) {
      node.title = unique_terminal_title(node.title, taken);
      // Recording the new title makes later copies avoid it too: two copies titled "Builder" next
      // to an existing "builder" become "Builder 2" and "Builder 3".
      taken.push_back(node.title);
    }
    if (node.host) {
      const bool bound = std::any_of(document.hosts.begin(), document.hosts.end(),
                                     [&](const model::HostBinding& h) { return h.key == *node.host; });
      // A host survives if the document has a binding for its key and the node's kind may run
      // remotely. A terminal that loses its host is marked as a draft; other kinds just lose the
      // host.
      if (!bound || !model::node::may_run_remote(node.kind)) {
        node.host.reset();
        if (node.kind == NodeKind::Terminal) node.draft = true;
      }
    }
    nodes.push_back(std::move(node));
    placed.emplace(from, &nodes.back());
  }

  ops::Batch batch;
  std::vector<NodeId> ids;
  const uint64_t first_wire = next_list_id(document.connections);
  std::vector<StoredConnection> wires;
  for (const model::arrangement::ArrangementConnection& wire : arrangement.connections) {
    const auto source = placed.find(wire.source);
    const auto target = placed.find(wire.target);
    // Wires with an end outside the arrangement are dropped, as are those whose kinds do not join.
    // The kind stored in the arrangement is not used; it is derived again from the copies.
    if (source == placed.end() || target == placed.end()) continue;
    const auto kind = connection_kind(source->second->kind, target->second->kind);
    if (!kind) continue;
    // Counting from wires.size() rather than the loop position means skipped wires leave no gaps
    // in the ids.
    wires.push_back(StoredConnection{first_wire + wires.size(), source->second->id, target->second->id, *kind});
  }
  // Nodes are moved out only now, because the wires above were built by reading kinds and ids
  // through pointers to them. They precede the connections in the batch so that both ends are
  // there when a wire goes in.
  for (StoredNode& node : nodes) {
    ids.push_back(node.id);
    batch.push_back(ops::op::InsertNode{std::move(node), std::numeric_limits<size_t>::max()});
  }
  for (StoredConnection& wire : wires) {
    batch.push_back(ops::op::InsertConnection{std::numeric_limits<size_t>::max(), wire});
  }
  core.commit(std::move(batch));
  return CmdOk(ok::Inserted{std::move(ids)});
}

Outcome run(Core& core, command::Undo) {
  History& history = CoreAccess::history(core);
  std::optional<ops::Batch> batch = history.take_undo();
  if (!batch) return CmdOk(ok::NothingToUndo{});
  // Applying a batch returns its inverse, which becomes the redo entry. Going through commit
  // instead would record the undo as a new step and clear what can be redone. The change is
  // announced last, once both the document and the history are up to date.
  history.push_redo(ops::apply_batch(CoreAccess::document(core), std::move(*batch)));
  core.changed();
  return done();
}

Outcome run(Core& core, command::Redo) {
  History& history = CoreAccess::history(core);
  std::optional<ops::Batch> batch = history.take_redo();
  if (!batch) return CmdOk(ok::NothingToRedo{});
  // Uses the variant that keeps the redo list, since a plain new step clears it and a second redo
  // would then find nothing.
  history.push_undo_keep_redo(ops::apply_batch(CoreAccess::document(core), std::move(*batch)));
  core.changed();
  return done();
}

}  // namespace app_core::internal
