#pragma once

#include <expected>
#include <optional>
#include <string_view>
#include <utility>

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

// Reads a record from a buffered value. Errors carry no position: the value
// has no text of its own.
template <typename T>
std::expected<T, json::Error> from_value(const json::Tree& value) {
  auto text = json::write(value);
  if (!text) return std::unexpected(text.error());
  auto doc = json::Document::parse(*text);
  if (!doc) return std::unexpected(json::Error{doc.error().message, std::nullopt});
  return json::read_node<T>(*doc, doc->root(), /*with_positions=*/false, json::kBufferedValue);
}

// Reads a record from the text of buffered content (a stored or forwarded
// item), with the buffered reader's rules.
template <typename T>
std::expected<T, json::Error> read_buffered(std::string_view text) {
  auto doc = json::Document::parse(text);
  if (!doc) return std::unexpected(std::move(doc.error()));
  return json::read_node<T>(*doc, doc->root(), /*with_positions=*/true, json::kBufferedValue);
}

}  // namespace bridge_wire
