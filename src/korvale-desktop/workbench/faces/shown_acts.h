#pragma once

#include <string>
#include <string_view>

#include "korvale-desktop/canvas/pending/pending.h"
#include "model/workspace_document.h"
#include "platform/gui/app.h"

// What the window's parts ask of the canvas on show beyond its machines:
// its document read, a question asked on it, a notice that passes, a review
// or merge test note, its name, and what its own panels say of settings
// another computer replaced. Without a canvas the reads are empty and the
// rest does nothing.
//
//   if (const auto* document = shown.acts().document()) ...;
//   shown.acts().ask(canvas::Pending{.title = "...", ...});
namespace korvale_desktop::workbench {

class ShownActs {
 public:
  // Whether a canvas's view is on show (it stays after a failed reopen,
  // while no canvas counts as current).
  virtual bool on_show() const = 0;
  // Its document as the view has it now; none without one.
  virtual const model::WorkspaceDocument* document() const = 0;
  // The canvas as the hubs know it; empty without one.
  virtual std::string canvas_key() const = 0;
  virtual void set_name(std::string name) = 0;
  // A question on the canvas, answered by the user.
  virtual void ask(canvas::Pending question) = 0;
  // A notice that only tells: it goes by itself once read.
  virtual void show_passing(std::string text) = 0;
  // A layer review's summary as a note on the canvas.
  virtual void add_review(std::string_view title, std::string_view base, std::string summary,
                          bool lists_other_layers) = 0;
  // A merge test's outcome as a note on the canvas.
  virtual void add_result_note(std::string_view title, std::string text) = 0;

  // ---- the canvas's own panels (the agents' caps, the arrangements' library)
  virtual bool caps_shown(gui::App& app) const = 0;
  virtual bool library_shown(gui::App& app) const = 0;
  virtual void say_about_caps(std::string text, gui::App& app) = 0;
  virtual void say_in_library(std::string text, gui::App& app) = 0;

 protected:
  ~ShownActs() = default;
};

}  // namespace korvale_desktop::workbench
