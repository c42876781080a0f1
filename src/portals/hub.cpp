#include "portals/hub.h"

namespace portals {

struct PortalHub::State {};

PortalHub::PortalHub(std::filesystem::path, std::optional<std::filesystem::path>, std::optional<std::string>,
                     std::optional<std::string>)
    : state_(std::make_unique<State>()) {}
PortalHub::~PortalHub() = default;

std::expected<bridge_wire::portal::PortalReply, PortalError> PortalHub::run_as(const std::string&,
                                                                               const std::string&,
                                                                               const bridge_wire::portal::PortalOp&,
                                                                               bool) {
  return std::unexpected(PortalError::failed("not built yet"));
}
std::optional<cdp::Frame> PortalHub::frame(const std::string&, std::uint8_t, std::uint32_t) { return std::nullopt; }
std::expected<std::optional<cdp::Frame>, PortalError> PortalHub::open_and_frame(const std::string&,
                                                                                const std::string&, std::uint8_t,
                                                                                std::uint32_t) {
  return std::unexpected(PortalError::failed("not built yet"));
}
void PortalHub::set_separate(const std::string&, bool) {}
std::vector<Popup> PortalHub::take_popups(const std::string&) { return {}; }
std::expected<void, PortalError> PortalHub::adopt(const std::string& key, const std::string& target_id) {
  (void)key;
  return std::unexpected(PortalError::not_found("no popup " + target_id + " is waiting"));
}
bool PortalHub::closed_itself(const std::string&) { return false; }
TabList PortalHub::tabs(const std::string&) { return {}; }
void PortalHub::set_scope(const std::string&, Scope) {}
bool PortalHub::close(const std::string&) { return false; }
void PortalHub::shutdown() {}

std::string_view primary(std::string_view key) { return key.substr(0, key.find("#t")); }
std::expected<std::string, PortalError> normalize_url(std::string_view text) { return std::string(text); }
std::string cap(std::string text) { return text; }

}  // namespace portals
