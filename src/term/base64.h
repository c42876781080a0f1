#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace term {

// Decodes standard base64 (padding optional, no whitespace); none on any
// other character.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace term
