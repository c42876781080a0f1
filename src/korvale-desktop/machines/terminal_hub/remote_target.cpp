#include "korvale-desktop/machines/terminal_hub/remote_target.h"

#include <fmt/format.h>

#include "host_client/remote.h"
#include "platform/text/utf8.h"

namespace korvale_desktop::machines::terminal_hub {
namespace {

// The state folder's last plain name; none when the path ends at its root
// or in "..", where no name would say which folder it is.
std::optional<std::string> last_name(const std::filesystem::path& path) {
  std::optional<std::filesystem::path> last;
  for (const auto& part : path.relative_path()) {
    if (part.empty() || part == ".") continue;
    last = part;
  }
  if (!last || *last == "..") return std::nullopt;
  return text::lossy_utf8(last->native());
}

std::size_t mix(std::size_t seed, std::size_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}

}  // namespace

const std::string* RemoteTarget::server() const {
  if (const auto* ssh = std::get_if<remote_target::Ssh>(this)) return &ssh->server;
  if (const auto* wsl = std::get_if<remote_target::Wsl>(this)) return &wsl->server;
  return nullptr;
}

std::string label(const RemoteTarget& target) {
  if (const auto* ssh = std::get_if<remote_target::Ssh>(&target)) return ssh->host;
  if (const auto* wsl = std::get_if<remote_target::Wsl>(&target)) return fmt::format("WSL {}", wsl->distro);
  const auto& stand_in = std::get<remote_target::StandIn>(target);
  if (auto name = last_name(stand_in.state_dir)) return fmt::format("{} (local stand-in)", *name);
  return "local stand-in";
}

std::optional<std::filesystem::path> link_socket(const std::filesystem::path& state_root, const RemoteTarget& target) {
  const auto* ssh = std::get_if<remote_target::Ssh>(&target);
  if (ssh == nullptr) return std::nullopt;
  return host_client::remote::link_socket(state_root / "ssh", ssh->host, ssh->port);
}

}  // namespace korvale_desktop::machines::terminal_hub

std::size_t std::hash<korvale_desktop::machines::terminal_hub::RemoteTarget>::operator()(
    const korvale_desktop::machines::terminal_hub::RemoteTarget& target) const noexcept {
  namespace rt = korvale_desktop::machines::terminal_hub::remote_target;
  using korvale_desktop::machines::terminal_hub::mix;
  std::size_t seed = target.index();
  const std::hash<std::string> text;
  if (const auto* ssh = std::get_if<rt::Ssh>(&target)) {
    seed = mix(seed, text(ssh->host));
    seed = mix(seed, ssh->port ? 1u + *ssh->port : 0u);
    return mix(seed, text(ssh->server));
  }
  if (const auto* wsl = std::get_if<rt::Wsl>(&target)) return mix(mix(seed, text(wsl->distro)), text(wsl->server));
  // hash_value agrees with path equality: it hashes the components.
  const auto& stand_in = std::get<rt::StandIn>(target);
  return mix(mix(seed, std::filesystem::hash_value(stand_in.program)), std::filesystem::hash_value(stand_in.state_dir));
}
