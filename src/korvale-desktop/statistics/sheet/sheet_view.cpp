// What the statistics sheet draws above its body: the panel in its motion
// over the modal scrim, the title, the basis note, the scope and range
// controls with Export… and Close, and the message line.
#include <utility>

#include "korvale-desktop/statistics/sheet/sheet.h"
#include "ui_kit/button.h"
#include "ui_kit/color.h"
#include "ui_kit/modal.h"
#include "ui_kit/primitives.h"
#include "ui_kit/segmented.h"
#include "ui_kit/sheet_parts.h"

namespace korvale_desktop::statistics::sheet {

namespace {

namespace button = ui_kit::primitives::button;
namespace segmented = ui_kit::primitives::segmented;
using Cx = StatsSheet::Cx;

// One id serves the card and its motion: render gives it to sheet_card and again to sheet_motion,
// so the two stay in step when it changes.
constexpr std::string_view kSheetId = "stats-sheet";
constexpr std::string_view kTitle = "Usage statistics";
constexpr std::string_view kBasis = "Costs are at API list prices, which may not be what you pay.";
constexpr float kLine = 12;

gui::Block line(std::string id, std::string text, ui_tokens::Color colour) {
  return ui_kit::primitives::text_line(std::move(id), std::move(text), kLine, colour);
}

}  // namespace

// Lets code outside this file, such as the tab builders, write lines at the same size as the basis
// note. The summary tab's coverage notes come through here with faint false, its note on coarse
// ranges with faint true.
gui::Element StatsSheet::text(std::string id, std::string words, bool faint) const {
  return line(std::move(id), std::move(words), faint ? palette.text_faint : palette.text_muted);
}

gui::Element StatsSheet::render(gui::Window& window, Cx& cx) {
  // Leaves before the pending focus is looked at, so a focus request made while the sheet is gone
  // waits for the first render that draws it.
  if (motion.state == ui_kit::motion::SheetState::Gone) return gui::block();
  // The flag is cleared as it is read: one render takes the focus, and later ones leave it
  // wherever the user has moved it.
  if (std::exchange(focus_pending_, false)) window.focus(focus);

  // Null while no report is ready. The controls are built all the same, so scope and range can
  // still be changed then.
  const Report* report = ready(loaded);
  gui::Block controls;
  controls.row().items_center().gap(8).flex_none().w_full();
  controls.child(
      segmented::segmented("stats-scope", "Projects",
                           {project ? project->name : std::string("This project"), "All projects"},
                           all_projects ? 1 : 0, palette)
          .disabled(!project)
          .on_change(cx.listener([](StatsSheet& s, std::size_t i, gui::Window&, Cx& c) { s.choose_scope(i, c); })));
  // The value of the range is used as the index of the selected label, so the four labels must
  // keep the order of the enumerators.
  controls.child(
      segmented::segmented("stats-range", "Range", {"7 days", "30 days", "90 days", "All"},
                           static_cast<std::size_t>(range), palette)
          .on_change(cx.listener([](StatsSheet& s, std::size_t i, gui::Window&, Cx& c) { s.choose_range(i, c); })));
  // An empty block that takes the spare width and so pushes Export… and Close to the right end of
  // the row.
  controls.child(gui::block().flex_1());
  // The null test has to come first, since empty_report is given the dereferenced report.
  controls.child(button::button("stats-export", "Export…", palette)
                     .disabled(!report || empty_report(*report))
                     .on_click(cx.listener(
                         [](StatsSheet& s, const gui::ClickEvent&, gui::Window& w, Cx& c) { s.export_(w, c); })));
  controls.child(
      button::button("stats-close", "Close", palette)
          .on_click(cx.listener([](StatsSheet& s, const gui::ClickEvent&, gui::Window&, Cx& c) { s.close(c); })));

  gui::Block panel = ui_kit::primitives::sheet_card(palette, {.id = std::string(kSheetId),
                                                              .title = std::string(kTitle),
                                                              .key_context = "StatsSheet",
                                                              .focus = focus,
                                                              .width = 1240});
  panel
      .on_key_down(
          cx.listener([](StatsSheet& s, const gui::KeyDownEvent& e, gui::Window& w, Cx& c) { s.key_down(e, w, c); }))
      .gap(8)
      .max_width(gui::Length::percent(96))
      // One height whatever the tab holds: centred, a sheet that followed
      // its tab would move the tab row from under the pointer.
      .height(gui::Length::percent(92))
      .overflow_y_scroll();
  panel.child(ui_kit::primitives::sheet_title(palette, "stats-title", std::string(kTitle)));
  panel.child(text("stats-basis", std::string(kBasis), true));
  panel.child(std::move(controls));
  if (message) {
    gui::Block status = line("stats-message", *message, palette.text_muted);
    status.role(gui::Role::Status, *message);
    panel.child(std::move(status));
  }
  panel.child(body(window, cx));
  // The panel is moved in and replaced by what comes back, so its children and sizes are set
  // before this call. Gone has already returned above; of the states left, Leaving alone sets the
  // flag.
  panel = ui_kit::motion::sheet_motion(window, std::move(panel), std::string(kSheetId),
                                       motion.state == ui_kit::motion::SheetState::Leaving);
  return ui_kit::primitives::modal_scrim(palette, std::move(panel));
}

}  // namespace korvale_desktop::statistics::sheet
