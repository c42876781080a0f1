/*
 * Answers the relay pass from either end of a layer, turning typed errors into text on the way.
 * LocalPort calls this service's bridges directly, while LinkPort asks the far side through its
 * client and notes in carried_ that the link was of use. Nothing here sets that flag back, so it
 * holds for the port's lifetime.
 */
#include "korvaled/relayer/relay_ports.h"

#include <chrono>

namespace korvaled::relayer {

namespace {
constexpr auto kFarOutboxLimit = std::chrono::seconds(2);

// The answer with its error in words: the relay pass keeps its problems and
// its retries' reasons as text.
template <typename T, typename E>
std::expected<T, std::string> texted(std::expected<T, E> answer) {
  if (!answer) return std::unexpected(answer.error().text());
  // A void answer has no value to move out, so success is returned as an empty expected.
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*answer);
  }
}
}  // namespace

std::expected<std::vector<hb::OutboxItem>, std::string> LocalPort::outbox() { return texted(bridges_.outbox(layer_)); }

std::expected<hb::ForwardOutcome, std::string> LocalPort::forward(const std::string& from_host, hb::OutboxItem item) {
  return texted(bridges_.forward(layer_, from_host, item));
}

std::expected<void, std::string> LocalPort::ack(const std::string& id) {
  return texted(bridges_.forward_ack(layer_, id));
}

std::expected<void, std::string> LocalPort::reject(const std::string& id, const std::string& reason) {
  return texted(bridges_.forward_reject(layer_, id, reason));
}

bool LocalPort::still_mine() {
  const auto now = server::relay_lease::Clock::now();
  // A running grant settles it; the waiting claim is looked up only when no desktop relays the
  // endpoint.
  if (leases_.desktop_relays(endpoint_, now)) return false;
  return !leases_.claim_waiting(endpoint_);
}

std::expected<std::vector<hb::OutboxItem>, std::string> LinkPort::outbox() {
  auto items = texted(client_->bridge_outbox_within(layer_, kFarOutboxLimit));
  // Items still waiting count as use before one has crossed; an empty or failed answer leaves the
  // flag as it was.
  if (items && !items->empty()) carried_ = true;
  return items;
}

std::expected<hb::ForwardOutcome, std::string> LinkPort::forward(const std::string& from_host, hb::OutboxItem item) {
  auto answer = texted(client_->bridge_forward(layer_, from_host, std::move(item)));
  // A Retry leaves the item uncrossed, so it does not count as use.
  if (answer && !std::holds_alternative<hb::outcome::Retry>(*answer)) carried_ = true;
  return answer;
}

std::expected<void, std::string> LinkPort::ack(const std::string& id) {
  auto done = texted(client_->forward_ack(layer_, id));
  if (done) carried_ = true;
  return done;
}

std::expected<void, std::string> LinkPort::reject(const std::string& id, const std::string& reason) {
  auto done = texted(client_->forward_reject(layer_, id, reason));
  if (done) carried_ = true;
  return done;
}

}  // namespace korvaled::relayer
