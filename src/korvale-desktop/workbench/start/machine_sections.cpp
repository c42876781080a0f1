// The sections of the other machines made at the window's start: their
// hubs, which ask through the askpass broker, and the remote dialogs.
#include "korvale-desktop/workbench/workbench.h"

namespace korvale_desktop::workbench {

// Hands over the askpass server itself, so the askpass section has to be in place before this
// runs. The remote machines in turn have to exist before the dialogs and the upkeep, which both
// keep a pointer to them.
void Workbench::make_remote_machines() {
  sections_.remote_machines.emplace(RemoteMachinesDeps{.state_dir = root_.dir,
                                                       .desktop_id = desktop_id_,
                                                       .wake = wake(),
                                                       .agents = census_.counter(),
                                                       .audit = audit_,
                                                       .askpass = sections_.askpass->server(),
                                                       .programs = stores_.programs,
                                                       .policy = stores_.policy,
                                                       .servers = stores_.servers});
}

// The callbacks read the window's members when they are called, not now. That is what lets them
// name the projects and the upkeep, which make_sections makes only after these dialogs; neither
// callback may run before then.
void Workbench::make_remote_dialogs(gui::Cx<Workbench>& cx) {
  sections_.remote_dialogs.emplace(RemoteDialogsDeps{
      .window = cx.entity_id(),
      .palette = palette_now(),
      .set_notice = [this](std::optional<std::string> text) { notice_ = std::move(text); },
      .read_only = [this] { return registry_read_only(); },
      .registry = [this]() -> model::registry::WorkspaceGroupDocument& { return registry_.document; },
      .save_registry = [this] { save_registry(); },
      .active = [this]() -> const std::optional<CanvasRef>& { return active_; },
      .active_entry = [this] { return active_entry(); },
      .view = [this] { return view_.get(); },
      .open_main =
          [this](const std::string& workspace, gui::App& app) {
            // The caller passes only the app, so a context for this workbench is built from its
            // own handle.
            gui::Cx<Workbench> own(app, self_);
            open_canvas(workspace, "main", own);
          },
      .browse_machine =
          [this](app_core::registry_ops::RemoteSpec machine, gui::App& app) {
            // Worked out ahead of the call below, which moves the machine away: arguments are
            // evaluated in no fixed order, so an address read inside that call could come from an
            // emptied spec.
            const auto binding = model::RemoteBinding::for_address(machine.address(), "", "");
            sections_.projects->begin_browse(
                std::move(machine), sections_.remote_machines->hub(RemoteMachines::remote_target(binding)), app);
          },
      .machine_allowed =
          [this](const std::string& key) {
            // Replaces whatever state the key had, and adds the key when it is new.
            sections_.upkeep->machine_states()[key] = canvas::attach::state::Allowed{};
          },
      .machines = &*sections_.remote_machines,
      .audit = audit_,
      .focus_later = [this](gui::FocusHandle handle) { focus_later(std::move(handle)); },
      .surface_focus = [this](gui::App& app) -> std::optional<gui::FocusHandle> {
        // Without a surface there is no canvas to give the focus back to.
        if (!surface_) return std::nullopt;
        return surface_.read(app).focus().canvas();
      },
      .reach = window_ports(cx).reach<RemoteDialogs>()});
}

}  // namespace korvale_desktop::workbench
