/*
 * Converts between parsed documents and generic trees. to_tree() copies a node and all below it by
 * recursion, so the tree outlives the document that parse_tree() drops on return.
 * Codec<Tree>::write() walks the other way, handing each value to the Writer.
 */
#include "platform/json/tree.h"

#include <charconv>

namespace json {

Tree to_tree(const Document& doc, NodeId id) {
  const Node& n = doc.node(id);
  switch (n.kind) {
    case Kind::Null:
      return nullptr;
    case Kind::True:
      return true;
    case Kind::False:
      return false;
    case Kind::String:
      return doc.string(id);
    case Kind::Number: {
      const std::string_view raw = doc.raw(id);
      // Integers stay exact while they fit: -5 becomes signed, 5 unsigned. One beyond 64 bits,
      // such as 18446744073709551616, falls through and becomes a double, which may round it.
      if (!(n.flags & kFloat)) {
        if (n.flags & kNegative) {
          int64_t v = 0;
          if (std::from_chars(raw.data(), raw.data() + raw.size(), v).ec == std::errc()) return v;
        } else {
          uint64_t v = 0;
          if (std::from_chars(raw.data(), raw.data() + raw.size(), v).ec == std::errc()) return v;
        }
      }
      double d = 0;
      std::from_chars(raw.data(), raw.data() + raw.size(), d);
      return d;
    }
    case Kind::Array: {
      Tree out = Tree::array();
      NodeId child = doc.first_child(id);
      for (uint32_t k = 0; k < n.count; ++k) {
        out.push_back(to_tree(doc, child));
        child = doc.node(child).next;
      }
      return out;
    }
    case Kind::Object: {
      Tree out = Tree::object();
      NodeId key = id + 1;
      for (uint32_t k = 0; k < n.count; ++k) {
        const NodeId value = key + 1;
        // Assignment through the key is what makes the last copy win: {"a":1,"b":2,"a":3} ends
        // with a = 3, still placed before b.
        out[doc.string(key)] = to_tree(doc, value);
        key = doc.node(value).next;
      }
      return out;
    }
  }
  return nullptr;
}

std::expected<Tree, Error> parse_tree(std::string_view text) {
  auto doc = Document::parse(text);
  if (!doc) return std::unexpected(std::move(doc.error()));
  return to_tree(*doc, doc->root());
}

// Binary and discarded values have no JSON form and are written as null, so they do not survive a
// round trip.
void Codec<Tree>::write(Writer& w, const Tree& v) {
  switch (v.type()) {
    case Tree::value_t::null:
    case Tree::value_t::discarded:
    case Tree::value_t::binary:
      w.null();
      return;
    case Tree::value_t::boolean:
      w.boolean(v.get<bool>());
      return;
    case Tree::value_t::number_integer:
      w.integer(v.get<int64_t>());
      return;
    // Kept apart from the signed case: 2^64 - 1 read as int64_t would come out as -1.
    case Tree::value_t::number_unsigned:
      w.integer(v.get<uint64_t>());
      return;
    case Tree::value_t::number_float:
      w.number(v.get<double>());
      return;
    case Tree::value_t::string:
      // Borrows the string held in the tree, where get<std::string>() would copy it.
      w.string(v.get_ref<const std::string&>());
      return;
    case Tree::value_t::array:
      w.begin_array();
      for (const auto& item : v) write(w, item);
      w.end_array();
      return;
    case Tree::value_t::object:
      w.begin_object();
      for (const auto& [key, item] : v.items()) {
        w.key(key);
        write(w, item);
      }
      w.end_object();
      return;
  }
}

}  // namespace json
