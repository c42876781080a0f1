/*
 * Looks up object members by name and reads them as unsigned integers or strings, with any
 * mismatch read as missing. The document readers go through member(), which walks the node links,
 * and then check the kind of the value; the tree readers make the same checks through the tree's
 * own find.
 */
#include "usage/sample/members.h"

#include <charconv>

namespace usage {

std::optional<json::NodeId> member(const json::Document& doc, json::NodeId object, std::string_view name) {
  const json::Node& obj = doc.node(object);
  if (obj.kind != json::Kind::Object) return std::nullopt;
  std::string scratch;
  json::NodeId key = doc.first_child(object);
  // Keys and values form one chain: a key's next is its value, and a value's next is the following
  // key. count is the number of pairs, so each turn moves two links.
  for (uint32_t i = 0; i < obj.count; ++i) {
    const json::Node& k = doc.node(key);
    const json::NodeId value = k.next;
    // A key without escapes is its literal between the quotes: compared
    // where it lies; only an escaped one is decoded first.
    if ((k.flags & json::kEscaped) == 0) {
      // The literal includes both quotes: the name "id" needs a length of 4, and the compare
      // starts one byte in.
      if (k.end - k.begin == name.size() + 2 && doc.text().compare(k.begin + 1, name.size(), name) == 0) return value;
    } else if (doc.string(key, scratch) == name) {
      return value;
    }
    key = doc.node(value).next;
  }
  return std::nullopt;
}

std::optional<uint64_t> unsigned_integer(const json::Document& doc, json::NodeId value) {
  const json::Node& n = doc.node(value);
  if (n.kind != json::Kind::Number || (n.flags & (json::kNegative | json::kFloat)) != 0) return std::nullopt;
  const std::string_view raw = doc.raw(value);
  uint64_t out = 0;
  auto [end, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), out);
  // 18446744073709551616 is one past the range and sets ec; the end check demands that the whole
  // literal was used.
  if (ec != std::errc{} || end != raw.data() + raw.size()) return std::nullopt;
  return out;
}

uint64_t num(const json::Document& doc, json::NodeId value, std::string_view name) {
  auto m = member(doc, value, name);
  if (!m) return 0;
  return unsigned_integer(doc, *m).value_or(0);
}

uint64_t num(const json::Tree& value, std::string_view name) {
  if (!value.is_object()) return 0;
  auto it = value.find(name);
  // A negative or fractional number is not held as unsigned in the tree, so it gives 0 as well.
  if (it == value.end() || !it->is_number_unsigned()) return 0;
  return it->get<uint64_t>();
}

std::optional<std::string> text(const json::Document& doc, json::NodeId value, std::string_view name) {
  auto m = member(doc, value, name);
  if (!m || doc.node(*m).kind != json::Kind::String) return std::nullopt;
  return doc.string(*m);
}

std::optional<std::string> text(const json::Tree& value, std::string_view name) {
  if (!value.is_object()) return std::nullopt;
  auto it = value.find(name);
  if (it == value.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace usage

namespace usage {

std::optional<std::string_view> text_view(const json::Document& doc, json::NodeId value, std::string_view name,
                                          std::string& scratch) {
  auto m = member(doc, value, name);
  if (!m || doc.node(*m).kind != json::Kind::String) return std::nullopt;
  // The view may point into scratch, so scratch must outlive it, and using scratch again may
  // change an earlier view.
  return doc.string(*m, scratch);
}

}  // namespace usage

namespace usage {

uint64_t num(const json::Document& doc, std::optional<json::NodeId> value) {
  return value ? unsigned_integer(doc, *value).value_or(0) : 0;
}

std::optional<std::string> text(const json::Document& doc, std::optional<json::NodeId> value) {
  if (!value || doc.node(*value).kind != json::Kind::String) return std::nullopt;
  return doc.string(*value);
}

}  // namespace usage
