/*
 * Passes trimming and counting on to bridge_wire's text functions, and adds comparing and
 * lower-casing through one shared `fold`.
 */
#include "app_core/names.h"

#include "bridge_wire/text.h"

namespace app_core::names {

std::string_view trim(std::string_view text) { return bridge_wire::text::trim(text); }

size_t char_count(std::string_view text) { return bridge_wire::text::char_count(text); }

bool has_content(std::string_view text) { return !trim(text).empty(); }

std::string_view first_chars(std::string_view text, size_t n) { return bridge_wire::text::first_chars(text, n); }

namespace {
// Changes only 'A' to 'Z', so the bytes of multi-byte UTF-8 characters stay whole, and unlike
// std::tolower it ignores the locale.
char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
  // Also keeps the loop's index within `b`.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = fold(c);
  return out;
}

}  // namespace app_core::names
