#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bridge_core/observer.h"
#include "bridge_net/server.h"
#include "bridge_wire/envelope.h"
#include "host_wire/bridge.h"
#include "host_wire/canvas.h"
#include "host_wire/files.h"
#include "host_wire/relay.h"
#include "korvaled/bridges/error/error.h"
#include "korvaled/bridges/host_port/daemon_host.h"
#include "korvaled/bridges/host_port/tool_env.h"
#include "korvaled/bridges/told_notes.h"
#include "korvaled/bridges/task_writer.h"
#include "korvaled/ports/port_result.h"

// The host service's bridges: one per canvas layer, each served on a Unix
// socket in the runtime folder (and on loopback TCP at this start's bridge
// address), started on first use with the layer's saved topology and tasks
// and running until its canvas is forgotten. Shared by every desktop
// connection, the hook endpoint, the tick thread and the relayer.
//
//   bridges::Bridges set(setup);
//   set.sync(topology);                          // a desktop's bridge_sync
//   auto env = set.register_terminal("w:c:7", std::nullopt);  // a new terminal's variables
//   set.tick();                                  // every 500 ms
//
// Lock order: the map of bridges, then one layer's bridge (or its note
// map). Poll marks, stored plans, the audit log and the intent hub's table
// are leaf locks. Nothing here is held while a bridge serves its sockets.
namespace korvaled::bridges {

namespace hw = host_wire::bridge;
using bridge_net::server::Shared;

struct Setup {
  std::filesystem::path state;       // the service's state folder
  std::filesystem::path run_dir;     // the runtime folder: the tool's shell start files
  std::filesystem::path socket_dir;  // where bridge sockets are made (0700), short whatever the home
  std::string task_prefix;           // the start time in lower-case hex
  std::optional<in_addr> bridge_addr;
  HostServices services;  // `terminals` must be set
  // Usage statistics: what a synced topology says about its agents, and a
  // task observer per layer. Both optional.
  std::function<void(const hw::Topology&)> topology_seen;
  std::function<std::unique_ptr<bridge_core::observer::TaskObserver>(const hw::LayerKey&)> observer;
  // The browser context of a portal (its peer address, its profile, the
  // workspace); optional.
  std::function<void(const std::string&, std::optional<hw::PortalProfile>, const std::string&)> portal_scope;
  bridge_net::server::Limits limits{};
};

// A layer's relay plan as it is kept and stored.
struct StoredPlan {
  hw::LayerKey layer;
  host_wire::relay::RelayPlan plan;
  friend bool operator==(const StoredPlan&, const StoredPlan&) = default;
};

class Bridges {
 public:
  explicit Bridges(Setup setup);
  ~Bridges();
  Bridges(const Bridges&) = delete;
  Bridges& operator=(const Bridges&) = delete;

  // ---- topology ------------------------------------------------------------
  // The layer's endpoint name, or why its bridge could not start.
  std::expected<std::string, Error> sync(const hw::Topology& topology);
  // From another machine: applied only when newer, or equal to this one's
  // (else "conflict"), and only for a canvas this machine has ("not_found").
  ports::PortResult<std::string> sync_relayed(const hw::Topology& topology);
  // The running bridge's topology, else the stored one; starts nothing.
  std::optional<hw::Topology> stored_topology(const hw::LayerKey& layer);

  // ---- items between machines -----------------------------------------------
  // A save of what the bridge took that failed is Io.
  std::expected<std::vector<hw::OutboxItem>, Error> outbox(const hw::LayerKey& layer);
  // The machines this layer's tasks went to that have not answered yet;
  // empty when the layer's bridge does not run.
  std::set<std::string> awaited(const hw::LayerKey& layer);
  std::expected<hw::ForwardOutcome, Error> forward(const hw::LayerKey& layer, const std::string& from_host,
                                                   const hw::OutboxItem& item);
  std::expected<void, Error> forward_ack(const hw::LayerKey& layer, const std::string& id);
  std::expected<void, Error> forward_reject(const hw::LayerKey& layer, const std::string& id,
                                            const std::string& reason);
  // Empty for a layer without a bridge; starts nothing.
  std::vector<hw::QueuedTask> queued(const hw::LayerKey& layer);

  // ---- relay plans ------------------------------------------------------------
  // A plan without its desktop, or with another layer's topology, is the
  // caller's mistake ("invalid_request").
  ports::PortResult<std::uint64_t> set_plan(const hw::LayerKey& layer, host_wire::relay::RelayPlan plan);
  std::vector<StoredPlan> plans();

  // ---- the periodic pass, audit, intents --------------------------------------
  void tick();
  void record(const audit::Action& action);
  void complete_intent(const std::string& id, host_wire::canvas::IntentOutcome outcome);
  void set_machine_note(const hw::LayerKey& layer, const std::string& machine, std::optional<std::string> note);
  // A note a desktop's connection gave: taken down when that connection
  // ends (release_notes), so that none outlives the desktop that knew it.
  void note_from(std::uint64_t connection, const hw::LayerKey& layer, const std::string& machine,
                 std::optional<std::string> note);
  void release_notes(std::uint64_t connection);
  // Whether another desktop took this host over, so that items nobody came
  // for wait for it to let go (the host's lease tells); none: never.
  void set_driven_elsewhere(std::function<bool()> driven);

