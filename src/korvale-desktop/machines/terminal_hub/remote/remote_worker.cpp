// A remote machine's hub: keeps this build's server installed there, the
// far service reached through its transport (ssh, wsl.exe or a second local
// service), and the connection served the way the local hub serves its own;
// every failure is shown with the wait before the next attempt, which the
// machines' one policy decides (host_client/redial.h), kept once per
// machine by the home service for this hub and its relay link alike
// (remote/dial_turns.h).
#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "build_info/build_info.h"
#include "diag/logging.h"
#include "host_client/endpoint.h"
#include "host_client/link_words.h"
#include "host_client/host_client.h"
#include "host_client/redial.h"
#include "host_wire/attach.h"
#include "korvale-desktop/desk/askpass/broker.h"
#include "korvale-desktop/machines/terminal_hub/hub_inner.h"
#include "korvale-desktop/machines/terminal_hub/job.h"
#include "korvale-desktop/machines/terminal_hub/remote/dial_turns.h"
#include "korvale-desktop/machines/terminal_hub/remote/server_binaries.h"
#include "korvale-desktop/machines/terminal_hub/worker.h"
#include "platform/sys/thread.h"
#include "platform/sys/thread_set.h"
#include "signing/signing.h"
#include "store/file_io.h"

namespace korvale_desktop::machines::terminal_hub {
namespace {

namespace remote = host_client::remote;
namespace launcher = host_client::launcher;
using namespace std::chrono_literals;

constexpr auto kGreetingTimeout = 45s;
constexpr auto kAuditEvery = 600s;
constexpr std::string_view kUnsigned =
    "this build's server binaries are not signed; install korvale-server on the host";

// ssh said the answers it was given were wrong.
bool refused_login(const ClientError& error) {
  const std::string text = error.text();
  return text.find("Permission denied (") != std::string::npos ||
         text.find("Too many authentication failures") != std::string::npos;
}

// The signed manifest of the servers folder, checked against the shipped
// files: nothing is installed from a folder it does not vouch for.
std::expected<void, ClientError> verify_shipped(const remote::ServerBinaries& binaries,
                                                const std::optional<std::filesystem::path>& folder) {
  if (!folder) return std::unexpected(ClientError::protocol(std::string(kUnsigned)));
  auto text = store::read_file(*folder / remote::kManifestFile);
  if (!text || !*text) return std::unexpected(ClientError::protocol(std::string(kUnsigned)));
  return remote::verify_binaries(binaries, **text, signing::Keyring::built_in(), build_info::version());
}

struct Prepared {
  RemoteTarget target;  // as it will be started
  bool ours = false;    // it runs this build's server, so its version must match
};

// Step one of an attempt: the target with the server path that will run
// there, after installing this build's server when it ships one.
std::expected<Prepared, ClientError> prepare(const RemoteTarget& target,
                                             const std::optional<std::filesystem::path>& servers,
                                             const remote::ServerBinaries& binaries, const RemoteEnv& askpass,
                                             std::string_view host_label,
                                             const std::optional<std::filesystem::path>& through) {
  const bool ships = binaries.server_x86_64 || binaries.server_aarch64;
  const std::string* server = target.server();
  const std::string version(build_info::version());
  auto ours_by_path = [&](std::string_view path) { return path.ends_with("/korvale-server-" + version); };
  if (!server) return Prepared{target, true};
  if (!ships || *server != kDefaultServer) return Prepared{target, ours_by_path(*server)};

  if (auto verified = verify_shipped(binaries, servers); !verified) return std::unexpected(verified.error());
  remote::HostShell shell;
  if (const auto* ssh = std::get_if<remote_target::Ssh>(&target)) {
    std::optional<remote::AskpassEnv> asking = askpass;
    if (asking)
      asking->reason = fmt::format("Checking Korvale's server on {}, and installing it if it's missing", host_label);
    shell.where = remote::HostShell::Ssh{ssh->host, ssh->port, std::move(asking), through};
  } else {
    shell.where = remote::HostShell::Wsl{std::get<remote_target::Wsl>(target).distro};
  }
  auto installed = remote::provision(shell, binaries, version);
  if (!installed) return std::unexpected(installed.error());
  RemoteTarget provisioned = target;
  std::visit(
      [&](auto& t) {
        if constexpr (requires { t.server; }) t.server = *installed;
      },
      provisioned);
  return Prepared{std::move(provisioned), ours_by_path(*installed)};
}

// The transport command that runs the far server in proxy mode. An ssh
// link goes through the connect's master (`through`), which the canvas's
// git sync with the machine goes through too; without one it is the master
// of its connection itself.
std::expected<sys::Command, ClientError> proxy_command(const RemoteTarget& target, const RemoteEnv& askpass,
                                                       const std::filesystem::path& state_root,
                                                       const std::optional<std::filesystem::path>& through) {
  if (const auto* ssh = std::get_if<remote_target::Ssh>(&target)) {
    auto command = remote::ssh_command(ssh->host, ssh->port, ssh->server, askpass);
    if (!command) return command;
    if (through) {
      remote::use_connection(*command, *through);
    } else if (auto socket = link_socket(state_root, target)) {
      remote::offer_connection(*command, *socket);
    }
    return command;
  }
  if (const auto* wsl = std::get_if<remote_target::Wsl>(&target)) return remote::wsl_command(wsl->distro, wsl->server);
  const auto& stand_in = std::get<remote_target::StandIn>(target);
  return remote::local_proxy_command(stand_in.program, stand_in.state_dir);
}

// What the worker keeps between attempts.
struct Attempts {
  std::string label;
  std::optional<std::string> token;                            // the askpass broker's key for this hub's prompts
  std::shared_ptr<const desk::askpass::AskpassServer> broker;  // the broker of that key
  std::uint32_t attempt = 0;
  bool reconnecting = false;
  bool restarted = false;  // a restart of the far service went through: its version is not checked again

