#include "cdp/keys.h"
#include "cdp/page.h"

namespace cdp {

std::uint32_t Modifiers::bits() const {
  return (alt ? 1u : 0u) | (control ? 2u : 0u) | (meta ? 4u : 0u) | (shift ? 8u : 0u);
}
std::optional<KeyInfo> key_info(std::string_view) { return std::nullopt; }
Result<void> Page::press_key(std::string_view, Modifiers) { return std::unexpected(CdpError::protocol("not built yet")); }
Result<void> Page::type_text(std::string_view) { return std::unexpected(CdpError::protocol("not built yet")); }

}  // namespace cdp
