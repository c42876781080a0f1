// Any byte sequence through the pull reader, walked three ways: skipped as
// one value, read for a few members of its top object, and walked member by
// member to a depth the input picks, the rest left to end(). Each must
// accept exactly what the tree parser accepts, and the members it finds
// must be the tree's first members of those names, byte for byte.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json/document.h"
#include "platform/json/pull.h"

namespace {

// Walks the value at the cursor, going no deeper than `depth` and reading
// at most `budget` keys or elements; what is left unread stays for end().
void walk(json::Pull& p, int depth, int& budget) {
  const std::optional<json::Kind> kind = p.peek();
  if (!kind || depth == 0 || budget <= 0) {
    p.value();
    return;
  }
  if (*kind == json::Kind::Object) {
    p.object();
    std::string_view key;
    while (--budget > 0 && p.key(key)) walk(p, depth - 1, budget);
  } else if (*kind == json::Kind::Array) {
    p.array();
    while (--budget > 0 && p.element()) walk(p, depth - 1, budget);
  } else {
    p.value();
  }
}

std::optional<json::NodeId> first_member(const json::Document& doc, std::string_view name) {
  const json::Node& root = doc.node(doc.root());
  if (root.kind != json::Kind::Object) return std::nullopt;
  json::NodeId key = doc.first_child(doc.root());
  for (uint32_t m = 0; m < root.count; ++m) {
    const json::NodeId value = doc.node(key).next;
    if (doc.string(key) == name) return value;
    key = doc.node(value).next;
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int depth = data[0] % 8;
  int budget = data[0] / 8 + 1;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto doc = json::Document::parse(text);
  const bool tree = doc.has_value();

  {
    json::Pull p(text);
    const bool skipped = p.value().has_value() && p.end();
    if (skipped != tree) std::abort();
  }
  {
    json::Pull p(text);
    walk(p, depth, budget);
    if (p.end() != tree) std::abort();
  }
  static constexpr std::array<std::string_view, 4> kNames = {"type", "a", "", "\xC3\xA9"};
  std::array<std::optional<std::string_view>, 4> found;
  json::Pull p(text);
  p.members(kNames, found);
  if (p.end() != tree) std::abort();
  if (!tree) return 0;
  std::string scratch;
  for (size_t i = 0; i < kNames.size(); ++i) {
    const auto expected = first_member(*doc, kNames[i]);
    if (expected.has_value() != found[i].has_value()) std::abort();
    if (!expected) continue;
    if (doc->raw(*expected) != *found[i]) std::abort();
    if (json::pulled_kind(*found[i]) != doc->node(*expected).kind) std::abort();
    if (doc->node(*expected).kind == json::Kind::String &&
        json::pulled_string(*found[i], scratch) != doc->string(*expected)) {
      std::abort();
    }
  }
  return 0;
}