  void settle(bool worked) const {
    if (token && broker) broker->settle(*token, worked);
  }
  std::shared_ptr<std::function<bool()>> prompt_waiting() const {
    if (!token || !broker) return nullptr;
    return std::make_shared<std::function<bool()>>(
        [broker = broker, token = *token] { return broker->waiting(token); });
  }
};

// Prepares and connects once; records what the attempt needs recorded.
std::expected<remote::RemoteSession, ClientError> attempt_once(const TerminalHub& hub, const RemoteServed& served,
                                                               const std::string& desktop_id, Attempts& at,
                                                               bool& ours) {
  const RemoteTarget& target = served.target;
  const RemoteEnv& askpass = served.askpass;
  Inner& inner = shared(hub);
  inner.remote_link.set(RemoteLink{at.label, std::nullopt, 0, at.attempt, at.reconnecting});
  inner.state.set(hub_state::Starting{});
  inner.wake();

  if (const auto* stand_in = std::get_if<remote_target::StandIn>(&target)) {
    // Only the local stand-in's service is brought up by the desktop itself;
    // a far proxy starts its own. The connection made here is not used.
    (void)launcher::ensure_with(stand_in->state_dir, stand_in->program, desktop_id, true, launch_limits(inner));
  }

  const remote::ConnectOpts opts{.greeting_timeout = kGreetingTimeout,
                                 .hold = at.prompt_waiting(),
                                 .own_group = target.ssh(),
                                 .stop_fd = inner.connection_threads->stop_fd()};
  // One login for the whole connect: the master's. Every run after it goes
  // through it, and whatever fails then failed after the login.
  const auto* ssh = std::get_if<remote_target::Ssh>(&target);
  std::optional<remote::SshMaster> master;
  if (ssh) {
    if (auto socket = link_socket(inner.state_root, target)) {
      auto opened = remote::open_master(ssh->host, ssh->port, askpass, *socket, opts);
      if (!opened) {
        if (refused_login(opened.error())) at.settle(false);
        return std::unexpected(opened.error());
      }
      at.settle(true);
      master = std::move(*opened);
    }
  }
  const std::optional<std::filesystem::path> through =
      master ? std::optional<std::filesystem::path>(master->socket) : std::nullopt;
  const auto after_login = [&](ClientError error) {
    if (master) error.mark_after_login();
    return std::unexpected(std::move(error));
  };

  // Read afresh: servers added to or taken from the folder count now.
  const auto binaries = server_binaries(served.servers);
  const bool ssh_provisioning =
      ssh && ssh->server == kDefaultServer && (binaries.server_x86_64 || binaries.server_aarch64);
  auto prepared = prepare(target, served.servers, binaries, askpass, at.label, through);
  if (!prepared) {
    if (refused_login(prepared.error())) at.settle(false);
    return after_login(prepared.error());
  }
  if (ssh_provisioning) at.settle(true);
  ours = prepared->ours;
  inner.provisioned_target.set(prepared->target);

  auto command = proxy_command(prepared->target, askpass, inner.state_root, through);
  if (!command) return after_login(command.error());
  const auto access = host_wire::Access::Writable;
  auto session = remote::connect_via_opts(std::move(*command), desktop_id, access, inner.take_over.load(), opts);
  if (session) {
    at.settle(true);
    // The master goes with the connection's transport.
    if (master) session->transport.then_end(std::move(master->guard));
  } else if (refused_login(session.error())) {
    at.settle(false);
  }
  if (!session) return after_login(session.error());
  return session;
}

// Whether the far service is this computer's own: the machine is this
// computer as the same user, whose proxy reached the service the local hub
// uses. Its share of a canvas would replace this computer's in the one
// bridge, and the shells here would no longer reach it.
bool is_this_computer(const Inner& inner, const remote::RemoteSession& session) {
  namespace endpoint = host_client::endpoint;
  const auto own = endpoint::RuntimeFiles{inner.state_root / endpoint::kRunFolder}.read_token();
  return own && !own->empty() && host_wire::tokens_match(session.token, *own);
}

// Short enough for the machines panel's detail line.
constexpr std::string_view kThisComputer =
    "this computer itself, as the same user: its agents run here without a machine; detach it";

enum class Next {
  Again,
  Closed
};

// Whole seconds, for the panel and the wait; at least one.
std::uint64_t seconds_of(std::chrono::steady_clock::duration wait) {
  return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::chrono::ceil<std::chrono::seconds>(wait).count()));
}

