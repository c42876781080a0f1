// What the canvas surface reads and asks of the canvas it shows: the open
// session and its controller, the one road of commands, deleting with the
// question before it, and the canvas's name and palette. The surface only
// reads through it and asks; it never writes the document itself.
//
// Abstract so the surface runs in tests over a bare session
// (testing::ModelPort). The real implementation is canvas::ViewPort.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app_core/canvas/canvas_controller.h"
#include "app_core/canvas/session.h"
#include "bridge_wire/portal_op.h"
#include "korvale-desktop/canvas_paint/frame.h"
#include "korvale-desktop/canvas_surface/banners.h"
#include "korvale-desktop/canvas_surface/layer_action.h"
#include "korvale-desktop/canvas_surface/welcome.h"
#include "korvale-desktop/file_nodes/share.h"
#include "korvale-desktop/restart_service/probe_answer.h"
#include "model/agent.h"
#include "platform/gui/element.h"
#include "platform/gui/platform.h"
#include "platform/gui/keystroke.h"
#include "ui_tokens/palette.h"

namespace korvale_desktop::canvas_surface {

// What a question asks about, as far as its keep button's words depend on
// it: putting off a restart the update offers, or not ending the terminal
// service, read differently from keeping what would be lost.
enum class ConfirmKind : std::uint8_t {
  Loses,          // deleting, restarting or stopping: "Keep (Esc)"
  UpdateRestart,  // the restart offered after a service update: "Later (Esc)"
  EndService,     // ending the terminal service: "Cancel (Esc)"
};

// A question the canvas asks before it does something that loses work.
struct Confirmation {
  std::string title;         // the question, also the dialog's accessible label
  std::string detail;        // what happens on accepting
  std::string accept_label;  // "Delete (Enter)"
  bool danger = true;        // the accept button has the danger look
  ConfirmKind kind = ConfirmKind::Loses;
  // A third answer between keeping and accepting ("Keep mine"); the keep
  // button then reads "Later (Esc)".
  std::optional<std::string> other_label;
  friend bool operator==(const Confirmation&, const Confirmation&) = default;
};

// The running words edit of a label or text block, as the field over the
// node is made from it.
struct WordsShown {
  model::NodeId node;
  std::string text;     // what the field starts with
  unsigned rows = 3;    // the field's row limit
  std::string label;    // the field's accessible name
  uint64_t serial = 0;  // a new value: a new edit, and a new field
  friend bool operator==(const WordsShown&, const WordsShown&) = default;
};

// What the user asks of the canvas's agents.
namespace agent_action {
struct Add {
  model::node::AgentPreset preset;
  app_core::Point at;  // canvas units
  friend bool operator==(const Add&, const Add&) = default;
};
struct Restart {
  model::NodeId node;
  friend bool operator==(const Restart&, const Restart&) = default;
};
struct Stop {
  model::NodeId node;
  friend bool operator==(const Stop&, const Stop&) = default;
};
struct Switch {
  model::NodeId node;
  model::node::AgentPreset preset;
  friend bool operator==(const Switch&, const Switch&) = default;
};
// The first waiting question that a key answers (false: deny it).
struct Answer {
  bool approve = true;
  friend bool operator==(const Answer&, const Answer&) = default;
};
}  // namespace agent_action

// One change of an agent node's options: a flag flipped, or its role or
// model set (none: no role, the agent's default model).
namespace option_change {
struct Orchestrator {
  friend bool operator==(const Orchestrator&, const Orchestrator&) = default;
};
struct SkipPermissions {
  friend bool operator==(const SkipPermissions&, const SkipPermissions&) = default;
};
struct Role {
  std::optional<std::string> name;
  friend bool operator==(const Role&, const Role&) = default;
};
struct Model {
  std::optional<std::string> name;
  friend bool operator==(const Model&, const Model&) = default;
};
}  // namespace option_change
struct AgentOptionChange : std::variant<option_change::Orchestrator, option_change::SkipPermissions,
                                        option_change::Role, option_change::Model> {
  using variant::variant;
};

namespace agent_action {
struct SetOption {
  model::NodeId node;
  AgentOptionChange change;
  friend bool operator==(const SetOption&, const SetOption&) = default;
};
// The account the agent signs in with; none: this computer's own sign-in.
struct SetAccount {
  model::NodeId node;
  std::optional<std::string> account;
  friend bool operator==(const SetAccount&, const SetAccount&) = default;
};
// Restarts the agent on the next key of its account's pool.
struct NextKey {
  model::NodeId node;
  friend bool operator==(const NextKey&, const NextKey&) = default;
};
}  // namespace agent_action
struct AgentAction : std::variant<agent_action::Add, agent_action::Restart, agent_action::Stop, agent_action::Switch,
                                  agent_action::Answer, agent_action::SetOption, agent_action::SetAccount,
                                  agent_action::NextKey> {
  using variant::variant;
};

// What an agent node's menu offers beyond the node itself: the roles of the
// role library, whether the node's role keeps its permission prompts, and
// the accounts its program can sign in with.
struct AgentChoices {
  std::vector<std::string> roles;  // in the library's order
  // The node's role starts it read-only or never skips its prompts.
  bool role_always_asks = false;
  // The program's manifest has accounts.
  bool accounts = false;
  struct Account {
    std::string id;
    std::string label;
    friend bool operator==(const Account&, const Account&) = default;
  };
  std::vector<Account> account_list;  // those fitting the program, in the store's order
  // The pool key the terminal runs on: its number from 1 and the pool's size.
  struct Key {
    uint32_t position = 0;
    uint32_t keys = 0;
    friend bool operator==(const Key&, const Key&) = default;
  };
  std::optional<Key> key_in_use;
  friend bool operator==(const AgentChoices&, const AgentChoices&) = default;
};

// ---- the needs-you list and the while-you-were-away banner
// One terminal that waits for the user, as the needs-you list shows it.
enum class WaitKind : std::uint8_t {
  Approval,  // "needs approval"
  Input,     // "needs input"
  Failed,    // "failed"
  Bell,      // "bell rang"
};
struct Waiting {
  std::string title;
  std::string detail;  // "needs approval: Allow edit? (y/n)"
  // The keystrokes that answer it; both or neither, approvals only.
  std::optional<std::string> approve;
  std::optional<std::string> deny;
  model::NodeId node;
  WaitKind kind = WaitKind::Bell;
  friend bool operator==(const Waiting&, const Waiting&) = default;
};
// What the agents' terminals recorded while the user was away, agent by
// agent; `since_ms` is when the absence began.
struct AwayRecord {
  struct Entry {
    std::string name;
    std::vector<std::string> lines;
    friend bool operator==(const Entry&, const Entry&) = default;
  };
  uint64_t since_ms = 0;
  std::vector<Entry> entries;
  friend bool operator==(const AwayRecord&, const AwayRecord&) = default;
};

// What a key press in a note or project file edited in place asked of the
// window: whether it was taken, text for the clipboard, a paste of the
// clipboard's text, and whether editing ended.
struct EditKeyOutcome {
  bool handled = false;
  std::optional<std::string> clipboard;
  bool paste = false;
  bool left = false;
};

// What the surface needs of a portal's latest frame: the page's size in
// its own pixels and its tabs.
struct PortalPage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t tabs = 0;
  friend bool operator==(const PortalPage&, const PortalPage&) = default;
};

