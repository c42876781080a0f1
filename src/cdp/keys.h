#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Named keys and their DevTools descriptions.
namespace cdp {

// The same flags, in the same order, as the portal operations' modifiers.
struct Modifiers {
  bool alt = false;
  bool control = false;
  bool meta = false;
  bool shift = false;

  // The DevTools mask: alt 1, control 2, meta 4, shift 8.
  std::uint32_t bits() const;
  friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

struct KeyInfo {
  std::string key;
  std::string code;
  std::uint32_t key_code = 0;  // Windows virtual key code
  std::optional<std::string> text;
  friend bool operator==(const KeyInfo&, const KeyInfo&) = default;
};

// The description of a key name (matched exactly), or nothing when the name
// is not a key.
std::optional<KeyInfo> key_info(std::string_view name);

}  // namespace cdp