// A failed attempt: shown with the wait, then the wait itself, which a
// Retry cuts short and during which an EndService is carried out; a wait
// the home service keeps (`home_waits`) is waited for the next turn.
Next after_failure(const TerminalHub& hub, const ClientError& error, std::uint64_t wait_s, Attempts& at,
                   const RemoteEnv& askpass, JobReceiver& jobs, bool home_waits) {
  Inner& inner = shared(hub);
  if (error.kind() == ClientError::Kind::Busy) {
    inner.local_service.set(service_probe::NotAnswering{std::nullopt});
  } else {
    inner.local_service.set(service_probe::NotRunning{});
  }
  inner.restarting.store(false);
  const std::string text = error.text();
  diag::warn(kLog, "remote korvaled not reached", {{"target", at.label}, {"error", text}});
  std::string said = host_client::link_words(error, at.label).why;
  // The machine's nodes show the words, never ssh's or the transport's text.
  std::string_view sentence = said;
  while (sentence.ends_with('.')) sentence.remove_suffix(1);
  inner.state.set(hub_state::Failed{fmt::format("{}. Retrying in {} s.", sentence, wait_s)});
  inner.remote_link.set(RemoteLink{at.label, text, wait_s, at.attempt, at.reconnecting, std::move(said)});
  inner.wake();
  if (home_waits) return Next::Again;

  std::function<bool()> prompt_open;
  if (at.token && at.broker) prompt_open = [broker = at.broker, token = *at.token] { return broker->waiting(token); };
  const Waited waited = wait_for_retry_after_prompts(jobs, wait_s, prompt_open);
  switch (waited.kind) {
    case Waited::Kind::Closed:
      return Next::Closed;
    case Waited::Kind::Elapsed:
      return Next::Again;
    case Waited::Kind::EndService:
      end_remote(inner, at.label, askpass, waited.pid);
      return Next::Again;
  }
  return Next::Again;
}

// Terminals of the last connection the machine no longer has: its service
// was restarted, and they start again as new. Told once for the machine;
// each says it on its node as it starts.
// A restart the user asked for was told when it was made: only the nodes
// say it then.
void tell_lost(Inner& inner, const std::string& label, const ListedNow& listed_now, bool asked) {
  // Without the host's list nothing is known lost.
  if (inner.listing_failed.load()) return;
  const std::size_t lost = inner.ran_before.with([&](auto& ran) {
    std::erase_if(ran, [&](const std::string& key) { return listed_now.contains(key); });
    return ran.size();
  });
  if (lost == 0 || asked) return;
  diag::info(kLog, "the machine's terminals were lost with its service", {{"target", label}, {"lost", lost}});
  tell(inner, fmt::format("The terminal service on {} was restarted: {} start{} again, without the program{} that "
                          "ran there and {} output.",
                          label, lost == 1 ? "its terminal" : fmt::format("its {} terminals", lost),
                          lost == 1 ? "s" : "", lost == 1 ? "" : "s", lost == 1 ? "its" : "their"));
}

