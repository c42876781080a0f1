/*
 * Checks a parsed document for shapes that its syntax allows, answering with an error at a
 * position or with nothing. The repeat search goes depth first, so a repeat inside a value is
 * reported before one among the keys that follow it.
 */
#include "platform/json/repeated.h"

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace json {

std::optional<Error> repeated_member(const Document& doc, NodeId id) {
  const Node& node = doc.node(id);
  if (node.kind != Kind::Object && node.kind != Kind::Array) return std::nullopt;
  if (node.flags & kPacked) return std::nullopt;  // numbers only
  // Each call has its own list, so {"a":{"a":1}} holds no repeat.
  std::vector<std::string> keys;
  NodeId child = doc.first_child(id);
  for (uint32_t i = 0; i < node.count; ++i) {
    if (node.kind == Kind::Object) {
      std::string key = doc.string(child);
      if (std::find(keys.begin(), keys.end(), key) != keys.end()) {
        return Error{fmt::format("duplicate field `{}`", key), doc.position_of(doc.node(child).begin)};
      }
      keys.push_back(std::move(key));
      // Steps from the key to its value, so the lines below serve objects and arrays alike.
      child = doc.node(child).next;
    }
    if (auto error = repeated_member(doc, child)) return error;
    child = doc.node(child).next;
  }
  return std::nullopt;
}

std::optional<Error> empty_array_form(const Document& doc) {
  const Node& root = doc.node(doc.root());
  if (root.kind != Kind::Array || root.count != 0) return std::nullopt;
  return Error{"invalid length 0, expected the version first", doc.position_of(root.begin)};
}

}  // namespace json
