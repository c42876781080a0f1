// The about sheet of the main window: which build of the desktop runs,
// which build of the host service it is attached to and on which system,
// with the facts copied as plain text and an update check started from
// here. The workbench builds it once, closed, draws it above its content
// and opens it with the local hub's service build:
//
//   about_ = cx.app().create<AboutSheet>(palette);
//   about_.update(app, [&](AboutSheet& s, auto& scx) { s.open(hub.service_build(), scx); });
//
// It asks no service anything itself. UI thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/gui/window.h"
#include "ui_kit/motion.h"
#include "ui_tokens/palette.h"

namespace korvale_desktop::workbench::about {

// The fonts line: the bundled fonts and where their licence lies beside the
// app, or, in a build without them, that the system's fonts are used.
std::string_view fonts_text(bool bundled);

class AboutSheet {
 public:
  using Cx = gui::Cx<AboutSheet>;

  AboutSheet(Cx& cx, const ui_tokens::Palette& palette);

  gui::Element render(gui::Window& window, Cx& cx);

  // Shows the sheet for `service_build` (none: not connected), with no
  // message and the keyboard in it; also while it is open or closing.
  void open(std::optional<std::string> service_build, Cx& cx);
  // An update notice for the message line; the workbench hands it over
  // only while the sheet is open.
  void notice(std::string text, Cx& cx);
  void close(Cx& cx);
  void key_down(const gui::KeyDownEvent& event, gui::Window& window, Cx& cx);

  bool is_open() const { return motion.state == ui_kit::motion::SheetState::Open; }

  ui_kit::motion::Sheet motion;
  gui::FocusHandle focus;
  ui_tokens::Palette palette;
  std::optional<std::string> service_build;
  std::optional<std::string> message;

 private:
  bool focus_pending_ = false;
};

}  // namespace korvale_desktop::workbench::about
