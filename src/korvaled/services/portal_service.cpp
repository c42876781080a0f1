/*
 * Creates the portal hub with its profile folder under the state folder, and passes on a single
 * shutdown.
 */
#include "korvaled/services/portal_service.h"

namespace korvaled::services::portals {

PortalService::PortalService(const std::filesystem::path& state_dir, std::optional<std::string> korvale_browser,
                             std::optional<std::string> path)
    : hub_(std::make_shared<::portals::PortalHub>(state_dir / kProfileFolder, std::nullopt,
                                                  std::move(korvale_browser), std::move(path))) {}

void PortalService::shutdown() {
  // exchange reads and sets in one step, so concurrent callers can't both reach the hub.
  if (shut_.exchange(true)) return;
  hub_->shutdown();
}

}  // namespace korvaled::services::portals
