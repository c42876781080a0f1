/*
 * Converts relay operations to and from JSON through their json::Describe specialisations; a
 * failed read becomes std::nullopt.
 */
#include "companion_wire/relay_op.h"

namespace companion_wire {

std::string CloudRelayOp::to_text() const { return json::write(*this); }

std::optional<CloudRelayOp> CloudRelayOp::from_text(std::string_view text) {
  auto op = json::read<CloudRelayOp>(text);
  if (!op) return std::nullopt;
  return std::move(*op);
}

}  // namespace companion_wire
