#include "model/machines.h"

#include <charconv>

namespace model::workspace {
namespace {

constexpr std::string_view kWslPrefix = "wsl:";

// A trailing ":<port>" (1 to 65535, a leading "+" allowed) split off a host
// that has no other ":"; anything else stays all host. Port 0 is no port:
// ssh would refuse it later with a less clear word.
std::optional<uint16_t> split_port(std::string_view& host) {
  const size_t colon = host.rfind(':');
  if (colon == std::string_view::npos || host.find(':') != colon) return std::nullopt;
  std::string_view digits = host.substr(colon + 1);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  uint16_t port = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (ec != std::errc() || end != digits.data() + digits.size() || port == 0) return std::nullopt;
  host = host.substr(0, colon);
  return port;
}

}  // namespace

RemoteBinding RemoteBinding::for_address(std::string_view address, std::string_view workspace_id,
                                         std::string_view project_root) {
  RemoteBinding binding;
  binding.remote_workspace_id = std::string(workspace_id);
  binding.remote_project_root = std::string(project_root);
  if (address.starts_with(kWslPrefix)) {
    binding.server_id = std::string(address);
    binding.ssh.host_alias = std::string(address);
    return binding;
  }
  std::string_view host = address;
  if (const size_t at = address.find('@'); at != std::string_view::npos) {
    binding.ssh.user = std::string(address.substr(0, at));
    host = address.substr(at + 1);
  }
  binding.ssh.port = split_port(host);
  binding.server_id = std::string(host);
  binding.ssh.host_alias = std::string(host);
  return binding;
}

}  // namespace model::workspace
