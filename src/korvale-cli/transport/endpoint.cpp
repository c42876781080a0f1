// Building an endpoint from the terminal's variables: which ways in there
// are, and which proxy, if any, stands before the TCP fallback.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "korvale-cli/args.h"
#include "korvale-cli/transport/endpoint.h"
#include "store/path_text.h"

namespace korvale_cli::client {
namespace {

constexpr std::string_view kTcpScheme = "tcp://";

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && is_ascii_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ascii_space(s.back())) s.remove_suffix(1);
  return s;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// Takes either letter case but no sign and no 0x prefix. Eight digits are just what 32 bits hold,
// so the value cannot overflow.
std::optional<uint32_t> hex32(std::string_view s) {
  if (s.empty() || s.size() > 8) return std::nullopt;
  uint32_t value = 0;
  for (char c : s) {
    const char l = lower(c);
    if (l >= '0' && l <= '9') {
      value = value * 16 + static_cast<uint32_t>(l - '0');
    } else if (l >= 'a' && l <= 'f') {
      value = value * 16 + static_cast<uint32_t>(l - 'a' + 10);
    } else {
      return std::nullopt;
    }
  }
  return value;
}

// A file that cannot be opened gives an empty text, in which default_gateways finds no routes;
// there is no separate error.
std::string read_file(const char* path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

Endpoint Endpoint::from_socket_value(std::string socket_value) {
  Endpoint endpoint;
  if (socket_value.starts_with(kTcpScheme)) {
    endpoint.tcp_target = socket_value.substr(kTcpScheme.size());
    endpoint.gateways = default_gateways(read_file("/proc/net/route"), read_file("/proc/net/ipv6_route"));
  }
  // Moved last, since tcp_target is copied out of it above. The path keeps the scheme.
  endpoint.path = std::move(socket_value);
  return endpoint;
}

Endpoint Endpoint::with_tcp(std::string socket_value, std::optional<std::string_view> tcp_value,
                            const Environment& env) {
  Endpoint endpoint = from_socket_value(std::move(socket_value));
  if (tcp_value) endpoint.bridge_tcp = bridge_tcp_addr(*tcp_value);
  // The fallback is the bridge's loopback listener: the token never goes to
  // another host, whatever the variable says.
  if (endpoint.bridge_tcp && !endpoint.bridge_tcp->is_loopback()) endpoint.bridge_tcp.reset();
  // Comes after the loopback check, so that a dropped address leaves no proxy behind: proxy is set
  // only together with bridge_tcp.
  if (endpoint.bridge_tcp) endpoint.proxy = proxy_for(*endpoint.bridge_tcp, env);
  return endpoint;
}

std::string Endpoint::name() const { return store::file_name_text(std::filesystem::path(path)); }

// White space is trimmed around the whole value only; a space after the scheme stays and reaches
// the parser. The scheme must be in lower case.
std::optional<net::SocketAddress> bridge_tcp_addr(std::string_view value) {
  value = trim_ascii(value);
  if (!value.starts_with(kTcpScheme)) return std::nullopt;
  return net::SocketAddress::parse(value.substr(kTcpScheme.size()));
}

std::optional<net::SocketAddress> proxy_for(const net::SocketAddress& bridge, const Environment& env) {
  std::optional<std::string_view> taken;
  for (const char* name : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"}) {
    const auto value = env.text(name);
    // A blank variable counts as unset and the search goes on. The first one with text ends it,
    // even if loopback_http then refuses its value; later variables are not tried instead.
    if (value && !trim_ascii(*value).empty()) {
      taken = value;
      break;
    }
  }
  if (!taken) return std::nullopt;
  for (const char* name : {"NO_PROXY", "no_proxy"}) {
    const auto list = env.text(name);
    // Unlike the proxy variables, where one wins, both spellings are consulted, and either list
    // can keep the proxy away.
    if (list && no_proxy_covers(*list, bridge)) return std::nullopt;
  }
  return loopback_http(*taken);
}

// Goes through the comma-separated entries until one matches: a star, an equal address, or an IPv4
// prefix with its length. Host names match nothing, since the bridge is known here by address
// only.
bool no_proxy_covers(std::string_view list, const net::SocketAddress& ip) {
  size_t start = 0;
  for (;;) {
    const size_t comma = list.find(',', start);
    const std::string_view entry =
        trim_ascii(list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (entry == "*") return true;
    if (const auto whole = net::SocketAddress::parse_ip(entry); whole && whole->same_ip(ip)) return true;
    if (const size_t slash = entry.find('/'); slash != std::string_view::npos && ip.is_v4()) {
      const std::string_view address = entry.substr(0, slash);
      const auto prefix = net::SocketAddress::parse_ip(address);
      const auto length = args::whole(entry.substr(slash + 1), 32);
      if (address.size() < 16 && prefix && prefix->is_v4() && length) {
        const uint32_t mask = *length == 0 ? 0 : ~uint32_t{0} << (32 - *length);
        if ((prefix->v4_bits() & mask) == (ip.v4_bits() & mask)) return true;
      }
    }
    // Tested after the entry is compared, so that the last one, with no comma behind it, still
    // counts.
    if (comma == std::string_view::npos) return false;
    start = comma + 1;
  }
}

std::optional<net::SocketAddress> loopback_http(std::string_view value) {
  value = trim_ascii(value);
  if (value.size() < 7 || !equals_ignoring_case(value.substr(0, 7), "http://")) return std::nullopt;
  std::string_view authority = value.substr(7);
  // Drops any path. Without a slash, find gives npos and substr keeps the whole rest.
  authority = authority.substr(0, authority.find('/'));
  std::string_view host = authority;
  uint16_t port = 80;
  // The last colon divides host and port, as an IPv6 host has colons of its own: "[::1]:3128"
  // splits into "[::1]" and 3128. With no colon at all, the port stays 80.
  if (const size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    const std::string_view before = authority.substr(0, colon);
    const bool bracket_without_port = before.ends_with(']') && !before.starts_with('[');
    if (!bracket_without_port) {
      const auto number = args::whole(authority.substr(colon + 1), 65535);
      if (!number) return std::nullopt;
      port = static_cast<uint16_t>(*number);
      host = before;
    }
  }
  while (host.starts_with('[')) host.remove_prefix(1);
  while (host.ends_with(']')) host.remove_suffix(1);
  // The name is mapped straight to the IPv4 loopback address, with no lookup; other host names
  // fail to parse below.
  if (equals_ignoring_case(host, "localhost")) return net::SocketAddress::loopback_v4(port);
  auto address = net::SocketAddress::parse_ip(host, port);
  if (!address || !address->is_loopback()) return std::nullopt;
  return address;
}

// Gives the IPv4 gateways first, then the IPv6 ones, each in table order. Lines that are too short
// or don't parse are skipped, so a damaged table costs only its bad rows.
std::vector<net::SocketAddress> default_gateways(std::string_view route_v4, std::string_view route_v6) {
  std::vector<net::SocketAddress> out;
  std::istringstream v4{std::string(route_v4)};
  std::string line;
  std::getline(v4, line);  // the column names
  while (std::getline(v4, line)) {
    std::istringstream fields(line);
    std::string iface, destination, gateway, flags;
    if (!(fields >> iface >> destination >> gateway >> flags)) continue;
    // RTF_GATEWAY: the route goes through the gateway; numbers are hex in
    // the kernel's byte order, which is little-endian here.
    const auto flag_bits = hex32(flags);
    const auto raw_gateway = hex32(gateway);
    if (destination != "00000000" || !flag_bits || (*flag_bits & 0x2) == 0 || !raw_gateway) continue;
    const uint32_t raw = *raw_gateway;
    // The lowest byte is the first number: 010011AC holds AC, 11, 00 and 01 from the low end,
    // which gives 172.17.0.1.
    const std::string dotted = std::to_string(raw & 0xFF) + "." + std::to_string((raw >> 8) & 0xFF) + "." +
                               std::to_string((raw >> 16) & 0xFF) + "." + std::to_string(raw >> 24);
    if (auto address = net::SocketAddress::parse_ip(dotted)) out.push_back(*address);
  }
  std::istringstream v6{std::string(route_v6)};
  // This table has no line of column names, so its first line already counts.
  while (std::getline(v6, line)) {
    std::istringstream fields(line);
    std::string destination, destination_length, source, source_length, next_hop;
    if (!(fields >> destination >> destination_length >> source >> source_length >> next_hop)) continue;
    // A default route has an all-zero destination of length 00, and an all-zero next hop means
    // there is no gateway. The size check also keeps the substr calls below within the text, as a
    // start past the end would throw.
    if (destination != std::string(32, '0') || destination_length != "00" || next_hop == std::string(32, '0') ||
        next_hop.size() != 32) {
      continue;
    }
    std::string text;
    // Puts a colon between the eight groups of four digits, the full form of an IPv6 address, with
    // zeros not shortened.
    for (size_t k = 0; k < 32; k += 4) {
      if (k > 0) text += ':';
      text += next_hop.substr(k, 4);
    }
    if (auto address = net::SocketAddress::parse_ip(text)) out.push_back(*address);
  }
  return out;
}

}  // namespace korvale_cli::client
