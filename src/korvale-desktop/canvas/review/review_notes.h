#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "app_core/canvas/canvas_controller.h"
#include "app_core/canvas/command.h"
#include "app_core/canvas/geometry.h"
#include "app_core/canvas/session.h"
#include "korvale-desktop/crew/manifests/manifests.h"
#include "model/ids.h"

namespace korvale_desktop::canvas {
class AgentTerminals;
class Notes;
}  // namespace korvale_desktop::canvas

// What the layer review leaves on the canvas (review_notes.cpp): notes near
// the middle of what the user sees, the view brought to them. The view
// owns it:
//
//   view.review_notes().add_result_note("Merge test: fix", text);
namespace korvale_desktop::canvas {

// What the review's notes read and change of the view.
struct ReviewNotesDeps {
  const app_core::WorkspaceSession& session;
  app_core::canvas::controller::CanvasController& controller;
  AgentTerminals& agents;
  Notes& notes;
  // The agent manifests in force, for the reviewer's program.
  const crew::manifests::Manifests& manifests;
  // One command through the view's door, nothing following it.
  std::function<app_core::session::Dispatched(app_core::AppCommand)> dispatch;
  std::function<void(std::string)> show_notice;
  std::function<void()> redraw;
};

class ReviewNotes {
 public:
  explicit ReviewNotes(ReviewNotesDeps deps);
  ReviewNotes(const ReviewNotes&) = delete;
  ReviewNotes& operator=(const ReviewNotes&) = delete;

  // A merge test's result: a note titled `title` (numbered when taken)
  // holding `text`, near the middle of the view, which then centres on it.
  // A refused add is the notice "The merge test's note was not added: {}".
  void add_result_note(std::string_view title, std::string text);
  // A finished review: a note holding the summary and, beside it, a
  // read-only "Reviewer" agent whose first prompt is the reviewer brief;
  // the view centres on the two. A refused command stops there with the
  // notice "The review was not added: {}" (what was added stays).
  void add_review(std::string_view title, std::string_view base, std::string summary, bool lists_other_layers);

 private:
  const model::WorkspaceDocument& document() const { return deps_.session.core.document(); }
  void redraw() const {
    if (deps_.redraw) deps_.redraw();
  }
  // One node of the review added through the session, or the command's
  // error text.
  std::expected<model::NodeId, std::string> add_node(std::string title, app_core::Rect frame, model::NodeKind kind);

  ReviewNotesDeps deps_;
};

}  // namespace korvale_desktop::canvas
