/*
 * Answers hook requests by finding the bridge registered for an endpoint. The three methods share
 * one pattern: bridges_mutex_ covers only the map lookup and the copy of the shared pointer, and
 * the bridge is used after that mutex is released. The copy keeps the Shared alive if its entry
 * leaves the map meanwhile, and a slow request does not block lookups for other endpoints.
 */
#include "korvaled/bridges/bridges.h"

namespace korvaled::bridges {

std::optional<bridge_wire::WireResponse> Bridges::serve_hook(const std::string& endpoint,
                                                             const bridge_wire::WireRequest& request) {
  std::shared_ptr<Shared> shared;
  {
    std::lock_guard lock(bridges_mutex_);
    auto found = bridges_.find(endpoint);
    if (found == bridges_.end()) return std::nullopt;
    shared = found->second.shared();
  }
  return shared->serve_request(request);
}

// No value comes back for a command other than AgentEvent, for an unknown endpoint, and when
// subagent_refusal itself returns none.
std::optional<std::string> Bridges::hook_refusal(const std::string& endpoint, const bridge_wire::WireRequest& request) {
  const auto* event = request.command.get_if<bridge_wire::WireCommand::AgentEvent>();
  if (event == nullptr) return std::nullopt;
  std::shared_ptr<Shared> shared;
  {
    std::lock_guard lock(bridges_mutex_);
    auto found = bridges_.find(endpoint);
    if (found == bridges_.end()) return std::nullopt;
    shared = found->second.shared();
  }
  auto locked = shared->lock();
  return locked.bridge().subagent_refusal(request.auth, event->payload);
}

bool Bridges::hook_knows_terminal(const std::string& endpoint, const bridge_wire::WireAuth& auth) {
  std::shared_ptr<Shared> shared;
  {
    std::lock_guard lock(bridges_mutex_);
    auto found = bridges_.find(endpoint);
    if (found == bridges_.end()) return false;
    shared = found->second.shared();
  }
  // The temporary from lock() lives until the whole expression ends, so authenticate runs while it
  // is still held.
  return shared->lock().bridge().authenticate(auth).has_value();
}

}  // namespace korvaled::bridges
