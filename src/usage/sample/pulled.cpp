/*
 * Reads single JSON values straight from their bytes. The typed readers turn an empty value into
 * nothing before the pull parser sees it, so a failed lookup can be passed on unchecked. Lookup by
 * name runs through member(), a one-name call of the members() template.
 */
#include "usage/sample/pulled.h"

namespace usage::pulled {

bool is(Value value, json::Kind kind) { return value && json::pulled_kind(*value) == kind; }

Value member(Value object, std::string_view name) {
  return members(object, std::array<std::string_view, 1>{name})[0];
}

std::optional<uint64_t> unsigned_integer(Value value) {
  return value ? json::pulled_unsigned(*value) : std::nullopt;
}

// A 0 here may be a real zero or no integer at all; unsigned_integer() keeps the two apart.
uint64_t num(Value value) { return unsigned_integer(value).value_or(0); }

uint64_t num(Value object, std::string_view name) { return num(member(object, name)); }

std::optional<std::string> text(Value value) {
  std::string scratch;
  auto view = text_view(value, scratch);
  if (!view) return std::nullopt;
  // The view may point into the local scratch, so its characters are copied out before scratch is
  // destroyed.
  return std::string(*view);
}

std::optional<std::string> text(Value object, std::string_view name) { return text(member(object, name)); }

std::optional<std::string_view> text_view(Value value, std::string& scratch) {
  return value ? json::pulled_string(*value, scratch) : std::nullopt;
}

std::optional<double> number(Value value) { return value ? json::pulled_double(*value) : std::nullopt; }

std::optional<int64_t> signed_integer(Value value) { return value ? json::pulled_signed(*value) : std::nullopt; }

std::string_view whole(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r";
  const size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  // Both positions are inclusive, hence the + 1: " 42\n" has first 1 and last 2, giving length 2.
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

uint32_t count(Value array) {
  if (!is(array, json::Kind::Array)) return 0;
  json::Pull p(*array);
  p.array();
  uint32_t n = 0;
  while (p.element()) {
    p.value();
    ++n;
  }
  return n;
}

}  // namespace usage::pulled
