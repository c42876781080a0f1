/*
 * Carries one usage statistics request to the host over the hub's current connection and turns the
 * outcome into the worker's own terms. A pull comes back with a batch, the other requests with an
 * empty optional on success, and a failed call with a SourceError holding the client's text.
 */
#include "korvale-desktop/machines/terminal_hub/usage/usage_source.h"
#include "host_client/host_client.h"
#include "korvale-desktop/machines/terminal_hub/hub_inner.h"

namespace korvale_desktop::machines::terminal_hub {

namespace usage = host_wire::usage;
using host_client::ClientError;
using statistics::worker::SourceError;

std::uint64_t HubSource::generation() const { return shared(hub_).generation.load(); }

bool HubSource::connected() const { return hub_.state().connected(); }

std::expected<std::optional<usage::Batch>, SourceError> HubSource::call(statistics::worker::UsageRequest request) {
  Inner& inner = shared(hub_);
  // Only the connection of the current generation, and only while it lives.
  std::shared_ptr<HostClient> client = inner.client.with([&](ClientSlot& slot) -> std::shared_ptr<HostClient> {
    if (slot.generation != inner.generation.load()) return nullptr;
    // The strong reference taken here keeps the client alive for the request, which runs after the
    // slot has been let go, so a slow host does not hold up others who need the slot.
    return slot.client.lock();
  });
  if (!client) return std::unexpected(SourceError::failed("not connected"));
  // Told apart from a failure, since the connection works but its host lacks the capability.
  if (!client->has_capability("usage_stats")) return std::unexpected(SourceError::not_collecting());

  auto failed = [](const ClientError& error) { return std::unexpected(SourceError::failed(error.text())); };
  return std::visit(
      [&](auto& r) -> std::expected<std::optional<usage::Batch>, SourceError> {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, usage::Pull>) {
          auto batch = client->usage_stats_pull(std::move(r));
          if (!batch) return failed(batch.error());
          return std::optional<usage::Batch>(std::move(*batch));
        } else {
          std::expected<void, ClientError> done;
          if constexpr (std::is_same_v<R, usage::Config>) {
            done = client->usage_stats_done(host_wire::body::UsageStatsConfig{std::move(r)});
          } else if constexpr (std::is_same_v<R, usage::Ack>) {
            done = client->usage_stats_done(host_wire::body::UsageStatsAck{std::move(r)});
          } else {
            // Any alternative other than Pull, Config and Ack lands here and must have a
            // consumer_id to compile.
            done = client->usage_stats_clear(r.consumer_id);
          }
          if (!done) return failed(done.error());
          return std::optional<usage::Batch>();
        }
      },
      static_cast<statistics::worker::UsageRequest::variant&>(request));
}

}  // namespace korvale_desktop::machines::terminal_hub
