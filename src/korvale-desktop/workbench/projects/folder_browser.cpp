// The folder browser sheet: over the window while a browse is open, the
// folder its host listed last, a line with the connection or the last
// failure, the sub-folders to walk into, and Try again, Cancel and Open.
// Built afresh from the browse at every render; it keeps nothing itself.
#include <fmt/format.h>

#include "app_core/registry/folder_browse.h"
#include "korvale-desktop/canvas/surface/actions/actions.h"
#include "korvale-desktop/workbench/modal/dialogs_view.h"
#include "korvale-desktop/workbench/projects/add_project.h"
#include "ui_kit/color.h"
#include "ui_tokens/radii.h"

namespace korvale_desktop::workbench {

namespace ops = app_core::registry_ops;

namespace {

// Words are taken by value and moved into the label. The label comes wrapped in a block so that
// callers can still add an id, a role or padding to the line.
gui::Block small_text(std::string words, ui_tokens::Color color) {
  gui::Label l = gui::label(std::move(words));
  l.size(12).color(ui_kit::color(color));
  gui::Block b;
  b.child(std::move(l));
  return b;
}

// A reply that reaches the adder, if the window is still there.
DialogAnswer on_adder(BackTo<ProjectAdder> back, std::function<void(ProjectAdder&, gui::App&)> fn) {
  // The reply owns its copies of both functions, since it runs long after the render that built it
  // has returned.
  return [back = std::move(back), fn = std::move(fn)](gui::Window&, gui::App& app) { back(app, fn); };
}

}  // namespace

// A browse must be open: browse_ is dereferenced without a check. The method is const and only
// reads; each change waits for a click or key, which reaches the adder through back_.
gui::Element ProjectAdder::browse_sheet() const {
  const auto& p = deps_.palette();
  const Browse& browse = *browse_;
  const std::string host = ops::host_label(browse.remote.host);
  const std::string title = fmt::format("Choose a folder on {}", host);
  const BackTo<ProjectAdder>& back = back_;
  // Accept and cancel are each used twice, by the dialog box and by a footer button, so both
  // routes end in the same adder call.
  const DialogAnswer accept = on_adder(back, [](ProjectAdder& adder, gui::App& app) { adder.finish_browse(app); });
  const DialogAnswer cancel = on_adder(back, [](ProjectAdder& adder, gui::App& app) { adder.close_browse(app); });

  gui::Block box = dialog_box(p, "browse-sheet", title, 560, browse.focus, accept, cancel);
  box.gap(8);
  if (browse.listing) box.child(small_text(browse.listing->directory, p.text_secondary));
  // A remote hub tells how far it got while it is not connected.
  std::optional<ops::LinkState> link;
  // Without a remote link the state stays empty, and browse_status decides from the error and the
  // listing alone.
  if (auto got = browse.hub.remote_link()) {
    link = ops::LinkState{
        .name = got->host, .failure = got->error, .attempt = got->attempt, .reconnecting = got->reconnecting};
  }
  if (auto status = ops::browse_status(browse.error, browse.listing.has_value(), host, link)) {
    // The text is copied here, not moved, because the role on the next line needs it again as the
    // accessible name.
    gui::Block line = small_text(*status, p.warning_subtle_on);
    line.id("browse-status").role(gui::Role::Status, *status);
    box.child(std::move(line));
  }

  // The list is added even before the first listing arrives; its fixed height keeps the sheet from
  // jumping when the rows come in.
  gui::Block list;
  list.id("browse-list")
      .role(gui::Role::List, "Folders")
      .height(320)
      .overflow_y_scroll()
      .column()
      .gap(2)
      .padding(4)
      .radius(ui_tokens::radii().card)
      .background(ui_kit::color(p.sunken))
      .border(1, ui_kit::color(p.border));
  if (browse.listing) {
    // Rows are bound by mutable reference because path, enter and text are moved out of them
    // below.
    for (ops::BrowseRow& row : ops::browse_rows(*browse.listing)) {
      // A note is plain text: it gets no id, hover or click handler.
      if (row.kind == ops::BrowseRow::Kind::Note) {
        gui::Block note = small_text(row.text, p.text_faint);
        note.padding({6, 8, 6, 8}).flex_none();
        list.child(std::move(note));
        continue;
      }
      // Up is tested first, so that row keeps its colour whatever its hidden flag says.
      const ui_tokens::Color color = row.kind == ops::BrowseRow::Kind::Up ? p.text_secondary
                                     : row.hidden                         ? p.text_faint
                                                                          : p.text;
      const gui::Hsla hover = ui_kit::color(p.hover);
      gui::Block b;
      // Rows must not shrink, or the list would squeeze them instead of scrolling. Ten rows take
      // 10 * 28 + 9 * 2 = 298 of the 320 height; eleven need 328 and scroll.
      b.id(row.id)
          .role(gui::Role::ListItem, row.label)
          .height(28)
          .flex_none()
          .px(8)
          .row()
          .items_center()
          .radius(ui_tokens::radii().md)
          .text_size(12)
          .text_color(ui_kit::color(color))
          .cursor(gui::CursorStyle::PointingHand)
          .hover([hover](gui::PaintRefinement& r) { r.background = gui::Background::solid(hover); })
          .on_click([back, path = std::move(row.path), enter = std::move(row.enter)](const gui::ClickEvent&,
                                                                                     gui::Window&, gui::App& app) {
            back(app, [&](ProjectAdder& adder, gui::App& in) { adder.browse_to(path, enter, in); });
          })
          .child(gui::label(std::move(row.text)));
      list.child(std::move(b));
    }
  }
  box.child(std::move(list));

  gui::Block footer;
  footer.row().justify_end().gap(8);
  // A listing kept from before a failure stays on show beside this button.
  if (browse.error) {
    footer.child(dialog_button("browse-retry", "Try again", p, std::nullopt,
                               on_adder(back, [](ProjectAdder& adder, gui::App& app) { adder.retry_browse(app); })));
  }
  footer.child(dialog_button("browse-cancel", "Cancel (Esc)", p, std::nullopt, cancel));
  // The label follows the listed folder, not a selected row: with api listed it reads "Open api
  // (Enter)".
  footer.child(dialog_button("browse-open", ops::open_label(browse.listing), p, std::pair{p.primary_fill, p.primary_on},
                             accept));
  box.child(std::move(footer));
  return dialog_layer(p, std::move(box));
}

}  // namespace korvale_desktop::workbench
