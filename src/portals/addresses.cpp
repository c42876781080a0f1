// What enters and leaves a portal page as text: the address typed, the
// element named, the text read back.
#include <fmt/core.h>

#include <algorithm>
#include <cctype>
#include <initializer_list>

#include "bridge_wire/limits.h"
#include "platform/text/utf8.h"
#include "portals/hub.h"

namespace portals {

namespace {

// Works byte by byte and keeps the length. The lambda takes unsigned char because std::tolower is
// undefined for negative values, which a plain char can give for bytes above 0x7F. The result
// serves comparisons; the address itself keeps the case typed.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Knows lower-case letters only, so the text must have gone through ascii_lower first.
bool scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// "example.com:8443/x" is a host with a port, not a scheme "example.com".
bool port_follows(std::string_view rest) {
  size_t digits = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
  // For "example.com:8443/x" the rest is "8443/x": four digits, then '/', so it is a port. "8443x"
  // is none, and neither is a rest without digits.
  return digits > 0 && (digits == rest.size() || rest[digits] == '/' || rest[digits] == '?' || rest[digits] == '#');
}

// The scheme the text starts with, or nothing when it is a bare host.
std::optional<std::string> scheme_of(std::string_view lower) {
  const size_t colon = lower.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const std::string_view name = lower.substr(0, colon);
  // name[0] exists because a colon at position 0 was turned away above.
  if (name[0] < 'a' || name[0] > 'z' || !std::ranges::all_of(name, scheme_char)) return std::nullopt;
  if (port_follows(lower.substr(colon + 1))) return std::nullopt;
  return std::string(name);
}

}  // namespace

std::expected<std::string, PortalError> normalize_url(std::string_view text) {
  const std::string_view trimmed = text::trim(text);
  // Checked after trimming, so a newline pasted at the end is dropped, while one inside the
  // address is refused.
  if (text::has_control(trimmed))
    return std::unexpected(PortalError::invalid("an address holds no control characters"));
  const std::string lower = ascii_lower(trimmed);
  std::string address;
  if (lower.starts_with("http://") || lower.starts_with("https://") || lower == "about:blank") {
    address = trimmed;
  } else if (std::ranges::any_of(std::initializer_list<std::string_view>{"localhost", "127.", "0.0.0.0", "[::1]"},
                                 [&](std::string_view loopback) { return lower.starts_with(loopback); })) {
    address = "http://" + std::string(trimmed);
  } else if (const auto scheme = scheme_of(lower)) {
    return std::unexpected(PortalError::invalid(fmt::format("{} (not {}:)", kAddressRefusal, *scheme)));
  } else {
    address = "https://" + std::string(trimmed);
  }
  if (address.size() > bridge_wire::limits::kUrlBytes)
    return std::unexpected(
        PortalError::invalid(fmt::format("an address is at most {} bytes long", bridge_wire::limits::kUrlBytes)));
  return address;
}

std::string cap(std::string text) {
  // The mark comes on top of the limit, so a cut text can end up longer than kCapBytes by the
  // mark's length. Text of exactly kCapBytes passes unmarked.
  if (text.size() <= kCapBytes) return text;
  std::string out(text::cut_at_boundary(text, kCapBytes));
  out += kCapMark;
  return out;
}

cdp::Target target(const bridge_wire::portal::PortalSelector& selector) {
  using S = bridge_wire::portal::PortalSelector;
  if (const auto* ref = selector.get_if<S::Ref>()) return {cdp::Target::Ref{ref->elem_ref}};
  if (const auto* css = selector.get_if<S::Css>()) return {cdp::Target::Css{css->selector}};
  // Whatever is neither Ref nor Css must be a Point: std::get throws std::bad_variant_access on
  // another alternative.
  const auto& point = std::get<S::Point>(selector.value);
  return {cdp::Target::Point{point.x, point.y}};
}

}  // namespace portals
