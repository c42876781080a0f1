// What the workbench does with the remote dialogs: opening one (closing any
// other first), and answering its events. An accepted attach changes the
// registry, the canvas's machines and the audit log; an accepted project
// adds a workspace and opens it; a machine alone opens the folder browser
// on it. Every refusal goes back into the dialog, which stays open with the
// typed text. Nothing here waits for a machine: connecting happens in the
// machine's hub.
#include <algorithm>

#include <fmt/format.h>

#include "app_core/registry/registry_ops.h"
#include "app_core/registry/remote_address.h"
#include "korvale-desktop/crew/policy/policy.h"
#include "korvale-desktop/canvas/machines/machine_assess.h"
#include "korvale-desktop/workbench/remote_dialog.h"
#include "korvale-desktop/workbench/workbench.h"
#include "korvale-desktop/canvas/machines/canvas_machines.h"

namespace korvale_desktop::workbench {

namespace {

namespace ops = app_core::registry_ops;
namespace event = remote_dialog_event;

gui::Window* window_of(gui::Cx<Workbench>& cx) {
  for (gui::Window* w : cx.app().windows()) {
    if (w->root().id() == cx.entity_id()) return w;
  }
  return nullptr;
}

}  // namespace

std::optional<std::string> remote_refused(std::string_view address, const canvas::attach::AttachPolicy& policy,
                                          const std::function<void(audit::Action)>& audit) {
  std::optional<std::string> refusal;
  if (policy.problem) {
    refusal = fmt::format("{} can't be opened: {}", address, *policy.problem);
  } else if (policy.check_host) {
    const std::string host(ops::split_port(address).first);
    if (policy.check_host(host)) refusal = fmt::format("Your organisation does not allow working on {}", host);
  }
  if (refusal && audit) audit(audit::Action::remote_host_refused(address, *refusal));
  return refusal;
}

canvas::attach::AttachPolicy Workbench::attach_policy() const {
  // Taken afresh for each decision; the host check works on that copy.
  return {.problem = policy_->problem(),
          .check_host = [policy = policy_->effective()](std::string_view host) {
            return policy.check_attach_host(host);
          }};
}

RemoteDialogPair Workbench::open_remote_dialog(bool attach_machine, gui::Window& window, gui::Cx<Workbench>& cx) {
  const bool none_open = !project_dialog_ && !attach_dialog_;
  project_dialog_.reset();
  attach_dialog_.reset();
  if (none_open) {
    const auto focused = window.focused();
    focus_before_dialog_ = focused ? std::optional(gui::FocusHandle(*focused)) : std::nullopt;
  }
  auto field = remote_address_field(attach_machine, *palette_, cx.app());
  const gui::FocusHandle field_focus = field.read(cx.app()).focus_handle;
  auto dialog = cx.app().create<RemoteDialog>(attach_machine, *palette_, std::move(field));
  window.focus(field_focus);
  auto events = cx.subscribe(dialog, [attach_machine](Workbench& wb, const RemoteDialogEvent& e, gui::Cx<Workbench>& cx) {
    wb.remote_dialog_event(attach_machine, e, cx);
  });
  return {std::move(dialog), std::move(events)};
}

void Workbench::show_remote_dialog(bool attach_machine, gui::Window& window, gui::Cx<Workbench>& cx) {
  auto pair = open_remote_dialog(attach_machine, window, cx);
  (attach_machine ? attach_dialog_ : project_dialog_) = std::move(pair);
  cx.notify();
}

void Workbench::refuse_address(std::string text, gui::Cx<Workbench>& cx) {
  auto& open = project_dialog_ ? project_dialog_ : attach_dialog_;
  if (open) {
    gui::Window* window = window_of(cx);
    open->first.update(cx.app(), [&](RemoteDialog& d, gui::Cx<RemoteDialog>& dcx) { d.refuse(std::move(text), window, dcx); });
  } else {
    notice_ = std::move(text);
  }
  cx.notify();
}

void Workbench::remote_dialog_event(bool attach_machine, const RemoteDialogEvent& e, gui::Cx<Workbench>& cx) {
  auto& mine = attach_machine ? attach_dialog_ : project_dialog_;
  if (!mine) return;
  // What the focus may still be on when the dialog has gone.
  std::vector<gui::FocusId> dialog_focus;
  {
    const RemoteDialog& d = mine->first.read(cx.app());
    dialog_focus = {d.focus_handle.id(), d.field.read(cx.app()).focus_handle.id()};
  }
  if (std::holds_alternative<event::Dismissed>(e)) {
    close_remote_dialog(attach_machine, cx);
  } else {
    const std::string& text = std::get<event::Submitted>(e).text;
    if (attach_machine) {
      submit_attach(text, cx);
    } else {
      submit_project(text, cx);
    }
  }
  return_focus(attach_machine, dialog_focus, cx);
}

void Workbench::close_remote_dialog(bool attach_machine, gui::Cx<Workbench>& cx) {
  // Posted drop: the dialog is in the middle of telling us.
  auto pair = std::make_shared<std::optional<RemoteDialogPair>>(std::exchange(
      attach_machine ? attach_dialog_ : project_dialog_, std::nullopt));
  cx.app().foreground().post([pair] { pair->reset(); });
  notice_.reset();
  cx.notify();
}

void Workbench::submit_attach(const std::string& text, gui::Cx<Workbench>& cx) {
  const auto entry = active_entry();
  if (registry_read_only() || !entry || entry->remote_host || !active_ || !view_) {
    // The canvas changed under the dialog: it goes without a word.
    close_remote_dialog(true, cx);
    return;
  }
  auto spec = ops::parse_remote(text);
  if (!spec) return refuse_address(std::string(ops::text(spec.error())), cx);
  const std::string address = spec->address();

  const auto policy = attach_policy();
  std::optional<std::string> refusal;
  if (policy.problem) {
    refusal = fmt::format("{} can't be attached: {}", address, *policy.problem);
  } else if (policy.check_host) {
    const std::string host = canvas::attach::policy_host(address);
    if (policy.check_host(host)) refusal = fmt::format("Your organisation does not allow working on {}", host);
  }
  if (refusal) {
    if (audit_) audit_(audit::Action::remote_host_refused(address, *refusal));
    return refuse_address(std::move(*refusal), cx);
  }

  // Changed on a copy: a refusal below leaves the registry as it was.
  auto registry = registry_.document;
  if (auto attached = ops::attach_host(registry, active_->workspace, active_->canvas, address); !attached) {
    return refuse_address(std::string(ops::text(attached.error())), cx);
  }
  auto binding = view_->machines().attach(*spec);
  if (!binding) return refuse_address(std::move(binding.error()), cx);

  registry_.document = std::move(registry);
  save_registry();
  const auto again = active_entry();
  const std::string storage_id = again ? again->storage_id : active_->workspace;
  auto slot = machine_slot(*binding, canvas::attach::state::Allowed{}, storage_id);
  view_->machines().set_slot(binding->key, std::move(slot));
  upkeep_.machine_states[binding->key] = canvas::attach::state::Allowed{};
  if (audit_) {
    audit_(audit::Action::host_attached(fmt::format("{}:{}", active_->workspace, active_->canvas), address,
                                        binding->key));
  }
  close_remote_dialog(true, cx);
}

void Workbench::submit_project(const std::string& text, gui::Cx<Workbench>& cx) {
  if (!ops::parse_remote(text)) {
    if (auto host_only = ops::parse_remote_host(text)) {
      close_remote_dialog(false, cx);
      if (auto refusal = remote_refused(host_only->host, attach_policy(), audit_)) {
        notice_ = std::move(*refusal);
        cx.notify();
        return;
      }
      browse_machine(std::move(*host_only), cx);
      // The folder browser has the keyboard now.
      focus_before_dialog_.reset();
      return;
    }
  }
  auto spec = ops::parse_remote(text);
  if (!spec) return refuse_address(std::string(ops::text(spec.error())), cx);
  if (auto refusal = remote_refused(spec->host, attach_policy(), audit_)) return refuse_address(std::move(*refusal), cx);
  auto made = ops::create_remote_workspace(registry_.document, *spec);
  if (!made) return refuse_address(std::string(ops::text(made.error())), cx);
  close_remote_dialog(false, cx);
  save_registry();
  open_canvas(*made, "main", cx);
  // The new canvas takes the keyboard when it shows.
  if (active_ && active_->workspace == *made) focus_before_dialog_.reset();
}

void Workbench::return_focus(bool attach_machine, const std::vector<gui::FocusId>& dialog_focus,
                             gui::Cx<Workbench>& cx) {
  if (project_dialog_ || attach_dialog_) return;
  auto remembered = std::exchange(focus_before_dialog_, std::nullopt);
  if (!remembered) return;
  gui::Window* window = window_of(cx);
  if (!window) return;
  // The user has moved on to something else meanwhile: leave it there.
  if (const auto focused = window->focused();
      focused && std::ranges::find(dialog_focus, *focused) == dialog_focus.end() && !window->contains_focused(dialog_focus.front())) {
    return;
  }
  if (!attach_machine) return focus_later(*remembered);
  const auto entry = active_entry();
  if (!registry_read_only() && entry && !entry->remote_host) return focus_later(*remembered);
  if (surface_) focus_later(surface_.read(cx.app()).canvas_focus);
}

}  // namespace korvale_desktop::workbench
