// The remote dialogs' answers. Nothing here waits for a machine:
// connecting happens in the machine's hub.
#include <algorithm>

#include <fmt/format.h>

#include "app_core/registry/registry_ops.h"
#include "app_core/registry/remote_address.h"
#include "korvale-desktop/canvas/machines/canvas_machines.h"
#include "korvale-desktop/canvas/machines/machine_assess.h"
#include "korvale-desktop/crew/policy/policy.h"
#include "korvale-desktop/workbench/machines/remote_refused.h"
#include "korvale-desktop/workbench/projects/add_project.h"
#include "korvale-desktop/workbench/remote_dialog/remote_dialogs.h"
#include "korvale-desktop/workbench/upkeep/upkeep.h"

namespace korvale_desktop::workbench {

namespace {

namespace ops = app_core::registry_ops;
namespace event = remote_dialog_event;

}  // namespace

// The binding is made first because the call below moves the machine away. The host's hub goes
// along with it, so the browser can list folders there.
void RemoteDialogs::browse_machine(app_core::registry_ops::RemoteSpec machine, gui::App& app) {
  const auto binding = model::RemoteBinding::for_address(machine.address(), "", "");
  projects_->begin_browse(std::move(machine), deps_.machines.hub(RemoteMachines::remote_target(binding)), app);
}

// Finds the window by the id of its root view. Null means that no open window has that root, and
// callers have to cope with it.
gui::Window* RemoteDialogs::window_of(gui::App& app) const {
  for (gui::Window* w : app.windows()) {
    if (w->root().id() == deps_.window) return w;
  }
  return nullptr;
}

// Makes room for the new dialog by dropping both old ones, so at most one is open. It returns the
// pair instead of storing it; show_remote_dialog puts it in the slot for its mode.
RemoteDialogPair RemoteDialogs::open_remote_dialog(bool attach_machine, gui::Window& window, gui::App& app) {
  // Read before the resets. When one dialog replaces another, the focus noted for the first is
  // kept, since the current focus lies in a dialog about to go.
  const bool none_open = !project_dialog_ && !attach_dialog_;
  project_dialog_.reset();
  attach_dialog_.reset();
  // Where the keys were: not the sidebar button only pressed to open it.
  if (none_open) {
    const auto back_to = window.focus_to_return_to();
    focus_before_dialog_ = back_to ? std::optional(gui::FocusHandle(*back_to)) : std::nullopt;
  }
  const ui_tokens::Palette& palette = deps_.palette();
  auto field = remote_address_field(attach_machine, palette, app);
  // Taken before the field is moved into the dialog.
  const gui::FocusHandle field_focus = field.read(app).focus_handle;
  auto dialog = app.create<RemoteDialog>(attach_machine, palette, std::move(field));
  window.focus(field_focus);
  // The event comes back through back_ with the mode it was opened in, which tells
  // remote_dialog_event whose answer it is.
  auto events = app.subscribe_raw(
      dialog.id(), typeid(RemoteDialogEvent), [back = back_, attach_machine](const void* ev, gui::App& a) {
        const auto& e = *static_cast<const RemoteDialogEvent*>(ev);
        back(a, [&](RemoteDialogs& d, gui::App& in) { d.remote_dialog_event(attach_machine, e, in); });
      });
  return {std::move(dialog), std::move(events)};
}

void RemoteDialogs::show_remote_dialog(bool attach_machine, gui::Window& window, gui::App& app) {
  auto pair = open_remote_dialog(attach_machine, window, app);
  (attach_machine ? attach_dialog_ : project_dialog_) = std::move(pair);
  app.notify(deps_.window);
}

// The text goes to the open dialog, or to the window's notice if there is none. At most one dialog
// is open, so the order of the test doesn't matter.
void RemoteDialogs::refuse_address(std::string text, gui::App& app) {
  auto& open = project_dialog_ ? project_dialog_ : attach_dialog_;
  if (open) {
    gui::Window* window = window_of(app);
    open->first.update(app, [&](RemoteDialog& d, gui::Cx<RemoteDialog>& dcx) { d.refuse(std::move(text), window, dcx); });
  } else {
    deps_.shown.set_window_notice(std::move(text));
  }
  app.notify(deps_.window);
}

// Every answer from either dialog comes through here: act on it first, then see whether the
// keyboard has to go back.
void RemoteDialogs::remote_dialog_event(bool attach_machine, const RemoteDialogEvent& e, gui::App& app) {
  auto& mine = attach_machine ? attach_dialog_ : project_dialog_;
  // A closed dialog lives on until its posted drop runs; anything it still emits in that time ends
  // here.
  if (!mine) return;
  // What the focus may still be on when the dialog has gone.
  std::vector<gui::FocusId> dialog_focus;
  {
    const RemoteDialog& d = mine->first.read(app);
    // Collected now, as the slot may be empty after the answer. The dialog's own handle must stay
    // first: return_focus takes the front one to ask whether the focus is anywhere inside the
    // card, such as on a button.
    dialog_focus = {d.focus_handle.id(), d.field.read(app).focus_handle.id()};
  }
  if (std::holds_alternative<event::Dismissed>(e)) {
    close_remote_dialog(attach_machine, app);
  } else {
    const std::string& text = std::get<event::Submitted>(e).text;
    if (attach_machine) {
      submit_attach(text, app);
    } else {
      submit_project(text, app);
    }
  }
  // After a refusal the dialog is still open and this returns at once, keeping the remembered
  // focus for the real close.
  return_focus(attach_machine, dialog_focus, app);
}

// The slot is emptied at once, so the rest of the code sees the dialog as closed, while the shared
// pointer keeps the object alive until the posted task. The window's notice is cleared too, so a
// caller with a notice to show must set it after this call.
void RemoteDialogs::close_remote_dialog(bool attach_machine, gui::App& app) {
  // Posted drop: the dialog is in the middle of telling us.
  auto pair = std::make_shared<std::optional<RemoteDialogPair>>(std::exchange(
      attach_machine ? attach_dialog_ : project_dialog_, std::nullopt));
  app.foreground().post([pair] { pair->reset(); });
  deps_.shown.set_window_notice(std::nullopt);
  app.notify(deps_.window);
}

void RemoteDialogs::submit_attach(const std::string& text, gui::App& app) {
  // Checked at submit time, since the canvas may have changed since the dialog opened. A machine
  // can be attached when the registry is writable and a local canvas is on show.
  const auto entry = deps_.shown.active_entry();
  const auto& active = deps_.shown.active();
  if (deps_.registry.read_only() || !entry || entry->remote_host || !active || !deps_.shown.acts().on_show()) {
    // The canvas changed under the dialog: it goes without a word.
    close_remote_dialog(true, app);
    return;
  }
  auto remote = ops::parse_remote(text);
  if (!remote) return refuse_address(std::string(ops::text(remote.error())), app);
  const std::string address = remote->address();

  const auto policy = deps_.machines.attach_policy();
  std::optional<std::string> refusal;
  // A problem with the policy itself refuses any host, before the host check is tried. With
  // neither a problem nor a check, the address passes.
  if (policy.problem) {
    refusal = fmt::format("{} can't be attached: {}", address, *policy.problem);
  } else if (policy.check_host) {
    // The policy judges the bare host: "me@devbox:2222" is checked as "devbox".
    const std::string host = canvas::attach::policy_host(address);
    if (policy.check_host(host)) refusal = fmt::format("Your organisation does not allow working on {}", host);
  }
  if (refusal) {
    if (deps_.audit) deps_.audit(audit::Action::remote_host_refused(address, *refusal));
    return refuse_address(std::move(*refusal), app);
  }

  // Changed on a copy: a refusal below leaves the registry as it was.
  auto registry = deps_.registry.document();
  if (auto attached = ops::attach_host(registry, active->workspace, active->canvas, address); !attached) {
    return refuse_address(std::string(ops::text(attached.error())), app);
  }
  // The last step that can refuse. The copy replaces the registry after it, so a refusal by the
  // canvas leaves nothing to save.
  auto binding = deps_.shown.machines().attach(*remote);
  if (!binding) return refuse_address(std::move(binding.error().words), app);

  deps_.registry.document() = std::move(registry);
  deps_.registry.save();
  // Looked up again because the document has just been replaced. Without an entry, the workspace's
  // id stands in for the storage id.
  const auto again = deps_.shown.active_entry();
  const std::string storage_id = again ? again->storage_id : active->workspace;
  auto slot = deps_.machines.machine_slot(*binding, canvas::attach::state::Allowed{}, storage_id);
  deps_.shown.machines().set_slot(binding->key, std::move(slot));
  // The same verdict goes into the slot and upkeep's table under one key, so the two agree on the
  // machine from the start.
  upkeep_->machine_states()[binding->key] = canvas::attach::state::Allowed{};
  if (deps_.audit) {
    deps_.audit(audit::Action::host_attached(fmt::format("{}:{}", active->workspace, active->canvas), address,
                                             binding->key));
  }
  close_remote_dialog(true, app);
}

void RemoteDialogs::submit_project(const std::string& text, gui::App& app) {
  // A full address wins; the host alone is tried when that fails. So "devbox:~" makes a project,
  // "devbox" leads to the folder browser, and a line that is neither gets the error from the full
  // parse below.
  if (!ops::parse_remote(text)) {
    if (auto host_only = ops::parse_remote_host(text)) {
      close_remote_dialog(false, app);
      if (auto refusal = remote_refused(host_only->host, deps_.machines.attach_policy(), deps_.audit)) {
        // Set after the close, which would have wiped it. The dialog is gone by now, so the
        // refusal can't be shown there.
        deps_.shown.set_window_notice(std::move(*refusal));
        app.notify(deps_.window);
        return;
      }
      browse_machine(std::move(*host_only), app);
      // The folder browser has the keyboard now.
      focus_before_dialog_.reset();
      return;
    }
  }
  auto remote = ops::parse_remote(text);
  if (!remote) return refuse_address(std::string(ops::text(remote.error())), app);
  // Judged before the workspace is created, so a refused host leaves no entry behind, and the
  // dialog stays open with the reason.
  if (auto refusal = remote_refused(remote->host, deps_.machines.attach_policy(), deps_.audit)) {
    return refuse_address(std::move(*refusal), app);
  }
  auto made = ops::create_remote_workspace(deps_.registry.document(), *remote);
  if (!made) return refuse_address(std::string(ops::text(made.error())), app);
  // Closed before the new canvas opens, so that a notice set while opening isn't cleared again.
  close_remote_dialog(false, app);
  deps_.registry.save();
  deps_.shown.open(*made, "main", app);
  // The new canvas takes the keyboard when it shows.
  if (const auto& active = deps_.shown.active(); active && active->workspace == *made) focus_before_dialog_.reset();
}

void RemoteDialogs::return_focus(bool attach_machine, const std::vector<gui::FocusId>& dialog_focus,
                                 gui::App& app) {
  if (project_dialog_ || attach_dialog_) return;
  // Taken out in one go, so a remembered focus is used at most once, even if one of the checks
  // below gives up.
  auto remembered = std::exchange(focus_before_dialog_, std::nullopt);
  if (!remembered) return;
  gui::Window* window = window_of(app);
  if (!window) return;
  // The user has moved on to something else meanwhile: leave it there.
  if (const auto focused = window->focused();
      focused && std::ranges::find(dialog_focus, *focused) == dialog_focus.end() && !window->contains_focused(dialog_focus.front())) {
    return;
  }
  // After an attach the old focus is good as long as a local, writable canvas is still shown;
  // otherwise the keyboard goes to whatever is on show now, if that can take it.
  if (!attach_machine) return deps_.focus_later(*remembered);
  const auto entry = deps_.shown.active_entry();
  if (!deps_.registry.read_only() && entry && !entry->remote_host) return deps_.focus_later(*remembered);
  if (const auto focus = deps_.shown.focus(app)) deps_.focus_later(*focus);
}

}  // namespace korvale_desktop::workbench
