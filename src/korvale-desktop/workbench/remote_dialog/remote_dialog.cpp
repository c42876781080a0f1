// The remote dialog's card: title, address field, error line, the accepted
// forms and the two buttons. Escape in the field is the field's own cancel;
// Escape on a button is the dialog's Dismiss; both end as one Dismissed.
#include "korvale-desktop/workbench/remote_dialog/remote_dialog.h"

#include <fmt/format.h>

#include "korvale-desktop/workbench/basics/actions.h"
#include "korvale-desktop/workbench/modal/dialogs_view.h"
#include "ui_kit/button.h"
#include "ui_kit/color.h"
#include "ui_kit/primitives.h"
#include "ui_kit/sheet_parts.h"
#include "ui_kit/text_role.h"
#include "ui_tokens/radii.h"

namespace korvale_desktop::workbench {

namespace {

using ui_kit::text_field::TextField;
using ui_kit::text_field::TextFieldEvent;
namespace button = ui_kit::primitives::button;

constexpr ui_kit::TextRole kSmall{12, 1.4f, 400, ui_kit::Family::Sans};

// Serves both as the dialog's accessible name and as the heading on the card, so the two can't
// drift apart.
std::string_view title_of(bool attach_machine) {
  return attach_machine ? "Attach a machine to this canvas" : "Remote project";
}

}  // namespace

// Help text and nothing more: no address is checked against this list. The host alone comes last
// and is left out in attach mode, where an address without a folder is refused.
std::vector<std::string> accepted_forms(bool attach_machine) {
  std::vector<std::string> forms{"host:/path", "user@host:/path", "user@host:2222:/path", "wsl:<distro>:/path"};
  if (!attach_machine) forms.emplace_back("or a host alone, to pick a folder");
  return forms;
}

// Made apart from the dialog so that the opener can take the field's focus handle before handing
// the field over. The limit applies while typing: 600 characters typed leave 512 in the field.
gui::Handle<TextField> remote_address_field(bool attach_machine, const ui_tokens::Palette& palette, gui::App& app) {
  auto field = app.create<TextField>("", kRemoteAddressChars, palette, 13.f);
  field.update(app, [&](TextField& f, gui::Cx<TextField>&) {
    f.with_label(attach_machine ? "Address of the machine" : "Address of the remote project");
    f.placeholder = "devbox:/srv/app";
  });
  return field;
}

// The parameter hides the member of the same name and has already been moved from when the body
// runs, which is why the subscription is made on this->field.
RemoteDialog::RemoteDialog(gui::Cx<RemoteDialog>& cx, bool attach_machine, ui_tokens::Palette palette,
                           gui::Handle<TextField> field)
    : field(std::move(field)),
      palette(std::move(palette)),
      focus_handle(cx.focus_handle()),
      attach_machine(attach_machine) {
  // Held in a member so that the subscription lasts as long as the dialog does.
  field_events_ = cx.subscribe(this->field, [](RemoteDialog&, const TextFieldEvent& e, gui::Cx<RemoteDialog>& cx) {
    // Field events of other kinds, such as those from typing, match neither test and pass without
    // a word to the subscriber.
    if (e.kind == TextFieldEvent::Submit) cx.emit(RemoteDialogEvent{remote_dialog_event::Submitted{e.text}});
    if (e.kind == TextFieldEvent::Cancel) cx.emit(RemoteDialogEvent{remote_dialog_event::Dismissed{}});
  });
}

// Works without a window too: the error is still stored and drawn, and just the move of the
// keyboard back to the field is skipped.
void RemoteDialog::refuse(std::string text, gui::Window* window, gui::Cx<RemoteDialog>& cx) {
  error = std::move(text);
  if (window) window->focus(field.read(cx.app()).focus_handle);
  // The error line is built in render, so the new text needs a redraw to appear.
  cx.notify();
}

gui::Element RemoteDialog::render(gui::Window&, gui::Cx<RemoteDialog>& cx) {
  const auto& p = palette;
  const std::string title(title_of(attach_machine));
  gui::Block card;
  card.id("remote-dialog")
      .key_context("RemoteDialog")
      .role(gui::Role::Dialog, title)
      .track_focus(focus_handle)
      .width(520)
      .padding(16)
      .column()
      .gap(12)
      .radius(ui_tokens::radii().modal)
      .background(ui_kit::color(p.overlay))
      .border(1, ui_kit::color(p.border))
      .on_action<actions::RemoteDialogDismiss>(
          cx.listener([](RemoteDialog&, const actions::RemoteDialogDismiss&, gui::Window&, gui::Cx<RemoteDialog>& cx) {
            // Reached when the key press isn't taken by the field, for instance with the focus on
            // one of the buttons.
            cx.emit(RemoteDialogEvent{remote_dialog_event::Dismissed{}});
          }));
  ui_kit::primitives::tab_navigation(card, focus_handle);

  gui::Label heading = gui::label(title);
  ui_kit::role_style(heading, ui_kit::HEADING);
  heading.color(ui_kit::color(p.text));
  card.child(gui::block().id("remote-dialog-title").role(gui::Role::Heading, title).child(std::move(heading)));

  // A column, so the field's frame spans the card rather than shrinking to
  // its empty text.
  card.child(gui::block().id("remote-dialog-field").column().child(
      ui_kit::primitives::text_field_frame(p, error ? p.danger_fill : p.border, gui::view(field))));

  // Absent until the first refusal. Nothing here clears the error afterwards, so it stays while
  // the user corrects the address, until another refusal replaces it.
  if (error) {
    gui::Label line = gui::label(*error);
    ui_kit::role_style(line, kSmall);
    line.color(ui_kit::color(p.danger_subtle_on));
    card.child(gui::block().id("remote-dialog-error").role(gui::Role::Label, *error).child(std::move(line)));
  }

  // The same list feeds the accessible name, joined as "host:/path, user@host:/path, ...", and the
  // visible lines below, one form to a line.
  const auto forms = accepted_forms(attach_machine);
  gui::Block help;
  help.id("remote-dialog-help")
      .role(gui::Role::Label, fmt::format("Accepted forms: {}", fmt::join(forms, ", ")))
      .column()
      .gap(2);
  auto help_line = [&](const std::string& words) {
    gui::Label l = gui::label(words);
    ui_kit::role_style(l, kSmall);
    l.color(ui_kit::color(p.text_secondary));
    return l;
  };
  help.child(help_line("Accepted forms:"));
  for (const auto& form : forms) help.child(help_line(form));
  card.child(std::move(help));

  gui::Block buttons;
  buttons.row().justify_end().gap(8);
  buttons.child(button::button("remote-dialog-cancel", "Cancel (Esc)", p)
                    .on_click(cx.listener([](RemoteDialog&, const gui::ClickEvent&, gui::Window&,
                                             gui::Cx<RemoteDialog>& cx) {
                      cx.emit(RemoteDialogEvent{remote_dialog_event::Dismissed{}});
                    })));
  // The label names Enter because the field's Submit event emits the same Submitted as a click
  // here.
  buttons.child(button::button("remote-dialog-ok", attach_machine ? "Attach (Enter)" : "Add (Enter)", p)
                    .variant(ui_tokens::ControlVariant::Primary)
                    .on_click(cx.listener([](RemoteDialog& d, const gui::ClickEvent&, gui::Window&,
                                             gui::Cx<RemoteDialog>& cx) {
                      // Read now: what the field holds at the moment of the click.
                      std::string text = d.field.read(cx.app()).state.text;
                      // The text is a copy of its own by now, so the event doesn't depend on the
                      // field while the subscriber, called synchronously, closes the dialog.
                      cx.emit(RemoteDialogEvent{remote_dialog_event::Submitted{std::move(text)}});
                    })));
  card.child(std::move(buttons));

  // The layer wraps the card and covers the window behind it, the sidebar included.
  return dialog_layer(p, std::move(card));
}

}  // namespace korvale_desktop::workbench
