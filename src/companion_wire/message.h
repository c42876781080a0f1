#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "companion_wire/records.h"
#include "platform/json/json.h"

// What the desktop and a paired device say to each other, in clear: one
// Envelope per message, written as compact JSON and sealed before it leaves
// (companion_client/seal.h). The desktop sends state and notice; devices send
// the others (kKindRows says which each is). Both ends read every kind.
namespace companion_wire {

// The alternatives of Message, at namespace scope so that they are complete
// (default member values included) before the variant needs them.
namespace messages {

struct State {
  std::string desktop;
  std::vector<NeedsYou> needs_you;
  std::vector<AgentStatus> agents;
  bool prompts_allowed = false;
  std::vector<RecentLine> recent;
  std::optional<std::string> push_key;  // the VAPID public key, once the desktop has it
  friend bool operator==(const State&, const State&) = default;
};
struct Notice {
  std::string text;
  friend bool operator==(const Notice&, const Notice&) = default;
};
struct Hello {
  std::string device;
  friend bool operator==(const Hello&, const Hello&) = default;
};
// Approve and deny name the question by the item the state showed it
// under (item.h); a device may also echo the question's id apart.
struct Approve {
  std::string item;
  std::optional<std::string> prompt;
  friend bool operator==(const Approve&, const Approve&) = default;
};
struct Deny {
  std::string item;
  std::optional<std::string> prompt;
  friend bool operator==(const Deny&, const Deny&) = default;
};
struct Prompt {
  std::string agent;
  std::string text;
  friend bool operator==(const Prompt&, const Prompt&) = default;
};
struct PushSubscribe {
  std::string endpoint;
  std::string p256dh;
  std::string auth;
  friend bool operator==(const PushSubscribe&, const PushSubscribe&) = default;
};
struct PushUnsubscribe {
  friend bool operator==(const PushUnsubscribe&, const PushUnsubscribe&) = default;
};

}  // namespace messages

struct Message {
  using State = messages::State;
  using Notice = messages::Notice;
  using Hello = messages::Hello;
  using Approve = messages::Approve;
  using Deny = messages::Deny;
  using Prompt = messages::Prompt;
  using PushSubscribe = messages::PushSubscribe;
  using PushUnsubscribe = messages::PushUnsubscribe;

  using Variant = std::variant<State, Notice, Hello, Approve, Deny, Prompt, PushSubscribe, PushUnsubscribe>;
  Variant value;

  Message() = default;
  template <typename K>
  requires(!std::is_same_v<std::decay_t<K>, Message> && std::is_constructible_v<Variant, K&&>) Message(K&& alternative)
      : value(std::forward<K>(alternative)) {}

  template <typename K>
  const K* get_if() const {
    return std::get_if<K>(&value);
  }

  friend bool operator==(const Message&, const Message&) = default;
};

// The kinds of message, in the order of Message::Variant: a table of what
// each kind does is indexed by it.
enum class Kind : uint8_t {
  State,
  Notice,
  Hello,
  Approve,
  Deny,
  Prompt,
  PushSubscribe,
  PushUnsubscribe
};
inline constexpr size_t kKinds = std::variant_size_v<Message::Variant>;
inline Kind kind_of(const Message& message) { return static_cast<Kind>(message.value.index()); }

// What a kind is for where it arrives: the desktop's own words (state,
// notice), a device's word about its pairing (the desktop keeps it in the
// pairing's record), or a device's command that the open canvas carries out.
enum class Use : uint8_t {
  FromDesktop,
  Pairing,
  Command
};

// One row per kind, in the kinds' order: its "type" on the wire, what it is
// for, and whether it answers a question by name (see answers_by_name). A
// new kind is its record above, its alternative, its Kind and its row here;
// a command also needs its act on the canvas.
struct KindRow {
  Kind kind;
  std::string_view type;
  Use use;
  bool answers_by_name = false;
};
inline constexpr KindRow kKindRows[] = {
    {.kind = Kind::State, .type = "state", .use = Use::FromDesktop},
    {.kind = Kind::Notice, .type = "notice", .use = Use::FromDesktop},
    {.kind = Kind::Hello, .type = "hello", .use = Use::Pairing},
    {.kind = Kind::Approve, .type = "approve", .use = Use::Command, .answers_by_name = true},
    {.kind = Kind::Deny, .type = "deny", .use = Use::Command, .answers_by_name = true},
    {.kind = Kind::Prompt, .type = "prompt", .use = Use::Command},
    {.kind = Kind::PushSubscribe, .type = "push_subscribe", .use = Use::Pairing},
    {.kind = Kind::PushUnsubscribe, .type = "push_unsubscribe", .use = Use::Pairing},
};
constexpr bool rows_in_kind_order() {
  if (std::size(kKindRows) != kKinds) return false;
  for (size_t k = 0; k < kKinds; ++k) {
    if (static_cast<size_t>(kKindRows[k].kind) != k) return false;
  }
  return true;
}
static_assert(rows_in_kind_order(), "one row per kind, in Message::Variant's order");
constexpr const KindRow& row_of(Kind kind) { return kKindRows[static_cast<size_t>(kind)]; }
inline const KindRow& row_of(const Message& message) { return row_of(kind_of(message)); }

struct Envelope {
  std::string id;      // a fresh version-4 UUID per envelope
  uint64_t at_ms = 0;  // the sender's wall clock when it made it
  Message message;
  // A device's name for itself, picked once and kept (a UUID, say); the
  // desktop names none, and neither do devices that do not know the member.
  // Any device of the pairing can give any name, so the desktop's replay
  // window does not look at it.
  std::optional<std::string> sender;
  // The device a message is for, by the name it gives itself; none: every
  // device of the pairing. The relay hands every frame to every device, so
  // a device that names itself shows only what is for all or for it.
  std::optional<std::string> to;
  friend bool operator==(const Envelope&, const Envelope&) = default;
};

// Compact JSON; the same value always gives the same bytes (the companion
// compares state texts to send only what changed).
std::string write_envelope(const Envelope& envelope);
std::string write_message(const Message& message);

// The whole text or nothing: no detail survives a refusal.
std::optional<Envelope> read_envelope(std::string_view text);

// Whether the message is an approve or a deny: it names the question it
// answers by a handle unique to that question and never reused, and the
// desktop answers a handle once, so taking the same answer twice does
// nothing more.
bool answers_by_name(const Message& message);

}  // namespace companion_wire

