#include "cdp/browser.h"

namespace cdp {

Result<Page*> Browser::control() { return std::unexpected(CdpError::protocol("not built yet")); }
Result<std::pair<std::string, std::string>> Browser::version() { return std::unexpected(CdpError::protocol("not built yet")); }
Result<std::string> Browser::create_context() { return std::unexpected(CdpError::protocol("not built yet")); }
Result<OpenedPage> Browser::open_page(bool) { return std::unexpected(CdpError::protocol("not built yet")); }
Result<OpenedPage> Browser::open_page_in(const std::optional<std::string>&) { return std::unexpected(CdpError::protocol("not built yet")); }
Result<std::vector<PageTarget>> Browser::pages() { return std::unexpected(CdpError::protocol("not built yet")); }
Result<Page> Browser::attach(const std::string&) { return std::unexpected(CdpError::protocol("not built yet")); }
Result<void> Browser::close_page(const std::string&, const std::optional<std::string>&) { return std::unexpected(CdpError::protocol("not built yet")); }

}  // namespace cdp