  // ---- terminals and canvases -------------------------------------------------
  // The bridge variables of a new terminal of a canvas layer; empty for
  // another peer or when its bridge cannot start.
  Pairs register_terminal(const std::string& peer_id, const std::optional<std::string>& asked_tcp);
  void forget_terminal(const std::string& peer_id);
  // Stops every bridge of the canvas and deletes its saved state.
  std::expected<void, Error> forget_canvas(const std::string& workspace, const std::string& canvas);
  AttentionKind agent_kind(const std::string& peer_id);

  // ---- the hook endpoint -------------------------------------------------------
  // The bridge's answer; nothing when no bridge has that endpoint name.
  std::optional<bridge_wire::WireResponse> serve_hook(const std::string& endpoint,
                                                      const bridge_wire::WireRequest& request);
  std::optional<std::string> hook_refusal(const std::string& endpoint, const bridge_wire::WireRequest& request);
  // Whether the credentials are a terminal's of that bridge.
  bool hook_knows_terminal(const std::string& endpoint, const bridge_wire::WireAuth& auth);

  // ---- the desktops' note requests ---------------------------------------------
  host_wire::files::Reply note_request(const host_wire::files::Request& request, std::uint64_t connection);

  // Called, with a layer's bridge held, each time a save puts a new item in
  // a layer's outbox: the relayer's wake. Must not block; none by default.
  void on_outbox_item(std::function<void()> listener);
  // Every such save also tells the layer to each subscriber (a carrier's
  // connection), without waiting: one whose channel is full has a word
  // pending already, one whose channel closed is let go.
  void subscribe_outbox(std::shared_ptr<sys::Channel<hw::LayerKey>> subscriber);

  const HostServices& services() const { return *services_; }
  const std::filesystem::path& run_dir() const { return setup_.run_dir; }
  std::optional<in_addr> bridge_addr() const { return setup_.bridge_addr; }
  // Flushes to disk what every layer's writer appended without a flush.
  void flush();
  // Stops every bridge, as their end does: servers first (their sockets
  // closed, their threads joined), then the task writers (what they were
  // handed written out, their threads joined). No bridge starts afterwards.
  void stop();

 private:
  struct Layer {
    hw::LayerKey key;
    std::shared_ptr<NoteMap> notes;
    std::shared_ptr<TaskWriter> writer;
    std::unique_ptr<bridge_net::server::BridgeServer> server;
    std::shared_ptr<Shared> shared() const { return server->shared(); }
  };
  struct Handles {
    std::shared_ptr<Shared> shared;
    std::shared_ptr<TaskWriter> writer;
  };
  using Clock = std::chrono::steady_clock;

  // With `bridges_mutex_` held: the layer's entry, started when missing.
  std::expected<Layer*, Error> ensure(const hw::LayerKey& layer);
  std::expected<Handles, Error> layer_handles(const hw::LayerKey& layer);
  std::optional<hw::Topology> read_topology(const hw::LayerKey& layer) const;
  void apply_scopes(const hw::Topology& topology) const;
  void load_plans();

  Setup setup_;
  std::shared_ptr<const HostServices> services_;
  struct OutboxListener {
    std::mutex mutex;  // a leaf lock
    std::function<void()> call;
    std::vector<std::shared_ptr<sys::Channel<hw::LayerKey>>> subscribers;
    void operator()(const hw::LayerKey& layer);
  };
  std::shared_ptr<OutboxListener> outbox_listener_ = std::make_shared<OutboxListener>();

  std::mutex bridges_mutex_;
  std::map<std::string, Layer> bridges_;
  bool stopped_ = false;
  std::mutex polls_mutex_;
  std::map<std::string, Clock::time_point> polls_;
  std::mutex plans_mutex_;
  std::map<std::string, StoredPlan> plans_;
  // The machine notes by (layer, machine): those of the desktops'
  // connections, the relayer's, and this service's own sight of items
  // nobody came for. A bridge shows the service's own first (the
  // relayer's, then its sight), a desktop's only when it has none, read
  // into the service's words (host_client/link_words.h).
  using NoteKey = std::pair<hw::LayerKey, std::string>;
  // The tick's look at a layer's outbox: since when each machine's items
  // wait there, and the note for those nobody came for.
  void see_uncollected(const hw::LayerKey& layer, const std::set<std::string>& waiting, bool collected,
                       Clock::time_point now);
  // With notes_mutex_ held: the note the bridge shows now goes to it, as
  // ToldNotes lets it.
  void show_note(const NoteKey& key);
  // The notes ToldNotes held back whose time has come.
  void tell_due_notes(Clock::time_point now);
  // With notes_mutex_ held: the layer's bridge holds `note` for the machine.
  void tell_bridge(const NoteKey& key, std::optional<std::string> note);
  std::mutex notes_mutex_;  // taken before a bridge's lock, never inside one
  std::map<std::uint64_t, std::map<NoteKey, std::string>> notes_from_;
  std::map<NoteKey, std::string> relayer_notes_;
  std::map<NoteKey, std::string> seen_notes_;
  ToldNotes<NoteKey> told_;
  std::function<bool()> driven_elsewhere_;
  // With notes_mutex_ held: since when items of a layer wait for a machine.
  std::map<NoteKey, Clock::time_point> waiting_since_;
};

// "w-<32 hex>.sock" of the layer.
std::string endpoint_of(const hw::LayerKey& layer);

}  // namespace korvaled::bridges

template <>
struct json::Describe<korvaled::bridges::StoredPlan> {
  using T = korvaled::bridges::StoredPlan;
  static constexpr auto record =
      json::record<T>("StoredPlan", json::field("layer", &T::layer), json::field("plan", &T::plan)).with_array_form();
};
