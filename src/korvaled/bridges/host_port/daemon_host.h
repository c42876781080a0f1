#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

#include "bridge_core/host.h"
#include "korvaled/bridges/files/layer_files.h"
#include "korvaled/bridges/files/note_locks.h"
#include "korvaled/bridges/host_port/audit_trail.h"
#include "korvaled/bridges/host_port/browser.h"
#include "korvaled/bridges/host_port/hubs.h"
#include "korvaled/bridges/host_port/terminal_access.h"

// How one layer's bridge reaches the service: its terminals by peer
// address, its notes through the layer's note-path map, the desktops
// through the intent, note and web-address hubs, this computer's browser,
// the host audit log and the layer's portals. The bridge calls every one
// with its lock held, so none of them touches a bridge.
namespace korvaled::bridges {

// The layer's note files, replaced whole at every topology sync.
struct NoteMap {
  std::mutex mutex;
  NotePaths paths;
};

// What every layer's host shares.
struct HostServices {
  std::shared_ptr<TerminalAccess> terminals;
  std::shared_ptr<IntentHub> intents = std::make_shared<IntentHub>();
  std::shared_ptr<NoteHub> notes = std::make_shared<NoteHub>();
  std::shared_ptr<UrlHub> urls = std::make_shared<UrlHub>();
  std::shared_ptr<NoteLocks> note_locks = std::make_shared<NoteLocks>();
  std::shared_ptr<AuditTrail> audit;
  browser::Opener opener;
  // A layer's portal runner by its text form; none when the host has no
  // browser portals.
  std::function<std::shared_ptr<bridge_core::PortalRunner>(const std::string& prefix)> portals;
  std::function<std::uint64_t()> now_ms;
};

class DaemonHost final : public bridge_core::BridgeHost {
 public:
  DaemonHost(std::string prefix, std::string endpoint, std::shared_ptr<NoteMap> notes,
             std::shared_ptr<const HostServices> services);

  std::uint64_t now_ms() override;
  std::optional<std::string> screen(std::uint64_t node) override;
  std::optional<std::uint64_t> ready_since(std::uint64_t node) override;
  bool has_running_terminal(std::uint64_t node) override;
  std::optional<std::uint64_t> terminal_run(std::uint64_t node) override;
  std::optional<std::string> ended(std::uint64_t node) override;
  std::optional<host_wire::attention::Status> attention(std::uint64_t node) override;
  bridge_core::HostResult send_text(std::uint64_t node, const std::string& text, bool submit) override;
  bridge_core::HostResult send_bytes(std::uint64_t node, std::vector<std::uint8_t> bytes) override;
  std::expected<std::string, bridge_core::HostFailure> read_note(std::uint64_t node) override;
  bridge_core::HostResult write_note(std::uint64_t node, const std::string& text) override;
  void agent_event(std::uint64_t node, const std::string& kind, const std::string& payload) override;
  std::optional<std::uint64_t> tokens_used(std::uint64_t node, std::uint64_t since_ms) override;
  std::optional<std::string> hold(std::uint64_t node, const std::optional<std::string>& agent) override;
  std::shared_ptr<bridge_core::PortalRunner> portals() override;
  bridge_core::HostResult canvas_intent(const host_wire::canvas::IntentRequest& request) override;
  void audit(const audit::Action& action) override;
  bridge_core::HostResult open_url(std::uint64_t node, const std::string& address) override;

  // The peer address of the layer's node.
  std::string terminal(std::uint64_t node) const;
  // NotFound when the topology gave the note no file.
  std::expected<std::filesystem::path, Error> note_path(std::uint64_t node) const;

 private:
  bridge_core::HostResult failed(std::uint64_t node, const TerminalFailure& failure) const;

  const std::string prefix_;
  const std::string endpoint_;
  const std::shared_ptr<NoteMap> notes_;
  const std::shared_ptr<const HostServices> services_;
  const std::shared_ptr<bridge_core::PortalRunner> portals_;
};

// A failure of the bridges' own as the bridge takes it (TRY converts with
// it): none is a terminal that runs nothing or takes no more input, so each
// is Io, in the same words.
bridge_core::HostFailure to_error(std::type_identity<bridge_core::HostFailure>, Error error);

// Wall-clock milliseconds since the Unix epoch; 0 before it.
std::uint64_t wall_ms();

}  // namespace korvaled::bridges
