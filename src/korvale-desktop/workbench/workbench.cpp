#include "korvale-desktop/workbench/workbench.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "account/addresses.h"
#include "app_core/remote_sync/remote_sync.h"
#include "app_core/registry/registry_ops.h"
#include "diag/logging.h"
#include "korvale-desktop/crew/accounts/accounts.h"
#include "korvale-desktop/crew/census/remote_probe.h"
#include "korvale-desktop/canvas/view_deps.h"
#include "korvale-desktop/canvas/view_port.h"
#include "korvale-desktop/crew/caps/caps_store.h"
#include "korvale-desktop/desk/data_move/after_start.h"
#include "korvale-desktop/cloud/updates/after_start.h"
#include "korvale-desktop/cloud/updates/check.h"
#include "korvale-desktop/crew/policy/policy.h"
#include "korvale-desktop/crew/census/load.h"
#include "korvale-desktop/crew/accounts/launch_accounts.h"
#include "korvale-desktop/canvas/composer/view_composer.h"
#include "korvale-desktop/canvas/agents/hub_terminals.h"
#include "korvale-desktop/canvas/agents/nodes/attention_notice.h"
#include "korvale-desktop/desk/cues/notify.h"
#include "korvale-desktop/desk/cues/sound.h"
#include "korvale-desktop/crew/census/remembered.h"
#include "korvale-desktop/crew/roles/library.h"
#include "korvale-desktop/canvas/running_agents/usage_panel_port.h"
#include "korvale-desktop/statistics/worker/days.h"
#include "korvale-desktop/statistics/worker/worker.h"
#include "korvale-desktop/workbench/about/about_sheet.h"
#include "korvale-desktop/workbench/desktop_id.h"
#include "korvale-desktop/workbench/layer_opening.h"
#include "korvale-desktop/workbench/machines/remote_refused.h"
#include "korvale-desktop/workbench/notices.h"
#include "korvale-desktop/canvas/machines/canvas_machines.h"
#include "korvale-desktop/canvas/machines/machine_assess.h"
#include "platform/sys/thread.h"
#include "platform/sys/time.h"
#include "term/web_address.h"

