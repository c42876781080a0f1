#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "bridge_net/endpoint_name.h"
#include "korvaled/server/connection.h"
#include "korvaled/server/handler.h"
#include "korvaled/server/host_requests.h"
#include "korvaled/server/portal_requests.h"
#include "korvaled/server/shutdown.h"
#include "korvaled/server/terminal_requests.h"
#include "platform/errors/try.h"
#include "platform/text/utf8.h"

// The dispatch of an attached connection's requests: one row per kind the
// host serves here, with the component it needs, its handler and the text
// put before a port's failure; the handlers of the kinds served here come
// first, the table after them.
namespace korvaled::server {

namespace {

namespace hw = host_wire;
namespace body = host_wire::body;
using hw::Kind;

// ---- the handlers

// A thread that turns every item of a hub's channel into a pushed frame,
// until the channel is closed and drained or the writer has gone.
template <typename T, typename ToBody>
std::expected<void, sys::Error> spawn_stream(const Connection& c, std::string name,
                                             std::shared_ptr<sys::Channel<T>> channel, ToBody to_body) {
  return spawn_for(c, std::move(name), [channel, out = c.out, epoch = c.epoch, to_body] {
    while (auto item = channel->recv()) {
      if (!put(out, epoch, std::nullopt, to_body(std::move(*item)))) break;
    }
    channel->close();
  });
}

Handled terminal_operation(Connection& c, const hw::HostFrame& frame, const body::TerminalOperation& request) {
  auto outcome = handle_terminal_op(*c.daemon, request.payload, c.number, c.desktop_id,
                                    RecordTarget{c.records, c.output_bound}, c.out, c.epoch);
  if (!outcome) {
    const auto& error = outcome.error();
    const hw::ErrorCode code =
        error.kind == terminals::TerminalError::Kind::NotFound ? hw::ErrorCode::NotFound : hw::ErrorCode::Internal;
    return read_on(refuse(c, frame, hw::StructuredError{code, error.text(), error.missing_program}));
  }
  return read_on(c.answer(frame.request_id, body::TerminalOperationResult{std::move(*outcome)}));
}

Handled shut_down(Connection& c, const hw::HostFrame& frame, const body::Shutdown& request) {
  Daemon& daemon = *c.daemon;
  if (request.if_idle) {
    // Idle: no terminal runs, and no other desktop drives, waits to drive
    // or relays here.
    const std::uint32_t running = daemon.registry->running_count();
    const bool others = daemon.lease->used_by_others(c.desktop_id.value_or(std::string()));
    if (running > 0 || others) return read_on(c.answer(frame.request_id, body::ShutdownRefused{running}));
  }
  (void)c.answer(frame.request_id, body::ShutdownAccepted{});
  shutdown_process(daemon);
  return Next::Read;
}

Handled bridge_sync(Connection& c, const hw::HostFrame& frame, const body::BridgeSync& request,
                    std::string_view prefix) {
  auto& topology = *c.daemon->bridges.topology;
  auto synced = c.relaying ? topology.sync_relayed(request.payload) : topology.sync(request.payload);
  return read_on(answer_outcome(c, frame, std::move(synced), prefix));
}

Handled attention_subscribe(Connection& c, const hw::HostFrame& frame, const body::AttentionSubscribe&) {
  auto& attention = c.daemon->attention;
  auto channel = std::make_shared<sys::Channel<hw::attention::AttentionUpdate>>();
  attention->subscribe(channel);
  c.replace_subscription(Kind::AttentionSubscribe, [channel] { channel->close(); });
  TRY(spawn_stream(c, "korvaled-attention", channel,
                   [](hw::attention::AttentionUpdate u) { return body::Attention{std::move(u)}; }));
  return read_on(c.answer(frame.request_id, attention->snapshot()));
}

Handled intents_subscribe(Connection& c, const hw::HostFrame& frame, const body::IntentsSubscribe&) {
  auto& streams = c.daemon->bridges.streams;
  auto channel = std::make_shared<sys::Channel<hw::canvas::IntentRequest>>();
  streams->subscribe_intents(channel);
  c.replace_subscription(Kind::IntentsSubscribe, [channel] { channel->close(); });
  TRY(spawn_stream(c, "korvaled-intents", channel,
                   [](hw::canvas::IntentRequest r) { return body::CanvasIntent{std::move(r)}; }));
  return read_on(c.answer(frame.request_id, hw::ok_response()));
}

Handled intent_result(Connection& c, const hw::HostFrame& frame, const body::IntentResult& request) {
  c.daemon->bridges.streams->complete_intent(request.id, request.outcome);
  return read_on(c.answer(frame.request_id, hw::ok_response()));
}

Handled notes_subscribe(Connection& c, const hw::HostFrame& frame, const body::NotesSubscribe&) {
  auto& streams = c.daemon->bridges.streams;
  auto channel = std::make_shared<sys::Channel<ports::NoteChange>>();
  streams->subscribe_notes(c.number, channel);
  c.replace_subscription(Kind::NotesSubscribe, [channel] { channel->close(); });
  TRY(spawn_stream(c, "korvaled-notes", channel, [](ports::NoteChange n) {
    auto& [workspace, canvas, node] = n;
    return body::NoteChanged{std::move(workspace), std::move(canvas), node};
  }));
  return read_on(c.answer(frame.request_id, hw::ok_response()));
}

// A carrier hears of each item kept for another machine at once; a channel
// of a few words is enough, one pending word already wakes it.
constexpr std::size_t kOutboxWords = 64;

Handled outbox_subscribe(Connection& c, const hw::HostFrame& frame, const body::OutboxSubscribe&) {
  auto& streams = c.daemon->bridges.streams;
  auto channel = std::make_shared<sys::Channel<hw::bridge::LayerKey>>(kOutboxWords);
  streams->subscribe_outbox(channel);
  c.replace_subscription(Kind::OutboxSubscribe, [channel] { channel->close(); });
  TRY(spawn_stream(c, "korvaled-outbox", channel,
                   [](hw::bridge::LayerKey layer) { return body::OutboxChanged{std::move(layer)}; }));
  return read_on(c.answer(frame.request_id, hw::ok_response()));
}

Handled bridge_queue(Connection& c, const hw::HostFrame& frame, const body::BridgeQueue& request) {
  return read_on(c.answer(frame.request_id, body::BridgeQueued{c.daemon->bridges.topology->queued(request.payload)}));
}

Handled bridge_outbox(Connection& c, const hw::HostFrame& frame, const body::BridgeOutbox& request,
                      std::string_view prefix) {
  auto items = c.daemon->bridges.relay->outbox(request.payload);
  if (!items) return read_on(refuse(c, frame, prefix, items.error()));
  // Looked at after the items were read: a commit made before one of them
  // is told ahead of it.
  for (auto& root : c.checkouts.moved()) {
    if (!c.answer(std::nullopt, body::CheckoutMoved{std::move(root)})) return read_on(false);
  }
  return read_on(c.answer(frame.request_id, body::BridgeOutboxItems{std::move(*items)}));
}

Handled bridge_forward(Connection& c, const hw::HostFrame& frame, const body::BridgeForward& request,
                       std::string_view prefix) {
  auto outcome = c.daemon->bridges.relay->forward(request.layer, request.from_host, request.item);
  if (!outcome) return read_on(refuse(c, frame, prefix, outcome.error()));
  return read_on(c.answer(frame.request_id, body::BridgeForwarded{std::move(*outcome)}));
}

Handled relay_plan(Connection& c, const hw::HostFrame& frame, const body::RelayPlan& request, std::string_view prefix) {
  return read_on(answer_outcome(c, frame, c.daemon->bridges.topology->set_plan(request), prefix));
}

Handled relay_claim(Connection& c, const hw::HostFrame& frame, const body::RelayClaim& request) {
  const hw::bridge::LayerKey& layer = request.payload;
  Daemon& daemon = *c.daemon;
  const std::string key = bridge_net::endpoint_name(layer.workspace, layer.canvas, layer.layer);
  auto grant =
      daemon.relay_leases->claim(key, c.number, c.writable->load(), daemon.lease->driver(), relay_lease::Clock::now());
  return read_on(c.answer(frame.request_id, body::RelayClaimed{std::move(grant)}));
}

Handled askpass_offer(Connection& c, const hw::HostFrame& frame, const body::AskpassOffer& request) {
  c.daemon->askpass_offers->offer(c.number, request.payload);
  return read_on(c.answer(frame.request_id, hw::ok_response()));
}

Handled forward_ack(Connection& c, const hw::HostFrame& frame, const body::ForwardAck& request,
                    std::string_view prefix) {
  return read_on(answer_outcome(c, frame, c.daemon->bridges.relay->forward_ack(request.layer, request.id), prefix));
}

Handled forward_reject(Connection& c, const hw::HostFrame& frame, const body::ForwardReject& request,
                       std::string_view prefix) {
  auto& relay = *c.daemon->bridges.relay;
  return read_on(answer_outcome(c, frame, relay.forward_reject(request.layer, request.id, request.reason), prefix));
}

Handled relay_attend(Connection& c, const hw::HostFrame& frame, const body::RelayAttend& request) {
  // The relayer's questions go out as pushes of this connection.
  c.daemon->attendance->attend(c.number, request.layer, request.attended, request.stamps,
                               [out = c.out, epoch = c.epoch](const body::StampAsk& ask) {
                                 return put(out, epoch, std::nullopt, ask);
                               });
  return read_on(c.answer(frame.request_id, hw::ok_response()));
}

Handled stamp_given(Connection& c, const hw::HostFrame& frame, const body::StampGiven& request) {
  c.daemon->attendance->answer(c.number, request.ask, request.stamp);
  return read_on(c.answer(frame.request_id, hw::ok_response()));
}

Handled machine_reach(Connection& c, const hw::HostFrame& frame, const body::MachineReach& request) {
  return read_on(c.answer(frame.request_id, body::MachineTurn{c.daemon->reach->step(c.number, request.machine, request.op)}));
}

Handled machine_note(Connection& c, const hw::HostFrame& frame, const body::MachineNote& request) {
  c.daemon->bridges.relay->note_machine(c.number, request.layer, request.machine, request.note);
  return read_on(c.answer(frame.request_id, hw::ok_response()));
}

Handled workspace_load(Connection& c, const hw::HostFrame& frame, const body::WorkspaceLoad& request,
                       std::string_view prefix) {
  auto loaded = c.daemon->workspaces->load(request.payload.workspace_id);
  if (!loaded) return read_on(refuse(c, frame, prefix, loaded.error()));
  return read_on(c.answer(frame.request_id, body::WorkspaceLoaded{std::move(*loaded)}));
}

Handled workspace_save(Connection& c, const hw::HostFrame& frame, const body::WorkspaceSave& request,
                       std::string_view prefix) {
  auto saved = c.daemon->workspaces->save(request.payload);
  if (!saved) return read_on(refuse(c, frame, prefix, saved.error()));
  return read_on(c.answer(frame.request_id, body::WorkspaceSaved{std::move(*saved)}));
}

Handled journal_query(Connection& c, const hw::HostFrame& frame, const body::JournalQuery& request) {
  return read_on(c.answer(frame.request_id, body::Journal{c.daemon->attention->journal_since(request.since_ms)}));
}

Handled urls_subscribe(Connection& c, const hw::HostFrame& frame, const body::UrlsSubscribe&) {
  auto streams = c.daemon->bridges.streams;
  // Each subscription has a flag of its own, lowered when it is replaced or
  // the connection ends; the hub prunes sinks whose flag is down.
  auto live = std::make_shared<std::atomic<bool>>(true);
  c.replace_subscription(Kind::UrlsSubscribe, [live, streams] {
    live->store(false);
    streams->prune_url_sinks();
  });
  streams->add_url_sink(ports::UrlSink{live, [out = c.out, epoch = c.epoch](const std::string& url) {
                                         return put(out, epoch, std::nullopt, body::OpenUrl{url});
                                       }});
  return read_on(c.answer(frame.request_id, hw::ok_response()));
}

Handled login_path(Connection& c, const hw::HostFrame& frame, const body::LoginPath&) {
  return on_worker(c, frame, "korvaled-login-path", [registry = c.daemon->registry]() -> hw::FrameBody {
    auto path = registry->login_env().fresh_path(kLoginPathAge);
    std::optional<std::string> shown;
    if (path) shown = text::lossy_utf8(*path);
    return body::LoginPathIs{std::move(shown)};
  });
}

// The desktop id the connection attached with: usage requests speak for
// that desktop's consumer only.
std::string_view attached_id(const Connection& c) {
  return c.desktop_id ? std::string_view(*c.desktop_id) : std::string_view();
}

Handled usage_stats_config(Connection& c, const hw::HostFrame& frame, const body::UsageStatsConfig& request,
                           std::string_view prefix) {
  return read_on(answer_outcome(c, frame, c.daemon->stats->config(request.payload, attached_id(c)), prefix));
}

Handled usage_stats_pull(Connection& c, const hw::HostFrame& frame, const body::UsageStatsPull& request,
                         std::string_view prefix) {
  auto batch = c.daemon->stats->pull(request.payload, attached_id(c));
  if (!batch) return read_on(refuse(c, frame, prefix, batch.error()));
  return read_on(c.answer(frame.request_id, body::UsageStatsBatch{std::move(*batch)}));
}

Handled usage_stats_ack(Connection& c, const hw::HostFrame& frame, const body::UsageStatsAck& request,
                        std::string_view prefix) {
  return read_on(answer_outcome(c, frame, c.daemon->stats->ack(request.payload, attached_id(c)), prefix));
}

Handled usage_stats_clear(Connection& c, const hw::HostFrame& frame, const body::UsageStatsClear& request,
                          std::string_view prefix) {
  return read_on(answer_outcome(c, frame, c.daemon->stats->clear(request.consumer_id, attached_id(c)), prefix));
}

// ---- the rows

// The component a kind is served by. A host built without it answers the
// kind as not served; usage statistics are answered as unavailable.
enum class Needs : std::uint8_t {
  Nothing,
  Topology,
  Relay,
  Streams,
  Attention,
  Workspaces,
  AskpassOffers,
  Attendance,
  Reach,
  UsageStats,
  Portals,
};

bool present(const Daemon& daemon, Needs needs) {
  switch (needs) {
    case Needs::Nothing:
      return true;
    case Needs::Topology:
      return daemon.bridges.topology != nullptr;
    case Needs::Relay:
      return daemon.bridges.relay != nullptr;
    case Needs::Streams:
      return daemon.bridges.streams != nullptr;
    case Needs::Attention:
      return daemon.attention != nullptr;
    case Needs::Workspaces:
      return daemon.workspaces != nullptr;
    case Needs::AskpassOffers:
      return daemon.askpass_offers != nullptr;
    case Needs::Attendance:
      return daemon.attendance != nullptr;
    case Needs::Reach:
      return daemon.reach != nullptr;
    case Needs::UsageStats:
      return daemon.stats != nullptr;
    case Needs::Portals:
      return daemon.portals != nullptr;
  }
  return false;
}

bool refuse_absent(Connection& c, const hw::HostFrame& frame, Needs needs) {
  if (needs == Needs::UsageStats) {
    return refuse(c, frame, hw::ErrorCode::CapabilityUnavailable, "no usage statistics here");
  }
  return not_served(c, frame);
}

// The kind of a body type: its place among the frame body's alternatives.
template <typename Body, typename... Alternatives>
consteval Kind kind_among(const std::variant<Alternatives...>*) {
  constexpr bool same[] = {std::is_same_v<Body, Alternatives>...};
  return static_cast<Kind>(std::ranges::find(same, true) - std::begin(same));
}
template <typename Body>
constexpr Kind kind_of = kind_among<Body>(static_cast<const hw::FrameBody::variant*>(nullptr));

// A handler takes the connection, the frame and its typed body, and the
// row's prefix when its row has one.
template <typename Fn>
struct HandlerShape;
template <typename Body>
struct HandlerShape<Handled (*)(Connection&, const hw::HostFrame&, const Body&)> {
  using Request = Body;
  static constexpr bool takes_prefix = false;
};
template <typename Body>
struct HandlerShape<Handled (*)(Connection&, const hw::HostFrame&, const Body&, std::string_view)> {
  using Request = Body;
  static constexpr bool takes_prefix = true;
};

struct Handler {
  Kind kind;
  bool takes_prefix;
  Handled (*serve)(Connection& c, const hw::HostFrame& frame, std::string_view prefix);
};

template <auto handler>
Handled call_handler(Connection& c, const hw::HostFrame& frame, std::string_view prefix) {
  using Shape = HandlerShape<decltype(handler)>;
  const auto& request = std::get<typename Shape::Request>(frame.body);
  if constexpr (Shape::takes_prefix) {
    return handler(c, frame, request, prefix);
  } else {
    return handler(c, frame, request);
  }
}

template <auto handler>
constexpr Handler on = {.kind = kind_of<typename HandlerShape<decltype(handler)>::Request>,
                        .takes_prefix = HandlerShape<decltype(handler)>::takes_prefix,
                        .serve = call_handler<handler>};

struct Row {
  Kind kind;
  Needs needs = Needs::Nothing;
  Handler handler;
  // Put before the message of a port's failure.
  std::string_view prefix;
};

constexpr std::string_view kBridge = "bridge: ";
constexpr std::string_view kWorkspace = "workspace: ";
constexpr std::string_view kUsageStats = "usage statistics: ";

// In catalogue order. Kinds without a row (every kind the host itself
// sends) are answered as not served.
constexpr Row kRows[] = {
    {.kind = Kind::TerminalOperation, .handler = on<terminal_operation>},
    {.kind = Kind::Shutdown, .handler = on<shut_down>},
    {.kind = Kind::BridgeSync, .needs = Needs::Topology, .handler = on<bridge_sync>, .prefix = kBridge},
    {.kind = Kind::AttentionSubscribe, .needs = Needs::Attention, .handler = on<attention_subscribe>},
    {.kind = Kind::IntentsSubscribe, .needs = Needs::Streams, .handler = on<intents_subscribe>},
    {.kind = Kind::IntentResult, .needs = Needs::Streams, .handler = on<intent_result>},
    {.kind = Kind::NotesSubscribe, .needs = Needs::Streams, .handler = on<notes_subscribe>},
    {.kind = Kind::PortalFrame, .needs = Needs::Portals, .handler = on<serve_portal_frame>},
    {.kind = Kind::PortalInput, .needs = Needs::Portals, .handler = on<serve_portal_input>},
    {.kind = Kind::PortalClose, .needs = Needs::Portals, .handler = on<serve_portal_close>},
    {.kind = Kind::PortalAdopt, .needs = Needs::Portals, .handler = on<serve_portal_adopt>},
    {.kind = Kind::BridgeQueue, .needs = Needs::Topology, .handler = on<bridge_queue>},
    {.kind = Kind::BridgeOutbox, .needs = Needs::Relay, .handler = on<bridge_outbox>, .prefix = kBridge},
    {.kind = Kind::BridgeForward, .needs = Needs::Relay, .handler = on<bridge_forward>, .prefix = kBridge},
    {.kind = Kind::RelayPlan, .needs = Needs::Topology, .handler = on<relay_plan>, .prefix = "relay plan: "},
    {.kind = Kind::RelayClaim, .handler = on<relay_claim>},
    {.kind = Kind::AskpassOffer, .needs = Needs::AskpassOffers, .handler = on<askpass_offer>},
    {.kind = Kind::ForwardAck, .needs = Needs::Relay, .handler = on<forward_ack>, .prefix = kBridge},
    {.kind = Kind::ForwardReject, .needs = Needs::Relay, .handler = on<forward_reject>, .prefix = kBridge},
    {.kind = Kind::WorkspaceLoad, .needs = Needs::Workspaces, .handler = on<workspace_load>, .prefix = kWorkspace},
    {.kind = Kind::WorkspaceSave, .needs = Needs::Workspaces, .handler = on<workspace_save>, .prefix = kWorkspace},
    {.kind = Kind::DirectoryList, .handler = on<serve_directory_list>},
    {.kind = Kind::FindPrograms, .handler = on<serve_find_programs>},
    {.kind = Kind::JournalQuery, .needs = Needs::Attention, .handler = on<journal_query>},
    {.kind = Kind::Files, .handler = on<serve_files>},
    {.kind = Kind::AuditRead, .handler = on<serve_audit_read>},
    {.kind = Kind::UrlsSubscribe, .needs = Needs::Streams, .handler = on<urls_subscribe>},
    {.kind = Kind::CanvasRemove, .handler = on<serve_canvas_remove>},
    {.kind = Kind::LoginPath, .handler = on<login_path>},
    {.kind = Kind::UsageStatsConfig,
     .needs = Needs::UsageStats,
     .handler = on<usage_stats_config>,
     .prefix = kUsageStats},
    {.kind = Kind::UsageStatsPull, .needs = Needs::UsageStats, .handler = on<usage_stats_pull>, .prefix = kUsageStats},
    {.kind = Kind::UsageStatsAck, .needs = Needs::UsageStats, .handler = on<usage_stats_ack>, .prefix = kUsageStats},
    {.kind = Kind::UsageStatsClear,
     .needs = Needs::UsageStats,
     .handler = on<usage_stats_clear>,
     .prefix = kUsageStats},
    {.kind = Kind::OutboxSubscribe, .needs = Needs::Streams, .handler = on<outbox_subscribe>},
    {.kind = Kind::CheckoutWatch, .handler = on<serve_checkout_watch>},
    {.kind = Kind::MachineNote, .needs = Needs::Relay, .handler = on<machine_note>},
    {.kind = Kind::RelayAttend, .needs = Needs::Attendance, .handler = on<relay_attend>},
    {.kind = Kind::StampGiven, .needs = Needs::Attendance, .handler = on<stamp_given>},
    {.kind = Kind::MachineReach, .needs = Needs::Reach, .handler = on<machine_reach>},
};

// Strictly rising kinds: each kind has one row at most.
consteval bool each_kind_once(std::span<const Row> rows) {
  for (std::size_t i = 1; i < rows.size(); ++i) {
    if (rows[i - 1].kind >= rows[i].kind) return false;
  }
  return true;
}
static_assert(each_kind_once(kRows), "rows follow the catalogue's order, each kind once");

// A row's handler takes the body of the row's kind, and the row's prefix
// exactly when the row has one: no failure loses the text put before it.
consteval bool handlers_fit(std::span<const Row> rows) {
  for (const Row& row : rows) {
    if (row.handler.kind != row.kind) return false;
    if (row.handler.takes_prefix == row.prefix.empty()) return false;
  }
  return true;
}
static_assert(handlers_fit(kRows), "a row's handler takes its kind's body, and its prefix when it has one");

constexpr auto kRowOfKind = [] {
  std::array<const Row*, hw::kKindCount> at{};
  for (const Row& row : kRows) at[static_cast<std::size_t>(row.kind)] = &row;
  return at;
}();

}  // namespace

std::expected<Next, Error> dispatch(Connection& c, const hw::HostFrame& frame) {
  const Row* row = kRowOfKind[static_cast<std::size_t>(frame.body.kind())];
  if (!row) return read_on(not_served(c, frame));
  if (!present(*c.daemon, row->needs)) return read_on(refuse_absent(c, frame, row->needs));
  return row->handler.serve(c, frame, row->prefix);
}

}  // namespace korvaled::server
