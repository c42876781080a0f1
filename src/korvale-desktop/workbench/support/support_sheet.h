// The support sheet of the main window: the whole support file shown
// before anything leaves the machine, with Copy, Save to a file and Show in
// folder. It sends nothing anywhere. The workbench builds it once, closed,
// and draws it above its content:
//
//   support_ = cx.app().create<SupportSheet>(palette, root.dir, environment);
//   support_.update(app, [](SupportSheet& s, auto& scx) { s.open(scx); });
//
// UI thread only: the text is collected and the file written right there.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "diag/bundle.h"
#include "korvale-desktop/workbench/support/support_environment.h"
#include "platform/gui/window.h"
#include "ui_kit/motion.h"
#include "ui_tokens/palette.h"

namespace korvale_desktop::workbench::support {

class SupportSheet {
 public:
  using Cx = gui::Cx<SupportSheet>;

  SupportSheet(Cx& cx, const ui_tokens::Palette& palette, std::filesystem::path data_folder,
               SupportEnvironment environment);

  gui::Element render(gui::Window& window, Cx& cx);

  // Collects the support text afresh and shows it, with no message and no
  // saved file; also while the sheet is open or closing.
  void open(Cx& cx);
  void close(Cx& cx);
  void key_down(const gui::KeyDownEvent& event, gui::Window& window, Cx& cx);
  // Writes the text as "korvale-support-{seconds}.txt" into Downloads,
  // else into the data folder.
  void save(Cx& cx);

  // Where a saved file goes.
  std::filesystem::path save_folder() const;

  const std::filesystem::path data_folder;
  ui_kit::motion::Sheet motion;
  std::shared_ptr<const std::string> support_text;
  std::shared_ptr<const std::string> message;
  std::optional<std::filesystem::path> saved_file;
  gui::FocusHandle focus;
  ui_tokens::Palette palette;

 private:
  SupportEnvironment environment_;
  bool focus_pending_ = false;
};

}  // namespace korvale_desktop::workbench::support