class DocumentPort {
 public:
  virtual ~DocumentPort() = default;

  // Read only: changes go through apply().
  virtual const app_core::WorkspaceSession& session() = 0;
  virtual app_core::canvas::controller::CanvasController& controller() = 0;
  // The canvas's name as the sidebar shows it.
  virtual std::string display_name() const = 0;
  virtual ui_tokens::Palette palette() const = 0;

  // Runs the commands on the session in order and brings the controller
  // and the terminals in step; the text to show for a failure, if any.
  virtual std::optional<std::string> apply(std::vector<app_core::AppCommand> commands) = 0;
  // The canvas's notice as the window's status bar shows it goes with the
  // surface's own: a press on the canvas and Escape clear both.
  virtual void clear_notice() {}
  // Deletes the selection, asking first where work would be lost: at once,
  // or later (after the host said what runs) through apply or pending().
  virtual void request_delete() = 0;
  // The canvas's layers as the workbench listed them when it opened the
  // canvas; none active (or none at all): no layer chip.
  virtual std::vector<LayerChip> layer_chips() { return {}; }
  // The layer whose merge test runs anywhere in the program, if one does.
  virtual std::optional<std::string> merge_test_layer() { return std::nullopt; }
  // The open question, if any; resolve_pending answers it (accepting runs
  // what it held, both drop it).
  virtual std::optional<Confirmation> pending() { return std::nullopt; }
  virtual void resolve_pending(bool /*accept*/) {}
  // The question's third answer: drops it and runs its other action.
  virtual void choose_other() { resolve_pending(false); }

