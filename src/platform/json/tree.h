#pragma once

#include <expected>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/json/json.h"
#include "platform/json/tree_fwd.h"

// A generic JSON value whose object members keep their order, for documents
// handled as a whole (migrations, envelopes whose tag must be found first,
// values built in memory and written later).
//
// Kept out of json.h on purpose: this header is heavy, and only the few
// files that handle generic values need it.
namespace json {

// Parses with the same strict syntax as every reader here. A key repeated in
// one object keeps its last value: generic documents are read leniently,
// records refuse repeats when they are read from the tree.
std::expected<Tree, Error> parse_tree(std::string_view text);

// Converts one node of a parsed document.
Tree to_tree(const Document& doc, NodeId id);

template <>
struct Codec<Tree> {
  static constexpr bool may_fail = true;
  static std::string expecting() { return "any valid JSON value"; }
  static void read(Reader& r, NodeId id, Tree& out) { out = to_tree(r.doc(), id); }
  static void write(Writer& w, const Tree& v);
};

// A described value as a tree, keys in declaration order.
template <typename T>
std::expected<Tree, Error> to_tree(const T& value) {
  auto text = write(value);
  if constexpr (Codec<T>::may_fail) {
    if (!text) return std::unexpected(text.error());
    return parse_tree(*text);
  } else {
    return parse_tree(text);
  }
}

// Reads a T from a tree. Errors carry no position: the tree has no text.
template <typename T>
std::expected<T, Error> from_tree(const Tree& tree) {
  auto text = write(tree);
  if (!text) return std::unexpected(text.error());
  auto doc = Document::parse(*text);
  if (!doc) return std::unexpected(Error{doc.error().message, std::nullopt});
  return read_node<T>(*doc, doc->root(), /*with_positions=*/false);
}

}  // namespace json
