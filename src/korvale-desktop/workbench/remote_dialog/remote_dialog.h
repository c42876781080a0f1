// The remote dialog: one address field over the whole window, in which the
// user names another machine, either to attach it to the local canvas
// (attach mode) or to add a project that lives on it (project mode). It
// parses and decides nothing: it reports the typed line or that the user
// gave up, and shows the refusal the workbench writes back.
//
//   auto dialog = cx.create<RemoteDialog>(attach, palette, field);
//   sub = cx.subscribe(dialog, [](Workbench& wb, const RemoteDialogEvent& e, auto& cx) { ... });
//
// UI thread only; events reach the subscriber synchronously.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/gui/app.h"
#include "platform/gui/element.h"
#include "ui_kit/text_field.h"
#include "ui_tokens/palette.h"

namespace korvale_desktop::workbench {

namespace remote_dialog_event {
// The field's text exactly as typed, untrimmed.
struct Submitted {
  std::string text;
  friend bool operator==(const Submitted&, const Submitted&) = default;
};
struct Dismissed {
  friend bool operator==(const Dismissed&, const Dismissed&) = default;
};
}  // namespace remote_dialog_event

struct RemoteDialogEvent : std::variant<remote_dialog_event::Submitted, remote_dialog_event::Dismissed> {
  using variant::variant;
};

// The longest address the field takes, in characters.
inline constexpr uint64_t kRemoteAddressChars = 512;

// The address forms the help block lists: four, and in project mode a
// fifth for a host alone.
std::vector<std::string> accepted_forms(bool attach_machine);

// The dialog's empty address field, labelled for the mode.
gui::Handle<ui_kit::text_field::TextField> remote_address_field(bool attach_machine, const ui_tokens::Palette& palette,
                                                                gui::App& app);

class RemoteDialog : public gui::Emits<RemoteDialogEvent> {
 public:
  RemoteDialog(gui::Cx<RemoteDialog>& cx, bool attach_machine, ui_tokens::Palette palette,
               gui::Handle<ui_kit::text_field::TextField> field);

  gui::Element render(gui::Window& window, gui::Cx<RemoteDialog>& cx);

  // A refusal: shown under the field (replacing an earlier one), with the
  // keyboard back in the field and the typed text left as it is.
  void refuse(std::string text, gui::Window* window, gui::Cx<RemoteDialog>& cx);

  gui::Handle<ui_kit::text_field::TextField> field;
  ui_tokens::Palette palette;
  std::optional<std::string> error;
  gui::FocusHandle focus_handle;
  bool attach_machine = false;

 private:
  gui::Subscription field_events_;
};

}  // namespace korvale_desktop::workbench
