#include "korvale-desktop/machines/terminal_hub/remote/server_binaries.h"

#include "korvale-desktop/machines/shipped/shipped.h"

namespace korvale_desktop::machines::terminal_hub {

std::optional<std::filesystem::path> servers_folder(std::optional<std::filesystem::path> configured) {
  if (configured) return configured;
  return shipped::shipped_dir("servers");
}

host_client::remote::ServerBinaries server_binaries(const std::optional<std::filesystem::path>& folder) {
  if (!folder) return {};
  return host_client::remote::server_binaries_in(*folder);
}

}  // namespace korvale_desktop::machines::terminal_hub
