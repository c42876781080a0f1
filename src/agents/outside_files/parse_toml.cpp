/*
 * Parses TOML text, folding both invalid UTF-8 and the parser's exception into one empty result
 * for the caller.
 */
#include "agents/outside_files/parse_toml.h"

#include "platform/text/utf8.h"

namespace agents::outside_files {

std::optional<toml::table> parse_toml(std::string_view text) {
  if (!text::is_valid_utf8(text)) return std::nullopt;
  try {
    return toml::parse(text);
  } catch (const toml::parse_error&) {
    return std::nullopt;
  }
}

}  // namespace agents::outside_files
