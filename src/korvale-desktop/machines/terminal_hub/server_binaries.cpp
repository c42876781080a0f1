#include "korvale-desktop/machines/terminal_hub/server_binaries.h"

#include "korvale-desktop/desk/shared_state/guarded.h"
#include "korvale-desktop/machines/shipped/shipped.h"

namespace korvale_desktop::machines::terminal_hub {
namespace {

// Set once at start-up, read by every connection attempt of every hub.
desk::shared_state::Guarded<std::optional<std::filesystem::path>>& configured() {
  static desk::shared_state::Guarded<std::optional<std::filesystem::path>> folder;
  return folder;
}

}  // namespace

void configure_server_dir(std::optional<std::filesystem::path> folder) { configured().set(std::move(folder)); }

std::optional<std::filesystem::path> servers_folder() {
  if (auto folder = configured().copy()) return folder;
  return shipped::shipped_dir("servers");
}

host_client::remote::ServerBinaries server_binaries() {
  const auto folder = servers_folder();
  if (!folder) return {};
  return host_client::remote::server_binaries_in(*folder);
}

}  // namespace korvale_desktop::machines::terminal_hub
