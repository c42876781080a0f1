/*
 * Writes text as TOML source. toml_quote goes through it one code point at a time and escapes what
 * may not stand raw, and quoted_list passes each item through it.
 */
#include "agents/instructions/toml_quote.h"

#include <fmt/format.h>

#include "platform/text/utf8.h"

namespace agents::instructions {

std::string toml_quote(std::string_view text) {
  std::string out = "\"";
  size_t at = 0;
  while (at < text.size()) {
    const text::Decoded d = text::decode(text, at);
    const char32_t cp = d.code_point;
    if (cp == '\t') {
      out += "\\t";
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp == '"') {
      out += "\\\"";
    } else if (cp == '\\') {
      out += "\\\\";
    } else if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
      out += fmt::format("\\u{:04X}", static_cast<unsigned>(cp));
    } else if (cp == text::kInvalid) {
      // A byte that is no UTF-8 cannot stand in a TOML string at all; the
      // replacement character keeps the value readable.
      out += "\xEF\xBF\xBD";
    } else {
      out.append(text.substr(at, d.length));
    }
    // The loop ends only if each decode, even of an invalid byte, reports a length of at least
    // one.
    at += d.length;
  }
  out += '"';
  return out;
}

std::string quoted_list(std::span<const std::string_view> fixed, std::span<const std::string> further) {
  std::string out = "[";
  bool first = true;
  // Both loops share first, so the comma also falls between the last fixed and the first further
  // item.
  auto add = [&](std::string_view item) {
    if (!first) out += ", ";
    first = false;
    out += toml_quote(item);
  };
  for (std::string_view item : fixed) add(item);
  for (const std::string& item : further) add(item);
  out += ']';
  return out;
}

}  // namespace agents::instructions
