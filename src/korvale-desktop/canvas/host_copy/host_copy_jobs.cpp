/*
 * Turns load and save requests for a host's canvas into the results a sync pass works with.
 * host_load and host_push return closures that own their hub handle and workspace id, so a pass
 * can call them later on the thread start_host_job spawns, blocking there for each reply.
 * Documents coming back go through tree_of, and failures through not_connected or sync_error, so
 * the pass handles remote_sync types and not the wire's.
 */
#include "korvale-desktop/canvas/host_copy/host_copy_jobs.h"

#include "host_client/host_client.h"

namespace korvale_desktop::canvas {
namespace {

namespace rs = app_core::remote_sync;

// A document as the wire carries it; none for null.
std::optional<json::Tree> tree_of(const std::optional<host_wire::JsonValue>& value) {
  if (!value || value->is_null()) return std::nullopt;
  auto tree = json::parse_tree(value->text);
  // Text that does not parse also counts as no document; the revision beside it still reaches the
  // pass.
  if (!tree) return std::nullopt;
  return std::move(*tree);
}

rs::Error not_connected() { return {rs::Error::Kind::NotConnected, std::string(kNotConnected)}; }

rs::Error sync_error(machines::terminal_hub::RequestError error) {
  using Kind = host_client::client::ClientError::Kind;
  // The kind is chosen from the error's kind and code, not from its message, so rewording a
  // message changes no decision.
  if (error.kind == Kind::Unsupported) return {rs::Error::Kind::NoDocuments, std::move(error.message)};
  // Only the host's access rules answer a document request with this code:
  // the connection is read-only, another desktop drives the host.
  if (error.host_code == host_wire::ErrorCode::CapabilityUnavailable) {
    return {rs::Error::Kind::ReadOnly, std::move(error.message)};
  }
  return rs::Error::other(std::move(error.message));
}

}  // namespace

bool attached_writable(const machines::terminal_hub::HostCalls& hub) { return hub.writable(); }

rs::Load host_load(machines::terminal_hub::HostCalls hub, std::string workspace_id) {
  return [hub = std::move(hub), id = std::move(workspace_id)]() -> std::expected<rs::Loaded, rs::Error> {
    auto answer = hub.workspace_load(id);
    auto loaded = answer.wait_for(kHostCopyLimit);
    // Two layers to unwrap: an empty outer value means no reply came, an inner error is a reply
    // that failed.
    if (!loaded) return std::unexpected(not_connected());
    if (!*loaded) return std::unexpected(sync_error(std::move(loaded->error())));
    return rs::Loaded{(*loaded)->revision, tree_of((*loaded)->document)};
  };
}

rs::Push host_push(machines::terminal_hub::HostCalls hub, std::string workspace_id) {
  return [hub = std::move(hub), id = std::move(workspace_id)](const json::Tree& document,
                                                              std::optional<std::uint64_t> base) -> rs::PushResult {
    auto text = json::write(document);
    // A document that cannot be written as text fails here, before any request is sent.
    if (!text) return rs::push_result::Failed{rs::Error::other(text.error().text())};
    sys::OneShot<machines::terminal_hub::RequestOutcome<host_wire::workspace::SaveOutcome>> answer;
    hub.workspace_save(id, host_wire::JsonValue{std::move(*text)}, base, answer.sender());
    auto saved = answer.wait_for(kHostCopyLimit);
    if (!saved) return rs::push_result::Failed{not_connected()};
    if (!*saved) return rs::push_result::Failed{sync_error(std::move(saved->error()))};
    if (const auto* stored = std::get_if<host_wire::workspace::outcome::Saved>(&**saved)) {
      return rs::push_result::Saved{stored->revision};
    }
    // With Saved ruled out, std::get throws on anything but Conflict, so a new outcome needs its
    // own branch above.
    const auto& conflict = std::get<host_wire::workspace::outcome::Conflict>(**saved);
    return rs::push_result::Conflict{conflict.revision, tree_of(conflict.document)};
  };
}

std::optional<sys::OneShot<rs::Result>> start_host_job(const machines::terminal_hub::HostCalls& hub,
                                                       std::string thread_name, std::function<rs::Result()> pass) {
  sys::OneShot<rs::Result> answer;
  const auto started = hub.spawn(std::move(thread_name),
                                 [sender = answer.sender(), pass = std::move(pass)]() mutable { sender.send(pass()); });
  // Without a thread the pass never runs, so returning the answer would leave the caller polling
  // for a result that cannot come.
  if (!started) return std::nullopt;
  return answer;
}

}  // namespace korvale_desktop::canvas
