/*
 * Both readers turn an absent node, a node of another kind and a failed read alike into nullopt;
 * the presence test comes first, so an empty optional is never dereferenced.
 */
#include "usage/numbers/numbers.h"

#include "platform/json/json.h"

namespace usage {

std::optional<double> number(const json::Document& doc, std::optional<json::NodeId> value) {
  if (!value || doc.node(*value).kind != json::Kind::Number) return std::nullopt;
  auto read = json::read_node<double>(doc, *value, false);
  return read ? std::optional(*read) : std::nullopt;
}

std::optional<int64_t> signed_integer(const json::Document& doc, std::optional<json::NodeId> value) {
  if (!value || doc.node(*value).kind != json::Kind::Number) return std::nullopt;
  auto read = json::read_node<int64_t>(doc, *value, false);
  return read ? std::optional(*read) : std::nullopt;
}

}  // namespace usage
