#include "korvaled/startup/service.h"

#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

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
#include "platform/sys/thread_set.h"
#include "platform/sys/time.h"
#include "pty/scope.h"
#include "platform/sys/atomic_file.h"
#include "store/file_io.h"
#include "store/lock.h"
#include "store/paths.h"

namespace korvaled::startup {

namespace endpoint = host_client::endpoint;

namespace {

constexpr std::string_view kTarget = "korvaled";
constexpr auto kTick = std::chrono::milliseconds(500);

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
  auto parsed = options::parse(args);
  if (!parsed) return std::unexpected(parsed.error());
  if (const auto* dump = std::get_if<options::PrintEnv>(&*parsed)) return login_env::print_env(dump->file);
  if (std::holds_alternative<options::ShowVersion>(*parsed)) {
    const std::string line = "korvaled " + std::string(build_info::version()) + "\n";
    (void)!::write(STDOUT_FILENO, line.data(), line.size());
    return {};
  }
  const auto& opts = std::get<options::Options>(*parsed);
  if (auto refused = options::check_modes(opts)) return std::unexpected(*refused);
  const Config config = Config::from_environment();
  if (opts.end_service) modes::end_service::run({opts.state_dir, config.data_folder, opts.pid});
  auto state_dir = resolve_state_dir(opts, config);
  if (!state_dir) return std::unexpected(state_dir.error());
  if (auto refused = options::check_proxy_flags(opts)) return std::unexpected(*refused);
  if (opts.proxy) {
    return modes::proxy::run(*state_dir, opts.if_running, modes::proxy::deadline_from(config.proxy_deadline));
  }
  return run_service(*state_dir, config, available());
}

// Every 500 ms after the previous pass ended: attention, then the bridges;
// until the end of the service.
std::expected<void, std::string> start_tick(const std::shared_ptr<server::Daemon>& daemon) {
  return daemon->threads->spawn("korvaled-attention-tick", [daemon, stop_fd = daemon->threads->stop_fd()] {
    while (!sys::stop_within(stop_fd, kTick)) {
      if (daemon->attention) daemon->attention->tick();
      if (daemon->bridges.topology) daemon->bridges.topology->tick();
    }
  });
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

  if (auto secured = endpoint::secure_runtime_dir(run_dir); !secured) {
    return std::unexpected(Failure(secured.error().text()));
  }
  auto lock = store::WorkspaceLock::acquire(run_dir / endpoint::kLockFile);
  if (!lock) return std::unexpected(Failure("another korvaled is already running for this user", lock.error().text()));
  // Held for the life of the process; the system drops it at the end.
  static std::optional<store::WorkspaceLock> held_lock;
  held_lock.emplace(std::move(*lock));

  // Said once per start, by the instance that holds the lock.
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

  const std::uint64_t epoch = host_epoch();

  auto token = endpoint::generate_token();
  if (!token) return std::unexpected(Failure(token.error().text()));
  if (auto written = endpoint::write_secret(run_dir / endpoint::kTokenFile, *token); !written) {
    return std::unexpected(Failure(written.error().text()));
  }

  const auto address = host_client::transport::Address::unix_socket(run_dir / endpoint::kSocketFile);
  auto listener = host_client::transport::listen(address);
  if (!listener) return std::unexpected(Failure("bind local socket " + address.text(), listener.error()));
  const std::string address_text = address.text();

  std::unique_ptr<HookListener> hook;
  std::optional<std::uint16_t> hook_port;
  if (components.bind_hook_listener) {
    auto bound = components.bind_hook_listener();
    if (!bound) {
      diag::warn(kTarget, "hook listener not bound", {{"error", bound.error()}});
    } else {
      hook = std::move(*bound);
      hook_port = hook->port();
    }
  }
  std::optional<std::string> bridge_tcp;
  if (components.bridge_address) bridge_tcp = components.bridge_address();

  endpoint::EndpointInfo info;
  info.address = address_text;
  info.pid = static_cast<std::uint32_t>(::getpid());
  info.host_epoch = epoch;
  info.version = version;
  info.hook_port = hook_port;
  info.build = build_info::describe();
  info.bridge_tcp = bridge_tcp;
  const std::string endpoint_bytes = endpoint::encode(info);
  const std::filesystem::path endpoint_path = run_dir / endpoint::kEndpointFile;
  if (auto written = sys::write_private(endpoint_path, endpoint_bytes); !written) {
    return std::unexpected(Failure(written.error().text()));
  }
  diag::info(kTarget, "korvaled listening", {{"address", address_text}, {"host_epoch", epoch}});

  auto publish = std::make_shared<publish::Publish>(endpoint_path, endpoint_bytes);
  publish::start(publish, *threads);

  std::error_code no_executable;
  if (const auto executable = std::filesystem::read_symlink("/proc/self/exe", no_executable); !no_executable) {
    services::agent_setup::prepare(executable, components.installed_cli, components.install_skills,
                                   config.skills_home(), *threads);
  }

  auto registry = std::make_shared<terminals::Registry>(epoch, terminals::quiet_usage(), config.terminals);
  std::shared_ptr<ports::Attention> attention;
  if (components.attention) attention = components.attention(registry);

  if (auto login = login_env::start(registry, config, state_dir, run_dir, *threads); !login) {
    return std::unexpected(login.error());
  }

  std::shared_ptr<ports::UsageStats> stats;
  if (components.open_stats) stats = components.open_stats(state_dir / "usage-stats", config.usage_off);

  ports::Bridges bridges;
  if (components.bridges) {
    bridges = components.bridges(
        BridgesSetup{state_dir, run_dir, registry, hex(epoch), bridge_tcp, attention, config.has_screen});
  }
  if (hook && bridges.topology) {
    if (auto served = hook->serve(bridges); !served) {
      diag::warn(kTarget, "hook listener not started", {{"error", served.error()}});
    }
  }

  std::shared_ptr<sys::Channel<host_wire::attention::AttentionUpdate>> usage_updates;
  if (components.usage_scan && attention) {
    if (auto scan = components.usage_scan()) {
      usage_updates = std::make_shared<sys::Channel<host_wire::attention::AttentionUpdate>>();
      attention->subscribe(usage_updates);
      if (auto s =
              threads->spawn("korvaled-usage-sessions", [scan, updates = usage_updates] { scan->follow(updates); });
          !s) {
        return std::unexpected(Failure(s.error()));
      }
      if (auto s = threads->spawn("korvaled-usage-scan", [scan, stop_fd = threads->stop_fd()] { scan->run(stop_fd); });
          !s) {
        return std::unexpected(Failure(s.error()));
      }
    }
  }

  auto daemon = std::make_shared<server::Daemon>();
  daemon->stop = stop;
  daemon->threads = threads;
  daemon->config = config;
  daemon->registry = registry;
  daemon->bridges = bridges;
  daemon->token = *token;
  daemon->run_dir = run_dir;
  daemon->audit_log = state_dir / "audit" / "host.jsonl";
  if (components.workspaces) daemon->workspaces = components.workspaces(state_dir / "host-workspaces");
  if (components.askpass_offers) daemon->askpass_offers = components.askpass_offers();
  daemon->stop_publishing = [publish] { publish->stop(); };
  daemon->attention = attention;
  daemon->stats = stats;
  if (components.portals) daemon->portals = components.portals(bridges);
  daemon->session = session;

  if (auto ticking = start_tick(daemon); !ticking) return std::unexpected(Failure(ticking.error()));

  if (components.start_relayer) {
    if (auto relayer = components.start_relayer(daemon, state_dir); !relayer) {
      return std::unexpected(Failure(relayer.error()));
    }
  }

  listener->keep_file();
  server::serve(listener->fd(), daemon);
  end_service(Made{daemon, hook.get(), usage_updates}, stop->reason().value_or("the accept loop ended"));
  return {};
}

}  // namespace korvaled::startup
