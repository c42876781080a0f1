/*
 * Carries out a bridge's requests for one layer by passing them to the services all layers share.
 * Terminal calls turn the node id into a peer address with terminal() and go to TerminalAccess;
 * note calls look the file up in the NoteMap shared with the topology sync. Failures from the
 * bridges' own code pass through TRY and to_error to become a HostFailure. The object's own fields
 * are const, so changing state lives behind the shared pointers.
 */
#include "korvaled/bridges/host_port/daemon_host.h"

#include <fmt/format.h>

#include <chrono>
#include <limits>

#include "platform/errors/try.h"
#include "platform/sys/atomic_file.h"
#include "platform/sys/time.h"
#include "platform/text/utf8.h"
#include "store/path_text.h"

namespace korvaled::bridges {

namespace {
constexpr std::string_view kTarget = "korvaled::bridges";
}

// Only the message survives: NotFound or Unavailable reaches the bridge as Io, so a caller there
// cannot branch on the original code.
bridge_core::HostFailure to_error(std::type_identity<bridge_core::HostFailure>, Error error) {
  return bridge_core::HostFailure::io(std::move(error.message));
}

std::uint64_t wall_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // The sign is tested before the cast to unsigned; one millisecond before the epoch would
  // otherwise become 18446744073709551615.
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// No program counts as a shell. The four listed names give AgentHooks, and any other name gives
// Agent. The match is exact, so a different spelling or letter case falls through to Agent.
AttentionKind kind_for(const std::optional<std::string>& program) {
  if (!program || *program == "shell") return AttentionKind::Shell;
  for (std::string_view hooked : {"claude_code", "copilot_cli", "gemini_cli", "grok"}) {
    if (*program == hooked) return AttentionKind::AgentHooks;
  }
  return AttentionKind::Agent;
}

// The portal runner is built from the members prefix_ and services_, as the parameters have been
// moved from by then. This relies on portals_ being declared after both in the class, since
// members are initialised in declaration order. services must not be null.
DaemonHost::DaemonHost(std::string prefix, std::string endpoint, std::shared_ptr<NoteMap> notes,
                       std::shared_ptr<const HostServices> services)
    : prefix_(std::move(prefix)),
      endpoint_(std::move(endpoint)),
      notes_(std::move(notes)),
      services_(std::move(services)),
      portals_(services_->portals ? services_->portals(prefix_) : nullptr) {}

std::string DaemonHost::terminal(std::uint64_t node) const { return fmt::format("{}:{}", prefix_, node); }

// An injected clock replaces the wall clock when set; audit() takes its times from here too.
std::uint64_t DaemonHost::now_ms() { return services_->now_ms ? services_->now_ms() : wall_ms(); }

std::optional<std::string> DaemonHost::screen(std::uint64_t node) {
  return services_->terminals->screen(terminal(node));
}

std::optional<std::uint64_t> DaemonHost::ready_since(std::uint64_t node) {
  return services_->terminals->ready_since(terminal(node));
}

bool DaemonHost::has_running_terminal(std::uint64_t node) { return services_->terminals->running(terminal(node)); }

std::optional<std::string> DaemonHost::ended(std::uint64_t node) { return services_->terminals->ended(terminal(node)); }

std::optional<std::uint64_t> DaemonHost::terminal_run(std::uint64_t node) {
  return services_->terminals->run(terminal(node));
}

std::optional<host_wire::attention::Status> DaemonHost::attention(std::uint64_t node) {
  return services_->terminals->attention(terminal(node));
}

// Empty text selects the not-running failure whatever the given kind is, so node 5 yields
// "terminal-5 is not running". With text present, kind and text pass through unchanged.
bridge_core::HostResult DaemonHost::failed(std::uint64_t node, const TerminalFailure& failure) const {
  // No running terminal has that address: nothing of its own to say.
  if (failure.text.empty()) {
    return std::unexpected(bridge_core::HostFailure::not_running(fmt::format("terminal-{} is not running", node)));
  }
  return std::unexpected(bridge_core::HostFailure{failure.kind, failure.text});
}

bridge_core::HostResult DaemonHost::send_text(std::uint64_t node, const std::string& text, bool submit) {
  auto pasted = services_->terminals->paste(terminal(node), text, submit);
  if (!pasted) return failed(node, pasted.error());
  return {};
}

bridge_core::HostResult DaemonHost::send_bytes(std::uint64_t node, std::vector<std::uint8_t> bytes) {
  auto written = services_->terminals->input(terminal(node), std::move(bytes));
  if (!written) return failed(node, written.error());
  return {};
}

// Returns a copy made under the map's mutex. A topology sync may replace the whole map right
// afterwards, so a reference into it could dangle; the copied path stays usable but may then be
// out of date.
std::expected<std::filesystem::path, Error> DaemonHost::note_path(std::uint64_t node) const {
  std::lock_guard lock(notes_->mutex);
  auto found = notes_->paths.find(node);
  if (found == notes_->paths.end()) return std::unexpected(Error::not_found(fmt::format("note-{} has no file", node)));
  return found->second;
}

std::expected<std::string, bridge_core::HostFailure> DaemonHost::read_note(std::uint64_t node) {
  auto path = TRY(note_path(node));
  auto bytes = store::read_file(path);
  if (!bytes) return std::unexpected(bridge_core::HostFailure::io(bytes.error().text()));
  // A read that succeeds without content is an empty note, not a failure.
  if (!*bytes) return std::string();
  // Bytes that are not UTF-8 are refused whole rather than repaired, so the returned string is
  // valid text.
  if (!text::is_valid_utf8(**bytes)) {
    return std::unexpected(bridge_core::HostFailure::io(fmt::format("note-{} is not UTF-8", node)));
  }
  return std::move(**bytes);
}

bridge_core::HostResult DaemonHost::write_note(std::uint64_t node, const std::string& text) {
  auto path = TRY(note_path(node));
  {
    // The per-file lock keeps this write from landing between another holder's revision check and
    // its write. It does no revision check of its own: the text replaces what is there.
    auto held = services_->note_locks->hold(path);
    if (auto written = sys::write_private(path, text); !written) {
      return std::unexpected(bridge_core::HostFailure::io(written.error().text()));
    }
  }
  // Announced only after a successful write and after the note's lock is released, so whoever
  // reacts to the change can take that lock.
  services_->notes->changed_in(prefix_, node, std::nullopt);
  return {};
}

void DaemonHost::agent_event(std::uint64_t node, const std::string& kind, const std::string& payload) {
  services_->terminals->hook_event(terminal(node), kind, payload);
}

std::optional<std::uint64_t> DaemonHost::tokens_used(std::uint64_t node, std::uint64_t since_ms) {
  return services_->terminals->tokens(terminal(node), since_ms);
}

std::optional<std::string> DaemonHost::hold(std::uint64_t node, const std::optional<std::string>& agent) {
  return services_->terminals->hold(terminal(node), agent);
}

std::shared_ptr<bridge_core::PortalRunner> DaemonHost::portals() { return portals_; }

bridge_core::HostResult DaemonHost::canvas_intent(const host_wire::canvas::IntentRequest& request) {
  // Only the failure matters here: TRY returns it converted, and a success value is dropped.
  TRY(services_->intents->send(endpoint_, request));
  return {};
}

void DaemonHost::audit(const audit::Action& action) {
  services_->audit->record(action, now_ms(), "host audit record not written");
}

bridge_core::HostResult DaemonHost::open_url(std::uint64_t node, const std::string& address) {
  // The hub gets the address first; this computer's browser is tried only when the hub returns
  // false, so one request does not open the address in both places.
  if (services_->urls->open(address)) {
    diag::info(kTarget, "web address sent to the app", {{"peer", terminal(node)}});
    return {};
  }
  TRY(browser::open(services_->opener, address));
  return {};
}

}  // namespace korvaled::bridges
