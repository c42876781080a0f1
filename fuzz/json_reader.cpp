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
  static constexpr auto tagged = json::internally_tagged<Op>("Op", "op", json::alt<Item>("item"), json::alt<Stop>("stop"));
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
  return 0;
}
