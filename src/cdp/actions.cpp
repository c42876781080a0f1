#include "cdp/page.h"

namespace cdp {

Result<Point> Page::centre(const Target&) { return std::unexpected(CdpError::protocol("not built yet")); }
Result<void> Page::mouse(std::string_view, double, double) { return std::unexpected(CdpError::protocol("not built yet")); }
Result<void> Page::click(const Target&) { return std::unexpected(CdpError::protocol("not built yet")); }
Result<void> Page::hover(const Target&) { return std::unexpected(CdpError::protocol("not built yet")); }
Result<void> Page::focus(const Target&) { return std::unexpected(CdpError::protocol("not built yet")); }
Result<std::string> Page::text(const Target&) { return std::unexpected(CdpError::protocol("not built yet")); }
Result<std::string> Page::html() { return std::unexpected(CdpError::protocol("not built yet")); }
Result<bool> Page::checked(const Target&) { return std::unexpected(CdpError::protocol("not built yet")); }
Result<void> Page::check(const Target&, bool) { return std::unexpected(CdpError::protocol("not built yet")); }
Result<void> Page::select_all(const std::optional<Target>&) { return std::unexpected(CdpError::protocol("not built yet")); }
Result<void> Page::clear(const std::optional<Target>&) { return std::unexpected(CdpError::protocol("not built yet")); }
Result<void> Page::fill(const Target&, std::string_view) { return std::unexpected(CdpError::protocol("not built yet")); }
Result<std::string> Page::select(const Target&, std::string_view) { return std::unexpected(CdpError::protocol("not built yet")); }
Result<void> Page::scroll(const std::optional<Target>&, double, double) { return std::unexpected(CdpError::protocol("not built yet")); }

}  // namespace cdp
