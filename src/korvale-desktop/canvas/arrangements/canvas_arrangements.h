// The canvas's arrangements: saving nodes as a new arrangement file of the
// state folder, and stamping a listed one onto the canvas as one undoable
// step. The view hands in what it reaches; nothing here is kept between
// calls.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_core/canvas/canvas_controller.h"
#include "app_core/canvas/command.h"
#include "app_core/canvas/geometry.h"
#include "app_core/canvas/session.h"
#include "korvale-desktop/canvas/surface/ports/arrangement_port.h"

namespace korvale_desktop::canvas {

struct ArrangementDeps {
  // The desktop's state folder; none: nothing is saved or stamped.
  const std::optional<std::filesystem::path>& state_root;
  app_core::WorkspaceSession& session;
  app_core::canvas::controller::CanvasController& controller;
  // One command through the view's one door (no notice, selection or redraw).
  std::function<app_core::session::Dispatched(app_core::AppCommand)> dispatch;
  // A note's current text, an open edit's included.
  std::function<std::optional<std::string>(model::NodeId)> note_text;
  // Stores a stamped note's text.
  std::function<std::expected<void, std::string>(model::NodeId, std::string)> write_note;
  // The terminals follow the document.
  std::function<void()> sync_terminals;
  std::function<void(std::vector<app_core::AppCommand>)> apply;
  std::function<void()> redraw;
};

class CanvasArrangements final : public surface::ArrangementPort {
 public:
  explicit CanvasArrangements(ArrangementDeps deps) : deps_(std::move(deps)) {}

  std::optional<std::filesystem::path> arrangement_base() override { return deps_.state_root; }

  // Saves the nodes (the whole canvas when `ids` is empty) as a new file of
  // the state folder's arrangements, never over an existing one; the
  // notice to show.
  std::string save_arrangement(const std::vector<model::NodeId>& ids, std::string_view name) override;
  // Places a listed arrangement as one undoable step, centred on `at` or,
  // without a point, in the view (beside the nodes when that place is
  // taken, then framed); writes its notes' texts and starts its terminals.
  // A shared (organisation) arrangement's terminals come as drafts. The
  // notice to show.
  std::string stamp_arrangement(std::string_view id, std::optional<app_core::Point> at) override;

 private:
  const model::WorkspaceDocument& document() const { return deps_.session.core.document(); }
  ArrangementDeps deps_;
};

}  // namespace korvale_desktop::canvas
