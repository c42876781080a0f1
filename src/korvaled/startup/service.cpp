#include "korvaled/startup/service.h"

#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "attention/tracker.h"
#include "build_info/build_info.h"
#include "diag/logging.h"
#include "diag/panic_hook.h"
#include "diag/session_marker.h"
#include "host_client/endpoint.h"
#include "host_client/transport.h"
#include "korvaled/modes/end_service_mode.h"
#include "korvaled/modes/proxy.h"
#include "korvaled/server/accept_loop.h"
#include "korvaled/server/stop_request.h"
#include "korvaled/services/agent_setup.h"
#include "korvaled/startup/login_env.h"
#include "korvaled/startup/options.h"
#include "korvaled/startup/publish.h"
#include "korvaled/startup/service_end.h"
#include "korvaled/startup/socket_folder.h"
#include "platform/errors/try.h"
#include "platform/sys/atomic_file.h"
#include "platform/sys/thread_set.h"
#include "platform/sys/time.h"
#include "pty/scope.h"
#include "store/file_io.h"
#include "store/lock.h"
#include "store/paths.h"

namespace korvaled::startup {

namespace endpoint = host_client::endpoint;

namespace {

constexpr std::string_view kTarget = "korvaled";
// The bridges' own pass (deadlines, held tasks, work for other machines)
// comes about every 500 ms; attention's more often (attention::kTickMs).
constexpr std::uint64_t kBridgesTickMs = 500;

std::string hex(std::uint64_t value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%llx", static_cast<unsigned long long>(value));
  return buffer;
}

std::uint64_t host_epoch() { return std::max<std::uint64_t>(sys::now_ms(), 1); }

std::expected<std::filesystem::path, Failure> resolve_state_dir(const options::Options& options,
                                                                const Config& config) {
  if (options.state_dir) {
    std::filesystem::path dir(*options.state_dir);
    if (auto made = store::make_folders(dir); !made) {
      return std::unexpected(Failure(store::PathError::io(made.error()).text()));
    }
    return dir;
  }
  auto root = store::StateRoot::resolve(config.data_folder);
  if (!root) return std::unexpected(Failure(root.error().text()));
  return root->dir;
}

std::expected<void, Failure> run(std::span<const std::string> args) {
  auto parsed = TRY(options::parse(args));
  if (const auto* dump = std::get_if<options::PrintEnv>(&parsed)) return login_env::print_env(dump->file);
  if (std::holds_alternative<options::ShowVersion>(parsed)) {
    const std::string line = "korvaled " + std::string(build_info::version()) + "\n";
    (void)!::write(STDOUT_FILENO, line.data(), line.size());
    return {};
  }
  const auto& opts = std::get<options::Options>(parsed);
  if (auto refused = options::check_modes(opts)) return std::unexpected(*refused);
  const Config config = Config::from_environment();
  if (opts.end_service) modes::end_service::run({opts.state_dir, config.data_folder, opts.pid});
  auto state_dir = TRY(resolve_state_dir(opts, config));
  if (auto refused = options::check_proxy_flags(opts)) return std::unexpected(*refused);
  if (opts.proxy) {
    return modes::proxy::run(state_dir, opts.if_running, modes::proxy::deadline_from(config.proxy_deadline));
  }
  return run_service(state_dir, config, available());
}

// Attention every attention::kTickMs after the previous pass ended, so a
// settled question is flagged within a second on a loaded machine; the
// bridges once 500 ms have passed since their last pass; until the end of
// the service.
std::expected<void, std::string> start_tick(const std::shared_ptr<server::Daemon>& daemon) {
  TRY(daemon->threads->spawn("korvaled-attention-tick", [daemon, stop_fd = daemon->threads->stop_fd()] {
    std::uint64_t bridges_at = sys::now_ms();
    while (!sys::stop_within(stop_fd, std::chrono::milliseconds(::attention::kTickMs))) {
      if (daemon->attention) daemon->attention->tick();
      const std::uint64_t now = sys::now_ms();
      if (now >= bridges_at + kBridgesTickMs || now < bridges_at) {
        bridges_at = now;
        if (daemon->bridges.topology) daemon->bridges.topology->tick();
      }
    }
  }));
  return {};
}

// ---- the steps of start-up, in their order

// What the process keeps for its life and every thread inherits: no
// SIGPIPE, few heaps, a session of its own, logging and the crash note.
void set_up_process(const std::filesystem::path& state_dir, const Config& config, const std::string& version,
                    bool signals_taken) {
  // A vanished desktop is a write error of the thread that writes.
  ::signal(SIGPIPE, SIG_IGN);
  // Every thread would otherwise get a heap of its own (up to eight per
  // core): after a burst of connections and terminals what they freed stays
  // scattered over those heaps and resident. Two keep it where the trim at
  // the end of the last connection gives it back.
  ::mallopt(M_ARENA_MAX, 2);
  (void)::setsid();
  diag::init_logging_with_files("info", config.log, state_dir / "logs", "korvaled");
  diag::install_panic_hook(state_dir, version);
  if (!signals_taken) diag::warn(kTarget, "SIGTERM and SIGINT end the service at once, without its orderly end");
}

// The runtime folder made private and its lock taken: from here on this is
// the user's one korvaled.
std::expected<void, Failure> take_runtime_folder(const std::filesystem::path& run_dir) {
  if (auto secured = endpoint::secure_runtime_dir(run_dir); !secured) {
    return std::unexpected(Failure(secured.error().text()));
  }
  auto lock = store::WorkspaceLock::acquire(run_dir / endpoint::kLockFile);
  if (!lock) return std::unexpected(Failure("another korvaled is already running for this user", lock.error().text()));
  // Held for the life of the process; the system drops it at the end.
  static std::optional<store::WorkspaceLock> held_lock;
  held_lock.emplace(std::move(*lock));
  return {};
}

// The folder of the sockets, apart from the data folder so that a long home
// still leaves room for their paths. Sockets an earlier build left in the
// runtime folder go: nothing serves them any more.
std::expected<std::filesystem::path, Failure> take_socket_folder(const std::filesystem::path& state_dir,
                                                                 const std::filesystem::path& run_dir,
                                                                 const Config& config) {
  auto folder = socket_folder(state_dir, SocketPlaces{config.runtime_dir, "/tmp", ::geteuid()});
  if (!folder) {
    diag::error(kTarget, "no folder for the sockets", {{"error", folder.error().message}});
    return std::unexpected(std::move(folder.error()));
  }
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(run_dir, ec)) {
    const std::string name = entry.path().filename().string();
    const bool ours = name == endpoint::kSocketFile || (name.starts_with("w-") && name.ends_with(".sock"));
    std::error_code ignored;
    if (ours && entry.is_socket(ignored)) std::filesystem::remove(entry.path(), ignored);
  }
  diag::info(kTarget, "sockets folder", {{"folder", *folder}});
  return std::move(*folder);
}

// This instance's start, said once by the instance that holds the lock:
// the steps this build lacks, the terminals' scope, and the session marker
// that tells the next start whether this one ended in order.
std::shared_ptr<server::Daemon::Marker> begin_session(const std::filesystem::path& run_dir, const std::string& version,
                                                      const Components& components) {
  for (const std::string_view step : missing_steps(components)) {
    diag::info(kTarget, "start-up step not provided by this build", {{"step", step}});
  }

  pty::scope::own_scope(static_cast<std::uint32_t>(::getpid()), "daemon", "Korvale terminal service");

  auto started = diag::SessionMarker::start(run_dir, version);
  if (started.previous) {
    diag::warn(kTarget, "previous korvaled did not exit cleanly",
               {{"version", started.previous->version}, {"age_secs", started.previous->age_secs}});
  }
  auto session = std::make_shared<server::Daemon::Marker>();
  session->marker.emplace(std::move(started.marker));
  return session;
}

// The token a desktop attaches with, written where only the user reads it.
std::expected<std::string, Failure> write_token(const std::filesystem::path& run_dir) {
  auto token = endpoint::generate_token();
  if (!token) return std::unexpected(Failure(token.error().text()));
  if (auto written = endpoint::write_secret(run_dir / endpoint::kTokenFile, *token); !written) {
    return std::unexpected(Failure(written.error().text()));
  }
  return std::move(*token);
}

// The loopback ends that agents' hooks and other machines' bridges reach,
// where this build has them; a hook listener that cannot bind is left out.
struct LoopbackEnds {
  std::unique_ptr<HookListener> hook;
  std::optional<std::uint16_t> hook_port;
  std::optional<std::string> bridge_tcp;
};

LoopbackEnds bind_loopback_ends(const Components& components) {
  LoopbackEnds ends;
  if (components.bind_hook_listener) {
    auto bound = components.bind_hook_listener();
    if (!bound) {
      diag::warn(kTarget, "hook listener not bound", {{"error", bound.error().text()}});
    } else {
      ends.hook = std::move(*bound);
      ends.hook_port = ends.hook->port();
    }
  }
  if (components.bridge_address) ends.bridge_tcp = components.bridge_address();
  return ends;
}

// The endpoint file that tells desktops where and what this instance is,
// written and then kept in place by the publisher.
std::expected<std::shared_ptr<publish::Publish>, Failure> publish_endpoint(
    const std::filesystem::path& run_dir, const std::string& address_text, std::uint64_t epoch,
    const std::string& version, const LoopbackEnds& ends, sys::ThreadSet& threads) {
  endpoint::EndpointInfo info;
  info.address = address_text;
  info.pid = static_cast<std::uint32_t>(::getpid());
  info.host_epoch = epoch;
  info.version = version;
  info.hook_port = ends.hook_port;
  info.build = build_info::describe();
  info.bridge_tcp = ends.bridge_tcp;
  const std::string endpoint_bytes = endpoint::encode(info);
  const std::filesystem::path endpoint_path = run_dir / endpoint::kEndpointFile;
  if (auto written = sys::write_private(endpoint_path, endpoint_bytes); !written) {
    return std::unexpected(Failure(written.error().text()));
  }
  diag::info(kTarget, "korvaled listening", {{"address", address_text}, {"host_epoch", epoch}});

  auto publish = std::make_shared<publish::Publish>(endpoint_path, endpoint_bytes);
  publish::start(publish, threads);
  return publish;
}

// The tool and skills agents use, set up beside this program's own file.
void prepare_agent_tools(const Components& components, const Config& config, sys::ThreadSet& threads) {
  std::error_code no_executable;
  if (const auto executable = std::filesystem::read_symlink("/proc/self/exe", no_executable); !no_executable) {
    services::agent_setup::prepare(executable, components.installed_cli, components.install_skills,
                                   config.skills_home(), threads);
  }
}

// The terminals and the services over them; those this build lacks are null.
struct Services {
  std::shared_ptr<terminals::Registry> registry;
  std::shared_ptr<ports::Attention> attention;
  std::shared_ptr<usage::UsageHub> usage;
  std::shared_ptr<ports::UsageStats> stats;
  std::shared_ptr<ports::Portals> portals;
  ports::Bridges bridges;
};

std::expected<Services, Failure> start_services(const std::filesystem::path& state_dir,
                                                const std::filesystem::path& run_dir,
                                                const std::filesystem::path& socket_dir, const Config& config,
                                                const Components& components, std::uint64_t epoch,
                                                const LoopbackEnds& ends, sys::ThreadSet& threads) {
  Services made;
  if (components.usage_scan) made.usage = components.usage_scan(config);
  std::shared_ptr<terminals::UsageHub> meter = made.usage;
  made.registry =
      std::make_shared<terminals::Registry>(epoch, meter ? meter : terminals::quiet_usage(), config.terminals);
  if (components.attention) made.attention = components.attention(made.registry);

  TRY(login_env::start(made.registry, config, state_dir, run_dir, threads));

  UsageStatsParts stats;
  if (components.open_stats) stats = components.open_stats(state_dir / "usage-stats", config, made.usage, made.registry);
  made.stats = stats.port;

  if (components.portals) made.portals = components.portals(state_dir, config);

  if (components.bridges) {
    made.bridges =
        components.bridges(BridgesSetup{state_dir, run_dir, socket_dir, made.registry, hex(epoch), ends.bridge_tcp, made.attention,
                                        config.has_screen, made.portals, stats.topology_seen, stats.observer});
  }
  if (ends.hook && made.bridges.topology) {
    if (auto served = ends.hook->serve(made.bridges); !served) {
      diag::warn(kTarget, "hook listener not started", {{"error", served.error().text()}});
    }
  }
  return made;
}

using UsageUpdates = std::shared_ptr<sys::Channel<host_wire::attention::AttentionUpdate>>;

// The usage hub's two threads, where this build has the hub: the sessions
// learnt from attention updates (on a channel the end of the service
// closes; null without attention), and the transcript scan loop.
std::expected<UsageUpdates, Failure> start_usage_scan(const std::shared_ptr<usage::UsageHub>& scan,
                                                      const std::shared_ptr<ports::Attention>& attention,
                                                      sys::ThreadSet& threads) {
  UsageUpdates usage_updates;
  if (!scan) return usage_updates;
  if (attention) {
    usage_updates = std::make_shared<sys::Channel<host_wire::attention::AttentionUpdate>>();
    attention->subscribe(usage_updates);
    TRY(threads.spawn("korvaled-usage-sessions", [scan, updates = usage_updates] { scan->follow(updates); }));
  }
  TRY(threads.spawn("korvaled-usage-scan", [scan, stop_fd = threads.stop_fd()] { scan->run(stop_fd); }));
  return usage_updates;
}

// What the daemon is made of besides the services.
struct DaemonParts {
  std::shared_ptr<server::StopRequest> stop;
  std::shared_ptr<sys::ThreadSet> threads;
  std::string token;
  std::shared_ptr<publish::Publish> publish;
  std::shared_ptr<server::Daemon::Marker> session;
};

std::shared_ptr<server::Daemon> make_daemon(const std::filesystem::path& state_dir,
                                            const std::filesystem::path& run_dir, const Config& config,
                                            const Components& components, const Services& services, DaemonParts parts) {
  auto daemon = std::make_shared<server::Daemon>();
  daemon->stop = std::move(parts.stop);
  daemon->threads = std::move(parts.threads);
  daemon->config = config;
  daemon->registry = services.registry;
  daemon->bridges = services.bridges;
  daemon->token = std::move(parts.token);
  daemon->run_dir = run_dir;
  daemon->audit_log = state_dir / "audit" / "host.jsonl";
  if (components.workspaces) daemon->workspaces = components.workspaces(state_dir / "host-workspaces");
  if (components.askpass_offers) daemon->askpass_offers = components.askpass_offers();
  daemon->stop_publishing = [publish = std::move(parts.publish)] { publish->stop(); };
  daemon->attention = services.attention;
  daemon->stats = services.stats;
  daemon->portals = services.portals;
  daemon->session = std::move(parts.session);
  return daemon;
}

// The daemon's own threads: the tick, and the relayer where this build has one.
std::expected<void, Failure> start_daemon_threads(const std::shared_ptr<server::Daemon>& daemon,
                                                  const std::filesystem::path& state_dir,
                                                  const Config& config, const Components& components) {
  TRY(start_tick(daemon));

  if (components.start_relayer) {
    TRY(components.start_relayer(daemon, state_dir, config));
  }
  return {};
}

}  // namespace

