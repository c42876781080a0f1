#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "host_wire/body.h"
#include "korvaled/terminals/attention_port.h"
#include "korvaled/terminals/usage_port.h"
#include "platform/sys/channel.h"

// What the service core asks of the components that later work plugs in:
// the bridges with their note, intent and web-address hubs, the attention
// hub's stream side, usage statistics, host-kept canvas copies, the portal
// hub and the askpass offers. A component that is not there is a null
// pointer in the Daemon; requests that need it are answered as kinds the
// host does not serve.
namespace korvaled::ports {

namespace hw = host_wire;
using terminals::EnvPairs;

// (workspace, canvas, node)
using NoteChange = std::tuple<std::string, std::string, std::uint64_t>;
using NoteSender = std::shared_ptr<sys::Channel<NoteChange>>;
using IntentSender = std::shared_ptr<sys::Channel<hw::canvas::IntentRequest>>;
using AttentionSender = std::shared_ptr<sys::Channel<hw::attention::AttentionUpdate>>;

// A connection's sink for web addresses to open: its alive flag and a send
// action that tells whether the address was queued.
struct UrlSink {
  std::shared_ptr<std::atomic<bool>> alive;
  std::function<bool(const std::string&)> send;
};

class Bridges {
 public:
  virtual ~Bridges() = default;
  virtual std::expected<hw::body::BridgeSynced, std::string> sync(const hw::bridge::Topology& topology) = 0;
  virtual std::expected<hw::body::BridgeSynced, std::string> sync_relayed(const hw::bridge::Topology& topology) = 0;
  virtual std::expected<std::vector<hw::bridge::OutboxItem>, std::string> outbox(const hw::bridge::LayerKey& layer) = 0;
  virtual std::expected<hw::bridge::ForwardOutcome, std::string> forward(const hw::bridge::LayerKey& layer,
                                                                         const std::string& from_host,
                                                                         const hw::bridge::OutboxItem& item) = 0;
  virtual std::expected<void, std::string> forward_ack(const hw::bridge::LayerKey& layer, const std::string& id) = 0;
  virtual std::expected<void, std::string> forward_reject(const hw::bridge::LayerKey& layer, const std::string& id,
                                                          const std::string& reason) = 0;
  virtual std::vector<hw::bridge::QueuedTask> queued(const hw::bridge::LayerKey& layer) = 0;
  virtual std::expected<hw::body::RelayPlanStored, std::string> set_plan(const hw::body::RelayPlan& plan) = 0;
  virtual void complete_intent(const std::string& id, const hw::canvas::IntentOutcome& outcome) = 0;
  virtual void tick() = 0;

  // Terminals of canvas layers: the bridge variables of a new terminal
  // (empty for other peers or when no bridge could be given).
  virtual EnvPairs register_terminal(const std::string& peer_id, const std::optional<std::string>& tcp) = 0;
  virtual void forget_terminal(const std::string& peer_id) = 0;
  virtual terminals::AttentionKind agent_kind(const std::string& peer_id) = 0;
  // The pairs that let a terminal's programs run the command-line tool and
  // open web addresses through it; empty when no tool is installed.
  virtual EnvPairs tool_env(const EnvPairs& requested, const std::optional<std::string>& search_path,
                            bool browser_chosen) = 0;

  virtual void subscribe_notes(std::uint64_t conn, NoteSender sender) = 0;
  virtual void subscribe_intents(IntentSender sender) = 0;
  virtual void add_url_sink(UrlSink sink) = 0;
  virtual void prune_url_sinks() = 0;
};

// The stream side of the attention hub and its 500 ms pass.
class Attention {
 public:
  virtual ~Attention() = default;
  virtual void subscribe(AttentionSender sender) = 0;
  virtual hw::body::AttentionSnapshot snapshot() = 0;
  virtual std::vector<hw::attention::JournalEntry> journal_since(std::uint64_t since_ms) = 0;
  virtual void tick() = 0;
};

class UsageStats {
 public:
  virtual ~UsageStats() = default;
  virtual std::expected<void, std::string> config(const hw::usage::Config& request) = 0;
  virtual std::expected<hw::usage::Batch, std::string> pull(const hw::usage::Pull& request) = 0;
  virtual std::expected<void, std::string> ack(const hw::usage::Ack& request) = 0;
  virtual std::expected<void, std::string> clear(const std::string& consumer) = 0;
  virtual void save_cursors_now() = 0;
};

class Workspaces {
 public:
  virtual ~Workspaces() = default;
  virtual std::expected<hw::workspace::Loaded, std::string> load(const std::string& workspace_id) = 0;
  virtual std::expected<hw::workspace::SaveOutcome, std::string> save(const hw::workspace::Save& request) = 0;
};

class Portals {
 public:
  virtual ~Portals() = default;
  // Closes every portal page and the browser; called once, at shutdown.
  virtual void shutdown() = 0;
};

class AskpassOffers {
 public:
  virtual ~AskpassOffers() = default;
  virtual void offer(std::uint64_t conn, const hw::relay::AskpassOffer& offer) = 0;
  virtual void release(std::uint64_t conn) = 0;
};

}  // namespace korvaled::ports
