/*
 * Tells the busy refusal from other answers, paces the resending of a request and numbers
 * requests.
 */
#include "bridge_wire/busy_retry.h"

#include <fmt/format.h>

namespace bridge_wire {

bool is_busy(const WireResponse& response) {
  const auto* e = response.get_if<WireResponse::Error>();
  return e && e->code == ErrorCode::Conflict && e->message == kBusyMessage;
}

WireResponse busy() { return error(ErrorCode::Conflict, std::string(kBusyMessage)); }

std::optional<std::chrono::milliseconds> BusyRetry::after(const WireResponse& answer) {
  // The count never restarts, so a new request needs a fresh BusyRetry.
  ++answers_;
  if (!is_busy(answer)) return std::nullopt;
  if (answers_ == 1) return std::chrono::milliseconds(200);
  if (answers_ == 2) return std::chrono::milliseconds(1000);
  return std::nullopt;
}

// fetch_add returns the old count, hence the + 1.
std::string RequestIds::next() { return fmt::format("cli-{}-{}", pid_, counter_.fetch_add(1) + 1); }

}  // namespace bridge_wire
