#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>
#include <variant>

#include "platform/json/json.h"

// The bridge's unions (WireCommand, WireResponse, PortalOp, PortalReply,
// PortalSelector) are types of their own that hold a `Variant value`: the
// variant is described as a tagged union, and the type travels as it.
namespace bridge_wire {

template <typename U>
concept TaggedUnion = requires(const U& u) {
  typename U::Variant;
  requires json::DescribedTagged<typename U::Variant>;
  requires std::is_same_v < std::decay_t<decltype(u.value)>,
  typename U::Variant > ;
};

// The tags of a union's kinds, by their position in its variant.
template <TaggedUnion U>
inline constexpr auto kTags = []<size_t... I>(std::index_sequence<I...>) {
  using V = typename U::Variant;
  return std::array<std::string_view, sizeof...(I)>{
      json::Codec<V>::template name_of<std::variant_alternative_t<I, V>>()...};
}
(std::make_index_sequence<std::variant_size_v<typename U::Variant>>{});

}  // namespace bridge_wire
