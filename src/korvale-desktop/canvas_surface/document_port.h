// What the canvas surface reads and asks of the canvas it shows: the open
// session and its controller, the one road of commands, deleting with the
// question before it, and the canvas's name and palette. The surface only
// reads through it and asks; it never writes the document itself.
//
// Abstract so the surface runs in tests over a bare session
// (testing::ModelPort). The real implementation is canvas::ViewPort.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app_core/canvas/canvas_controller.h"
#include "app_core/canvas/session.h"
#include "model/agent.h"
#include "platform/gui/element.h"
#include "ui_tokens/palette.h"

namespace korvale_desktop::canvas_surface {

// A question the canvas asks before it does something that loses work.
struct Confirmation {
  std::string title;         // the question, also the dialog's accessible label
  std::string detail;        // what happens on accepting
  std::string accept_label;  // "Delete (Enter)"
  bool danger = true;        // the accept button has the danger look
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
struct AgentAction : std::variant<agent_action::Add, agent_action::Restart, agent_action::Stop, agent_action::Switch,
                                  agent_action::Answer> {
  using variant::variant;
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
  // Deletes the selection, asking first where work would be lost: at once,
  // or later (after the host said what runs) through apply or pending().
  virtual void request_delete() = 0;
  // The open question, if any; resolve_pending answers it (accepting runs
  // what it held, both drop it).
  virtual std::optional<Confirmation> pending() { return std::nullopt; }
  virtual void resolve_pending(bool /*accept*/) {}

  // Every agent the canvas knows, with whether its machine can run it.
  virtual std::vector<std::pair<model::node::AgentPreset, bool>> offered_agents() { return {}; }
  // Does what the user asked of an agent; the text to show, if any.
  virtual std::optional<std::string> agent(AgentAction /*action*/) { return std::nullopt; }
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
};

}  // namespace korvale_desktop::canvas_surface
