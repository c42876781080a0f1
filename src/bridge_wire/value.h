#pragma once

#include <expected>
#include <string_view>

#include "bridge_wire/json_shapes.h"
#include "platform/json/json.h"
#include "platform/json/tree.h"

// Bridge records as in-memory JSON values (host-wire items built as values,
// members in insertion order) and reads of buffered content, where a union's
// tag may also be the kind's index.
namespace bridge_wire {

// The value of a record: the same members in the same order as its text.
template <typename T>
json::Tree to_value(const T& value) {
  auto tree = json::to_tree(value);
  // Bridge records always write; their nesting is far below the reader's limit.
  return tree ? std::move(*tree) : json::Tree();
}

// Reads a record from a buffered value.
template <typename T>
std::expected<T, json::Error> from_value(const json::Tree& value) {
  wire::BufferedRead buffered;
  return json::from_tree<T>(value);
}

// Reads a record from the text of buffered content (a stored or forwarded
// item), with the buffered reader's rules.
template <typename T>
std::expected<T, json::Error> read_buffered(std::string_view text) {
  wire::BufferedRead buffered;
  return json::read<T>(text);
}

}  // namespace bridge_wire