  // Every agent the canvas knows, with whether its machine can run it.
  virtual std::vector<std::pair<model::node::AgentPreset, bool>> offered_agents() { return {}; }
  // Does what the user asked of an agent; the text to show, if any.
  virtual std::optional<std::string> agent(AgentAction /*action*/) { return std::nullopt; }
  // The roles and accounts an agent node's menu offers.
  virtual AgentChoices agent_choices(const model::StoredNode& /*node*/) { return {}; }
  // The agent sheet of a terminal node: opening it, and the open one as
  // the window draws it (none while no sheet is open).
  virtual void open_agent_sheet(model::NodeId /*id*/) {}
  virtual std::optional<gui::Element> agent_sheet_view(gui::App& /*app*/) { return std::nullopt; }

  // Editing the words of a label or text block in place: starting it on a
  // node (other kinds and locked nodes start nothing), the running edit,
  // the field's text as it changes, and ending it with the words stored
  // (the text to show for a refusal, if any) or dropped.
  virtual void start_words(model::NodeId /*id*/) {}
  virtual std::optional<WordsShown> words_edit() { return std::nullopt; }
  virtual void edit_words(std::string /*text*/) {}
  virtual std::optional<std::string> finish_words() { return std::nullopt; }
  virtual void cancel_words() {}


  // The command palette: the terminal service of the canvas's machine that
  // does not answer while no restart runs (the machine's display text,
  // empty for this computer).
  virtual std::optional<std::string> service_down() { return std::nullopt; }
  // The data folder and the home folder that the palette's audit export
  // reads from and writes into; none when not known.
  struct DataPlaces {
    std::filesystem::path state_root;
    std::optional<std::filesystem::path> home;
  };
  virtual std::optional<DataPlaces> data_places() { return std::nullopt; }

  // ---- the needs-you list and node labels
  // The terminals waiting for the user, in any order (the list sorts).
  virtual std::vector<Waiting> waiting() { return {}; }
  // Types the approve (or deny) keystrokes of the node's waiting question
  // into its terminal; false when it no longer waits for that answer.
  virtual bool answer_waiting(model::NodeId /*node*/, bool /*approve*/) { return false; }
  // The one-line text naming the node for assistive technology: kind word,
  // title, the agent's state, why its terminal did not start.
  virtual std::string node_label(const model::StoredNode& node);
  // How long ago a moment was, as the canvas words it ("5 min ago").
  virtual std::string ago(uint64_t /*then_ms*/) { return {}; }
  // The while-you-were-away record the canvas holds, if any; dismissing
  // the banner drops it there too.
  virtual std::optional<AwayRecord> away_record() { return std::nullopt; }
  virtual void dismiss_away() {}

  // ---- connection banners and the service restart (banners.h)
  // The banner the canvas's connection calls for now; none: all is well.
  virtual std::optional<Banner> banner() { return std::nullopt; }
  // A banner button other than the service restart was pressed.
  virtual void banner_pressed(BannerAction /*action*/) {}
  // Asks whether to restart the machine's terminal service (none: this
  // computer): at once when the document knows the process, else the probe
  // the window is to run first; none when there is nothing to do.
  virtual std::optional<ServiceProbeRun> ask_service_restart(const std::optional<std::string>& /*machine*/) {
    return std::nullopt;
  }
  // The probe's answer, and whether the window's focus is where it was when
  // the probe was asked for.
  virtual void service_probed(const std::optional<std::string>& /*machine*/,
                              const restart_service::ProbeAnswer& /*answer*/, bool /*focus_stayed*/) {}

  // ---- a note saved as a file (canvas/note_port.cpp)
  // "Save note as file…" through the system's save dialog; false where
  // the document cannot.
  virtual bool save_note_as(model::NodeId /*id*/, gui::Platform& /*platform*/) { return false; }

  // ---- the welcome card of an empty canvas (welcome.h)
  // What the card offers; none: no card is drawn.
  virtual std::optional<WelcomeFacts> welcome_facts() { return std::nullopt; }
  // Looks again, now, which agent programs the canvas's machine has.
  virtual void recheck_agents() {}

