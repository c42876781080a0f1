#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/json/describe.h"
#include "platform/json/writer.h"

// The compact JSON of a described record, byte for byte what json::write
// gives, for records written once per stored row. The generic writer quotes
// and escapes every member name again on each write, which was most of the
// cost of a call's text; here the names go in as they stand, which their
// description must allow (checked when compiled: plain names, every member
// always written, nothing that can fail). The values still go through their
// own codecs.
namespace usage_db::internal {

namespace record_json_detail {

constexpr bool plain_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!plain) return false;
  }
  return true;
}

template <typename T>
consteval bool written_plainly() {
  if constexpr (!json::DescribedRecord<T>) {
    return false;
  } else {
    constexpr unsigned omitting = json::OmitAbsent | json::OmitDefault | json::OmitEmpty | json::NonFiniteAsNull;
    return !json::Codec<T>::may_fail && json::apply(
                                            [](const auto&... f) {
                                              return (((f.flags & omitting) == 0 && plain_name(f.name)) && ...);
                                            },
                                            json::Describe<T>::record.fields);
  }
}

template <typename T>
void append(std::string& out, const T& value);

template <typename M>
void append_value(std::string& out, const M& value) {
  if constexpr (written_plainly<M>()) {
    append(out, value);
  } else {
    json::Writer w(out);
    json::Codec<M>::write(w, value);
  }
}

// Each member's name as it goes before its value: "name": for the first,
// ,"name": for the others.
template <typename T>
const auto& member_prefixes() {
  constexpr size_t count = std::decay_t<decltype(json::Describe<T>::record.fields)>::size;
  static const std::array<std::string, count> prefixes = [] {
    std::array<std::string, count> out;
    size_t i = 0;
    json::apply(
        [&](const auto&... f) {
          ((out[i] = std::string(i == 0 ? "\"" : ",\"") + std::string(f.name) + "\":", ++i), ...);
        },
        json::Describe<T>::record.fields);
    return out;
  }();
  return prefixes;
}

template <typename T>
void append(std::string& out, const T& value) {
  const auto& prefixes = member_prefixes<T>();
  out += '{';
  size_t i = 0;
  json::apply(
      [&](const auto&... f) {
        ((out += prefixes[i++], append_value(out, value.*(f.member))), ...);
      },
      json::Describe<T>::record.fields);
  out += '}';
}

}  // namespace record_json_detail

template <typename T>
  requires(record_json_detail::written_plainly<T>())
std::string record_json(const T& value) {
  std::string out;
  // One allocation for a call's text in the common case.
  out.reserve(1024);
  record_json_detail::append(out, value);
  return out;
}

}  // namespace usage_db::internal
