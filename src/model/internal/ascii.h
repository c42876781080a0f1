#pragma once

#include <string>
#include <string_view>

namespace model::internal {

// The text with ASCII capitals made small; other bytes as they are.
inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace model::internal