int main(std::span<const std::string> args) {
  auto result = run(args);
  if (result) return 0;
  const std::string text = result.error().render();
  (void)!::write(STDERR_FILENO, text.data(), text.size());
  return 1;
}

std::expected<void, Failure> run_service(const std::filesystem::path& state_dir, const Config& config,
                                         const Components& components) {
  const std::string version(build_info::version());
  const std::filesystem::path run_dir = state_dir / endpoint::kRunFolder;

  // Before any thread starts, so that every thread has them blocked: SIGTERM
  // and SIGINT become a request for the orderly end.
  auto stop = std::make_shared<server::StopRequest>();
  const bool signals_taken = stop->take_signals();
  // Start-up's own threads, joined at the end; a start-up that fails after
  // some have started stops and joins them on its way out.
  auto threads = std::make_shared<sys::ThreadSet>();
  struct JoinOnReturn {
    std::shared_ptr<sys::ThreadSet> threads;
    ~JoinOnReturn() {
      threads->stop();
      threads->join();
    }
  } join_on_return{threads};

  set_up_process(state_dir, config, version, signals_taken);
  TRY(take_runtime_folder(run_dir));
  auto session = begin_session(run_dir, version, components);

  const std::uint64_t epoch = host_epoch();
  auto token = TRY(write_token(run_dir));

  auto sockets = TRY(take_socket_folder(state_dir, run_dir, config));
  const auto address = host_client::transport::Address::unix_socket(sockets / endpoint::kSocketFile);
  auto listener = host_client::transport::listen(address);
  if (!listener) return std::unexpected(Failure("bind local socket " + address.text(), listener.error()));

  const LoopbackEnds ends = bind_loopback_ends(components);
  auto publish = TRY(publish_endpoint(run_dir, address.text(), epoch, version, ends, *threads));
  prepare_agent_tools(components, config, *threads);

  auto services = TRY(start_services(state_dir, run_dir, sockets, config, components, epoch, ends, *threads));
  auto usage_updates = TRY(start_usage_scan(services.usage, services.attention, *threads));

  auto daemon = make_daemon(state_dir, run_dir, config, components, services,
                            DaemonParts{stop, threads, std::move(token), std::move(publish), std::move(session)});
  TRY(start_daemon_threads(daemon, state_dir, config, components));

  listener->keep_file();
  server::serve(listener->fd(), daemon);
  end_service(Made{daemon, ends.hook.get(), usage_updates}, stop->reason().value_or("the accept loop ended"));
  // A clean end leaves no socket behind. This process still holds the lock,
  // so no later service can have bound its own there yet.
  std::error_code ignored;
  if (std::filesystem::is_socket(sockets / endpoint::kSocketFile, ignored)) {
    std::filesystem::remove(sockets / endpoint::kSocketFile, ignored);
  }
  return {};
}

}  // namespace korvaled::startup
