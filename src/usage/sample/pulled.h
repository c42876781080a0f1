#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json/pull.h"

// The lenient member readers of members.h over values a json::Pull handed
// out (their bytes, from a line the pull already checked whole): a member
// of the wrong type reads as missing, never as an error. Nothing is built;
// a nested member is found by walking its object's bytes again.
namespace usage::pulled {

using Value = std::optional<std::string_view>;

bool is(Value value, json::Kind kind);

// The member `name` of an object (the first, should it repeat); nothing
// for any other value.
Value member(Value object, std::string_view name);

// Several members found in one pass: entry i is member(object, names[i]).
template <size_t N>
std::array<Value, N> members(Value object, const std::array<std::string_view, N>& names) {
  std::array<Value, N> found{};
  if (!is(object, json::Kind::Object)) return found;
  json::Pull p(*object);
  p.members(names, found);
  return found;
}

// A JSON integer in 0..2^64-1, as usage::unsigned_integer reads it.
std::optional<uint64_t> unsigned_integer(Value value);
// The same, 0 when it is not one.
uint64_t num(Value value);
uint64_t num(Value object, std::string_view name);

// A string's contents: copied, or viewed (into the line when it holds no
// escape, else into `scratch`).
std::optional<std::string> text(Value value);
std::optional<std::string> text(Value object, std::string_view name);
std::optional<std::string_view> text_view(Value value, std::string& scratch);

// As usage::number and usage::signed_integer read a number node.
std::optional<double> number(Value value);
std::optional<int64_t> signed_integer(Value value);

// The elements of an array (0 for any other value).
uint32_t count(Value array);

// A checked text without the white space around its value.
std::string_view whole(std::string_view text);

// One line read for the members `names` of its top object: nothing unless
// the line is one good JSON value (as Document::parse would accept it).
// A line whose value is no object gives every entry empty.
template <size_t N>
std::optional<std::array<Value, N>> line_members(std::string_view line, const std::array<std::string_view, N>& names) {
  std::array<Value, N> found{};
  json::Pull p(line);
  p.members(names, found);
  if (!p.end()) return std::nullopt;
  return found;
}

}  // namespace usage::pulled
