/*
 * Defines plain value types for what can be asked of a canvas, what comes back and what is
 * announced, each family closed by a variant. A caller fills one command struct, which converts
 * implicitly to AppCommand; the matching run procedure (command_procedures.h) takes it apart
 * again. Success is one CmdOk alternative, and events travel separately through the core's queue.
 * The structs hold data without checking it, so ranges and existence are not guaranteed by the
 * types. Each compares by value, and a default-constructed variant holds its first alternative.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "app_core/canvas/boxed.h"
#include "app_core/canvas/geometry.h"
#include "app_core/registry/remote_address.h"
#include "model/arrangement.h"
#include "model/machines.h"
#include "model/node.h"

// The vocabulary of canvas changes: every change the desktop makes to an
// open canvas is one AppCommand, answered by one CmdOk or CmdError, with
// CoreEvents queued beside it (core.h runs them).
//
// Commands 0 to 15 and Undo/Redo are undo steps; 16 to 36 change the
// document directly, outside the undo history. Ids of connections and groups
// are plain numbers; positions, sizes, deltas and zoom are canvas units.
namespace app_core {

using model::NodeId;
using model::NodeKind;

namespace command {

// The fields are filled by position in brace initialisation, so reordering them changes what
// existing callers mean.
struct AddNode {
  std::string title;
  Rect frame;
  NodeKind kind = NodeKind::Terminal;
  friend bool operator==(const AddNode&, const AddNode&) = default;
};
// Holds one shared delta, where SetFrame holds a whole frame. The list may be empty or name a node
// twice; the type rules out neither.
struct MoveNodes {
  std::vector<NodeId> ids;
  float dx = 0;
  float dy = 0;
  friend bool operator==(const MoveNodes&, const MoveNodes&) = default;
};
struct ResizeNode {
  NodeId id;
  float width = 0;
  float height = 0;
  friend bool operator==(const ResizeNode&, const ResizeNode&) = default;
};
struct RenameNode {
  NodeId id;
  std::string name;
  friend bool operator==(const RenameNode&, const RenameNode&) = default;
};
struct SetText {
  NodeId id;
  std::string text;
  friend bool operator==(const SetText&, const SetText&) = default;
};
// Serves both directions: LockNodes{ids} locks and LockNodes{ids, false} unlocks.
struct LockNodes {
  std::vector<NodeId> ids;
  bool locked = true;
  friend bool operator==(const LockNodes&, const LockNodes&) = default;
};
struct DeleteNodes {
  std::vector<NodeId> ids;
  friend bool operator==(const DeleteNodes&, const DeleteNodes&) = default;
};
// The ends are ordered, so {1, 2} and {2, 1} are different commands, although connection_kind
// accepts the terminal at either end.
struct Connect {
  NodeId source;
  NodeId target;
  friend bool operator==(const Connect&, const Connect&) = default;
};
struct Disconnect {
  uint64_t connection = 0;
  friend bool operator==(const Disconnect&, const Disconnect&) = default;
};
struct GroupNodes {
  std::vector<NodeId> members;
  std::string title;
  friend bool operator==(const GroupNodes&, const GroupNodes&) = default;
};
struct Ungroup {
  uint64_t group = 0;
  friend bool operator==(const Ungroup&, const Ungroup&) = default;
};
struct InsertArrangement {
  // A variant is as large as its largest alternative, so a big payload held inline here would
  // enlarge every AppCommand.
  internal::Boxed<model::arrangement::Arrangement> arrangement;
  Point at;  // canvas point the arrangement's origin lands on
  friend bool operator==(const InsertArrangement&, const InsertArrangement&) = default;
};
// An empty list widens the command to everything, so a caller acting on a selection must not send
// it when nothing is selected.
struct Tidy {
  std::vector<NodeId> ids;  // empty: the whole canvas
  // The canvas area in pixels the result is for: a layout that would not
  // fit it wraps (canvas_tidy.h). None: nothing wraps.
  std::optional<Size> view;
  friend bool operator==(const Tidy&, const Tidy&) = default;
};
struct SetFrame {
  NodeId id;
  Rect frame;
  friend bool operator==(const SetFrame&, const SetFrame&) = default;
};
struct SetColor {
  std::vector<NodeId> ids;
  std::optional<std::string> color;  // absent clears
  friend bool operator==(const SetColor&, const SetColor&) = default;
};

// One field of a note's text style; lives only in commands.
namespace note_style {
// The alternative names the field and its optional holds the new value. An edit can therefore
// clear one field without saying anything about the other two.
struct TextSize {
  std::optional<model::node::NoteTextSize> size;
  friend bool operator==(const TextSize&, const TextSize&) = default;
};
// Has three states: absent, false and true. Testing the optional itself asks whether a value is
// present, not whether the text is mono.
struct Mono {
  std::optional<bool> mono;
  friend bool operator==(const Mono&, const Mono&) = default;
};
struct TextColor {
  std::optional<std::string> color;  // absent clears
  friend bool operator==(const TextColor&, const TextColor&) = default;
};
}  // namespace note_style
// Holds exactly one field edit. A default-constructed one is a TextSize without a value, not an
// empty edit, so set it explicitly.
struct NoteStyleEdit : std::variant<note_style::TextSize, note_style::Mono, note_style::TextColor> {
  using variant::variant;
};

struct StyleNotes {
  std::vector<NodeId> ids;
  NoteStyleEdit edit;
  friend bool operator==(const StyleNotes&, const StyleNotes&) = default;
};
struct BringToFront {
  std::vector<NodeId> ids;
  friend bool operator==(const BringToFront&, const BringToFront&) = default;
};
struct SetViewport {
  float origin_x = 0;
  float origin_y = 0;
  float zoom = 1;
  friend bool operator==(const SetViewport&, const SetViewport&) = default;
};
// The default slot 0 lies outside the 1 to 9 that the BadSlot text names, so the slot must be
// filled in. Check a wider integer before converting it: 257 becomes 1 in a uint8_t and then looks
// valid.
struct SaveView {
  uint8_t slot = 0;
  // Absent and empty are different values here, and they also make two commands unequal.
  std::optional<std::string> name;
  float origin_x = 0;
  float origin_y = 0;
  float zoom = 1;
  friend bool operator==(const SaveView&, const SaveView&) = default;
};
struct ForgetView {
  uint8_t slot = 0;
  friend bool operator==(const ForgetView&, const ForgetView&) = default;
};
struct SetAgentPreset {
  NodeId id;
  std::optional<model::node::AgentPreset> preset;
  friend bool operator==(const SetAgentPreset&, const SetAgentPreset&) = default;
};
struct SetLaunchExtra {
  NodeId id;
  std::vector<std::string> extra;
  friend bool operator==(const SetLaunchExtra&, const SetLaunchExtra&) = default;
};
// Text and attachments travel together. A command built with the text alone carries an empty
// attachment list, not a request to leave the attachments as they are.
struct SetPromptDraft {
  NodeId id;
  std::optional<std::string> text;
  std::vector<std::string> attachments;
  friend bool operator==(const SetPromptDraft&, const SetPromptDraft&) = default;
};
// The flag defaults to true, so SetDraft{id} turns it on and turning it off has to be spelled out;
// SetReadOnly works the same way.
struct SetDraft {
  NodeId id;
  bool draft = true;
  friend bool operator==(const SetDraft&, const SetDraft&) = default;
};
struct SetReadOnly {
  NodeId id;
  bool read_only = true;
  friend bool operator==(const SetReadOnly&, const SetReadOnly&) = default;
};
struct SetAgentSession {
  NodeId id;
  std::optional<model::node::AgentSession> session;
  friend bool operator==(const SetAgentSession&, const SetAgentSession&) = default;
};
// The four settings travel as one set. A field left out arrives as absent or false and cannot be
// told from a deliberate choice, so a caller changing one should fill in the others from the node.
struct SetAgentOptions {
  NodeId id;
  std::optional<std::string> role;
  std::optional<std::string> model;
  bool orchestrator = false;
  bool skip_permissions = false;
  friend bool operator==(const SetAgentOptions&, const SetAgentOptions&) = default;
};
struct SetAgentAccount {
  NodeId id;
  std::optional<std::string> account;
  friend bool operator==(const SetAgentAccount&, const SetAgentAccount&) = default;
};
struct AttachHost {
  registry_ops::RemoteSpec details;
  friend bool operator==(const AttachHost&, const AttachHost&) = default;
};
// Detaching needs only the key, while attaching takes the full remote description; both results
// hand back a binding.
struct DetachHost {
  std::string key;
  friend bool operator==(const DetachHost&, const DetachHost&) = default;
};
struct SetNodeHost {
  NodeId id;
  std::optional<std::string> key;  // absent: this computer
  friend bool operator==(const SetNodeHost&, const SetNodeHost&) = default;
};
struct SetFileTree {
  NodeId id;
  std::optional<std::string> root;
  std::vector<std::string> expanded;
  friend bool operator==(const SetFileTree&, const SetFileTree&) = default;
};
struct SetProjectFilePath {
  NodeId id;
  std::optional<std::string> path;
  friend bool operator==(const SetProjectFilePath&, const SetProjectFilePath&) = default;
};
struct SetFileView {
  NodeId id;
  model::node::FileView view = model::node::FileView::Text;
  friend bool operator==(const SetFileView&, const SetFileView&) = default;
};
// The two optionals are independent, so an address, a size, both or neither can be given.
struct OpenPortalPage {
  NodeId id;
  std::optional<std::string> url;
  std::optional<model::node::PortalViewport> page_size;
  friend bool operator==(const OpenPortalPage&, const OpenPortalPage&) = default;
};
struct SetPortalProfile {
  NodeId id;
  model::node::PortalProfile profile = model::node::PortalProfile::Portal;
  friend bool operator==(const SetPortalProfile&, const SetPortalProfile&) = default;
};
// Where a note is read from: the text line at its top (none: it follows
// its end). Kept so that it opens there again; never an undo step.
struct SetNoteTop {
  NodeId id;
  std::optional<uint32_t> line;
  friend bool operator==(const SetNoteTop&, const SetNoteTop&) = default;
};
// Has no data, so any two are equal. The comparison is still needed, because comparing variants
// requires it of each alternative.
struct Undo {
  friend bool operator==(const Undo&, const Undo&) = default;
};
struct Redo {
  friend bool operator==(const Redo&, const Redo&) = default;
};

}  // namespace command

using command::NoteStyleEdit;

// The order of this list carries meaning, since the numbers 0 to 15 and 16 to 36 above are variant
// indexes. A type inserted before StyleNotes would push StyleNotes from 15 to 16, into the direct
// range.
struct AppCommand
    : std::variant<command::AddNode, command::MoveNodes, command::ResizeNode, command::RenameNode, command::SetText,
                   command::LockNodes, command::DeleteNodes, command::Connect, command::Disconnect, command::GroupNodes,
                   command::Ungroup, command::InsertArrangement, command::Tidy, command::SetFrame, command::SetColor,
                   command::StyleNotes, command::BringToFront, command::SetViewport, command::SaveView,
                   command::ForgetView, command::SetAgentPreset, command::SetLaunchExtra, command::SetPromptDraft,
                   command::SetDraft, command::SetReadOnly, command::SetAgentSession, command::SetAgentOptions,
                   command::SetAgentAccount, command::AttachHost, command::DetachHost, command::SetNodeHost,
                   command::SetFileTree, command::SetProjectFilePath, command::SetFileView, command::OpenPortalPage,
                   command::SetPortalProfile, command::SetNoteTop, command::Undo, command::Redo> {
  using variant::variant;
  // Copies, moves and the destructor visit every alternative: defined once
  // (command.cpp) instead of in every source that holds a command.
  AppCommand() = default;
  // Declaring a copy constructor suppresses the implicit default constructor and moves, which is
  // why the whole set is spelled out.
  AppCommand(const AppCommand&);
  // The condition passes on what the alternatives promise. A std::vector of commands moves its
  // elements when it grows only if this cannot throw; otherwise it copies them, strings and lists
  // included.
  AppCommand(AppCommand&&) noexcept(std::is_nothrow_move_constructible_v<variant>);
  AppCommand& operator=(const AppCommand&);
  AppCommand& operator=(AppCommand&&) noexcept(std::is_nothrow_move_assignable_v<variant>);
  ~AppCommand();
};

// What a command that succeeded gives back.
namespace ok {
// Comes first in CmdOk, so a default-constructed result means plain success.
struct Done {
  friend bool operator==(const Done&, const Done&) = default;
};
struct NodeAdded {
  NodeId id;
  friend bool operator==(const NodeAdded&, const NodeAdded&) = default;
};
struct Connected {
  uint64_t connection = 0;
  friend bool operator==(const Connected&, const Connected&) = default;
};
struct Grouped {
  uint64_t group = 0;
  friend bool operator==(const Grouped&, const Grouped&) = default;
};
struct Inserted {
  std::vector<NodeId> ids;  // in the arrangement's node order
  friend bool operator==(const Inserted&, const Inserted&) = default;
};
struct HostAttached {
  model::HostBinding binding;
  friend bool operator==(const HostAttached&, const HostAttached&) = default;
};
struct HostDetached {
  model::HostBinding binding;
  friend bool operator==(const HostDetached&, const HostDetached&) = default;
};
// An empty history is a success with its own alternative and not a CmdError, so it has no refusal
// text to show.
struct NothingToUndo {
  friend bool operator==(const NothingToUndo&, const NothingToUndo&) = default;
};
struct NothingToRedo {
  friend bool operator==(const NothingToRedo&, const NothingToRedo&) = default;
};
}  // namespace ok

struct CmdOk : std::variant<ok::Done, ok::NodeAdded, ok::Connected, ok::Grouped, ok::Inserted, ok::HostAttached,
                            ok::HostDetached, ok::NothingToUndo, ok::NothingToRedo> {
  using variant::variant;
};

// What a command queues beside its result, for the session to act on.
namespace event {
// Says that something changed but not what, so a receiver has to read the document again.
struct DocumentChanged {
  friend bool operator==(const DocumentChanged&, const DocumentChanged&) = default;
};
// Carries both flags each time, so the latest event alone is enough to set the undo and redo
// controls.
struct HistoryChanged {
  bool can_undo = false;
  bool can_redo = false;
  friend bool operator==(const HistoryChanged&, const HistoryChanged&) = default;
};
}  // namespace event

struct CoreEvent : std::variant<event::DocumentChanged, event::HistoryChanged> {
  using variant::variant;
};

}  // namespace app_core
