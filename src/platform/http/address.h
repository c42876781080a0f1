#pragma once

#include <string_view>

// What the client reads out of an address before it goes there.
namespace http {

// Whether `url` is plain "http://" to 127.0.0.1 or localhost. The host is
// the parsed authority's: an authority with user information ("@") or a
// port that is not a number is refused.
bool loopback_http(std::string_view url);

// "scheme://authority" of an address: where credentials may go.
std::string_view origin_of(std::string_view url);

// "host:port" of an address ("127.0.0.1:8080", "korvale.example"), for
// texts; credentials in the address never reach a text.
std::string_view address_shown(std::string_view url);

// Whether libcurl's URL parser takes `url` whole.
bool parses(std::string_view url);

// True for an address no public service lives at: loopback, unspecified,
// private, shared (carrier-grade NAT), link-local, unique-local, multicast
// or broadcast, IPv4 inside IPv6 included. Text that is no numeric address
// counts as local.
bool is_local_address(std::string_view numeric);

}  // namespace http
