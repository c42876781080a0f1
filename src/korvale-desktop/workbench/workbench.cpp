#include "korvale-desktop/workbench/workbench.h"

#include <algorithm>

#include <fmt/format.h>

#include "diag/logging.h"
#include "korvale-desktop/canvas/agents/nodes/attention_notice.h"
#include "korvale-desktop/canvas/machines/canvas_machines.h"
#include "korvale-desktop/canvas/ports/view_port.h"
#include "korvale-desktop/cloud/updates/after_start.h"
#include "korvale-desktop/desk/data_move/after_start/after_start.h"
#include "korvale-desktop/statistics/sheet/sheet.h"
#include "korvale-desktop/statistics/worker/days.h"
#include "korvale-desktop/statistics/worker/worker.h"
#include "korvale-desktop/workbench/basics/desktop_id.h"
#include "korvale-desktop/workbench/notices.h"
#include "korvale-desktop/workbench/sheet_hosts/make_sheet_host.h"
#include "korvale-desktop/workbench/start/registry_start.h"

namespace korvale_desktop::workbench {

using namespace std::chrono_literals;

namespace {

bool appearance_is_dark(gui::Appearance a) { return a == gui::Appearance::Dark || a == gui::Appearance::VibrantDark; }

}  // namespace

Workbench::Workbench(gui::Cx<Workbench>& cx, gui::Window& window, WorkbenchArgs args)
    : root_(std::move(args.root)),
      home_(std::move(args.home)),
      writer_(std::move(args.writer)),
      write_failures_(std::move(args.write_failures)),
      audit_(std::move(args.audit)),
      wake_(std::make_shared<WakeSignal>()),
      hub_(nullptr),
      opener_(opener_deps(cx)),
      theme_(std::move(args.theme)),
      self_(cx.weak()),
      app_(&cx.app()),
      stores_(take_stores(args)),
      launch_(std::move(args.agents), stores_) {
  // The store's own sentence, so the sidebar never empties silently; one
  // that is not saved says so before anything is edited (the sidebar's,
  // once it is made).
  registry_ = model::registry::RegistryFile::load(root_.dir);
  std::optional<std::string> registry_notice = registry_start_notice(registry_);
  // What the last data-folder move left to tell; after a successful one the
  // old data goes in the background.
  if (auto moved = desk::data_move::after_start(root_, args.data_folder, threads_)) show_notice(std::move(*moved));
  follow_window(window, cx);
  docs_url_ = std::move(args.docs_url);
  setup_limit_ = args.setup_limit;
  desktop_id_ = args.desktop_id ? std::move(*args.desktop_id) : desktop_id(root_.dir);
  connect_wake(cx);
  follow_updates(args, cx);
  launch_.hear_key_reads(wake());
  // The hub of this computer: keeps korvaled running and connected.
  hub_ = machines::terminal_hub::TerminalHub::start(root_.dir, desktop_id_, wake(), std::move(args.hub));
  spawn_usage_worker(args);
  make_sections(args, window, cx);
  sections_.sidebar->set_notice(std::move(registry_notice));
  // Notices of an update just installed.
  if (auto installed = cloud::updates::after_start(root_.dir)) show_notice(std::move(*installed));
  // The census of running agents, which asks this computer's hub first.
  census_.start(hub_, hub_, root_, registry_.document, desktop_id_, wake(), cx.app());
  first_workspace();
  opener_.open_first(cx.app());
}

// Self-update (a test's workbench, with no cloud addresses, checks nothing).
void Workbench::follow_updates(WorkbenchArgs& args, gui::Cx<Workbench>& cx) {
  sections_.updates.emplace(InPlace{[&] {
    return make_updates({.updates = std::move(args.updates),
                         .sheets = sections_.sheets,
                         .shown = opener_,
                         .root = root_,
                         .desktop_id = desktop_id_,
                         .cloud = args.cloud},
                        window_ports(cx));
  }});
}

// The usage statistics worker, when start-up asked for one (a test's
// workbench runs none).
void Workbench::spawn_usage_worker(const WorkbenchArgs& args) {
  if (!args.usage_stats) return;
  statistics::worker::spawn({.state_dir = root_.dir,
                             .consumer_id = desktop_id_,
                             .settings = *args.usage_stats,
                             .days = statistics::worker::local_days(),
                             .clock = statistics::worker::now_ms},
                            *stores_.stats);
}

// The first workspace, never over a registry that must not be saved.
void Workbench::first_workspace() {
  if (!registry_.document.virtual_workspaces.empty() || registry_read_only()) return;
  if (auto failed = add_first_workspace(registry_.document, home_)) {
    sections_.sidebar->set_notice(std::move(*failed));
  } else {
    save_registry();
  }
}

Workbench::~Workbench() {
  wake_->connect(nullptr);
  // A merge test still running frees its slot itself when it ends.
  merge_test_port_->connect(nullptr);
  {
    std::lock_guard lock(write_failures_->mu);
    write_failures_->wake = nullptr;
  }
  opener_.drop_shown();
  // The service keeps its terminals; only this desktop's worker ends.
  hub_.stop();
}

WindowPorts Workbench::window_ports(gui::Cx<Workbench>& cx) {
  return {.window = cx.entity_id(),
          .wake = wake(),
          .notice = [this](std::string text) { show_notice(std::move(text)); },
          .palette = palette_now(),
          .focus_later = [this](gui::FocusHandle handle) { focus_later(std::move(handle)); },
          .while_open = while_open(cx)};
}

WhileOpen Workbench::while_open(gui::Cx<Workbench>& cx) {
  return [weak = cx.weak()](gui::App& app, std::function<void(gui::App&)> fn) {
    weak.update(app, [&](Workbench&, gui::Cx<Workbench>& c) { fn(c.app()); });
  };
}

CanvasOpenerDeps Workbench::opener_deps(gui::Cx<Workbench>& cx) {
  return {.root = root_,
          .home = home_,
          .writer = writer_,
          .registry = registry_,
          .document = document_,
          .palette = palette_,
          .notice = notice_,
          .audit = audit_,
          .hub = hub_,
          .census = census_,
          .stores = stores_,
          .launch = launch_,
          .layer_folders = layer_folders_,
          .setup_limit = setup_limit_,
          .threads = threads_,
          .askpass = sections_.askpass,
          .machines = sections_.remote_machines,
          .merge_test = sections_.merge_test,
          .upkeep = sections_.upkeep,
          .sheets = sections_.sheets,
          .projects = sections_.projects,
          .layer_actions = sections_.layer_actions,
          .sidebar = sections_.sidebar,
          .window = cx.entity_id(),
          .while_open = while_open(cx)};
}

void Workbench::follow_window(gui::Window& window, gui::Cx<Workbench>& cx) {
  choose_palette(window);
  window.on_appearance_changed([weak = self_](gui::Window& w, gui::App& app) {
    weak.update(app, [&](Workbench& wb, gui::Cx<Workbench>& cx) {
      wb.choose_palette(w);
      cx.notify();
    });
  });
  window.on_active_changed([weak = self_](gui::Window& w, gui::App& app) {
    weak.update(app, [&](Workbench& wb, gui::Cx<Workbench>&) {
      wb.opener_.set_window_active(w.is_active());
    });
  });
  // The heartbeat of the open canvas, and the window's own.
  cx.app().foreground().post_after(canvas::kHeartbeat, [weak = self_, app = app_] {
    weak.update(*app, [](Workbench& wb, gui::Cx<Workbench>& cx) { wb.tick(cx); });
  });
}

Wake Workbench::wake() const {
  return [signal = std::weak_ptr(wake_)] {
    if (auto s = signal.lock()) (*s)();
  };
}

void Workbench::choose_palette(gui::Window& window) {
  palette_ = std::make_shared<const ui_tokens::Palette>(
      theme_.active_palette(appearance_is_dark(window.platform_window().appearance())));
  opener_.palette_changed();
}

void Workbench::tick(gui::Cx<Workbench>& cx) {
  sections_.askpass->offer_when_connected(hub_);
  const auto now = cx.app().clock().now();
  const auto next = opener_.tick_shown(now);
  opener_.resumed().tick(now);
  cx.app().foreground().post_after(std::max<gui::Duration>(next, gui::Duration(1ms)), [weak = self_, app = app_] {
    weak.update(*app, [](Workbench& wb, gui::Cx<Workbench>& cx) { wb.tick(cx); });
  });
}

std::shared_ptr<const RegistryCanvases> Workbench::canvases_now() const {
  return workbench::canvases_now(root_, registry_.document);
}

std::optional<statistics::sheet::Project> Workbench::current_project() const {
  return sheet_hosts::shown_project(document_, opener_);
}

void Workbench::save_pending() {
  opener_.flush_shown();
  opener_.resumed().flush_all();
  census_.persist();
  // The session ends either way; what the writer still holds is said.
  if (writer_ && !writer_->flush(2s)) {
    diag::warn("workbench", "documents not saved before the end",
               {{"error", std::string("the document writer did not confirm within 2 s")}});
  }
}

}  // namespace korvale_desktop::workbench
