#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "relay_client/push.h"

// The one POST of a push message, on a client of its own.
namespace relay_client::push::detail {

// The answer's status, or why no answer came. Every address the client
// connects to is checked as its socket opens (unless the transport allows
// local ones): a device cannot point the desktop at a service of its own
// network, not even with a name whose answer changes between lookups.
std::expected<long, std::string> post(const std::string& endpoint, const std::string& body,
                                      const std::string& authorization, const Transport& transport);

// True for an address no push service lives at: loopback, unspecified,
// private, shared (carrier-grade NAT), link-local, unique-local, multicast
// or broadcast, IPv4 inside IPv6 included.
bool is_local_address(std::string_view numeric);

}  // namespace relay_client::push::detail
