#include "cdp/page.h"

namespace cdp {

struct Page::Socket {};

Page::Page(std::unique_ptr<Socket> socket) : socket_(std::move(socket)) {}
Page::Page(Page&&) noexcept = default;
Page& Page::operator=(Page&&) noexcept = default;
Page::~Page() = default;

Result<std::string> http_get(std::uint16_t) { return std::unexpected(CdpError::protocol("not built yet")); }
Result<Page> Page::connect_raw(const std::string&) { return std::unexpected(CdpError::protocol("not built yet")); }
Result<Page> Page::connect(const std::string&) { return std::unexpected(CdpError::protocol("not built yet")); }
Result<json::Tree> Page::call(std::string_view, json::Tree) { return std::unexpected(CdpError::protocol("not built yet")); }
Result<std::optional<json::Tree>> Page::read() { return std::unexpected(CdpError::protocol("not built yet")); }
Result<std::string> Page::evaluate(std::string_view) { return std::unexpected(CdpError::protocol("not built yet")); }
void Page::log(std::string) {}
Result<std::deque<std::string>> Page::take_console() { return std::unexpected(CdpError::protocol("not built yet")); }
void Page::start_console() {}
Result<json::Tree> Page::wait_event(std::string_view) { return std::unexpected(CdpError::protocol("not built yet")); }

}  // namespace cdp
