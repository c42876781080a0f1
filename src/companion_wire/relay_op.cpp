#include "companion_wire/relay_op.h"

namespace companion_wire {

std::string RelayOp::to_text() const { return json::write(*this); }

std::optional<RelayOp> RelayOp::from_text(std::string_view text) {
  auto op = json::read<RelayOp>(text);
  if (!op) return std::nullopt;
  return std::move(*op);
}

}  // namespace companion_wire