namespace korvale_desktop::workbench {

using namespace std::chrono_literals;

namespace {

constexpr auto kWakeSpacing = 16ms;
// How often the census asks the hosts afresh: agents that end outside the
// open canvas are seen only then.
constexpr auto kCountEvery = 5s;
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
      launch_environment_(std::move(args.agents)),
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
      launch_memory_(std::make_shared<crew::launch::LaunchMemory>(stores_.settings)),
      launch_accounts_(std::make_unique<crew::accounts::LaunchAccounts>(stores_.accounts)) {
  // 1. The registry. A file that had to be moved aside is announced with
  // the store's own sentence, so the sidebar never empties silently; one
  // that is not saved says so before anything is edited.
  registry_ = model::registry::RegistryFile::load(root_.dir);
  std::optional<std::string> registry_notice;  // the sidebar's, once it is made
  if (registry_.read_only != model::registry::ReadOnly::No) {
    registry_notice = registry_.notice();
  } else if (!registry_.quarantined.empty()) {
    registry_notice = registry_.quarantined;
  }

  // What the last data-folder move left to tell; after a successful one the
  // old data goes in the background.
  if (auto moved = desk::data_move::after_start(root_, args.data_folder)) show_notice(std::move(*moved));

  // 2.-3. The palette, again at every change of the system's appearance;
  // the window's activation goes to the open canvas.
  choose_palette(window);
  window.on_appearance_changed([weak = self_](gui::Window& w, gui::App& app) {
    weak.update(app, [&](Workbench& wb, gui::Cx<Workbench>& cx) {
      wb.choose_palette(w);
      cx.notify();
    });
  });
  window.on_active_changed([weak = self_](gui::Window& w, gui::App& app) {
    weak.update(app, [&](Workbench& wb, gui::Cx<Workbench>&) {
      if (wb.view_) wb.view_->set_window_active(w.is_active());
    });
  });
  // 4. The heartbeat of the open canvas, and the window's own.
  cx.app().foreground().post_after(canvas::kHeartbeat, [weak = self_, app = app_] {
    weak.update(*app, [](Workbench& wb, gui::Cx<Workbench>& cx) { wb.tick(cx); });
  });
  docs_url_ = std::move(args.docs_url);
  setup_limit_ = args.setup_limit;

  // 5. The wake function: one message per burst of calls, posted to the UI
  // thread and run at most once per 16 ms.
  desktop_id_ = args.desktop_id ? std::move(*args.desktop_id) : desktop_id(root_.dir);
  auto* foreground = &cx.app().foreground();
  std::weak_ptr<WakeSignal> weak_signal = wake_;
  auto run = std::make_shared<std::function<void()>>();
  *run = [weak = self_, app = app_, foreground, weak_signal, run_weak = std::weak_ptr(run)] {
    auto signal = weak_signal.lock();
    if (!signal) return;
    weak.update(*app, [&](Workbench& wb, gui::Cx<Workbench>& cx) {
      const auto now = app->clock().now();
      if (wb.wake_runs_ > 0 && now < wb.last_wake_ + kWakeSpacing) {
        if (auto again = run_weak.lock()) foreground->post_after(wb.last_wake_ + kWakeSpacing - now, [again] { (*again)(); });
        return;
      }
      signal->clear();
      wb.last_wake_ = now;
      ++wb.wake_runs_;
      for (gui::Window* w : app->windows()) {
        if (w->root().id() == cx.entity_id()) wb.wake_body(*w, cx);
      }
    });
  };
  wake_->connect([foreground, run] { foreground->post([run] { (*run)(); }); });
  merge_test_port_->connect([foreground](std::function<void()> job) { foreground->post(std::move(job)); });
  {
    std::lock_guard lock(write_failures_->mu);
    write_failures_->wake = wake();
  }

  // 6.-7. Self-update and the agent accounts' wake-up. A test's workbench
  // (no cloud addresses) checks nothing.
  updates_.emplace(UpdateWatchDeps{
      .window = cx.entity_id(),
      .updates = std::move(args.updates),
      .notice =
          [this](std::string text, gui::App& app) {
            const auto about = sheets_->get<about::AboutSheet>();
            if (about && about.read(app).is_open()) {
              about.update(app, [&](about::AboutSheet& sheet, auto& scx) { sheet.notice(std::move(text), scx); });
              return;
            }
            show_notice(std::move(text));
            app.notify(self_.id());
          },
      .reach = [weak = self_](gui::App& app, std::function<void(UpdateWatch&, gui::App&)> fn) {
        weak.update(app, [&](Workbench& wb, gui::Cx<Workbench>& c) { fn(*wb.updates_, c.app()); });
      }});
  auto& updates = *updates_->updates();
  updates.set_state(root_.dir,
                      root_.origin == store::RootOrigin::Environment || root_.origin == store::RootOrigin::CommandLine);
  updates.set_views_wake(wake());
  cloud::updates::remove_installed_downloads(root_.dir);
  if (args.cloud) {
    updates_->set_download_page(account::download_page_url(*args.cloud));
    if (auto address = account::updates_url(*args.cloud)) {
      cloud::updates::start(updates, {*address, root_.dir, desktop_id_}, sys::make_channel<bool>());
    }
  }
  if (stores_.accounts) {
    stores_.accounts->set_wake([keys_read = keys_read_, signal = std::weak_ptr(wake_)] {
      keys_read->store(true);
      if (auto s = signal.lock()) (*s)();
    });
  }

  // 8. The hub of this computer: keeps korvaled running and connected.
  hub_ = machines::terminal_hub::TerminalHub::start(root_.dir, desktop_id_, wake(), std::move(args.hub));

  // 9. The census of running agents, which asks this computer's hub first.
  agents_.add(std::string(crew::census::kLocalKey), std::string(crew::census::kLocalLabel), hub_);

  // 10.-13. The usage statistics worker (for the workbench start-up made;
  // a test's workbench runs none), askpass and the sheets.
  if (args.usage_stats) {
    statistics::worker::spawn({.state_dir = root_.dir,
                        .consumer_id = desktop_id_,
                        .settings = *args.usage_stats,
                        .days = statistics::worker::local_days(),
                        .clock = statistics::worker::now_ms},
                       *stores_.stats);
  }
  askpass_.emplace(
      std::move(args.askpass),
      AskpassDeps{.window = cx.entity_id(),
                  .wake = wake(),
                  .palette = [this]() -> const ui_tokens::Palette& { return *palette_; },
                  .notice = [this](std::string text) { show_notice(std::move(text)); },
                  .programs = stores_.programs,
                  .relay_ports = [this] { return relay_ports(); },
                  .reach =
                      [weak = self_](gui::App& app, std::function<void(AskpassPrompts&, gui::App&)> fn) {
                        weak.update(app, [&](Workbench& wb, gui::Cx<Workbench>& c) { fn(*wb.askpass_, c.app()); });
                      }});
  merge_test_.emplace(MergeTestRunDeps{
      .window = cx.entity_id(),
      .state_dir = root_.dir,
      .hub = hub_,
      .slot = stores_.merge_test_slot,
      .port = merge_test_port_,
      .stats = stores_.stats,
      .open_entry = [this]() -> const std::optional<model::registry::VirtualCanvas>& { return open_entry_; },
      .open_layers = [this] { return open_layers(); },
      .view = [this] { return view_.get(); },
      .notice =
          [this](std::string text, gui::App& app) {
            gui::Cx<Workbench> own(app, self_);
            layer_notice(std::move(text), own);
          },
      .reach = [weak = self_](gui::App& app, std::function<void(MergeTestRun&, gui::App&)> fn) {
        weak.update(app, [&](Workbench& wb, gui::Cx<Workbench>& c) { fn(*wb.merge_test_, c.app()); });
      }});
  layer_actions_.emplace(LayerActionsDeps{
      .window = cx.entity_id(),
      .root = root_,
      .hub = hub_,
      .merge_test_slot = stores_.merge_test_slot,
      .open_entry = [this]() -> const std::optional<model::registry::VirtualCanvas>& { return open_entry_; },
      .open_layers = [this] { return open_layers(); },
      .view = [this] { return view_.get(); },
      .reopen =
          [this](gui::App& app) {
            gui::Cx<Workbench> own(app, self_);
            reopen_canvas(own);
          },
      .notice =
          [this](std::string text, gui::App& app) {
            gui::Cx<Workbench> own(app, self_);
            layer_notice(std::move(text), own);
          },
      .clear_notice = [this] { notice_.reset(); },
      .test_merge = [this](const std::string& layer, gui::App& app) { merge_test_->test_merge(layer, app); },
      .reach = [weak = self_](gui::App& app, std::function<void(LayerActions&, gui::App&)> fn) {
        weak.update(app, [&](Workbench& wb, gui::Cx<Workbench>& c) { fn(*wb.layer_actions_, c.app()); });
      }});
  // The remote machines' hubs, which ask through the broker.
  remote_machines_.emplace(RemoteMachinesDeps{.state_dir = root_.dir,
                                              .desktop_id = desktop_id_,
                                              .wake = wake(),
                                              .agents = agents_,
                                              .audit = audit_,
                                              .askpass = askpass_->server(),
                                              .programs = stores_.programs,
                                              .policy = stores_.policy,
                                              .servers = stores_.servers});
  remote_dialogs_.emplace(RemoteDialogsDeps{
      .window = cx.entity_id(),
      .palette = [this]() -> const ui_tokens::Palette& { return *palette_; },
      .set_notice = [this](std::optional<std::string> text) { notice_ = std::move(text); },
      .read_only = [this] { return registry_read_only(); },
      .registry = [this]() -> model::registry::WorkspaceGroupDocument& { return registry_.document; },
      .save_registry = [this] { save_registry(); },
      .active = [this]() -> const std::optional<CanvasRef>& { return active_; },
      .active_entry = [this] { return active_entry(); },
      .view = [this] { return view_.get(); },
      .open_main =
          [this](const std::string& workspace, gui::App& app) {
            gui::Cx<Workbench> own(app, self_);
            open_canvas(workspace, "main", own);
          },
      .browse_machine =
          [this](app_core::registry_ops::RemoteSpec machine, gui::App& app) {
            const auto binding = model::RemoteBinding::for_address(machine.address(), "", "");
            projects_->begin_browse(std::move(machine),
                                    remote_machines_->hub(RemoteMachines::remote_target(binding)), app);
          },
      .machine_allowed =
          [this](const std::string& key) { upkeep_->machine_states()[key] = canvas::attach::state::Allowed{}; },
      .machines = &*remote_machines_,
      .audit = audit_,
      .focus_later = [this](gui::FocusHandle handle) { focus_later(std::move(handle)); },
      .surface_focus = [this](gui::App& app) -> std::optional<gui::FocusHandle> {
        if (!surface_) return std::nullopt;
        return surface_.read(app).canvas_focus;
      },
      .reach = [weak = self_](gui::App& app, std::function<void(RemoteDialogs&, gui::App&)> fn) {
        weak.update(app, [&](Workbench& wb, gui::Cx<Workbench>& c) { fn(*wb.remote_dialogs_, c.app()); });
      }});
  // The window's own heartbeat.
  upkeep_.emplace(UpkeepDeps{
      .window = cx.entity_id(),
      .root = root_,
      .desktop_id = desktop_id_,
      .hub = hub_,
      .policy = stores_.policy,
      .settings = stores_.settings,
      .stats = stores_.stats,
      .sync = stores_.sync,
      .layer_folders = layer_folders_,
      .write_failures = write_failures_,
      .audit = audit_,
      .askpass = &*askpass_,
      .machines = &*remote_machines_,
      .relays = &background_relays_,
      .registry = [this]() -> const model::registry::WorkspaceGroupDocument& { return registry_.document; },
      .open_entry = [this]() -> const std::optional<model::registry::VirtualCanvas>& { return open_entry_; },
      .active_entry = [this] { return active_entry(); },
      .view = [this] { return view_.get(); },
      .surface = [this]() -> const gui::Handle<canvas::surface::CanvasSurface>& { return surface_; },
      .sheets = [this]() -> const sheet_hosts::SheetHost& { return *sheets_; },
      .reach = [weak = self_](gui::App& app, std::function<void(Upkeep&, gui::App&)> fn) {
        weak.update(app, [&](Workbench& wb, gui::Cx<Workbench>& c) { fn(*wb.upkeep_, c.app()); });
      }});
  if (args.usage_stats) upkeep_->feed_usage_worker();
  upkeep_->start(cx.app());
  // The sheets, and the account panel with the sheets of the account when
  // the cloud service is known.
  host_sheets(args, window, cx);

  projects_.emplace(ProjectAdderDeps{
      .window = cx.entity_id(),
      .palette = [this]() -> const ui_tokens::Palette& { return *palette_; },
      .registry = [this]() -> model::registry::WorkspaceGroupDocument& { return registry_.document; },
      .made =
          [this](const std::string& workspace, gui::App& app) {
            notice_.reset();
            save_registry();
            gui::Cx<Workbench> own(app, self_);
            open_canvas(workspace, "main", own);
          },
      .refused =
          [this](std::string text, gui::App& app) {
            notice_ = std::move(text);
            app.notify(self_.id());
          },
      .focus_later = [this](gui::FocusHandle handle) { focus_later(std::move(handle)); },
      .reach = [weak = self_](gui::App& app, std::function<void(ProjectAdder&, gui::App&)> fn) {
        weak.update(app, [&](Workbench& wb, gui::Cx<Workbench>& c) { fn(*wb.projects_, c.app()); });
      }});

  // 14. The sidebar, its layout as the settings left it.
  sidebar_.emplace(cx.app(), sidebar_deps(cx));
  sidebar_->set_notice(std::move(registry_notice));
  dialogs_.emplace(cx.app(), WindowDialogsDeps{.window = cx.entity_id(),
                                               .hub = hub_,
                                               .state_dir = root_.dir,
                                               .palette = [this]() -> const ui_tokens::Palette& { return *palette_; },
                                               .notice = [this](std::string text) { show_notice(std::move(text)); },
                                               .canvas_focus = [this](gui::App& app) { return canvas_focus(app); },
                                               .running_agents = [this] { return running_agents(); },
                                               .reach = [weak = self_](gui::App& app, auto fn) {
                                                 weak.update(app, [&](Workbench& wb, gui::Cx<Workbench>& c) {
                                                   fn(*wb.dialogs_, c.app());
                                                 });
                                               }});

  // 16. Notices of a data-folder move or an update.
  if (auto installed = cloud::updates::after_start(root_.dir)) show_notice(std::move(*installed));

  // 18. The census's canvases, the remote agents remembered from the last
  // run (of machines the registry still uses), and the folder of its file.
  agents_.set_canvases(canvases_now_impl());
  {
    auto in_use = hosts_in_use(registry_.document);
    auto loaded = crew::census::load(root_.dir, sys::now_ms(), in_use);
    agents_.set_remembered(std::move(loaded.hosts));
    agents_.set_in_use(std::move(in_use));
    // A file that could be neither read nor moved aside is never written over.
    if (!loaded.kept_in_place) agents_.set_state_folder(root_.dir);
  }
  crew::probe::start(desktop_id_, agents_, crew::probe::machines(agents_.remembered()));
  count_agents_later(cx);

  // 19. The first workspace, never over a registry that must not be saved.
  if (registry_.document.virtual_workspaces.empty() && !registry_read_only()) {
    auto created = app_core::registry_ops::create_workspace(registry_.document, "Home", default_project_root(home_));
    if (created) {
      save_registry();
    } else {
      sidebar_->set_notice(std::string(app_core::registry_ops::text(created.error())));
    }
  }

  // 20. The first canvas.
  open_first_canvas(cx);
}

std::size_t Workbench::running_agents() const {
  std::size_t n = 0;
  for (const auto& counted : agents_.entries()) {
    if (!counted.remembered) ++n;
  }
  return n;
}

std::optional<gui::FocusHandle> Workbench::canvas_focus(gui::App& app) const {
  if (!view_ || !surface_) return std::nullopt;
  return surface_.read(app).canvas_focus;
}

std::vector<agents::roles::AgentRole> Workbench::role_library() const {
  return stores_.roles_library ? stores_.roles_library->library() : std::vector<agents::roles::AgentRole>{};
}

Workbench::~Workbench() {
  // Passes still under way write nothing more once the window has gone.
  agents_.set_state_folder(std::nullopt);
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
  if (const auto& browse = projects_->browse()) used.push_back(browse->hub.handle());
  remote_machines_->release_idle(used);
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
    if (auto port = view_->relay_lease_port()) ports.push_back(std::move(*port));
  }
  return ports;
}

void Workbench::tick(gui::Cx<Workbench>& cx) {
  askpass_->offer_when_connected(hub_);
  const auto next = view_ ? view_->tick(cx.app().clock().now()) : canvas::kHeartbeat;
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
  askpass_->poll(cx.app());
  askpass_->offer_when_connected(hub_);
  // What the document writer reported; the open canvas shows its own
  // file's failures.
  std::vector<store::WriteReport> reports;
  {
    std::lock_guard lock(write_failures_->mu);
    reports.swap(write_failures_->unseen);
  }
  if (view_) {
    for (const auto& report : reports) view_->write_reported(report);
  }
  // Launches that waited for an account's key try again now it is read.
  if (keys_read_->exchange(false) && view_) view_->agents().sync_terminals();
  // Terminal output, reconnects and agents' requests for the open canvas.
  if (view_) {
    view_->refresh_terminals();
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
  if (agents_.entries().size() != shown_running_) cx.notify();
  if (dialogs_->set_restart_offer(hub_.restart_offer())) cx.notify();
}

std::shared_ptr<const RegistryCanvases> Workbench::canvases_now_impl() const {
  return workbench::canvases_now(root_, registry_.document);
}

void Workbench::save_registry() {
  // The census follows what the sidebar shows, saved or not. Its file is
  // written off the UI thread; should no thread start, a later save writes it.
  agents_.set_canvases(canvases_now_impl());
  agents_.set_in_use(hosts_in_use(registry_.document));
  (void)sys::spawn_detached("korvale-remote-agents", [agents = agents_] { agents.persist(); });
  // A newer build's sidebar is shown and edited in memory only: the window
  // says so where the edit was made, each time.
  if (registry_.read_only == model::registry::ReadOnly::Newer) notice_ = registry_.notice();
  if (!writer_) return;
  registry_.save(*writer_);  // writes nothing while read-only
}

void Workbench::count_agents_later(gui::Cx<Workbench>& cx) {
  cx.app().foreground().post_after(kCountEvery, [weak = self_, app = app_] {
    weak.update(*app, [](Workbench& wb, gui::Cx<Workbench>& cx) {
      if (!wb.counting_->exchange(true)) {
        const bool started = sys::spawn_detached(
            "korvale-agent-census", [agents = wb.agents_, counting = wb.counting_, wake = wb.wake()] {
              agents.refresh();
              counting->store(false);
              wake();
            });
        if (!started) wb.counting_->store(false);
      }
      wb.count_agents_later(cx);
    });
  });
}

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
    if (auto refusal = remote_refused(opened->document.remote_binding->ssh.host_alias, remote_machines_->attach_policy(), audit_)) {
      notice_ = std::move(*refusal);
      cx.notify();
      return;
    }
  }
  // Terminals on a machine the document binds wrongly open as drafts, so
  // nothing starts there; each machine it may not use is audited.
  const auto machines = canvas::attach::assess_machines(opened->document, remote_machines_->attach_policy());
  for (const model::NodeId id : machines.blocked_nodes) {
    if (auto* node = opened->document.find_node(id)) node->draft = true;
  }
  if (audit_) {
    for (const auto& [display, reason] : machines.problems) audit_(audit::Action::remote_host_refused(display, reason));
  }
  // The active layer's document and checkout, when a task layer is active.
  const LayerOpening layering =
      open_active_layer(::layers::Layers(root_.dir, entry.storage_id, entry.storage_canvas_id, entry.project_root),
                        entry, *opened);
  // The view left behind writes what it holds before it goes.
  if (view_) (void)view_->flush();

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
    home = remote_machines_->hub(RemoteMachines::remote_target(*opened->document.remote_binding));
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
          .launch = {.state_root = root_.dir,
                     .environment = launch_environment_,
                     .accounts = launch_accounts_.get(),
                     .memory = launch_memory_,
                     .role_library = [this] { return role_library(); },
                     .policy = stores_.policy,
                     .manifests = stores_.manifests,
                     .programs = stores_.programs},
          .census = agents_,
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
          .role_library = [this] { return role_library(); },
          .accounts = stores_.accounts,
          .companion = stores_.companion,
          .askpass = askpass_->server()});
  if (pending_notice_) view->show_notice(*std::exchange(pending_notice_, std::nullopt));
  view->set_layer_chips(layering.chips);
  if (layering.notice) view->show_notice(*layering.notice);
  // The attached machines: each one's hub, relay target and git access.
  view->machines().set(
      remote_machines_->machine_slots_now(view->document(), entry.storage_id, upkeep_->machine_states()));

  // The previous view goes with its last handle; its terminals stay on the
  // host.
  port_ = std::make_shared<canvas::ViewPort>(view, palette_, stores_.merge_test_slot);
  port_->set_data_places({root_.dir, home_ ? std::optional<std::filesystem::path>(*home_) : std::nullopt});
  auto ports = canvas::surface_ports(port_, std::make_shared<canvas::HubTerminals>(view->shared_agents()),
                                     std::make_shared<canvas::composer::ViewComposer>(view));
  ports.usage = std::make_shared<canvas::running_agents::UsagePanelPort>(
      view, port_,
      canvas::running_agents::UsageDeps{.census = agents_,
                                .audit = audit_,
                                .caps = stores_.caps,
                                .usage = &stores_.live_usage->usage,
                                .accounts = stores_.accounts,
                                .session_accounts = &stores_.live_usage->session_accounts,
                                .folder_names = [folders = layer_folders_] { return folders->names(); }});
  ports.team = stores_.team;
  ports.settings = stores_.settings;
  ports.sound = stores_.cues;
  ports.telemetry = stores_.telemetry;
  surface_ = cx.app().create<canvas::surface::CanvasSurface>(std::move(ports));
  sheets_->hear(surface_.id());
  hear_canvas_events(cx);
  // The canvas shown before relays on in the background; the one opened
  // relays from its own view again.
  if (view_ && active_) {
    if (auto relay = view_->take_background_relay()) {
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
    merge_test_->deliver_merge_tests(::layers::Layers(root_.dir, entry.storage_id, entry.storage_canvas_id, entry.project_root));
  }

  // The keyboard goes to the canvas just opened (once its window shows it).
  cx.app().foreground().post([weak = self_, app = app_, surface = surface_] {
    weak.update(*app, [&](Workbench& wb, gui::Cx<Workbench>& cx) {
      if (!(wb.surface_ == surface)) return;
      for (gui::Window* w : app->windows()) {
        if (w->root().id() == cx.entity_id()) w->focus(surface.read(*app).canvas_focus);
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

void Workbench::show_notice(std::string text) {
  if (view_) {
    view_->show_notice(std::move(text));
    return;
  }
  // Without a canvas view the notice waits for the next canvas opened.
  pending_notice_ = std::move(text);
}

void Workbench::save_pending() {
  if (view_) (void)view_->flush();
  agents_.persist();
  // The session ends either way; what the writer still holds is said.
  if (writer_ && !writer_->flush(2s)) {
    diag::warn("workbench", "documents not saved before the end",
               {{"error", std::string("the document writer did not confirm within 2 s")}});
  }
}

}  // namespace korvale_desktop::workbench