// The terminals running there when the connection came, for the offer.
std::uint32_t running_count(const ListedNow& listed_now) {
  std::size_t count = 0;
  for (const auto& [key, info] : listed_now) count += info.status.running() ? 1 : 0;
  return static_cast<std::uint32_t>(std::min<std::size_t>(count, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

void tick_audit_mirror(JobChannel sender, std::string host, sys::Channel<int>& stop) {
  for (;;) {
    sys::RecvStatus status = sys::RecvStatus::Ok;
    (void)stop.recv_for(kAuditEvery, &status);
    if (status != sys::RecvStatus::Timeout) return;
    if (!sender->send(job::AuditMirror{host})) return;
  }
}

void watch_remote_access(host_client::Receiver<host_wire::Access> access, std::shared_ptr<Inner> inner) {
  while (auto granted = access.recv()) {
    const bool read_only = *granted != host_wire::Access::Writable;
    diag::info(kLog, read_only ? "another desktop took the host over; this one reads only"
                               : "this desktop drives the host again");
    inner->read_only.store(read_only);
    // Driving again: typing refused meanwhile reaches the terminals now,
    // and the host's bridges, which held the other desktop's canvas, take
    // this one's again.
    if (!read_only) {
      input_cause_over(*inner, InputCause::TakenOver);
      push_recorded_again(*inner);
    }
    inner->wake();
  }
}

void watch_remote_driver(host_client::Receiver<bool> answering, std::shared_ptr<Inner> inner) {
  while (auto now = answering.recv()) {
    diag::info(kLog,
               *now ? "the desktop driving the host answers again" : "the desktop driving the host stopped answering");
    inner->driver_silent.store(!*now);
    inner->wake();
  }
}

bool watch_driving(const TerminalHub& hub, const HostClient& client) {
  Inner& inner = shared(hub);
  const bool read_only = !client.writable();
  inner.read_only.store(read_only);
  // The connection's threads, joined when the hub stops.
  (void)inner.connection_threads->spawn("korvale-remote-access",
                                        [access = client.watch_access(), shared = state_of(hub)]() mutable {
                                          watch_remote_access(std::move(access), std::move(shared));
                                        });
  (void)inner.connection_threads->spawn("korvale-remote-driver",
                                        [answering = client.watch_driver(), shared = state_of(hub)]() mutable {
                                          watch_remote_driver(std::move(answering), std::move(shared));
                                        });
  // Watched first, then read: a word that came before is not lost.
  inner.driver_silent.store(read_only && !client.driver_answering());
  inner.wake();
  return read_only;
}

void run_remote_hub(const TerminalHub& hub, const RemoteServed& served, const std::string& desktop_id, JobReceiver jobs,
                    JobChannel sender) {
  const RemoteTarget& target = served.target;
  const RemoteEnv& askpass = served.askpass;
  Inner& inner = shared(hub);
  Attempts at;
  at.label = label(target);
  if (askpass) at.token = askpass->token;
  at.broker = served.broker;
  const std::string version(build_info::version());
  DialTurns turns(served.home, target);

  bool fresh_count = false;    // the next attempt is number 1 again
  bool restart_asked = false;  // the connection before ended for a restart the user asked for
  for (;;) {
    at.attempt = fresh_count ? 1 : at.attempt + 1;
    fresh_count = false;
    // No login before the machine's schedule gives this hub the try.
    const RemoteLink shown{at.label, std::nullopt, 0, at.attempt, at.reconnecting};
    if (wait_for_turn(hub, turns, shown, askpass, jobs) == Turned::Closed) return;
    bool ours = false;
    auto session = attempt_once(hub, served, desktop_id, at, ours);
    // This computer stays itself: looked at again only now and then.
    std::optional<std::uint64_t> wait_s;
    if (session && is_this_computer(inner, *session)) {
      diag::warn(kLog, "remote korvaled is this computer's own; not used", {{"target", at.label}});
      turns.reached(std::chrono::steady_clock::now());
      session = std::unexpected(ClientError::host(std::string(kThisComputer)));  // ends the transport
      wait_s = seconds_of(host_client::Redial::kLongestRefusal);
    }
    if (!session) {
      const bool home_waits = !wait_s;
      if (!wait_s) wait_s = seconds_of(turns.failed(session.error(), at.label));
      if (after_failure(hub, session.error(), *wait_s, at, askpass, jobs, home_waits && turns.home_waits()) ==
          Next::Closed)
        return;
      continue;
    }

    // Connected.
    turns.reached(std::chrono::steady_clock::now());
    const HostClient& client = *session->client;
    inner.take_over.store(false);
    const bool read_only = watch_driving(hub, client);
    if (at.attempt > 1) inner.generation.fetch_add(1);
    inner.remote_link.set(std::nullopt);
    diag::info(kLog, "connected to remote korvaled", {{"target", at.label}, {"version", session->version}});

    ListedNow listed_now = open_connection(hub, client);
    tell_lost(inner, at.label, listed_now, std::exchange(restart_asked, false));
    std::optional<std::uint32_t> offer;
    if (ours && !at.restarted && !read_only) {
      if (session->version != version) {
        const std::uint32_t running = running_count(listed_now);
        if (running > 0) {
          offer = running;
        } else if (stop_server(client, false, session->transport)) {
          diag::info(kLog, "restarting an out-of-date remote korvaled",
                     {{"target", at.label}, {"remote", session->version}, {"app", version}});
          session = std::unexpected(ClientError::closed());  // drops the connection and ends the transport
          at.restarted = true;
          fresh_count = true;
          continue;
        } else {
          offer = 1;
        }
      }
      at.restarted = false;
    }
    inner.restart_offer.set(offer);
    inner.service_build.set(session->version);

    auto shared_client = start_connection(hub, session->client, std::move(session->records), sender);
    (void)sender->send(job::AuditMirror{at.label});
    auto served = serve(hub, shared_client, listed_now, jobs);
    if (!served) {
      // What ends with the connection goes with it, so that its threads end.
      reset_connection(inner);
      shared_client->hang_up();
      return;
    }
    if (served->release) {
      // Let go for good: the far service ends unless it still runs
      // terminals or another desktop uses it; the link ends either way.
      const bool ended = stop_server(*shared_client, false, session->transport);
      diag::info(kLog, ended ? "let go of the machine: its service ended" : "let go of the machine: its service stays",
                 {{"target", at.label}});
      reset_connection(inner);
      shared_client->hang_up();
      return;
    }
    reset_connection(inner);
    if (served->take_over) diag::info(kLog, "taking the host over from another desktop", {{"target", at.label}});
    restart_asked = served->restart;
    if (served->restart && served->force) {
      inner.state.set(hub_state::Starting{});
      inner.wake();
      at.restarted = stop_server(*shared_client, true, session->transport) || at.restarted;
    }
    shared_client->hang_up();
    shared_client.reset();
    session = std::unexpected(ClientError::closed());
    at.reconnecting = true;
    fresh_count = true;
    // Lost by itself: tried again at once when it had stood, after a wait
    // when the far side dropped it as it opened.
    const bool asked = served->take_over || served->restart;
    const auto again =
        asked ? std::chrono::steady_clock::duration::zero() : turns.lost(std::chrono::steady_clock::now());
    if (again > std::chrono::steady_clock::duration::zero()) {
      at.attempt = 1;
      fresh_count = false;
      const ClientError dropped = ClientError::host(fmt::format("{} dropped the connection as it opened", at.label));
      if (after_failure(hub, dropped, seconds_of(again), at, askpass, jobs, !asked && turns.home_waits()) ==
          Next::Closed)
        return;
    }
  }
}

TerminalHub TerminalHub::start_remote(std::filesystem::path state_root, std::string desktop_id, RemoteServed served,
                                      Wake wake, const std::function<void(const TerminalHub&)>& registered) {
  auto [hub, receiver] = inner(std::move(state_root), desktop_id, std::move(wake));
  Inner& state = shared(hub);
  state.remote_hub.store(true);
  // Another desktop may drive the machine: it is taken over only when the
  // user says so (the hub then attaches again asking to).
  state.take_over.store(false);
  state.remote.set(served);
  if (registered) registered(hub);

  const auto sender = state.jobs.copy();
  if (!sender) return hub;
  auto ended = std::make_shared<sys::Channel<int>>();
  state.worker_ended = ended;
  // One of the hub's threads, joined by stop().
  const auto started = state.connection_threads->spawn(
      "korvale-remote-hub",
      [hub, served = std::move(served), desktop_id, receiver = std::move(receiver), sender = *sender, ended]() mutable {
        // The mirror's ticker is the worker's own: it is ended and joined
        // before the worker says it has ended, so stopping the hub leaves
        // no thread behind.
        auto stop_ticks = std::make_shared<sys::Channel<int>>();
        std::optional<std::thread> ticker;
        try {
          ticker = sys::spawn_thread("korvale-audit-mirror", [ticks = sender, host = label(served.target), stop_ticks] {
            tick_audit_mirror(ticks, host, *stop_ticks);
          });
        } catch (const std::system_error&) {
          // Without a thread to spare the machine's audit is mirrored
          // only when asked.
        }
        run_remote_hub(hub, served, desktop_id, std::move(receiver), std::move(sender));
        stop_ticks->close();
        if (ticker) ticker->join();
        ended->close();
      });
  if (!started) ended->close();
  return hub;
}

}  // namespace korvale_desktop::machines::terminal_hub
