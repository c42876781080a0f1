// Any byte sequence through the strict reader: a typed record, a tagged
// union and a generic tree. Nothing may crash, leak or recurse without bound;
// whatever reads must write and read back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/json/json.h"
#include "platform/json/tree.h"

namespace {

struct Item {
  std::string name;
  std::optional<uint32_t> count;
  std::vector<int64_t> values;
  std::optional<double> ratio;
};

struct Stop {};
using Op = std::variant<Item, Stop>;

}  // namespace

template <>
struct json::Describe<Item> {
  static constexpr auto record =
      json::record<Item>("Item", json::field("name", &Item::name), json::field("count", &Item::count),
                         json::field("values", &Item::values, json::Default), json::field("ratio", &Item::ratio))
          .with_array_form();
};
template <>
struct json::Describe<Stop> {
  static constexpr auto record = json::record<Stop>("Stop");
};
template <>
struct json::Describe<Op> {
  static constexpr auto tagged =
      json::internally_tagged<Op>("Op", "op", json::alt<Item>("item"), json::alt<Stop>("stop"));
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto op = json::read<Op>(text)) {
    auto written = json::write(*op);
    if (written) {
      auto again = json::read<Op>(*written);
      if (!again || json::write(*again).value() != *written) std::abort();
    }
  }
  if (auto tree = json::parse_tree(text)) {
    auto written = json::write(*tree);
    if (written) {
      auto again = json::parse_tree(*written);
      if (!again || json::write(*again).value() != *written) std::abort();
    }
  }
  (void)json::read<std::vector<Item>>(text);

  // Byte arrays take a fast path of their own; it must agree with the
  // general reader on every input, accepted or refused.
  auto bytes = json::read<std::vector<uint8_t>>(text);
  auto tree = json::parse_tree(text);
  if (bytes) {
    if (!tree || !tree->is_array() || tree->size() != bytes->size()) std::abort();
    for (size_t k = 0; k < bytes->size(); ++k) {
      if ((*tree)[k] != (*bytes)[k]) std::abort();
    }
  } else if (tree && tree->is_array()) {
    bool all_bytes = true;
    for (const auto& v : *tree) all_bytes = all_bytes && v.is_number_unsigned() && v.get<uint64_t>() <= 255;
    if (all_bytes) std::abort();
  }
  return 0;
}
