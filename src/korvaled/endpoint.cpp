/*
 * Converts an EndpointInfo to JSON text and back through its json::Describe record; parse drops
 * the reader's error and returns nothing.
 */
#include "korvaled/endpoint.h"

namespace korvaled::endpoint {

std::string encode(const EndpointInfo& info) { return json::write_pretty(info); }

std::optional<EndpointInfo> parse(std::string_view text) {
  auto info = json::read<EndpointInfo>(text);
  if (!info) return std::nullopt;
  return *info;
}

}  // namespace korvaled::endpoint
