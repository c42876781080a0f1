// The view of a canvas being opened, made over its document: its home hub,
// the window's callbacks and the stores it reads, then the notices, layer
// chips and machines it opens with.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app_core/remote_sync/remote_sync.h"
#include "app_core/canvas/terminal_grid.h"
#include "korvale-desktop/canvas/machines/canvas_machines.h"
#include "korvale-desktop/canvas/paint/paint_pass.h"
#include "korvale-desktop/canvas/view_deps.h"
#include "korvale-desktop/desk/cues/notify.h"
#include "korvale-desktop/desk/cues/sound.h"
#include "korvale-desktop/workbench/layer_opening.h"
#include "korvale-desktop/workbench/notices.h"
#include "korvale-desktop/workbench/workbench.h"

namespace korvale_desktop::workbench {

namespace {

// Attention notices go out as desktop notifications, and the window also
// shows and reads them out as its notice (the notices of one pass
// together), for a desktop whose notification service shows nothing.
std::function<void(const canvas::Notice&)> attention_toast(gui::WeakHandle<Workbench> weak, gui::App* app,
                                                           std::shared_ptr<const desk::notify::Notifier> notifier) {
  auto told = std::make_shared<std::vector<std::string>>();
  return [weak, app, told, notifier = std::move(notifier)](const canvas::Notice& notice) {
    if (notifier) notifier->toast(notice.title, notice.text);
    told->push_back(attention_notice(notice));
    if (told->size() > 1) return;  // already on its way
    app->foreground().post([weak, app, told] {
      std::string text = fmt::format("{}", fmt::join(*told, " · "));
      told->clear();
      weak.update(*app, [&](Workbench& wb, gui::Cx<Workbench>&) { wb.show_notice(std::move(text)); });
    });
  };
}

// A pass's sound is one cue.
std::function<void(canvas::Cue)> cue_player(std::shared_ptr<desk::sound::Cues> cues) {
  static_assert(static_cast<int>(canvas::Cue::Problem) == static_cast<int>(desk::sound::Cue::Problem) &&
                static_cast<int>(canvas::Cue::NeedsYou) == static_cast<int>(desk::sound::Cue::Alert));
  return [cues = std::move(cues)](canvas::Cue cue) {
    if (cues) cues->cue(static_cast<desk::sound::Cue>(cue));
  };
}

// The host's copy replaced the canvas's file: the canvas is read again.
std::function<void()> reload_when_replaced(gui::WeakHandle<Workbench> weak, gui::App* app) {
  return [weak, app] {
    app->foreground().post(
        [weak, app] { weak.update(*app, [](Workbench& wb, gui::Cx<Workbench>& cx) { wb.reopen_canvas(cx); }); });
  };
}

}  // namespace

std::shared_ptr<canvas::CanvasView> Workbench::make_canvas_view(canvas::OpenedDocument&& opened,
                                                                const model::registry::VirtualCanvas& entry,
                                                                const LayerOpening& layering) {
  // A canvas kept on another machine has that machine's hub for its home.
  machines::terminal_hub::TerminalHub home = hub_;
  if (opened.document.remote_binding &&
      !app_core::remote_sync::kept_by_this_computer(*opened.document.remote_binding)) {
    home = sections_.remote_machines->hub(RemoteMachines::remote_target(*opened.document.remote_binding));
  }
  auto view = canvas::CanvasView::create(std::move(opened), entry, canvas_view_deps(std::move(home)));
  if (pending_notice_) view->notice().show(*std::exchange(pending_notice_, std::nullopt));
  view->layers().set_chips(layering.chips);
  if (layering.notice) view->notice().show(*layering.notice);
  // The attached machines: each one's hub, relay target and git access.
  view->machines().set(sections_.remote_machines->machine_slots_now(view->document(), entry.storage_id,
                                                                    sections_.upkeep->machine_states()));
  return view;
}

canvas::ViewDeps Workbench::canvas_view_deps(machines::terminal_hub::TerminalHub home) {
  return canvas::ViewDeps{
      .hub = std::move(home),
      .writer = writer_,
      .redraw = [weak = self_, app = app_] { post_redraw(weak, app); },
      .audit = audit_,
      .notify = attention_toast(self_, app_, stores_.notifier),
      .cue = cue_player(stores_.cues),
      .cell_width = app_ ? canvas::paint::measure_cell_width(app_->text_system()) : app_core::terminal_grid::kCellWidth,
      .text_system = app_ ? &app_->text_system() : nullptr,
      .launch = launch_.context(root_.dir),
      .census = census_.counter(),
      .caps = stores_.caps,
      .reload_canvas = reload_when_replaced(self_, app_),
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
      .askpass = sections_.askpass->server()};
}

}  // namespace korvale_desktop::workbench
