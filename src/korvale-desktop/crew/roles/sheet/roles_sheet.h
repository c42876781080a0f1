#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvale-desktop/crew/manifests/manifests.h"
#include "agents/roles/roles.h"
#include "audit/action.h"
#include "korvale-desktop/crew/roles/sheet/role_store.h"
#include "platform/gui/app.h"
#include "platform/gui/element.h"
#include "platform/gui/scroll.h"
#include "platform/gui/window.h"
#include "ui_kit/motion.h"
#include "ui_kit/text_area_field.h"
#include "ui_kit/text_field.h"
#include "ui_tokens/palette.h"

// The roles sheet: the modal sheet of the main window that lists every
// role an agent can be given (the two built-in ones, the user's own and the
// organisation's) and adds, edits and removes the user's own. The window
// makes one for its life and draws it above everything else:
//
//   roles_ = cx.app().create<RolesSheet>(palette, RolesSheetDeps{.audit = audit});
//   root.child(gui::view(roles_));
//   roles_.update(app, [](RolesSheet& s, auto& cx) { s.open(cx); });
//
// Own roles are written through the role library, which undoes a change
// whose write failed; the message line says why. Organisation roles are
// shown read-only; an owner or admin can share an own role with the
// organisation and stop sharing one of its roles. UI thread only.
namespace korvale_desktop::crew::roles {

struct RolesSheetDeps {
  RoleStore roles = roles_of(nullptr);
  // Records role_rules for every saved role; may be empty.
  std::function<void(audit::Action)> audit;
  // Whether the person may share with their organisation, and the sharing
  // itself (an empty body withdraws): the team side's; unset, nothing is
  // shared. The share runs on a background thread.
  std::function<bool()> can_share;
  std::function<std::expected<void, std::string>(std::string_view, std::string_view)> share;
  // The manifests in force, which say which kinds a read-only role holds
  // (start-up's); none: the built-in ones.
  std::shared_ptr<const manifests::InForce> manifests;
};

inline constexpr size_t kNameChars = agents::roles::kMaxNameChars;
inline constexpr std::string_view kNotLoaded = "roles are not loaded";

class RolesSheet {
 public:
  // The open form: a new role, or the own role of this name (as it was
  // when the form opened).
  struct Editing {
    std::optional<std::string> name;
    friend bool operator==(const Editing&, const Editing&) = default;
  };

  RolesSheet(gui::Cx<RolesSheet>& cx, const ui_tokens::Palette& palette, RolesSheetDeps deps);

  gui::Element render(gui::Window& window, gui::Cx<RolesSheet>& cx);

  // Shows the list: no form, nothing armed, no message; the keyboard goes
  // to the sheet.
  void open(gui::Cx<RolesSheet>& cx);
  // Opens the form on a copy of an own role, or on a new one (none).
  void start(const std::optional<agents::roles::AgentRole>& role, gui::Cx<RolesSheet>& cx);
  // Checks the form's role and writes it; a refusal or a failed write
  // leaves the form open with what the user typed.
  void save(gui::Cx<RolesSheet>& cx);
  // Leaves the form, or closes the sheet when no form is open.
  void cancel(gui::Cx<RolesSheet>& cx);
  // Dismisses the sheet; the form, message and fields stay as they are.
  void close(gui::Cx<RolesSheet>& cx);
  // The Remove button of an own row: the first press arms it, the second
  // removes every own role of exactly this name.
  void remove(const std::string& name, gui::Cx<RolesSheet>& cx);
  // Publishes `body` as the organisation's document `key` (an empty body
  // withdraws it); the message line says "Working…", then `done` or why not.
  void share(std::string key, std::string body, std::string done, gui::Cx<RolesSheet>& cx);

  // Puts `text` on the message line (what settings sync says of a change
  // made here that another computer's replaced).
  void tell(std::string text, gui::Cx<RolesSheet>& cx);

  bool is_open() const { return sheet_.state != ui_kit::motion::SheetState::Gone; }
  const ui_kit::motion::Sheet& motion() const { return sheet_; }
  const std::optional<Editing>& editing() const { return editing_; }
  const std::optional<std::string>& confirm_remove() const { return confirm_remove_; }
  const std::optional<std::string>& message() const { return message_; }

 private:
  struct Builder;

  void focus_later(const gui::FocusHandle& handle, gui::Cx<RolesSheet>& cx);

  RolesSheetDeps deps_;
  ui_tokens::Palette palette_;
  ui_kit::motion::Sheet sheet_;
  gui::FocusHandle focus_;
  // Focus asked for by an action, given when the sheet next draws (actions
  // that come from a field's events have no window).
  std::optional<gui::FocusHandle> pending_focus_;
  // The body's scroll position; a form just opened is scrolled into view.
  gui::ScrollHandle body_scroll_;
  bool reveal_form_ = false;
  std::optional<Editing> editing_;
  std::optional<std::string> confirm_remove_;
  std::optional<std::string> message_;
  bool read_only_ = false;
  bool ask_permissions_ = false;
  gui::Handle<ui_kit::text_field::TextField> name_field_;
  gui::Handle<ui_kit::text_area_field::TextAreaField> instructions_field_;
  std::vector<gui::Subscription> subscriptions_;
};

}  // namespace korvale_desktop::crew::roles
