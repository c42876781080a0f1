#pragma once

#include <string_view>

namespace bridge_core {

// Equal when the texts differ at most in the case of ASCII letters; other
// letters must match exactly. How agents' and notes' names are looked up.
constexpr bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace bridge_core
