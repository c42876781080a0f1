#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app_core/canvas/canvas_controller.h"
#include "app_core/canvas/command.h"
#include "app_core/canvas/session.h"
#include "store/writer.h"

namespace korvale_desktop::canvas {
class Files;
class HostCopy;
class Notes;
class CanvasNotice;
}  // namespace korvale_desktop::canvas

// Saving the canvas (saving.cpp): the camera and the notes' reading lines
// stored when they moved, what
// the view holds unsaved written out at once, the writer's reports of this
// canvas's file, and the close of a canvas removed from the sidebar. The view owns it:
//
//   if (!view.saving().flush()) ...   // the notice says so
//   view.saving().write_reported(report);
namespace korvale_desktop::canvas {

struct SavingDeps {
  app_core::WorkspaceSession& session;
  app_core::canvas::controller::CanvasController& controller;
  // The desktop's one document writer, when the view has one.
  const std::shared_ptr<const store::DocumentWriter>& writer;
  Notes& notes;
  Files& files;
  HostCopy& host_copy;
  CanvasNotice& notice;
  // One command through the view's door, nothing following it.
  std::function<app_core::session::Dispatched(app_core::AppCommand)> dispatch;
  std::function<void()> redraw;
};

class Saving {
 public:
  explicit Saving(SavingDeps deps) : deps_(std::move(deps)) {}
  Saving(const Saving&) = delete;
  Saving& operator=(const Saving&) = delete;

  // Writes out at once what the view holds unsaved (camera, pending
  // document writes). False when the writer did not confirm within 2 s or
  // a write failed; the edits are kept (the writer tries again) and the
  // notice says so.
  bool flush();
  // A report of the document writer (the program owns the receiver): a
  // failed write of this canvas's file becomes the notice.
  void write_reported(const store::WriteReport& report);
  // The canvas was removed from the sidebar: what the view holds is written
  // now, and nothing after it is saved.
  void close_down();
  // The camera, and the line each note is read from, into the document
  // when they moved since the last time.
  void store_view();

 private:
  void failed(std::string notice);

  SavingDeps deps_;
  // The notice shown for a failed save, to be cleared once saving works.
  std::optional<std::string> save_notice_;
};

}  // namespace korvale_desktop::canvas
