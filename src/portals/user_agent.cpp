// The user-agent presets of the `ua` operation: phones and other desktop
// browsers as their makers' current releases announce themselves.
#include <fmt/core.h>

#include <algorithm>
#include <cctype>

#include "portals/hub.h"

namespace portals {

std::expected<std::optional<std::string>, PortalError> user_agent(std::string_view name, std::string_view major) {
  std::string lower(name);
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower.empty() || lower == "desktop" || lower == "default") return std::nullopt;
  const std::string_view v = major;
  if (lower == "ios")
    return "Mozilla/5.0 (iPhone; CPU iPhone OS 18_6 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
           "Version/26.0 Mobile/15E148 Safari/604.1";
  if (lower == "android")
    return fmt::format(
        "Mozilla/5.0 (Linux; Android 10; K) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/{}.0.0.0 Mobile "
        "Safari/537.36",
        v);
  if (lower == "edge-android")
    return fmt::format(
        "Mozilla/5.0 (Linux; Android 10; K) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/{0}.0.0.0 Mobile "
        "Safari/537.36 EdgA/{0}.0.0.0",
        v);
  if (lower == "chrome")
    return fmt::format(
        "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/{}.0.0.0 "
        "Safari/537.36",
        v);
  if (lower == "edge")
    return fmt::format(
        "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/{0}.0.0.0 "
        "Safari/537.36 Edg/{0}.0.0.0",
        v);
  if (lower == "firefox") return "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:150.0) Gecko/20100101 Firefox/150.0";
  if (lower == "firefox-android") return "Mozilla/5.0 (Android 15; Mobile; rv:150.0) Gecko/150.0 Firefox/150.0";
  return std::unexpected(PortalError::invalid(fmt::format(
      "unknown user agent \"{}\"; use one of: desktop, ios, android, firefox-android, edge-android, chrome, firefox, "
      "edge",
      lower)));
}

}  // namespace portals
