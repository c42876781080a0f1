#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "host_wire/body.h"
#include "host_wire/files.h"
#include "korvaled/ports/port_result.h"
#include "korvaled/terminals/attention_port.h"
#include "korvaled/terminals/usage_port.h"
#include "platform/sys/channel.h"

// What the bridges offer the service, one interface per job: the canvas
// topology desktops sync, the relaying of items between hosts, what a new
// terminal gets, and the streams desktops subscribe to. One component
// implements them all; the daemon holds them as one bundle, and a test
// stubs only the job it drives.
namespace korvaled::ports {

namespace hw = host_wire;
using terminals::EnvPairs;

// (workspace, canvas, node)
using NoteChange = std::tuple<std::string, std::string, std::uint64_t>;
using NoteSender = std::shared_ptr<sys::Channel<NoteChange>>;
using IntentSender = std::shared_ptr<sys::Channel<hw::canvas::IntentRequest>>;
// Told the layer each time its bridge keeps an item for another machine.
using OutboxSender = std::shared_ptr<sys::Channel<hw::bridge::LayerKey>>;

// A connection's sink for web addresses to open: its alive flag and a send
// action that tells whether the address was queued.
struct UrlSink {
  std::shared_ptr<std::atomic<bool>> alive;
  std::function<bool(const std::string&)> send;
};

// The canvas layers desktops sync, their queued tasks and relay plans, and
// the bridges' periodic pass.
class BridgeTopology {
 public:
  virtual ~BridgeTopology() = default;
  virtual PortResult<hw::body::BridgeSynced> sync(const hw::bridge::Topology& topology) = 0;
  virtual PortResult<hw::body::BridgeSynced> sync_relayed(const hw::bridge::Topology& topology) = 0;
  virtual std::vector<hw::bridge::QueuedTask> queued(const hw::bridge::LayerKey& layer) = 0;
  virtual PortResult<hw::body::RelayPlanStored> set_plan(const hw::body::RelayPlan& plan) = 0;
  virtual void tick() = 0;
  // The end of the service: every bridge's sockets closed and its threads
  // joined, its tasks written out; no bridge starts afterwards.
  virtual void stop() {}
  virtual void forget_canvas(const std::string& /*workspace_id*/, const std::string& /*canvas_id*/) {}
  // A desktop's read or write of a canvas note (`connection` marks the
  // change a write announces); nothing when these bridges keep no notes.
  virtual std::optional<hw::files::Reply> note_request(const hw::files::Request& /*request*/,
                                                       std::uint64_t /*connection*/) {
    return std::nullopt;
  }
};

// Items that travel between hosts: a layer's outbox, and forwarding with
// its acknowledgement or refusal.
class BridgeRelay {
 public:
  virtual ~BridgeRelay() = default;
  virtual PortResult<std::vector<hw::bridge::OutboxItem>> outbox(const hw::bridge::LayerKey& layer) = 0;
  virtual PortResult<hw::bridge::ForwardOutcome> forward(const hw::bridge::LayerKey& layer,
                                                         const std::string& from_host,
                                                         const hw::bridge::OutboxItem& item) = 0;
  virtual PortResult<void> forward_ack(const hw::bridge::LayerKey& layer, const std::string& id) = 0;
  virtual PortResult<void> forward_reject(const hw::bridge::LayerKey& layer, const std::string& id,
                                          const std::string& reason) = 0;
  // A relaying desktop's word of why the layer's items for a machine
  // cannot cross (none: they can again); it stands until that connection
  // ends (release_notes).
  virtual void note_machine(std::uint64_t /*connection*/, const hw::bridge::LayerKey& /*layer*/,
                            const std::string& /*machine*/, std::optional<std::string> /*note*/) {}
  virtual void release_notes(std::uint64_t /*connection*/) {}
};

// Terminals of canvas layers.
class BridgeTerminals {
 public:
  virtual ~BridgeTerminals() = default;
  // The bridge variables of a new terminal (empty for other peers or when
  // no bridge could be given).
  virtual EnvPairs register_terminal(const std::string& peer_id, const std::optional<std::string>& tcp) = 0;
  virtual void forget_terminal(const std::string& peer_id) = 0;
  virtual terminals::AttentionKind agent_kind(const std::string& peer_id) = 0;
  // The pairs that let a terminal's programs run the command-line tool and
  // open web addresses through it; empty when no tool is installed.
  virtual EnvPairs tool_env(const EnvPairs& requested, const std::optional<std::string>& search_path,
                            bool browser_chosen) = 0;
  // The folder of start-up files through which a terminal's shell keeps
  // the tool's folder on PATH after its own start-up files (a login shell's
  // /etc/profile sets PATH anew); none when tool_env puts no folder on
  // PATH or the files cannot be written.
  virtual std::optional<std::filesystem::path> start_files() = 0;
};

// What desktops subscribe to: note changes, canvas intents (and their
// outcomes), web addresses to open, items kept for other machines.
class BridgeStreams {
 public:
  virtual ~BridgeStreams() = default;
  virtual void subscribe_notes(std::uint64_t conn, NoteSender sender) = 0;
  virtual void subscribe_intents(IntentSender sender) = 0;
  virtual void complete_intent(const std::string& id, const hw::canvas::IntentOutcome& outcome) = 0;
  virtual void add_url_sink(UrlSink sink) = 0;
  virtual void prune_url_sinks() = 0;
  // Carriers hear of items kept for other machines; a closed sender is let
  // go. Nothing is told by bridges that relay nothing.
  virtual void subscribe_outbox(OutboxSender /*sender*/) {}
};

// The bridges as the service holds them; every member is null in a build
// without them.
struct Bridges {
  std::shared_ptr<BridgeTopology> topology;
  std::shared_ptr<BridgeRelay> relay;
  std::shared_ptr<BridgeTerminals> terminals;
  std::shared_ptr<BridgeStreams> streams;

  // One object that does every job.
  template <typename All>
  static Bridges of(const std::shared_ptr<All>& all) {
    return Bridges{all, all, all, all};
  }
};

}  // namespace korvaled::ports
