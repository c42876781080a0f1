/*
 * Settles what two sides can speak: negotiate() intersects the protocol ranges and then the schema
 * ranges through highest_common(), and the first pair without a common version ends it with an
 * error. When both succeed, it filters the client's words through has_capability() and returns
 * them with the host's epoch. Nothing is kept between calls.
 */
#include "host_wire/handshake.h"

#include <algorithm>

#include <fmt/format.h>

namespace host_wire {
namespace {

struct Common {
  bool ok;
  uint16_t version;
};

// The overlap of two closed ranges runs from the larger minimum to the smaller maximum. 1..3 and
// 2..5 give 2..3, so version 3; 1..2 and 3..4 give low 3 above high 2, so ok is false and the
// version means nothing.
Common highest_common(VersionRange a, VersionRange b) {
  const uint16_t low = std::max(a.minimum, b.minimum);
  const uint16_t high = std::min(a.maximum, b.maximum);
  return {low <= high, high};
}

StructuredError incompatible(VersionRange client, VersionRange host) {
  return {ErrorCode::IncompatibleVersion, fmt::format("no compatible version between {}..={} and {}..={}",
                                                      client.minimum, client.maximum, host.minimum, host.maximum)};
}

}  // namespace

std::vector<std::string> all_capabilities() { return {kCapabilities.begin(), kCapabilities.end()}; }

HandshakeRequest client_handshake_request() { return {kProtocolRange, kSchemaRange, all_capabilities()}; }

std::expected<NegotiatedHandshake, StructuredError> negotiate(const HandshakeRequest& request,
                                                              VersionRange host_protocols, VersionRange host_schemas,
                                                              std::span<const std::string> offered,
                                                              uint64_t host_epoch) {
  const Common protocol = highest_common(request.protocol_versions, host_protocols);
  if (!protocol.ok) return std::unexpected(incompatible(request.protocol_versions, host_protocols));
  const Common schema = highest_common(request.schema_versions, host_schemas);
  if (!schema.ok) return std::unexpected(incompatible(request.schema_versions, host_schemas));

  NegotiatedHandshake out{protocol.version, schema.version, {}, host_epoch};
  // Walking the client's list keeps its order and any repeats.
  for (const std::string& word : request.capabilities) {
    if (has_capability(offered, word)) out.capabilities.push_back(word);
  }
  return out;
}

bool has_capability(std::span<const std::string> words, std::string_view word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

}  // namespace host_wire
