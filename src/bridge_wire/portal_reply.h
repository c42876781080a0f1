/*
 * Models the answer to a successful portal operation as one of five shapes and describes their
 * JSON. The side that answers converts a shape into a PortalReply, and the side that asked tests
 * for it with get_if. A reply does not say which operation it answers, so the asker has to keep
 * track of that, and there is no shape for a failure.
 */
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/json/json.h"

namespace bridge_wire::portal {

// The answer of one portal operation that succeeded, an object tagged by
// "type"; every member of an alternative is always written.
struct PortalReply {
  struct Done {
    friend bool operator==(const Done&, const Done&) = default;
  };
  struct Text {
    std::string text;
    friend bool operator==(const Text&, const Text&) = default;
  };
  struct Navigated {
    std::string url;
    std::string title;
    friend bool operator==(const Navigated&, const Navigated&) = default;
  };
  struct Viewport {
    uint32_t width = 0;
    uint32_t height = 0;
    friend bool operator==(const Viewport&, const Viewport&) = default;
  };
  // A PNG in standard base64, as the browser hands a capture over.
  struct Screenshot {
    std::string png_base64;
    friend bool operator==(const Screenshot&, const Screenshot&) = default;
  };

  using Variant = std::variant<Done, Text, Navigated, Viewport, Screenshot>;
  Variant value;

  // Starts as Done, the first alternative, so a reply nobody filled in reads as plain success.
  PortalReply() = default;
  // Lets a function that returns PortalReply simply return a Text or a Viewport. Shutting out
  // PortalReply itself leaves ordinary copies to the copy constructor.
  template <typename K>
  requires(!std::is_same_v<std::decay_t<K>, PortalReply> && std::is_constructible_v<Variant, K&&>)
      PortalReply(K&& alternative)
      : value(std::forward<K>(alternative)) {}

  // Null when the reply holds another shape, so test before use; the pointer is good only while
  // value keeps its present content.
  template <typename K>
  const K* get_if() const {
    return std::get_if<K>(&value);
  }

  friend bool operator==(const PortalReply&, const PortalReply&) = default;
};

}  // namespace bridge_wire::portal

template <>
struct json::Describe<bridge_wire::portal::PortalReply::Done> {
  // No fields, so the whole answer is {"type":"done"}.
  static constexpr auto record = json::record<bridge_wire::portal::PortalReply::Done>("Done");
};
template <>
struct json::Describe<bridge_wire::portal::PortalReply::Text> {
  using T = bridge_wire::portal::PortalReply::Text;
  static constexpr auto record = json::record<T>("Text", json::field("text", &T::text));
};
template <>
struct json::Describe<bridge_wire::portal::PortalReply::Navigated> {
  using T = bridge_wire::portal::PortalReply::Navigated;
  static constexpr auto record =
      json::record<T>("Navigated", json::field("url", &T::url), json::field("title", &T::title));
};
template <>
struct json::Describe<bridge_wire::portal::PortalReply::Viewport> {
  using T = bridge_wire::portal::PortalReply::Viewport;
  static constexpr auto record =
      json::record<T>("Viewport", json::field("width", &T::width), json::field("height", &T::height));
};
template <>
struct json::Describe<bridge_wire::portal::PortalReply::Screenshot> {
  using T = bridge_wire::portal::PortalReply::Screenshot;
  static constexpr auto record = json::record<T>("Screenshot", json::field("png_base64", &T::png_base64));
};

template <>
struct json::Describe<bridge_wire::portal::PortalReply::Variant> {
  using R = bridge_wire::portal::PortalReply;
  // Unlike PortalOp, this sets no index tags, so the order here is not a set of wire numbers. The
  // tag shares the object with the members, so no shape may have a member called "type".
  static constexpr auto tagged =
      json::internally_tagged<R::Variant>("PortalReply", "type", json::alt<R::Done>("done"), json::alt<R::Text>("text"),
                                          json::alt<R::Navigated>("navigated"), json::alt<R::Viewport>("viewport"),
                                          json::alt<R::Screenshot>("screenshot"))
          .with_array_form();
};
template <>
struct json::Describe<bridge_wire::portal::PortalReply> {
  // Keeps the wrapper out of the JSON, so a viewport is
  // {"type":"viewport","width":800,"height":600}.
  static constexpr auto transparent = &bridge_wire::portal::PortalReply::value;
};
