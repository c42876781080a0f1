#pragma once

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include "bridge_wire/tagged_union.h"
#include "bridge_wire/text.h"
#include "platform/json/json.h"
#include "platform/text/quoted.h"

// The diagnostic rendering of any bridge wire value, for logs only: a
// record as its name and its fields in declaration order
// (`NamedRef { id: "note-3", name: "Plan" }`), a kind of a union by its code
// name (`Error { code: Conflict, message: "..." }`, `PortalClosed`),
// enumeration values by their code names (`Pending`), absent values as
// None, maps as `{"key": value}`, floats always with a fraction (10.0).
// Nothing reads it back.
namespace bridge_wire {

template <typename T>
void append_debug(std::string& out, const T& value);

namespace debug_detail {

template <typename T>
struct is_optional : std::false_type {};
template <typename T>
struct is_optional<std::optional<T>> : std::true_type {};

template <typename T>
struct is_string_map : std::false_type {};
template <typename T, typename C, typename A>
struct is_string_map<std::map<std::string, T, C, A>> : std::true_type {};

template <typename T>
struct is_vector : std::false_type {};
template <typename T, typename A>
struct is_vector<std::vector<T, A>> : std::true_type {};

template <typename T>
void append_record_debug(std::string& out, const T& value) {
  const auto& rec = json::Describe<T>::record;
  out += rec.name;
  if constexpr (std::decay_t<decltype(rec.fields)>::size > 0) {
    out += " { ";
    bool first = true;
    const auto field = [&](const auto& f) {
      if (!first) out += ", ";
      first = false;
      out += f.name;
      out += ": ";
      append_debug(out, value.*(f.member));
    };
    json::apply([&](const auto&... f) { (field(f), ...); }, rec.fields);
    out += " }";
  }
}

}  // namespace debug_detail

template <typename T>
void append_debug(std::string& out, const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    out += value ? "true" : "false";
  } else if constexpr (std::is_integral_v<T>) {
    out += std::to_string(value);
  } else if constexpr (std::is_floating_point_v<T>) {
    if (std::isnan(value)) {
      out += "NaN";
    } else if (std::isinf(value)) {
      out += value > 0 ? "inf" : "-inf";
    } else {
      out += json::format_double(static_cast<double>(value));
    }
  } else if constexpr (std::is_same_v<T, std::string>) {
    out += ::text::debug_quoted(value);
  } else if constexpr (debug_detail::is_optional<T>::value) {
    if (value) {
      out += "Some(";
      append_debug(out, *value);
      out += ")";
    } else {
      out += "None";
    }
  } else if constexpr (debug_detail::is_vector<T>::value) {
    out += "[";
    for (size_t k = 0; k < value.size(); ++k) {
      if (k > 0) out += ", ";
      append_debug(out, value[k]);
    }
    out += "]";
  } else if constexpr (debug_detail::is_string_map<T>::value) {
    out += "{";
    bool first = true;
    for (const auto& [key, item] : value) {
      if (!first) out += ", ";
      first = false;
      out += ::text::debug_quoted(key);
      out += ": ";
      append_debug(out, item);
    }
    out += "}";
  } else if constexpr (TaggedUnion<T>) {
    std::visit([&](const auto& alt) { debug_detail::append_record_debug(out, alt); }, value.value);
  } else if constexpr (json::DescribedEnum<T>) {
    out += text::code_name(json::wire_name(value));
  } else {
    static_assert(json::DescribedRecord<T>, "no diagnostic form for this type");
    debug_detail::append_record_debug(out, value);
  }
}

template <typename T>
std::string debug_text(const T& value) {
  std::string out;
  append_debug(out, value);
  return out;
}

}  // namespace bridge_wire