template <>
struct json::Describe<companion_wire::Message::State> {
  using T = companion_wire::Message::State;
  static constexpr auto record = json::record<T>(
      "State", json::field("desktop", &T::desktop), json::field("needs_you", &T::needs_you),
      json::field("agents", &T::agents), json::field("prompts_allowed", &T::prompts_allowed),
      json::field("recent", &T::recent, json::Default), json::field("push_key", &T::push_key, json::Default));
};
template <>
struct json::Describe<companion_wire::Message::Notice> {
  using T = companion_wire::Message::Notice;
  static constexpr auto record = json::record<T>("Notice", json::field("text", &T::text));
};
template <>
struct json::Describe<companion_wire::Message::Hello> {
  using T = companion_wire::Message::Hello;
  static constexpr auto record = json::record<T>("Hello", json::field("device", &T::device));
};
template <>
struct json::Describe<companion_wire::Message::Approve> {
  using T = companion_wire::Message::Approve;
  static constexpr auto record =
      json::record<T>("Approve", json::field("item", &T::item), json::field("prompt", &T::prompt, json::OmitAbsent));
};
template <>
struct json::Describe<companion_wire::Message::Deny> {
  using T = companion_wire::Message::Deny;
  static constexpr auto record =
      json::record<T>("Deny", json::field("item", &T::item), json::field("prompt", &T::prompt, json::OmitAbsent));
};
template <>
struct json::Describe<companion_wire::Message::Prompt> {
  using T = companion_wire::Message::Prompt;
  static constexpr auto record =
      json::record<T>("Prompt", json::field("agent", &T::agent), json::field("text", &T::text));
};
template <>
struct json::Describe<companion_wire::Message::PushSubscribe> {
  using T = companion_wire::Message::PushSubscribe;
  static constexpr auto record = json::record<T>("PushSubscribe", json::field("endpoint", &T::endpoint),
                                                 json::field("p256dh", &T::p256dh), json::field("auth", &T::auth));
};
template <>
struct json::Describe<companion_wire::Message::PushUnsubscribe> {
  static constexpr auto record = json::record<companion_wire::Message::PushUnsubscribe>("PushUnsubscribe");
};
namespace companion_wire::detail {
// Message's alternatives, each under its row's "type".
template <size_t... K>
constexpr auto tagged_by_rows(std::index_sequence<K...>) {
  return json::internally_tagged<Message::Variant>(
             "Message", "type", json::alt<std::variant_alternative_t<K, Message::Variant>>(kKindRows[K].type)...)
      .with_array_form();
}
}  // namespace companion_wire::detail
template <>
struct json::Describe<companion_wire::Message::Variant> {
  static constexpr auto tagged =
      companion_wire::detail::tagged_by_rows(std::make_index_sequence<companion_wire::kKinds>());
};
template <>
struct json::Describe<companion_wire::Message> {
  static constexpr auto transparent = &companion_wire::Message::value;
};
template <>
struct json::Describe<companion_wire::Envelope> {
  using T = companion_wire::Envelope;
  static constexpr auto record =
      json::record<T>("Envelope", json::field("id", &T::id), json::field("at_ms", &T::at_ms),
                      json::field("message", &T::message), json::field("sender", &T::sender, json::OmitAbsent),
                      json::field("to", &T::to, json::OmitAbsent))
          .with_array_form();
};
