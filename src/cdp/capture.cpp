#include "cdp/page.h"

namespace cdp {

Result<std::string> Page::capture(std::string_view, std::optional<std::uint8_t>) { return std::unexpected(CdpError::protocol("not built yet")); }
Result<std::string> Page::screenshot() { return std::unexpected(CdpError::protocol("not built yet")); }
Result<Frame> Page::frame(std::uint8_t, std::uint32_t) { return std::unexpected(CdpError::protocol("not built yet")); }

}  // namespace cdp
