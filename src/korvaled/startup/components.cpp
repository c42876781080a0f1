#include "korvaled/startup/components.h"

#include "korvaled/attention/attention_service.h"
#include "korvaled/services/workspaces.h"

namespace korvaled::startup {

// The components this build links: bridges, the hook listener, attention
// streams, usage statistics, host-kept canvases, portals, askpass offers and
// the relayer each fill their slot here.
Components available() {
  Components c;
  c.attention = attention::over_registry;
  c.workspaces = [](const std::filesystem::path& folder) {
    return std::make_shared<services::workspaces::Workspaces>(folder);
  };
  return c;
}

std::vector<std::string_view> missing_steps(const Components& c) {
  const std::pair<bool, std::string_view> steps[] = {
      {bool(c.bind_hook_listener), "hook listener"},
      {bool(c.bridge_address), "bridge TCP address"},
      {bool(c.installed_cli), "plain tool link for agents"},
      {bool(c.install_skills), "agent skills"},
      {bool(c.attention), "attention hub"},
      {bool(c.open_stats), "usage statistics"},
      {bool(c.usage_scan), "usage scan"},
      {bool(c.bridges), "bridges"},
      {bool(c.workspaces), "host-kept canvases"},
      {bool(c.portals), "portals"},
      {bool(c.askpass_offers), "askpass offers"},
      {bool(c.start_relayer), "relayer"},
  };
  std::vector<std::string_view> missing;
  for (const auto& [present, name] : steps) {
    if (!present) missing.push_back(name);
  }
  return missing;
}

}  // namespace korvaled::startup
