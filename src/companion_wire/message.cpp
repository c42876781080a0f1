/*
 * Writes and reads wire JSON through the Describe specializations beside the types, reducing a
 * parse error to nullopt.
 */
#include "companion_wire/message.h"

namespace companion_wire {

std::string write_envelope(const Envelope& envelope) { return json::write(envelope); }

std::string write_message(const Message& message) { return json::write(message); }

std::optional<Envelope> read_envelope(std::string_view text) {
  auto envelope = json::read<Envelope>(text);
  if (!envelope) return std::nullopt;
  return std::move(*envelope);
}

// The table row decides, so a new kind needs no change here.
bool answers_by_name(const Message& message) { return row_of(message).answers_by_name; }

}  // namespace companion_wire
