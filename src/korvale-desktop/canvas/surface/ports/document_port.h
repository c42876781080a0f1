// What the canvas surface reads and asks of the canvas it shows: the open
// session and its controller, the one road of commands, the canvas's notice,
// name and palette, and deleting with the question before it. The surface
// only reads through it and asks; it never writes the document itself.
//
// Abstract so the surface runs in tests over a bare session
// (testing::ModelPort). The real implementation is canvas::ViewPort.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app_core/canvas/canvas_controller.h"
#include "app_core/canvas/session.h"
#include "korvale-desktop/canvas/surface/ports/sheet_events.h"
#include "ui_tokens/palette.h"

namespace korvale_desktop::canvas::surface {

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
  // What accepting does ("Delete"); the dialog adds the key, " (Enter)", as
  // it adds "(Esc)" to the other answer, so no question can leave it out.
  std::string accept_label;
  bool danger = true;        // the accept button has the danger look
  ConfirmKind kind = ConfirmKind::Loses;
  // A third answer between keeping and accepting ("Keep mine"); the keep
  // button then reads "Later (Esc)".
  std::optional<std::string> other_label;
  friend bool operator==(const Confirmation&, const Confirmation&) = default;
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
  virtual void clear_notice() = 0;
  // The canvas's notice as it stands now.
  virtual std::optional<std::string> notice() = 0;
  // Deletes the selection, asking first where work would be lost: at once,
  // or later (after the host said what runs) through apply or pending().
  virtual void request_delete() = 0;
  // The open question, if any; resolve_pending answers it (accepting runs
  // what it held, both drop it).
  virtual std::optional<Confirmation> pending() = 0;
  virtual void resolve_pending(bool accept) = 0;
  // The question's third answer: drops it and runs its other action.
  virtual void choose_other() = 0;
  // The machines an answered question detached, once each; the surface
  // tells the window.
  virtual std::vector<MachineDetached> take_detached() { return {}; }
};

}  // namespace korvale_desktop::canvas::surface
