// Opening a canvas of the registry: its document read (or the notice of
// why not), its machines judged by the policies in force, its layers, the
// view and the surface made over them, the canvas shown before handed to
// the background relays, and the keyboard given to the new one.
#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app_core/registry/registry_ops.h"
#include "app_core/remote_sync/remote_sync.h"
#include "korvale-desktop/canvas/agents/hub_terminals.h"
#include "korvale-desktop/canvas/background/background_work.h"
#include "korvale-desktop/canvas/composer/view_composer.h"
#include "korvale-desktop/canvas/machines/machine_assess.h"
#include "korvale-desktop/canvas/relaying/relaying.h"
#include "korvale-desktop/canvas/running_agents/usage_panel_port.h"
#include "korvale-desktop/canvas/saving/saving.h"
#include "korvale-desktop/canvas/view_deps.h"
#include "korvale-desktop/canvas/ports/view_port.h"
#include "korvale-desktop/desk/cues/notify.h"
#include "korvale-desktop/desk/cues/sound.h"
#include "korvale-desktop/workbench/layer_opening.h"
#include "korvale-desktop/workbench/machines/remote_refused.h"
#include "korvale-desktop/workbench/notices.h"
#include "korvale-desktop/workbench/workbench.h"

namespace korvale_desktop::workbench {

void Workbench::open_first_canvas(gui::Cx<Workbench>& cx) {
  const auto& workspaces = registry_.document.virtual_workspaces;
  if (workspaces.empty()) return;
  auto first = std::min_element(workspaces.begin(), workspaces.end(),
                                [](const auto& a, const auto& b) { return a.order < b.order; });
  std::optional<std::string> canvas = first->last_canvas_id;
  if (!canvas && !first->canvases.empty()) canvas = first->canvases.front().id;
  if (!canvas) return;
  open_canvas(first->id, *canvas, cx);
}

void Workbench::open_canvas(const std::string& workspace, const std::string& canvas, gui::Cx<Workbench>& cx) {
  // The canvas shown already stays as it is: no flush, no new view.
  if (active_ == CanvasRef{workspace, canvas}) return;
  auto ws = std::find_if(registry_.document.virtual_workspaces.begin(), registry_.document.virtual_workspaces.end(),
                         [&](const auto& w) { return w.id == workspace; });
  if (ws == registry_.document.virtual_workspaces.end()) return;
  const VirtualCanvas* found = find_canvas(*ws, canvas);
  if (!found) return;
  // Copies: saving the registry below changes what the pointers see.
  const VirtualCanvas entry = *found;
  const std::string workspace_name = ws->name;

  // A canvas that cannot be shown leaves the one shown, its terminals and
  // its input as they are; only the notice says why.
  auto opened = canvas::load_canvas(root_, entry, workspace_name);
  if (!opened) {
    notice_ = opened.error();
    cx.notify();
    return;
  }
  // A canvas kept on another machine opens only where the policies in
  // force allow that machine now, however long ago the canvas was made.
  if (opened->document.remote_binding &&
      !app_core::remote_sync::kept_by_this_computer(*opened->document.remote_binding)) {
    if (auto refusal = remote_refused(opened->document.remote_binding->ssh.host_alias,
                                      sections_.remote_machines->attach_policy(), audit_)) {
      notice_ = std::move(*refusal);
      cx.notify();
      return;
    }
  }
  // Terminals on a machine the document binds wrongly open as drafts, so
  // nothing starts there; each machine it may not use is audited.
  const auto machines = canvas::attach::assess_machines(opened->document, sections_.remote_machines->attach_policy());
  for (const model::NodeId id : machines.blocked_nodes) {
    if (auto* node = opened->document.find_node(id)) node->draft = true;
  }
  if (audit_) {
    for (const auto& [display, reason] : machines.problems) audit_(audit::Action::remote_host_refused(display, reason));
  }
  // The active layer's document and checkout, when a task layer is active;
  // the agents of the documents left unshown still count in the usage.
  const ::layers::Layers canvas_layers(root_.dir, entry.storage_id, entry.storage_canvas_id, entry.project_root);
  const model::WorkspaceDocument base_document = opened->document;
  const LayerOpening layering = open_active_layer(canvas_layers, entry, *opened);
  // The view left behind writes what it holds before it goes.
  if (view_) (void)view_->saving().flush();
  auto elsewhere = agents_not_shown(canvas_layers, entry, base_document, opened->layer);

  // Attention notices go out as desktop notifications, and the window also
  // shows and reads them out as its notice (the notices of one pass
  // together), for a desktop whose notification service shows nothing. A
  // pass's sound is one cue.
  auto told = std::make_shared<std::vector<std::string>>();
  auto toast = [weak = self_, app = app_, told, notifier = stores_.notifier](const canvas::Notice& notice) {
    if (notifier) notifier->toast(notice.title, notice.text);
    told->push_back(attention_notice(notice));
    if (told->size() > 1) return;  // already on its way
    app->foreground().post([weak, app, told] {
      std::string text = fmt::format("{}", fmt::join(*told, " · "));
      told->clear();
      weak.update(*app, [&](Workbench& wb, gui::Cx<Workbench>&) { wb.show_notice(std::move(text)); });
    });
  };
  static_assert(static_cast<int>(canvas::Cue::Problem) == static_cast<int>(desk::sound::Cue::Problem) &&
                static_cast<int>(canvas::Cue::NeedsYou) == static_cast<int>(desk::sound::Cue::Alert));
  auto play_cue = [cues = stores_.cues](canvas::Cue cue) {
    if (cues) cues->cue(static_cast<desk::sound::Cue>(cue));
  };
  // The host's copy replaced the canvas's file: the canvas is read again.
  auto reload = [weak = self_, app = app_] {
    app->foreground().post(
        [weak, app] { weak.update(*app, [](Workbench& wb, gui::Cx<Workbench>& cx) { wb.reopen_canvas(cx); }); });
  };
  // A canvas kept on another machine has that machine's hub for its home.
  machines::terminal_hub::TerminalHub home = hub_;
  if (opened->document.remote_binding &&
      !app_core::remote_sync::kept_by_this_computer(*opened->document.remote_binding)) {
    home = sections_.remote_machines->hub(RemoteMachines::remote_target(*opened->document.remote_binding));
  }
  auto view = canvas::CanvasView::create(
      std::move(*opened), entry,
      canvas::ViewDeps{
          .hub = home,
          .writer = writer_,
          .redraw = [weak = self_, app = app_] { post_redraw(weak, app); },
          .audit = audit_,
          .notify = std::move(toast),
          .cue = std::move(play_cue),
          .text_system = app_ ? &app_->text_system() : nullptr,
          .launch = launch_.context(root_.dir),
          .census = census_.counter(),
          .caps = stores_.caps,
          .reload_canvas = std::move(reload),
          .clipboard =
              [app = app_](std::string text) {
                app->write_clipboard(gui::ClipboardItem{std::move(text), {}, {}});
              },
          .background = [app = app_](std::function<void()> job) { app->background().post(std::move(job)); },
          .foreground = [app = app_](std::function<void()> result) { app->foreground().post(std::move(result)); },
          .note_defaults =
              [settings = stores_.settings] {
                const desk::settings::NoteDefaults note = settings->get().note;
                return canvas::note_look::NoteDefaults{.background = note.background,
                                               .text_color = note.text_color,
                                               .mono = note.mono,
                                               .text_size = note.text_size};
              },
          .policy = [policy = stores_.policy] { return policy->effective(); },
          .manifests = stores_.manifests->manifests(),
          .role_library = launch_.roles(),
          .accounts = stores_.accounts,
          .companion = stores_.companion,
          .askpass = sections_.askpass->server()});
  if (pending_notice_) view->notice().show(*std::exchange(pending_notice_, std::nullopt));
  view->layers().set_chips(layering.chips);
  if (layering.notice) view->notice().show(*layering.notice);
  // The attached machines: each one's hub, relay target and git access.
  view->machines().set(sections_.remote_machines->machine_slots_now(view->document(), entry.storage_id,
                                                                    sections_.upkeep->machine_states()));

  // The previous view goes with its last handle; its terminals stay on the
  // host.
  port_ = std::make_shared<canvas::ViewPort>(view, palette_, stores_.merge_test_slot);
  port_->set_data_places({root_.dir, home_ ? std::optional<std::filesystem::path>(*home_) : std::nullopt});
  auto ports = canvas::surface_ports(port_, std::make_shared<canvas::HubTerminals>(view->shared_agents()),
                                     std::make_shared<canvas::composer::ViewComposer>(view));
  ports.usage = std::make_shared<canvas::running_agents::UsagePanelPort>(
      view, port_,
      canvas::running_agents::UsageDeps{.census = census_.counter(),
                                        .audit = audit_,
                                        .caps = stores_.caps,
                                        .usage = &stores_.live_usage->usage,
                                        .accounts = stores_.accounts,
                                        .session_accounts = &stores_.live_usage->session_accounts,
                                        .elsewhere = std::move(elsewhere),
                                        .folder_names = [folders = layer_folders_] { return folders->names(); }});
  ports.team = stores_.team;
  ports.settings = stores_.settings;
  ports.sound = stores_.cues;
  ports.telemetry = stores_.telemetry;
  surface_ = cx.app().create<canvas::surface::CanvasSurface>(std::move(ports));
  sections_.sheets->hear(surface_.id());
  hear_canvas_events(cx);
  // The canvas shown before relays on in the background; the one opened
  // relays from its own view again.
  if (view_ && active_) {
    if (auto relay = view_->relaying().take_background_relay()) {
      background_relays_.insert_or_assign({active_->workspace, active_->canvas}, std::move(*relay));
    }
  }
  background_relays_.erase({workspace, canvas});
  view_ = std::move(view);
  active_ = CanvasRef{workspace, canvas};
  open_entry_ = entry;
  notice_.reset();
  // Merge-test results that waited for this canvas and its active layer.
  if (!entry.remote_host) {
    sections_.merge_test->deliver_merge_tests(
        ::layers::Layers(root_.dir, entry.storage_id, entry.storage_canvas_id, entry.project_root));
  }

  // The keyboard goes to the canvas just opened (once its window shows it).
  cx.app().foreground().post([weak = self_, app = app_, surface = surface_] {
    weak.update(*app, [&](Workbench& wb, gui::Cx<Workbench>& cx) {
      if (!(wb.surface_ == surface)) return;
      for (gui::Window* w : app->windows()) {
        if (w->root().id() == cx.entity_id()) w->focus(surface.read(*app).focus().canvas());
      }
    });
  });

  // The workspace remembers its last canvas for the next start.
  for (auto& w : registry_.document.virtual_workspaces) {
    if (w.id == workspace && w.last_canvas_id != canvas) {
      w.last_canvas_id = canvas;
      save_registry();
    }
  }
  cx.notify();
}

void Workbench::reopen_canvas(gui::Cx<Workbench>& cx) {
  // Emptied first so that the same canvas is read again; should that fail,
  // the view stays shown and the next request for the canvas opens it.
  if (!active_) return;
  const CanvasRef ref = *std::exchange(active_, std::nullopt);
  open_canvas(ref.workspace, ref.canvas, cx);
}

void Workbench::add_canvas(const std::string& workspace, gui::Cx<Workbench>& cx) {
  auto ws = std::find_if(registry_.document.virtual_workspaces.begin(), registry_.document.virtual_workspaces.end(),
                         [&](const auto& w) { return w.id == workspace; });
  if (ws == registry_.document.virtual_workspaces.end()) return;
  const std::string name = "Canvas " + std::to_string(ws->canvases.size() + 1);
  const std::string project =
      ws->canvases.empty() ? default_project_root(home_) : ws->canvases.front().project_root;
  auto added = app_core::registry_ops::add_canvas(registry_.document, workspace, name, project);
  if (!added) {
    notice_ = std::string(app_core::registry_ops::text(added.error()));
    cx.notify();
    return;
  }
  notice_.reset();
  save_registry();
  open_canvas(workspace, *added, cx);
}

std::optional<model::registry::VirtualCanvas> Workbench::active_entry() const {
  if (!active_) return std::nullopt;
  for (const auto& ws : registry_.document.virtual_workspaces) {
    if (ws.id != active_->workspace) continue;
    const VirtualCanvas* found = find_canvas(ws, active_->canvas);
    if (!found) return std::nullopt;
    return *found;
  }
  return std::nullopt;
}

}  // namespace korvale_desktop::workbench
