#include "cdp/page.h"

namespace cdp {

Result<std::string> Page::snapshot() { return std::unexpected(CdpError::protocol("not built yet")); }
Result<std::string> Page::on_element(const Target&, std::string_view) { return std::unexpected(CdpError::protocol("not built yet")); }

}  // namespace cdp
