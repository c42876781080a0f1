#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json/document.h"
#include "platform/json/tree.h"

// Lenient member readers every parser uses on the agents' JSON: a member of
// the wrong type reads as missing, never as an error. Two forms, one for a
// node of a parsed document and one for a generic tree.
namespace usage {

// The member `name` of an object when it is a JSON integer in 0..2^64-1;
// 0 otherwise (not an object, missing, null, string, boolean, negative, or
// written with a fraction or exponent: 5.0 and 1e3 give 0).
uint64_t num(const json::Document& doc, json::NodeId value, std::string_view name);
uint64_t num(const json::Tree& value, std::string_view name);

// The member `name` when it is a JSON string (the empty string included).
std::optional<std::string> text(const json::Document& doc, json::NodeId value, std::string_view name);
std::optional<std::string> text(const json::Tree& value, std::string_view name);

// The same as a view, for a text only looked at: into the document's text
// when the string holds no escape, else into `scratch`.
std::optional<std::string_view> text_view(const json::Document& doc, json::NodeId value, std::string_view name,
                                          std::string& scratch);

// The value node of member `name` of an object node, when there is one
// (the first, should the object repeat it).
std::optional<json::NodeId> member(const json::Document& doc, json::NodeId object, std::string_view name);

// The value nodes of several members of an object, found in one pass over
// it: entry i is what member(doc, object, names[i]) gives.
template <size_t N>
std::array<std::optional<json::NodeId>, N> members(const json::Document& doc, json::NodeId object,
                                                   const std::array<std::string_view, N>& names) {
  std::array<std::optional<json::NodeId>, N> found{};
  const json::Node& obj = doc.node(object);
  if (obj.kind != json::Kind::Object) return found;
  std::string scratch;
  json::NodeId key = doc.first_child(object);
  for (uint32_t m = 0; m < obj.count; ++m) {
    const json::NodeId value = doc.node(key).next;
    const std::string_view name = doc.string(key, scratch);
    for (size_t i = 0; i < N; ++i) {
      if (!found[i] && names[i] == name) found[i] = value;
    }
    key = doc.node(value).next;
  }
  return found;
}

// Readers of a member node found so: nothing (or 0) when there is none.
uint64_t num(const json::Document& doc, std::optional<json::NodeId> value);
std::optional<std::string> text(const json::Document& doc, std::optional<json::NodeId> value);

// An integer node read as u64: digits only, no sign, no fraction, no
// exponent, within 64 bits.
std::optional<uint64_t> unsigned_integer(const json::Document& doc, json::NodeId value);

}  // namespace usage
