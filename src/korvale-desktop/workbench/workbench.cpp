#include "korvale-desktop/workbench/workbench.h"
#include "korvale-desktop/canvas/relaying/relaying.h"
#include "korvale-desktop/canvas/saving/saving.h"

#include <algorithm>

#include <fmt/format.h>

#include "diag/logging.h"
#include "korvale-desktop/canvas/agents/nodes/attention_notice.h"
#include "korvale-desktop/canvas/machines/canvas_machines.h"
#include "korvale-desktop/canvas/ports/view_port.h"
#include "korvale-desktop/cloud/updates/after_start.h"
#include "korvale-desktop/desk/data_move/after_start/after_start.h"
#include "korvale-desktop/statistics/worker/days.h"
#include "korvale-desktop/statistics/worker/worker.h"
#include "korvale-desktop/workbench/about/about_sheet.h"
#include "korvale-desktop/workbench/basics/desktop_id.h"
#include "korvale-desktop/workbench/notices.h"
#include "term/web_address.h"

namespace korvale_desktop::workbench {

using namespace std::chrono_literals;

namespace {

constexpr size_t kMaxAddress = 8192;

bool appearance_is_dark(gui::Appearance a) { return a == gui::Appearance::Dark || a == gui::Appearance::VibrantDark; }

}  // namespace

std::string attention_notice(const canvas::Notice& notice) { return notice.title + ": " + notice.text; }

std::string address_host(std::string_view address) {
  auto scheme = address.find("://");
  if (scheme == std::string_view::npos) return "a link";
  std::string_view rest = address.substr(scheme + 3);
  if (auto next = rest.find("://"); next != std::string_view::npos) rest = rest.substr(0, next);
  if (auto cut = rest.find_first_of("/?#"); cut != std::string_view::npos) rest = rest.substr(0, cut);
  return std::string(rest);
}

Workbench::Workbench(gui::Cx<Workbench>& cx, gui::Window& window, WorkbenchArgs args)
    : root_(std::move(args.root)),
      home_(std::move(args.home)),
      writer_(std::move(args.writer)),
      write_failures_(std::move(args.write_failures)),
      audit_(std::move(args.audit)),
      wake_(std::make_shared<WakeSignal>()),
      hub_(nullptr),
      theme_(std::move(args.theme)),
      self_(cx.weak()),
      app_(&cx.app()),
      stores_{.sign_in = std::move(args.sign_in),
              .sync = std::move(args.sync),
              .team = std::move(args.team),
              .cues = std::move(args.cues),
              .notifier = std::move(args.notifier),
              .telemetry = std::move(args.telemetry),
              .settings = std::move(args.settings),
              .hand_over = std::move(args.hand_over),
              .live_usage = std::move(args.live_usage),
              .companion = std::move(args.companion),
              .caps = std::move(args.caps),
              .roles_library = std::move(args.roles),
              .stats = std::move(args.stats),
              .servers = std::move(args.servers),
              .merge_test_slot = std::move(args.merge_test),
              .accounts = std::move(args.accounts),
              .policy = std::move(args.policy),
              .manifests = std::move(args.manifests),
              .programs = std::move(args.programs)},
      launch_(std::move(args.agents), stores_) {
  std::optional<std::string> registry_notice = load_registry();  // the sidebar's, once it is made
  // What the last data-folder move left to tell; after a successful one the
  // old data goes in the background.
  if (auto moved = desk::data_move::after_start(root_, args.data_folder, threads_)) show_notice(std::move(*moved));
  follow_window(window);
  start_heartbeat(cx);
  docs_url_ = std::move(args.docs_url);
  setup_limit_ = args.setup_limit;
  desktop_id_ = args.desktop_id ? std::move(*args.desktop_id) : desktop_id(root_.dir);
  connect_wake(cx);
  // Self-update (a test's workbench, with no cloud addresses, checks nothing).
  sections_.updates.emplace(make_updates({.updates = std::move(args.updates),
                                          .notice =
                                              [this](std::string text, gui::App& app) {
                                                const auto about = sections_.sheets->get<about::AboutSheet>();
                                                if (about && about.read(app).is_open()) {
                                                  about.update(app, [&](about::AboutSheet& sheet, auto& scx) {
                                                    sheet.notice(std::move(text), scx);
                                                  });
                                                  return;
                                                }
                                                show_notice(std::move(text));
                                                app.notify(self_.id());
                                              },
                                          .root = root_,
                                          .desktop_id = desktop_id_,
                                          .cloud = args.cloud},
                                         window_ports(cx)));
  launch_.hear_key_reads(wake());
  // The hub of this computer: keeps korvaled running and connected.
  hub_ = machines::terminal_hub::TerminalHub::start(root_.dir, desktop_id_, wake(), std::move(args.hub));
  // The usage statistics worker, when start-up asked for one (a test's
  // workbench runs none).
  if (args.usage_stats) {
    statistics::worker::spawn({.state_dir = root_.dir,
                               .consumer_id = desktop_id_,
                               .settings = *args.usage_stats,
                               .days = statistics::worker::local_days(),
                               .clock = statistics::worker::now_ms},
                              *stores_.stats);
  }
  make_sections(args, window, cx);
  sections_.sidebar->set_notice(std::move(registry_notice));
  // Notices of an update just installed.
  if (auto installed = cloud::updates::after_start(root_.dir)) show_notice(std::move(*installed));
  // The census of running agents, which asks this computer's hub first.
  census_.start(hub_, root_, registry_.document, desktop_id_, wake(), cx.app());
  make_first_workspace();
  open_first_canvas(cx);
}

std::optional<gui::FocusHandle> Workbench::canvas_focus(gui::App& app) const {
  if (!view_ || !surface_) return std::nullopt;
  return surface_.read(app).focus().canvas();
}

Workbench::~Workbench() {
  wake_->connect(nullptr);
  // A merge test still running frees its slot itself when it ends.
  merge_test_port_->connect(nullptr);
  {
    std::lock_guard lock(write_failures_->mu);
    write_failures_->wake = nullptr;
  }
  surface_ = {};
  port_.reset();
  view_.reset();
  // The service keeps its terminals; only this desktop's worker ends.
  hub_.stop();
}

void Workbench::release_idle_hubs() {
  std::vector<std::shared_ptr<machines::terminal_hub::Inner>> used;
  if (view_) {
    used.push_back(view_->home_hub().handle());
    for (const auto& [key, slot] : view_->machines().slots()) {
      if (slot.hub) used.push_back(slot.hub->handle());
    }
  }
  for (const auto& [ref, relay] : background_relays_) {
    used.push_back(relay.home.handle());
    for (const auto& [machine, hub] : relay.hubs) used.push_back(hub.handle());
  }
  if (const auto& browse = sections_.projects->browse()) used.push_back(browse->hub.handle());
  sections_.remote_machines->release_idle(used);
}

WindowPorts Workbench::window_ports(gui::Cx<Workbench>& cx) {
  return {.window = cx.entity_id(),
          .wake = wake(),
          .notice = [this](std::string text) { show_notice(std::move(text)); },
          .palette = palette_now(),
          .relay_ports = [this] { return relay_ports(); },
          .sections =
              [weak = self_](gui::App& app, std::function<void(WindowSections&, gui::App&)> fn) {
                weak.update(app, [&](Workbench& wb, gui::Cx<Workbench>& c) { fn(wb.sections_, c.app()); });
              }};
}

Wake Workbench::wake() const {
  return [signal = std::weak_ptr(wake_)] {
    if (auto s = signal.lock()) (*s)();
  };
}

void Workbench::choose_palette(gui::Window& window) {
  palette_ = std::make_shared<const ui_tokens::Palette>(
      theme_.active_palette(appearance_is_dark(window.platform_window().appearance())));
  if (port_) port_->set_palette(palette_);
}

std::vector<machines::terminal_hub::HubPort> Workbench::relay_ports() const {
  std::vector<machines::terminal_hub::HubPort> ports;
  for (const auto& [ref, relay] : background_relays_) {
    if (auto port = relay.lease_port()) ports.push_back(std::move(*port));
  }
  if (view_) {
    if (auto port = view_->relaying().relay_lease_port()) ports.push_back(std::move(*port));
  }
  return ports;
}

void Workbench::tick(gui::Cx<Workbench>& cx) {
  sections_.askpass->offer_when_connected(hub_);
  const auto next = view_ ? view_->periodic().tick(cx.app().clock().now()) : canvas::kHeartbeat;
  cx.app().foreground().post_after(std::max<gui::Duration>(next, gui::Duration(1ms)), [weak = self_, app = app_] {
    weak.update(*app, [](Workbench& wb, gui::Cx<Workbench>& cx) { wb.tick(cx); });
  });
}

void Workbench::redraw_later() { post_redraw(self_, app_); }

void Workbench::post_redraw(gui::WeakHandle<Workbench> weak, gui::App* app) {
  app->foreground().post([weak, app] {
    weak.update(*app, [app](Workbench& wb, gui::Cx<Workbench>& cx) {
      cx.notify();
      if (wb.surface_) wb.surface_.update(*app, [](canvas::surface::CanvasSurface&, auto& scx) { scx.notify(); });
    });
  });
}

void Workbench::wake_body(gui::Window&, gui::Cx<Workbench>& cx) {
  sections_.askpass->poll(cx.app());
  sections_.askpass->offer_when_connected(hub_);
  // What the document writer reported; the open canvas shows its own
  // file's failures.
  std::vector<store::WriteReport> reports;
  {
    std::lock_guard lock(write_failures_->mu);
    reports.swap(write_failures_->unseen);
  }
  if (view_) {
    for (const auto& report : reports) view_->saving().write_reported(report);
  }
  // Launches that waited for an account's key try again now it is read.
  if (launch_.take_key_read() && view_) view_->agents().sync_terminals();
  // Terminal output, reconnects and agents' requests for the open canvas.
  if (view_) {
    view_->periodic().refresh_terminals();
    if (surface_) surface_.update(cx.app(), [](canvas::surface::CanvasSurface&, auto& scx) { scx.notify(); });
  }
  // Canvases carried in the background take a new item at once too.
  for (auto& [ref, relay] : background_relays_) relay.carry_told();
  // Web addresses agents asked to open: only http and https, once each.
  for (const std::string& address : hub_.take_open_urls()) {
    if (address.size() > kMaxAddress || !term::links::openable_address(address)) continue;
    cx.app().open_url(address);
    show_notice("Opened " + address_host(address) + " in your browser");
    cx.notify();
  }
  // Agents that started or ended: the status bar counts them.
  if (census_.counter().entries().size() != shown_running_) cx.notify();
  if (sections_.dialogs->set_restart_offer(hub_.restart_offer())) cx.notify();
}

std::shared_ptr<const RegistryCanvases> Workbench::canvases_now_impl() const {
  return workbench::canvases_now(root_, registry_.document);
}

void Workbench::save_registry() {
  census_.follow(root_, registry_.document);
  // A newer build's sidebar is shown and edited in memory only: the window
  // says so where the edit was made, each time.
  if (registry_.read_only == model::registry::ReadOnly::Newer) notice_ = registry_.notice();
  if (!writer_) return;
  registry_.save(*writer_);  // writes nothing while read-only
}

void Workbench::show_notice(std::string text) {
  if (view_) {
    view_->notice().show(std::move(text));
    return;
  }
  // Without a canvas view the notice waits for the next canvas opened.
  pending_notice_ = std::move(text);
}

void Workbench::save_pending() {
  if (view_) (void)view_->saving().flush();
  census_.persist();
  // The session ends either way; what the writer still holds is said.
  if (writer_ && !writer_->flush(2s)) {
    diag::warn("workbench", "documents not saved before the end",
               {{"error", std::string("the document writer did not confirm within 2 s")}});
  }
}

}  // namespace korvale_desktop::workbench
