/*
 * Turns an enumeration's wire form, a bare string or a one-member object such as {"pending":
 * null}, into an index into its name table.
 */
#include "platform/json/describe.h"

namespace json::detail {
namespace {

size_t match(Reader& r, NodeId name_node, const EnumInfo& info) {
  const std::string_view name = r.text(name_node);
  for (size_t k = 0; k < info.count; ++k) {
    if (info.names[k] == name) return k;
  }
  // An index equal to count lies past the table; Codec<E>::read turns it into the fallback value.
  if (info.has_fallback) return info.count;
  r.unknown_variant(name_node, std::string(name), info.names, info.count);
}

}  // namespace

size_t read_enum_index(Reader& r, NodeId id, const EnumInfo& info) {
  const Node& n = r.node(id);
  if (n.kind == Kind::Object && n.count == 1 && !info.string_only) {
    // The member's name is the node after its object, and its value the next.
    const NodeId name_node = id + 1;
    const NodeId value = id + 2;
    const size_t index = match(r, name_node, info);
    const Node& v = r.node(value);
    const bool empty_object = v.kind == Kind::Object && v.count == 0;
    if (v.kind != Kind::Null && !(info.empty_object_ok && empty_object)) r.invalid_type(value, "unit variant");
    return index;
  }
  if (n.kind != Kind::String) r.invalid_type(id, fmt::format("enum {}", info.name));
  return match(r, id, info);
}

}  // namespace json::detail
