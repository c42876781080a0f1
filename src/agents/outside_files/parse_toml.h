#pragma once

#include <optional>
#include <string_view>

#include <toml++/toml.h>

namespace agents::outside_files {

// The top-level table of a TOML document, or none when the text is not one
// (not UTF-8 included).
std::optional<toml::table> parse_toml(std::string_view text);

}  // namespace agents::outside_files
