#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/json/json.h"

// One relay operation: the JSON object of one WebSocket text frame between
// an end of a pairing and the cloud relay, tagged by "op". The relay only
// forwards "data"; what it holds is sealed (companion_client/seal.h).
namespace companion_wire {

enum class Role : uint8_t {
  desktop,
  companion,
};

// The other end of a pairing.
constexpr Role peer_of(Role role) { return role == Role::desktop ? Role::companion : Role::desktop; }

// The alternatives of CloudRelayOp, at namespace scope so that they are complete
// (default member values included) before the variant needs them.
namespace ops {

struct Join {
  std::string channel;
  Role role = Role::desktop;
  uint32_t protocol = 1;  // a join read without it speaks the first version
  friend bool operator==(const Join&, const Join&) = default;
};
struct Send {
  std::string data;
  friend bool operator==(const Send&, const Send&) = default;
};
struct Msg {
  std::string data;
  friend bool operator==(const Msg&, const Msg&) = default;
};
struct Peers {
  bool desktop = false;
  uint32_t companions = 0;
  friend bool operator==(const Peers&, const Peers&) = default;
};
struct Error {
  std::string message;
  friend bool operator==(const Error&, const Error&) = default;
};

}  // namespace ops

struct CloudRelayOp {
  using Join = ops::Join;
  using Send = ops::Send;
  using Msg = ops::Msg;
  using Peers = ops::Peers;
  using Error = ops::Error;

  using Variant = std::variant<Join, Send, Msg, Peers, Error>;
  Variant value;

  CloudRelayOp() = default;
  template <typename K>
  requires(!std::is_same_v<std::decay_t<K>, CloudRelayOp> && std::is_constructible_v<Variant, K&&>)
      CloudRelayOp(K&& alternative)
      : value(std::forward<K>(alternative)) {}

  template <typename K>
  const K* get_if() const {
    return std::get_if<K>(&value);
  }

  // Compact JSON, "op" first, the fields in their fixed order.
  std::string to_text() const;
  // Exactly one well-formed operation, white space around it only; nothing
  // for anything else, without saying why.
  static std::optional<CloudRelayOp> from_text(std::string_view text);

  friend bool operator==(const CloudRelayOp&, const CloudRelayOp&) = default;
};

}  // namespace companion_wire

template <>
struct json::Describe<companion_wire::Role> {
  static constexpr auto enumeration =
      json::enumeration<companion_wire::Role>(
          "Role", {{companion_wire::Role::desktop, "desktop"}, {companion_wire::Role::companion, "companion"}})
          .only_strings();
};
template <>
struct json::Describe<companion_wire::CloudRelayOp::Join> {
  using T = companion_wire::CloudRelayOp::Join;
  static constexpr auto record =
      json::record<T>("Join", json::field("channel", &T::channel), json::field("role", &T::role),
                      json::field("protocol", &T::protocol, json::Default));
};
template <>
struct json::Describe<companion_wire::CloudRelayOp::Send> {
  using T = companion_wire::CloudRelayOp::Send;
  static constexpr auto record = json::record<T>("Send", json::field("data", &T::data));
};
template <>
struct json::Describe<companion_wire::CloudRelayOp::Msg> {
  using T = companion_wire::CloudRelayOp::Msg;
  static constexpr auto record = json::record<T>("Msg", json::field("data", &T::data));
};
template <>
struct json::Describe<companion_wire::CloudRelayOp::Peers> {
  using T = companion_wire::CloudRelayOp::Peers;
  static constexpr auto record =
      json::record<T>("Peers", json::field("desktop", &T::desktop), json::field("companions", &T::companions));
};
template <>
struct json::Describe<companion_wire::CloudRelayOp::Error> {
  using T = companion_wire::CloudRelayOp::Error;
  static constexpr auto record = json::record<T>("Error", json::field("message", &T::message));
};
template <>
struct json::Describe<companion_wire::CloudRelayOp::Variant> {
  using R = companion_wire::CloudRelayOp;
  static constexpr auto tagged = json::internally_tagged<R::Variant>(
      "CloudRelayOp", "op", json::alt<R::Join>("join"), json::alt<R::Send>("send"), json::alt<R::Msg>("msg"),
      json::alt<R::Peers>("peers"), json::alt<R::Error>("error"));
};
template <>
struct json::Describe<companion_wire::CloudRelayOp> {
  static constexpr auto transparent = &companion_wire::CloudRelayOp::value;
};
