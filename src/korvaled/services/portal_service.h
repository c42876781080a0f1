#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "korvaled/ports/host_services.h"
#include "portals/hub.h"

// The service's portal hub: one browser for every portal of every desktop
// and layer bridge, its profile in "browser" under the state folder. The
// browser starts on the first portal operation, not here.
namespace korvaled::services::portals {

inline constexpr std::string_view kProfileFolder = "browser";

class PortalService final : public ports::Portals {
 public:
  // `korvale_browser` and `path` as start-up read them: the browser is
  // chosen from them when the first page opens.
  PortalService(const std::filesystem::path& state_dir, std::optional<std::string> korvale_browser,
                std::optional<std::string> path);

  std::shared_ptr<::portals::PortalHub> hub() override { return hub_; }
  // Only the first call does anything: the browser ends with it.
  void shutdown() override;

 private:
  const std::shared_ptr<::portals::PortalHub> hub_;
  std::atomic<bool> shut_{false};
};

}  // namespace korvaled::services::portals
