/*
 * Builds the immediate answers among the outcomes and reads them back.
 */
#include "bridge_core/outcome.h"

namespace bridge_core {

Outcome reply(bridge_wire::WireResponse response) { return outcome::Reply{std::move(response)}; }

Outcome err(bridge_wire::ErrorCode code, std::string message) {
  return outcome::Reply{bridge_wire::error(code, std::move(message))};
}

Outcome identified(std::string endpoint) {
  return outcome::Reply{bridge_wire::WireResponse::Identified{std::move(endpoint)}};
}

// The pointer leads into the outcome passed in, so that outcome must outlive its use.
const bridge_wire::WireResponse* reply_of(const Outcome& outcome) {
  const auto* r = std::get_if<outcome::Reply>(&outcome);
  return r ? &r->response : nullptr;
}

}  // namespace bridge_core
