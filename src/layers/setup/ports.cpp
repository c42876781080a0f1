
#include "layers/setup/setup.h"
#include "platform/sys/tcp.h"
#include "platform/text/utf8.h"

namespace layers::setup {

namespace {

constexpr std::uint32_t kFirstPort = 41000;
constexpr std::uint32_t kSlotDistance = 10;
constexpr std::uint32_t kLastPort = 65535;
// Every port of the range once: past that, no port can be had.
constexpr std::uint32_t kRingSize = kLastPort - kFirstPort + 1;

std::uint32_t next_port(std::uint32_t port) { return port >= kLastPort ? kFirstPort : port + 1; }

bool opens(std::uint16_t port) { return sys::tcp_listen_loopback(port, 1).has_value(); }

char env_char(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return c;
  return '_';
}

// One "_" per character, so a multi-byte character is one "_" too.
std::string env_name(std::string_view port_name) {
  std::string out = "KORVALE_PORT_";
  for (size_t at = 0; at < port_name.size();) {
    const text::Decoded d = text::decode(port_name, at);
    out.push_back(d.code_point < 0x80 ? env_char(port_name[at]) : '_');
    at += d.length;
  }
  return out;
}

}  // namespace

std::expected<std::vector<LayerPort>, LayerError> allocate_ports(const std::vector<std::string>& names,
                                                                 std::uint32_t slot,
                                                                 const std::vector<std::uint16_t>& taken) {
  std::uint32_t candidate = kFirstPort + kSlotDistance * slot;  // wraps as unsigned arithmetic does
  if (candidate > kLastPort) candidate = kFirstPort;
  // One flag per port: taken by another layer, or given in this call.
  std::vector<bool> unavailable(kLastPort + 1, false);
  for (const std::uint16_t port : taken) unavailable[port] = true;
  std::vector<LayerPort> given;
  for (const std::string& name : names) {
    bool found = false;
    for (std::uint32_t tried = 0; tried < kRingSize && !found; ++tried, candidate = next_port(candidate)) {
      const auto port = static_cast<std::uint16_t>(candidate);
      if (unavailable[port] || !opens(port)) continue;
      unavailable[port] = true;
      given.push_back(LayerPort{name, port});  // the loop steps on to p + 1 for the next name
      found = true;
    }
    if (!found) return std::unexpected(LayerError{LayerError::NoFreePort{name, kFirstPort, kLastPort}});
  }
  return given;
}

EnvList layer_env(std::string_view layer, const std::vector<LayerPort>& ports) {
  EnvList env;
  env.emplace_back("KORVALE_LAYER", std::string(layer));
  if (!ports.empty()) env.emplace_back("PORT", std::to_string(ports.front().port));
  for (const LayerPort& port : ports) env.emplace_back(env_name(port.name), std::to_string(port.port));
  return env;
}

}  // namespace layers::setup
