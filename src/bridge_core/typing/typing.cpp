#include "bridge_core/typing/typing.h"

#include <fmt/format.h>

#include "bridge_core/safe_text.h"

namespace bridge_core {

bool Typing::typeable(BridgeHost& host, uint64_t node) const {
  return peers_.types_into(node) && host.has_running_terminal(node);
}

bool Typing::at_ready_prompt(BridgeHost& host, uint64_t node) const {
  if (!typeable(host, node)) return false;
  return host_wire::attention::steady_prompt(host.ready_since(node), host.now_ms());
}

bool Typing::past_its_start(BridgeHost& host, uint64_t node) const {
  const auto status = host.attention(node);
  if (!status) return true;
  if (status->state == host_wire::attention::State::Starting) return false;
  return !(status->state == host_wire::attention::State::Running &&
           status->source == host_wire::attention::Source::Process);
}

HostResult Typing::type_into(BridgeHost& host, uint64_t node, std::string_view text, bool submit) {
  if (!at_ready_prompt(host, node)) {
    return std::unexpected(HostFailure::held(fmt::format("{} is not at its prompt", peers_.label(node))));
  }
  return host.send_text(node, safe_text::for_terminal(text), submit);
}

void Typing::notify(BridgeHost& host, uint64_t node, std::string text, bool submit) {
  if (!typeable(host, node)) return;
  const auto found = kept_.find(node);
  // Behind what waits already, so they go in in order.
  if ((found == kept_.end() || found->second.empty()) && at_ready_prompt(host, node)) {
    // A failure of the host's own loses the notice, as it always did.
    auto typed = type_into(host, node, text, submit);
    if (typed || typed.error().kind != HostFailure::Kind::Held) return;
  }
  auto& kept = kept_[node];
  // An agent that never comes back to its prompt keeps only its latest.
  constexpr size_t kMostKept = 32;
  if (kept.size() >= kMostKept) kept.pop_front();
  kept.push_back({host.terminal_run(node), std::move(text), submit});
}

void Typing::type_kept(BridgeHost& host) {
  for (auto it = kept_.begin(); it != kept_.end();) {
    const uint64_t node = it->first;
    auto& kept = it->second;
    // Another start of its terminal never heard of what they tell, nor
    // does an agent no longer on the canvas.
    const auto run = peers_.types_into(node) ? host.terminal_run(node) : std::nullopt;
    std::erase_if(kept, [&](const KeptText& k) { return !run || k.run != run; });
    // One at a time: what is typed takes the prompt until the program is
    // back at it.
    if (!kept.empty() && at_ready_prompt(host, node)) {
      auto typed = type_into(host, node, kept.front().text, kept.front().submit);
      if (typed || typed.error().kind != HostFailure::Kind::Held) kept.pop_front();
    }
    it = kept.empty() ? kept_.erase(it) : std::next(it);
  }
}

}  // namespace bridge_core
