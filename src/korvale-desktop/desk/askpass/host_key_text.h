// What ssh's host-key question says, read for the dialog that asks it in
// Korvale's words. The text comes from ssh through the askpass tool.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

namespace korvale_desktop::desk::askpass {

// The machine ssh names in its host-key question ("The authenticity of host
// '[box]:2222 ([10.0.0.5]:2222)' can't be established."), as the user wrote
// it; none when the text names none on one line.
inline std::optional<std::string> host_key_machine(std::string_view text) {
  constexpr std::string_view kAuthenticityOf = "authenticity of host '";
  const auto start = text.find(kAuthenticityOf);
  if (start == std::string_view::npos) return std::nullopt;
  text.remove_prefix(start + kAuthenticityOf.size());
  text = text.substr(0, std::min(text.find('\''), text.find(" (")));
  std::string name;
  for (const char c : text) {
    if (c != '[' && c != ']') name += c;
  }
  if (name.empty() || name.find_first_of("\r\n") != std::string::npos) return std::nullopt;
  return name;
}

}  // namespace korvale_desktop::desk::askpass