  // ---- sharing files with the canvas's agents
  // Dropped or pasted files and clipboard pictures: onto the canvas at a
  // point in canvas units (cards), or into a terminal (its paths typed).
  // Runs in the background; the canvas's notice tells the outcome.
  virtual void share_files(std::optional<model::NodeId> /*target*/, std::optional<app_core::Point> /*at*/,
                           std::vector<share::Item> /*items*/) {}
  // ---- notes and project files edited in place (points in canvas units)
  // The note or project file edited in place, and the file node entered.
  virtual std::optional<model::NodeId> editing() { return std::nullopt; }
  virtual std::optional<model::NodeId> entered_file() { return std::nullopt; }
  // A left press with the select tool on a node's body (none: elsewhere on
  // the canvas): ends an edit under way, saving it, unless the press goes
  // on with it; file nodes take the press, a note begins editing there.
  virtual void press_node(std::optional<model::NodeId> /*node*/, int /*clicks*/, bool /*shift*/,
                          app_core::Point /*point*/) {}
  // A text selection drag in the edit: under way, a move, its release.
  virtual bool selecting_text() { return false; }
  virtual void drag_text(app_core::Point /*point*/) {}
  virtual void release_text() {}
  // A key press while editing.
  virtual EditKeyOutcome edit_key(const gui::Keystroke& /*key*/) { return {}; }
  // Enter on the one selected note or project file: true when editing began.
  virtual bool enter_edit(model::NodeId /*node*/) { return false; }
  // Ends editing, saving the text.
  virtual void leave_edit() {}
  // The clipboard's text, and the input method's text, composition and its
  // end, into the edit; the composing text's length in UTF-16 units.
  virtual void edit_paste(const std::string& /*text*/) {}
  virtual void edit_commit(const std::string& /*text*/) {}
  virtual void edit_mark(const std::string& /*text*/) {}
  virtual void edit_unmark() {}
  virtual std::optional<size_t> edit_marked_length() { return std::nullopt; }
  // Where the edit's caret is.
  virtual std::optional<app_core::Rect> edit_caret() { return std::nullopt; }
  // ---- notes, file trees and project files as painted
  // Starts the loads file nodes still need; cheap when none is due.
  virtual void load_files() {}
  // Fills the note or file part of a node's frame (`cell`: a monospace
  // cell's width at zoom 1); without it they show their placeholders.
  virtual void file_frame(const model::StoredNode& /*node*/, node_views::NodeFrame& /*frame*/, float /*cell*/) {}
  // Pictures no longer shown, which the window's image cache may drop.
  virtual std::vector<std::shared_ptr<const gui::Image>> take_retired_images() { return {}; }
  // The wheel over a note that is read, not edited, at a window point (dy
  // in pixels, positive upwards); whether the note took it.
  virtual bool scroll_note_read(app_core::Point /*at*/, float /*dy*/) { return false; }

  // ---- portals (the view's portals.cpp)
  // Fills the portal part of a portal node's frame; keeps the pictures of a
  // portal on screen coming.
  virtual void portal_frame(const model::StoredNode& /*node*/, node_views::NodeFrame& /*frame*/) {}
  // The portal's latest frame; none before the first.
  virtual std::optional<PortalPage> portal_page(model::NodeId /*node*/) { return std::nullopt; }
  // The page point, in page pixels, under a window point of the portal's
  // picture; none off the picture or before the first frame.
  virtual std::optional<gui::Point> portal_point(model::NodeId /*node*/, gui::Point /*at*/) { return std::nullopt; }
  // Sends an operation to the portal's page; false when it has none yet.
  virtual bool portal_input(model::NodeId /*node*/, bridge_wire::portal::PortalOp /*op*/) { return false; }

  // ---- arrangements (the view's arrangement_*.cpp)
  // The state folder holding the arrangement files; none: this canvas has
  // no arrangements.
  virtual std::optional<std::filesystem::path> arrangement_base() { return std::nullopt; }
  // Saves the nodes (all when `ids` is empty) as a new arrangement; the
  // notice to show.
  virtual std::string save_arrangement(const std::vector<model::NodeId>& /*ids*/, std::string_view /*name*/) {
    return "Arrangements are not available in this build.";
  }
  // Stamps a listed arrangement, centred on a canvas point or placed in the
  // view; the notice to show.
  virtual std::string stamp_arrangement(std::string_view /*id*/, std::optional<app_core::Point> /*at*/) {
    return "That arrangement is gone";
  }
};

}  // namespace korvale_desktop::canvas_surface
