// The view of a canvas being opened, made over its document: its home hub,
// the window's callbacks and the stores it reads, then the notices, layer
// chips and machines it opens with.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app_core/remote_sync/remote_sync.h"
#include "korvale-desktop/canvas/machines/canvas_machines.h"
#include "korvale-desktop/canvas/paint/paint_pass.h"
#include "korvale-desktop/canvas/view_deps.h"
#include "korvale-desktop/desk/cues/notify.h"
#include "korvale-desktop/desk/cues/sound.h"
#include "korvale-desktop/workbench/layers/layer_opening.h"
#include "korvale-desktop/workbench/open_canvas/canvas_opener.h"

namespace korvale_desktop::workbench {

namespace {

// Attention notices go out as desktop notifications, and the window also
// shows and reads them out as its notice (the notices of one pass
// together), for a desktop whose notification service shows nothing.
std::function<void(const canvas::Notice&)> attention_toast(BackTo<CanvasOpener> back, gui::App* app,
                                                           std::shared_ptr<const desk::notify::Notifier> notifier) {
  auto told = std::make_shared<std::vector<std::string>>();
  return [back = std::move(back), app, told, notifier = std::move(notifier)](const canvas::Notice& notice) {
    if (notifier) notifier->toast(notice.title, notice.text);
    told->push_back(attention_notice(notice));
    if (told->size() > 1) return;  // already on its way
    app->foreground().post([back, app, told] {
      std::string text = fmt::format("{}", fmt::join(*told, " · "));
      told->clear();
      back(*app, [&](CanvasOpener& opener, gui::App&) { opener.show_notice(std::move(text)); });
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
std::function<void()> reload_when_replaced(BackTo<CanvasOpener> back, gui::App* app) {
  return [back = std::move(back), app] {
    app->foreground().post([back, app] { back(*app, [](CanvasOpener& opener, gui::App& in) { opener.reopen(in); }); });
  };
}

}  // namespace

std::string attention_notice(const canvas::Notice& notice) { return notice.title + ": " + notice.text; }

std::shared_ptr<canvas::CanvasView> CanvasOpener::make_view(canvas::OpenedDocument&& opened,
                                                            const model::registry::VirtualCanvas& entry,
                                                            const LayerOpening& layering, gui::App& app) {
  // A canvas kept on another machine has that machine's hub for its home.
  machines::terminal_hub::TerminalHub home = deps_.hub;
  if (opened.document.remote_binding &&
      !app_core::remote_sync::kept_by_this_computer(*opened.document.remote_binding)) {
    home = deps_.machines->hub(RemoteMachines::remote_target(*opened.document.remote_binding));
  }
  auto view = canvas::CanvasView::create(std::move(opened), entry, view_deps(std::move(home), app));
  if (pending_notice_) view->notice().show(*std::exchange(pending_notice_, std::nullopt));
  view->layers().set_chips(layering.chips);
  if (layering.notice) view->notice().show(*layering.notice);
  // The attached machines: each one's hub, relay target and git access.
  view->machines().set(
      deps_.machines->machine_slots_now(view->document(), entry.storage_id, deps_.upkeep->machine_states()));
  return view;
}

canvas::ViewDeps CanvasOpener::view_deps(machines::terminal_hub::TerminalHub home, gui::App& app) {
  const WindowStores& stores = deps_.stores;
  gui::App* const ui = &app;
  return canvas::ViewDeps{
      .hub = std::move(home),
      .writer = deps_.writer,
      .redraw = [back = back_, ui] { post_redraw(back, ui); },
      .audit = deps_.audit,
      .notify = attention_toast(back_, ui, stores.notifier),
      .cue = cue_player(stores.cues),
      .cell_width = canvas::paint::measure_cell_width(app.text_system()),
      .text_system = &app.text_system(),
      .launch = deps_.launch.context(deps_.root.dir),
      .census = deps_.census.counter(),
      .caps = stores.caps,
      .reload_canvas = reload_when_replaced(back_, ui),
      .clipboard =
          [ui](std::string text) {
            ui->write_clipboard(gui::ClipboardItem{std::move(text), {}, {}});
          },
      .background = [ui](std::function<void()> job) { ui->background().post(std::move(job)); },
      .foreground = [ui](std::function<void()> result) { ui->foreground().post(std::move(result)); },
      .note_defaults =
          [settings = stores.settings] {
            const desk::settings::NoteDefaults note = settings->get().note;
            return canvas::note_look::NoteDefaults{.background = note.background,
                                                   .text_color = note.text_color,
                                                   .mono = note.mono,
                                                   .text_size = note.text_size};
          },
      .policy = [policy = stores.policy] { return policy->effective(); },
      .manifests = stores.manifests->manifests(),
      .role_library = deps_.launch.roles(),
      .accounts = stores.accounts,
      .companion = stores.companion,
      .askpass = deps_.askpass->server()};
}

void CanvasOpener::redraw_later(gui::App& app) { post_redraw(back_, &app); }

void CanvasOpener::post_redraw(BackTo<CanvasOpener> back, gui::App* app) {
  app->foreground().post([back = std::move(back), app] {
    back(*app, [](CanvasOpener& opener, gui::App& in) {
      in.notify(opener.deps_.window);
      if (opener.surface_) opener.surface_.update(in, [](canvas::surface::CanvasSurface&, auto& scx) { scx.notify(); });
    });
  });
}

}  // namespace korvale_desktop::workbench
