/*
 * Declares one final class that puts four port interfaces and the hook target in front of a single
 * shared Bridges object, so a caller holding any one of these interfaces acts on the same layers.
 * The class holds no layer state of its own: beside the bridge set it keeps two values about the
 * installed tool, fixed at construction. Jobs that can be refused answer with a PortResult.
 */
#pragma once

#include <memory>

#include "korvaled/bridges/bridges.h"
#include "korvaled/bridges/host_port/tool_start_files.h"
#include "korvaled/hook/answer.h"
#include "korvaled/ports/bridges.h"

// The bridge set as the service core and the hook endpoint see it: one
// object that does every job the ports name, each answer in the host wire's
// terms.
namespace korvaled::bridges {

// A const unique_ptr member means an instance can be neither copied nor moved, so a reference to
// it through any of its bases stays good for as long as the instance lives.
class ServicePorts final : public ports::BridgeTopology,
                           public ports::BridgeRelay,
                           public ports::BridgeTerminals,
                           public ports::BridgeStreams,
                           public hook::HookTarget {
 public:
  // Shares ownership, so the bridge set outlives this object even when the caller drops its own
  // pointer. The pointer must not be null: set() dereferences it without a check.
  explicit ServicePorts(std::shared_ptr<Bridges> bridges);

  // ---- topology ----
  ports::PortResult<host_wire::body::BridgeSynced> sync(const hw::Topology& topology) override;
  // Bridges::sync_relayed is stricter than Bridges::sync: it wants a topology already stored here
  // and refuses one that is older.
  ports::PortResult<host_wire::body::BridgeSynced> sync_relayed(const hw::Topology& topology) override;
  std::vector<hw::QueuedTask> queued(const hw::LayerKey& layer) override;
  ports::PortResult<host_wire::body::RelayPlanStored> set_plan(const host_wire::body::RelayPlan& plan) override;
  void tick() override;
  void stop() override;
  void forget_canvas(const std::string& workspace_id, const std::string& canvas_id) override;
  std::optional<host_wire::files::Reply> note_request(const host_wire::files::Request& request,
                                                      std::uint64_t connection) override;

  // ---- relaying ----
  ports::PortResult<std::vector<hw::OutboxItem>> outbox(const hw::LayerKey& layer) override;
  ports::PortResult<hw::ForwardOutcome> forward(const hw::LayerKey& layer, const std::string& from_host,
                                                const hw::OutboxItem& item) override;
  ports::PortResult<void> forward_ack(const hw::LayerKey& layer, const std::string& id) override;
  ports::PortResult<void> forward_reject(const hw::LayerKey& layer, const std::string& id,
                                         const std::string& reason) override;
  // The note has the type of Note in told_notes.h, where an empty one is a value too: it says that
  // no reason is wanted any more.
  void note_machine(std::uint64_t connection, const hw::LayerKey& layer, const std::string& machine,
                    std::optional<std::string> note) override;
  void release_notes(std::uint64_t connection) override;

  // ---- terminals ----
  ports::EnvPairs register_terminal(const std::string& peer_id, const std::optional<std::string>& tcp) override;
  void forget_terminal(const std::string& peer_id) override;
  terminals::AttentionKind agent_kind(const std::string& peer_id) override;
  ports::EnvPairs tool_env(const ports::EnvPairs& requested, const std::optional<std::string>& search_path,
                           bool browser_chosen) override;
  std::optional<std::filesystem::path> start_files() override;

  // ---- streams ----
  void subscribe_notes(std::uint64_t conn, ports::NoteSender sender) override;
  void subscribe_intents(ports::IntentSender sender) override;
  void complete_intent(const std::string& id, const host_wire::canvas::IntentOutcome& outcome) override;
  void add_url_sink(ports::UrlSink sink) override;
  void prune_url_sinks() override;
  void subscribe_outbox(ports::OutboxSender sender) override;

  // ---- the hook endpoint ----
  std::optional<bridge_wire::WireResponse> serve_hook(const std::string& endpoint,
                                                      const bridge_wire::WireRequest& request) override;
  std::optional<std::string> hook_refusal(const std::string& endpoint,
                                          const bridge_wire::WireRequest& request) override;
  bool knows_terminal(const std::string& endpoint, const bridge_wire::WireAuth& auth) override;

  // The reference does not extend the bridge set's life; it must not be kept longer than this
  // object or another owner.
  Bridges& set() { return *bridges_; }

 private:
  // Members are initialised in the order declared here and destroyed in reverse, so keep a value
  // above whatever is built from it.
  const std::shared_ptr<Bridges> bridges_;
  // The tool installed beside this service, found once.
  const std::optional<std::filesystem::path> tool_;
  // Its start-up files; null when the tool's folder goes on no PATH.
  const std::unique_ptr<ToolStartFiles> start_files_;
};

}  // namespace korvaled::bridges
