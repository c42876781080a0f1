/*
 * Filters text one decoded code point at a time for terminals, and tests portal addresses against
 * a short list of allowed beginnings.
 */
#include "bridge_core/safe_text.h"

#include "bridge_wire/limits.h"
#include "bridge_wire/text.h"

namespace bridge_core::safe_text {

std::string for_terminal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const bridge_wire::text::Decoded d = bridge_wire::text::decode(text, at);
    const uint32_t cp = d.code_point;
    // Carriage return is among the characters dropped, so "a\r\nb" comes out as "a\nb".
    const bool control = (cp < 0x20 && cp != '\t' && cp != '\n') || (cp >= 0x7F && cp <= 0x9F);
    if (cp != bridge_wire::text::kInvalid && !control) out.append(text.substr(at, d.length));
    // Advances past dropped and undecodable bytes too, otherwise the loop would stay on them.
    at += d.length;
  }
  return out;
}

bool portal_address_ok(std::string_view address) {
  const std::string_view trimmed = bridge_wire::text::trim(address);
  const bool allowed = trimmed.starts_with("http://") || trimmed.starts_with("https://") || trimmed == "about:blank";
  return allowed && trimmed.size() <= bridge_wire::limits::kUrlBytes && !bridge_wire::text::has_control(trimmed);
}

}  // namespace bridge_core::safe_text
