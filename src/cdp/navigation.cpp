#include "cdp/page.h"

namespace cdp {

Result<Location> Page::navigate(const std::string&) { return std::unexpected(CdpError::protocol("not built yet")); }
Result<void> Page::reload() { return std::unexpected(CdpError::protocol("not built yet")); }
Result<std::optional<Location>> Page::go(std::int64_t) { return std::unexpected(CdpError::protocol("not built yet")); }
Result<Location> Page::location() { return std::unexpected(CdpError::protocol("not built yet")); }
Result<std::pair<std::uint32_t, std::uint32_t>> Page::viewport() { return std::unexpected(CdpError::protocol("not built yet")); }
Result<void> Page::resize(std::uint32_t, std::uint32_t) { return std::unexpected(CdpError::protocol("not built yet")); }
Result<void> Page::set_user_agent(const std::optional<std::string>&) { return std::unexpected(CdpError::protocol("not built yet")); }
Result<void> Page::show_cursor(double, double) { return std::unexpected(CdpError::protocol("not built yet")); }

}  // namespace cdp
