// The local hub's worker: find the service program, connect, check the
// service's version, run the connection, and when it ends reset what
// belonged to it and connect again.
#include <limits>

#include "diag/logging.h"
#include "host_client/host_client.h"
#include "korvale-desktop/machines/terminal_hub/hub_inner.h"
#include "korvale-desktop/machines/terminal_hub/job.h"
#include "korvale-desktop/machines/terminal_hub/worker.h"

namespace korvale_desktop::machines::terminal_hub {
namespace {

namespace launcher = host_client::launcher;

// Ends a connection the worker has let go of, even while stream threads
// still hold the client: they all see it closed.
void drop(launcher::Connected& connected) {
  if (connected.client) connected.client->hang_up();
  connected.client.reset();
}

}  // namespace

// Views the UI still holds stay readable but receive nothing more.
void reset_connection(Inner& inner) {
  // Not connected before the generation moves on: a reader that saw the
  // old connection still up under the new generation would take it for
  // the next connection, and miss that one when it comes.
  inner.state.set(hub_state::Starting{});
  inner.generation.fetch_add(1);
  inner.driver_silent.store(false);
  inner.input.with([](std::optional<InputQueue>& input) {
    if (input) (*input)->close();  // the input thread sends what it holds, then ends
    input.reset();
  });
  remember_service_terminals(inner);
  if (inner.remote_hub.load()) {
    inner.views.with([&](const auto& views) {
      inner.ran_before.with([&](auto& ran) {
        for (const auto& [key, view] : views) ran.insert(key);
      });
    });
  }
  inner.views.set({});
  inner.views_by_id.set({});
  inner.restart_offer.set(std::nullopt);
  inner.wake();
}

ListedNow open_connection(const TerminalHub& hub, const HostClient& client) {
  Inner& inner = shared(hub);
  auto listing = list(client);
  inner.listing_failed.store(!listing);
  ListedNow listed_now = listing ? *listing : ListedNow{};
  note_listed(inner, client, listed_now);
  // Without a listing nothing is known ended: the next one tells.
  if (listing) note_lost_with_service(inner, client.negotiated().host_epoch, listed_now);
  close_when_listed(inner, client, listed_now, listing);
  std::set<std::string> running;
  for (const auto& [key, info] : listed_now) {
    if (info.status.running()) running.insert(key);
  }
  inner.running_at_connect.set(std::move(running));
  return listed_now;
}

void run_hub_with(JobReceiver jobs, JobChannel sender, const std::filesystem::path& state_root,
                  const std::string& desktop_id, const TerminalHub& hub, const HubConfig& config) {
  Inner& inner = shared(hub);
  auto daemon = launcher::default_daemon_path(config.daemon_path);
  if (!daemon) {
    fail(inner, daemon.error());
    return;
  }
  inner.daemon_path.set(*daemon);
  inner.default_data_dir.set(config.default_data_dir);

  auto connected = connect_local(inner, state_root, *daemon, desktop_id, jobs);
  if (!connected) return;
  bool restarted = false;

  for (;;) {
    // A fresh connection.
    const auto& endpoint = connected->endpoint;
    diag::info(kLog, "connected to korvaled",
               {{"pid", endpoint.pid}, {"version", endpoint.version}, {"started", connected->started}});
    inner.service_pid.set(endpoint.pid);
    inner.service_build.set(endpoint.build.value_or(endpoint.version));
    // Another desktop may take this computer's service over, or drive it
    // and stop answering: both are told at once.
    (void)watch_driving(hub, *connected->client);
    ListedNow listed_now = open_connection(hub, *connected->client);
    std::size_t count = 0;
    for (const auto& [key, info] : listed_now) count += info.status.running() ? 1 : 0;

    std::optional<std::uint32_t> offer;
    if (endpoint.version != config.app_version) {
      if (restarted) {
        diag::warn(kLog, "installed korvaled does not match this app; not restarting again",
                   {{"daemon", endpoint.version}, {"app", config.app_version}});
      } else if (count == 0) {
        auto outcome = launcher::restart_daemon(state_root, *daemon, desktop_id, *connected->client, false);
        if (auto* done = std::get_if<launcher::Restarted>(&outcome)) {
          restarted = true;
          drop(*connected);
          connected = std::move(done->connected);
          continue;
        }
        if (auto* failed = std::get_if<launcher::RestartFailed>(&outcome)) {
          fail(inner, failed->error);
          drop(*connected);
          return;
        }
        offer = 1;  // refused: terminals of another desktop run
      } else {
        offer = static_cast<std::uint32_t>(std::min<std::size_t>(count, std::numeric_limits<std::uint32_t>::max()));
      }
    }
    inner.restart_offer.set(offer);

    auto client = start_connection(hub, connected->client, std::move(connected->records), sender);
    connected->client.reset();
    auto served = serve(hub, client, listed_now, jobs);

    reset_connection(inner);
    if (!served) {
      client->hang_up();
      return;
    }
    if (served->take_over) {
      // The same service, asked to write again: this computer's desktop
      // always attaches taking over.
      diag::info(kLog, "taking this computer's terminal service over from another desktop");
      client->hang_up();
      client.reset();
      auto again = connect_local(inner, state_root, *daemon, desktop_id, jobs);
      if (!again) return;
      connected = std::move(again);
      continue;
    }
    if (!served->restart) {
      diag::warn(kLog, "the terminal service went away; starting it again");
      // Until the new service answers the canvases say it is restarting.
      inner.restarting.store(true);
      inner.wake();
      client->hang_up();
      client.reset();
      auto again = connect_local(inner, state_root, *daemon, desktop_id, jobs);
      if (!again) return;
      connected = std::move(again);
      continue;
    }

    auto outcome = launcher::restart_daemon(state_root, *daemon, desktop_id, *client, served->force);
    client->hang_up();
    client.reset();
    if (auto* done = std::get_if<launcher::Restarted>(&outcome)) {
      restarted = true;
      connected = std::move(done->connected);
      continue;
    }
    if (auto* failed = std::get_if<launcher::RestartFailed>(&outcome)) {
      fail(inner, failed->error);
      return;
    }
    // Refused because terminals run: stay with the service that runs.
    auto stays = launcher::ensure_with(state_root, *daemon, desktop_id, false, launch_limits(inner));
    if (!stays) {
      fail(inner, stays.error());
      return;
    }
    restarted = true;
    connected = std::move(*stays);
  }
}

}  // namespace korvale_desktop::machines::terminal_hub
