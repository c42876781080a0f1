#include <chrono>
#include <string>

#include "host_wire/rules.h"
#include "korvaled/server/connection.h"
#include "korvaled/server/host_requests.h"
#include "korvaled/server/shutdown.h"
#include "korvaled/server/terminal_requests.h"
#include "platform/text/utf8.h"

namespace korvaled::server {

namespace {

namespace hw = host_wire;
namespace body = host_wire::body;
using Result = std::expected<Next, std::string>;

constexpr auto kLoginPathAge = std::chrono::seconds(30);

Result read_on(bool queued) { return queued ? Next::Read : Next::EndNormally; }

bool refuse(Connection& c, const hw::HostFrame& frame, hw::ErrorCode code, std::string message) {
  return c.answer(frame.request_id, hw::error_response(code, std::move(message)));
}

// The answer to a kind whose component is not part of this host.
bool not_served(Connection& c, const hw::HostFrame& frame) {
  return c.answer(frame.request_id, body::UnsupportedOperation{kind_name(frame.body)});
}

// A port's failure, answered with the code the port chose.
bool refuse(Connection& c, const hw::HostFrame& frame, std::string_view prefix, const ports::PortError& error) {
  return refuse(c, frame, error.code, std::string(prefix) + error.message);
}

// The port's outcome as it is, ok for a void one, or its failure.
template <typename T>
bool answer_outcome(Connection& c, const hw::HostFrame& frame, ports::PortResult<T> outcome, std::string_view prefix) {
  if (!outcome) return refuse(c, frame, prefix, outcome.error());
  if constexpr (std::is_void_v<T>) {
    return c.answer(frame.request_id, hw::ok_response());
  } else {
    return c.answer(frame.request_id, std::move(*outcome));
  }
}

// A thread that turns every item of a hub's channel into a pushed frame,
// until the channel is closed and drained or the writer has gone.
template <typename T, typename ToBody>
std::expected<void, std::string> spawn_stream(const Connection& c, std::string name,
                                              std::shared_ptr<sys::Channel<T>> channel, ToBody to_body) {
  return spawn_for(c, std::move(name), [channel, out = c.out, epoch = c.epoch, to_body] {
    while (auto item = channel->recv()) {
      if (!put(out, epoch, std::nullopt, to_body(std::move(*item)))) break;
    }
    channel->close();
  });
}

Result terminal_operation(Connection& c, const hw::HostFrame& frame, const body::TerminalOperation& request) {
  auto outcome = handle_terminal_op(*c.daemon, request.payload, c.number, c.desktop_id,
                                    RecordTarget{c.records, c.output_bound}, c.out, c.epoch);
  if (!outcome) {
    const auto& error = outcome.error();
    const hw::ErrorCode code =
        error.kind == terminals::TerminalError::Kind::NotFound ? hw::ErrorCode::NotFound : hw::ErrorCode::Internal;
    return read_on(refuse(c, frame, code, error.text()));
  }
  return read_on(c.answer(frame.request_id, body::TerminalOperationResult{std::move(*outcome)}));
}

Result shutdown(Connection& c, const hw::HostFrame& frame, const body::Shutdown& request) {
  Daemon& daemon = *c.daemon;
  if (request.if_idle) {
    const std::uint32_t running = daemon.registry->running_count();
    if (running > 0) return read_on(c.answer(frame.request_id, body::ShutdownRefused{running}));
  }
  (void)c.answer(frame.request_id, body::ShutdownAccepted{});
  shutdown_process(daemon);
  return Next::Read;
}

Result subscribe_attention(Connection& c, const hw::HostFrame& frame) {
  auto& attention = c.daemon->attention;
  if (!attention) return read_on(not_served(c, frame));
  auto channel = std::make_shared<sys::Channel<hw::attention::AttentionUpdate>>();
  attention->subscribe(channel);
  c.replace_subscription(hw::Kind::AttentionSubscribe, [channel] { channel->close(); });
  if (auto started = spawn_stream(c, "korvaled-attention", channel,
                                  [](hw::attention::AttentionUpdate u) { return body::Attention{std::move(u)}; });
      !started) {
    return std::unexpected(started.error());
  }
  return read_on(c.answer(frame.request_id, attention->snapshot()));
}

Result subscribe_notes(Connection& c, const hw::HostFrame& frame) {
  auto& streams = c.daemon->bridges.streams;
  if (!streams) return read_on(not_served(c, frame));
  auto channel = std::make_shared<sys::Channel<ports::NoteChange>>();
  streams->subscribe_notes(c.number, channel);
  c.replace_subscription(hw::Kind::NotesSubscribe, [channel] { channel->close(); });
  if (auto started = spawn_stream(c, "korvaled-notes", channel,
                                  [](ports::NoteChange n) {
                                    auto& [workspace, canvas, node] = n;
                                    return body::NoteChanged{std::move(workspace), std::move(canvas), node};
                                  });
      !started) {
    return std::unexpected(started.error());
  }
  return read_on(c.answer(frame.request_id, hw::ok_response()));
}

Result subscribe_intents(Connection& c, const hw::HostFrame& frame) {
  auto& streams = c.daemon->bridges.streams;
  if (!streams) return read_on(not_served(c, frame));
  auto channel = std::make_shared<sys::Channel<hw::canvas::IntentRequest>>();
  streams->subscribe_intents(channel);
  c.replace_subscription(hw::Kind::IntentsSubscribe, [channel] { channel->close(); });
  if (auto started = spawn_stream(c, "korvaled-intents", channel,
                                  [](hw::canvas::IntentRequest r) { return body::CanvasIntent{std::move(r)}; });
      !started) {
    return std::unexpected(started.error());
  }
  return read_on(c.answer(frame.request_id, hw::ok_response()));
}

Result subscribe_urls(Connection& c, const hw::HostFrame& frame) {
  auto streams = c.daemon->bridges.streams;
  if (!streams) return read_on(not_served(c, frame));
  // Each subscription has a flag of its own, lowered when it is replaced or
  // the connection ends; the hub prunes sinks whose flag is down.
  auto live = std::make_shared<std::atomic<bool>>(true);
  c.replace_subscription(hw::Kind::UrlsSubscribe, [live, streams] {
    live->store(false);
    streams->prune_url_sinks();
  });
  streams->add_url_sink(ports::UrlSink{live, [out = c.out, epoch = c.epoch](const std::string& url) {
                                         return put(out, epoch, std::nullopt, body::OpenUrl{url});
                                       }});
  return read_on(c.answer(frame.request_id, hw::ok_response()));
}

Result login_path(Connection& c, const hw::HostFrame& frame) {
  auto started = spawn_for(c, "korvaled-login-path",
                           [registry = c.daemon->registry, out = c.out, epoch = c.epoch, id = frame.request_id] {
                             auto path = registry->login_env().fresh_path(kLoginPathAge);
                             std::optional<std::string> shown;
                             if (path) shown = text::lossy_utf8(*path);
                             (void)put(out, epoch, id, body::LoginPathIs{std::move(shown)});
                           });
  if (!started) return std::unexpected(started.error());
  return Next::Read;
}

Result relay_claim(Connection& c, const hw::HostFrame& frame, const hw::bridge::LayerKey& layer) {
  Daemon& daemon = *c.daemon;
  const std::string key = relay_lease::endpoint_name(layer.workspace, layer.canvas, layer.layer);
  auto grant =
      daemon.relay_leases->claim(key, c.number, c.writable->load(), daemon.lease->driver(), relay_lease::Clock::now());
  return read_on(c.answer(frame.request_id, body::RelayClaimed{std::move(grant)}));
}

template <typename Fn>
Result usage_stats(Connection& c, const hw::HostFrame& frame, Fn&& run) {
  auto& stats = c.daemon->stats;
  if (!stats) return read_on(refuse(c, frame, hw::ErrorCode::CapabilityUnavailable, "no usage statistics here"));
  return read_on(run(*stats));
}

}  // namespace

std::expected<Next, std::string> dispatch(Connection& c, const hw::HostFrame& frame) {
  Daemon& daemon = *c.daemon;
  const auto& topology = daemon.bridges.topology;
  const auto& relay = daemon.bridges.relay;
  const auto& streams = daemon.bridges.streams;
  constexpr std::string_view kBridge = "bridge: ";
  return std::visit(
      [&](const auto& request) -> Result {
        using Body = std::decay_t<decltype(request)>;
        if constexpr (std::is_same_v<Body, body::TerminalOperation>) {
          return terminal_operation(c, frame, request);
        } else if constexpr (std::is_same_v<Body, body::Shutdown>) {
          return shutdown(c, frame, request);
        } else if constexpr (std::is_same_v<Body, body::BridgeSync>) {
          if (!topology) return read_on(not_served(c, frame));
          auto synced = c.relaying ? topology->sync_relayed(request.payload) : topology->sync(request.payload);
          return read_on(answer_outcome(c, frame, std::move(synced), kBridge));
        } else if constexpr (std::is_same_v<Body, body::AttentionSubscribe>) {
          return subscribe_attention(c, frame);
        } else if constexpr (std::is_same_v<Body, body::IntentsSubscribe>) {
          return subscribe_intents(c, frame);
        } else if constexpr (std::is_same_v<Body, body::IntentResult>) {
          if (!streams) return read_on(not_served(c, frame));
          streams->complete_intent(request.id, request.outcome);
          return read_on(c.answer(frame.request_id, hw::ok_response()));
        } else if constexpr (std::is_same_v<Body, body::NotesSubscribe>) {
          return subscribe_notes(c, frame);
        } else if constexpr (std::is_same_v<Body, body::BridgeQueue>) {
          if (!topology) return read_on(not_served(c, frame));
          return read_on(c.answer(frame.request_id, body::BridgeQueued{topology->queued(request.payload)}));
        } else if constexpr (std::is_same_v<Body, body::BridgeOutbox>) {
          if (!relay) return read_on(not_served(c, frame));
          auto items = relay->outbox(request.payload);
          if (!items) return read_on(refuse(c, frame, kBridge, items.error()));
          return read_on(c.answer(frame.request_id, body::BridgeOutboxItems{std::move(*items)}));
        } else if constexpr (std::is_same_v<Body, body::BridgeForward>) {
          if (!relay) return read_on(not_served(c, frame));
          auto outcome = relay->forward(request.layer, request.from_host, request.item);
          if (!outcome) return read_on(refuse(c, frame, kBridge, outcome.error()));
          return read_on(c.answer(frame.request_id, body::BridgeForwarded{std::move(*outcome)}));
        } else if constexpr (std::is_same_v<Body, body::RelayPlan>) {
          if (!topology) return read_on(not_served(c, frame));
          return read_on(answer_outcome(c, frame, topology->set_plan(request), "relay plan: "));
        } else if constexpr (std::is_same_v<Body, body::RelayClaim>) {
          return relay_claim(c, frame, request.payload);
        } else if constexpr (std::is_same_v<Body, body::AskpassOffer>) {
          if (!daemon.askpass_offers) return read_on(not_served(c, frame));
          daemon.askpass_offers->offer(c.number, request.payload);
          return read_on(c.answer(frame.request_id, hw::ok_response()));
        } else if constexpr (std::is_same_v<Body, body::ForwardAck>) {
          if (!relay) return read_on(not_served(c, frame));
          return read_on(answer_outcome(c, frame, relay->forward_ack(request.layer, request.id), kBridge));
        } else if constexpr (std::is_same_v<Body, body::ForwardReject>) {
          if (!relay) return read_on(not_served(c, frame));
          return read_on(
              answer_outcome(c, frame, relay->forward_reject(request.layer, request.id, request.reason), kBridge));
        } else if constexpr (std::is_same_v<Body, body::WorkspaceLoad>) {
          if (!daemon.workspaces) return read_on(not_served(c, frame));
          auto loaded = daemon.workspaces->load(request.payload.workspace_id);
          if (!loaded) return read_on(refuse(c, frame, "workspace: ", loaded.error()));
          return read_on(c.answer(frame.request_id, body::WorkspaceLoaded{std::move(*loaded)}));
        } else if constexpr (std::is_same_v<Body, body::WorkspaceSave>) {
          if (!daemon.workspaces) return read_on(not_served(c, frame));
          auto saved = daemon.workspaces->save(request.payload);
          if (!saved) return read_on(refuse(c, frame, "workspace: ", saved.error()));
          return read_on(c.answer(frame.request_id, body::WorkspaceSaved{std::move(*saved)}));
        } else if constexpr (std::is_same_v<Body, body::JournalQuery>) {
          if (!daemon.attention) return read_on(not_served(c, frame));
          return read_on(c.answer(frame.request_id, body::Journal{daemon.attention->journal_since(request.since_ms)}));
        } else if constexpr (std::is_same_v<Body, body::UrlsSubscribe>) {
          return subscribe_urls(c, frame);
        } else if constexpr (std::is_same_v<Body, body::LoginPath>) {
          return login_path(c, frame);
        } else if constexpr (std::is_same_v<Body, body::UsageStatsConfig>) {
          return usage_stats(c, frame, [&](ports::UsageStats& stats) {
            return answer_outcome(c, frame, stats.config(request.payload), "usage statistics: ");
          });
        } else if constexpr (std::is_same_v<Body, body::UsageStatsPull>) {
          return usage_stats(c, frame, [&](ports::UsageStats& stats) {
            auto batch = stats.pull(request.payload);
            if (!batch) return refuse(c, frame, "usage statistics: ", batch.error());
            return c.answer(frame.request_id, body::UsageStatsBatch{std::move(*batch)});
          });
        } else if constexpr (std::is_same_v<Body, body::UsageStatsAck>) {
          return usage_stats(c, frame, [&](ports::UsageStats& stats) {
            return answer_outcome(c, frame, stats.ack(request.payload), "usage statistics: ");
          });
        } else if constexpr (std::is_same_v<Body, body::UsageStatsClear>) {
          return usage_stats(c, frame, [&](ports::UsageStats& stats) {
            return answer_outcome(c, frame, stats.clear(request.consumer_id), "usage statistics: ");
          });
        } else if constexpr (HostServiceRequest<Body>) {
          return host_request(c, frame, request);
        } else {
          // Kinds this dispatcher has no handler for (portals) and every
          // kind the host itself sends are answered as not served.
          return read_on(not_served(c, frame));
        }
      },
      static_cast<const hw::FrameBody::variant&>(frame.body));
}

}  // namespace korvaled::server
