// Turns a fresh connection into a working one: one thread per host stream
// the host offers, the canvases' topologies pushed again, and the hub
// marked connected last of all.
#include <system_error>

#include "diag/logging.h"
#include "host_client/host_client.h"
#include "korvale-desktop/machines/portal_frames/portals.h"
#include "korvale-desktop/machines/terminal_hub/hub_inner.h"
#include "korvale-desktop/machines/terminal_hub/worker.h"
#include "platform/sys/thread_set.h"

namespace korvale_desktop::machines::terminal_hub {
namespace {

// A thread of the connection, joined when the hub stops; one the system
// refuses is skipped.
template <typename Fn>
void start_thread(Inner& inner, std::string name, Fn&& fn) {
  (void)inner.connection_threads->spawn(std::move(name), std::forward<Fn>(fn));
}

// A stream the host offers but that cannot be opened is skipped.
template <typename Receiver, typename Start>
void open_stream(std::string_view not_available, std::expected<Receiver, ClientError> subscribed, Start start) {
  if (!subscribed) {
    diag::warn(kLog, not_available, {{"error", subscribed.error().text()}});
    return;
  }
  start(std::move(*subscribed));
}

}  // namespace

std::shared_ptr<HostClient> start_connection(const TerminalHub& hub, std::shared_ptr<HostClient> client,
                                             host_client::Receiver<host_wire::terminal::TerminalRecords> records,
                                             std::optional<JobChannel> jobs) {
  Inner& inner = shared(hub);
  const std::shared_ptr<Inner> shared = state_of(hub);
  const std::uint64_t generation = inner.generation.load();
  inner.client.set(ClientSlot{generation, client});

  start_thread(inner, "korvale-terminal-records", [records = std::move(records), jobs, shared, generation]() mutable {
    read_records(std::move(records), std::move(jobs), std::move(shared), generation);
  });

  auto queue = std::make_shared<sys::Channel<InputItem>>();
  inner.input.with([&](std::optional<InputQueue>& input) {
    if (input) (*input)->close();  // the previous connection's input thread ends after what it holds
    input = queue;
  });
  start_thread(inner, "korvale-terminal-input",
               [queue, client, shared, generation] { send_inputs(queue, client, shared, generation); });

  inner.attention.set({});
  if (client->has_capability("attention")) {
    auto subscribed = client->subscribe_attention();
    if (!subscribed) {
      diag::warn(kLog, "attention not available", {{"error", subscribed.error().text()}});
    } else {
      // The snapshot first, so no pushed update is overwritten by older state.
      for (auto& update : subscribed->snapshot) apply_attention(inner, std::move(update));
      start_thread(inner, "korvale-attention",
                   [updates = std::move(subscribed->updates), shared, generation]() mutable {
                     read_attention(std::move(updates), shared, generation);
                   });
    }
  }
  if (client->has_capability("canvas_intents")) {
    open_stream("canvas intents not available", client->subscribe_intents(), [&](auto receiver) {
      start_thread(inner, "korvale-intents", [receiver = std::move(receiver), shared, client, generation]() mutable {
        read_intents(std::move(receiver), shared, client, generation);
      });
    });
  }
  if (client->has_capability("open_urls")) {
    open_stream("agents' web addresses not available", client->subscribe_urls(), [&](auto receiver) {
      start_thread(inner, "korvale-urls", [receiver = std::move(receiver), shared, generation]() mutable {
        read_urls(std::move(receiver), shared, generation);
      });
    });
  }
  if (client->has_capability("notes")) {
    open_stream("note changes not available", client->subscribe_notes(), [&](auto receiver) {
      start_thread(inner, "korvale-notes", [receiver = std::move(receiver), shared, generation]() mutable {
        read_notes(std::move(receiver), shared, generation);
      });
    });
  }
  hub.attend_again(client, generation);
  if (client->has_capability("task_queue")) {
    start_thread(inner, "korvale-task-queue",
                 [shared, client, generation] { poll_task_queue(shared, client, generation); });
  }

  portal_frames::Portals::run(
      inner.portals, *inner.connection_threads, client, [shared, generation] { return shared->generation.load() == generation; },
      [shared] { shared->wake(); });

  inner.federation.store(client->has_capability("bridge_federation"));
  inner.relay_access.store(client->has_capability("relay_access"));

  std::vector<host_wire::bridge::Topology> recorded;
  inner.topologies.with([&](auto& topologies) {
    for (const auto& [layer, record] : topologies) recorded.push_back(record.topology);
  });
  for (auto& topology : recorded) push_and_record(inner, *client, std::move(topology));

  hub.watch_checkouts_again(*client, generation);

  inner.local_service.set(service_probe::NotRunning{});
  inner.kept_probe.set(std::nullopt);
  inner.restarting.store(false);
  inner.state.set(hub_state::Connected{});
  // Typing that found no connection can reach the terminals again, and
  // typing refused while another desktop drove the host too once this
  // connection may write.
  input_cause_over(inner, InputCause::NotConnected);
  if (client->writable()) input_cause_over(inner, InputCause::TakenOver);
  inner.wake();
  return client;
}

}  // namespace korvale_desktop::machines::terminal_hub
