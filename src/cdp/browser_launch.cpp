#include "cdp/browser.h"

namespace cdp {

Result<std::filesystem::path> find_browser(const std::optional<std::string>&, const std::optional<std::string>&) {
  return std::unexpected(CdpError::no_browser());
}
void close_stale(std::uint16_t) {}
Result<Browser> Browser::launch(const std::filesystem::path&, const std::filesystem::path&, const LaunchOptions&) {
  return std::unexpected(CdpError::protocol("not built yet"));
}
Browser::Browser(Browser&&) noexcept = default;
Browser& Browser::operator=(Browser&&) noexcept = default;
Browser::~Browser() = default;
bool Browser::is_running() { return false; }
void Browser::end() {}

}  // namespace cdp
