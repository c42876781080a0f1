#pragma once

#include <array>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "bridge_wire/error.h"
#include "platform/json/json.h"

namespace bridge_wire::portal {

// The element or point a portal operation acts on, an object tagged by
// "kind". There is no textual shorthand on any wire; the tool turns its
// words into this form with parse().
struct PortalSelector {
  // An element ref from the page's latest snapshot, without its "@" ("e3").
  struct Ref {
    std::string elem_ref;
    friend bool operator==(const Ref&, const Ref&) = default;
  };
  // The first element that matches a CSS selector.
  struct Css {
    std::string selector;
    friend bool operator==(const Css&, const Css&) = default;
  };
  // A point of the viewport in CSS pixels. A coordinate that is not finite
  // is written as null, which no reader takes back.
  struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
  };

  using Variant = std::variant<Ref, Css, Point>;
  Variant value;

  PortalSelector() = default;
  template <typename K>
  requires(!std::is_same_v<std::decay_t<K>, PortalSelector> && std::is_constructible_v<Variant, K&&>)
      PortalSelector(K&& alternative)
      : value(std::forward<K>(alternative)) {}

  template <typename K>
  const K* get_if() const {
    return std::get_if<K>(&value);
  }

  // One command-line word as a target: "@e12" is a ref, "x,y" a point, any
  // other text a CSS selector. Fails with EmptySelector, BadRef or BadPoint.
  static std::expected<PortalSelector, Error> parse(std::string_view word);

  friend bool operator==(const PortalSelector&, const PortalSelector&) = default;
};

}  // namespace bridge_wire::portal

template <>
struct json::Describe<bridge_wire::portal::PortalSelector::Ref> {
  using T = bridge_wire::portal::PortalSelector::Ref;
  static constexpr auto record = json::record<T>("Ref", json::field("elem_ref", &T::elem_ref));
};
template <>
struct json::Describe<bridge_wire::portal::PortalSelector::Css> {
  using T = bridge_wire::portal::PortalSelector::Css;
  static constexpr auto record = json::record<T>("Css", json::field("selector", &T::selector));
};
template <>
struct json::Describe<bridge_wire::portal::PortalSelector::Point> {
  using T = bridge_wire::portal::PortalSelector::Point;
  static constexpr auto record = json::record<T>("Point", json::field("x", &T::x, json::NonFiniteAsNull),
                                                 json::field("y", &T::y, json::NonFiniteAsNull));
};

template <>
struct json::Describe<bridge_wire::portal::PortalSelector::Variant> {
  using S = bridge_wire::portal::PortalSelector;
  static constexpr auto tagged =
      json::internally_tagged<S::Variant>("PortalSelector", "kind", json::alt<S::Ref>("ref"), json::alt<S::Css>("css"),
                                          json::alt<S::Point>("point"))
          .with_array_form();
};
template <>
struct json::Describe<bridge_wire::portal::PortalSelector> {
  static constexpr auto transparent = &bridge_wire::portal::PortalSelector::value;
};
