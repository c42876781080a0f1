#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/json/codec.h"

// Declarative descriptions of records, tagged unions, enumerations and
// newtypes: the vocabulary every wire type is written in. A type is
// described once, by specialising json::Describe<T> with one static
// constexpr member, and that description gives both its reader and its
// writer:
//
//   record       json::record<T>(name, json::field(...)...)     an object (or, with_array_form, an array)
//   enumeration  json::enumeration<E>(name, {{value, "name"}})  unit values written as strings
//   tagged       json::internally_tagged<V>(name, tag, json::alt<A>("a")...), adjacently_tagged,
//                externally_tagged                              a std::variant, one alternative per kind
//   transparent  &T::member                                     a distinct type that travels as its member
//
// Reading rules (records): members in any order; unknown members skipped at
// every level; a member given twice refused ("duplicate field `x`"); a
// required member missing refused ("missing field `x`"). A member is
// required unless it is a std::optional (missing or null reads as absent) or
// flagged Default (missing keeps the default member value). A record may add
//   static std::optional<std::string> check(const T&);
// to its description: a value that reads but must not be used is refused
// with that text.
//
// Which field flag, when (flags combine with |):
// clang-format off
//   flag             reading                    writing                         for
//   (none)           missing is refused         always written                  what every sender always sent
//   Default          missing keeps the default  always written                  added later: older senders still read
//   OmitAbsent       (optional members)         an empty optional is left out   optional members usually absent
//   OmitDefault      -                          the default value is left out   with Default: switches and counters
//   OmitEmpty        -                          an empty string or list is out  with Default: lists usually empty
//   NullIsDefault    null reads as the default  -                               peers that write null for "nothing"
//   NonFiniteAsNull  -                          NaN and infinities as null      optional floats that may be undefined
// clang-format on
//
// Adding a wire record, for example a reply that says where a note went:
//
//   1. The type, with the default values a reader keeps for what is left out:
//        struct NoteMoved {
//          std::string note_id;
//          double x = 0;
//          double y = 0;
//          std::optional<std::string> layer;  // absent: the base layer
//          std::vector<std::string> tags;
//          std::uint32_t revision = 1;
//          friend bool operator==(const NoteMoved&, const NoteMoved&) = default;
//        };
//   2. Its description, after the type, at global scope:
//        template <> struct json::Describe<NoteMoved> {
//          using T = NoteMoved;
//          static constexpr auto record = json::record<T>(
//              "NoteMoved", json::field("note_id", &T::note_id), json::field("x", &T::x),
//              json::field("y", &T::y), json::field("layer", &T::layer, json::OmitAbsent),
//              json::field("tags", &T::tags, json::Default | json::OmitEmpty),
//              json::field("revision", &T::revision, json::Default | json::OmitDefault));
//        };
//      json::write(NoteMoved{"n-1", 10, 4.5}) gives {"note_id":"n-1","x":10.0,"y":4.5} (as an
//      std::expected: a float may not be finite), json::read<NoteMoved>(text) reads that back, and
//      {"x":1} is refused with "missing field `note_id`".
//   3. Where it travels: an alternative of its union (json::alt<NoteMoved>("note_moved")) or a member
//      of another record.
//   4. Tests: its text both ways, and each refusal its rules give.
//
// The algorithms are compiled once (record.cpp, union.cpp, enumeration.cpp)
// and driven by small tables built from the descriptions
// (internal/describe_codecs.h), so describing a type costs a few tiny
// functions per member, not a reader of its own.
namespace json {

template <typename T>
struct Describe;

// ---- members: a description's fields or alternatives ------------------------

// A plain aggregate in place of std::tuple: every header describes its types
// at namespace scope, so every translation unit builds these, and std::tuple's
// constructor machinery made that most of a typical compile.
namespace detail {
template <size_t I, typename T>
struct Slot {
  T value;
};
template <typename Seq, typename... Ts>
struct Slots;
template <size_t... I, typename... Ts>
struct Slots<std::index_sequence<I...>, Ts...> : Slot<I, Ts>... {
  static constexpr size_t size = sizeof...(Ts);
};
}  // namespace detail

template <typename... Ts>
using Members = detail::Slots<std::index_sequence_for<Ts...>, Ts...>;

template <typename... Ts>
constexpr Members<Ts...> members(Ts... values) {
  return Members<Ts...>{{values}...};
}

// The I-th member.
template <size_t I, typename T>
constexpr const T& get(const detail::Slot<I, T>& slot) {
  return slot.value;
}

// fn(member...), as std::apply does for a tuple.
template <typename Fn, size_t... I, typename... Ts>
constexpr decltype(auto) apply(Fn&& fn, const detail::Slots<std::index_sequence<I...>, Ts...>& members) {
  return std::forward<Fn>(fn)(static_cast<const detail::Slot<I, Ts>&>(members).value...);
}

// ---- field flags ------------------------------------------------------------

enum FieldFlags : unsigned {
  Required = 0,
  Default = 1u << 0,          // missing reads as the member's default value
  OmitAbsent = 1u << 1,       // an empty optional is left out instead of written as null
  OmitDefault = 1u << 2,      // a value equal to the default is left out
  OmitEmpty = 1u << 3,        // an empty container or string is left out
  NullIsDefault = 1u << 4,    // null reads as the default value (otherwise refused)
  NonFiniteAsNull = 1u << 5,  // a float that is not finite is written as null
};

constexpr FieldFlags operator|(FieldFlags a, FieldFlags b) {
  return static_cast<FieldFlags>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

template <typename T, typename M>
struct Field {
  using Owner = T;
  using Member = M;
  std::string_view name;
  M T::*member;
  unsigned flags;
};

template <typename T, typename M>
constexpr Field<T, M> field(std::string_view name, M T::*member, unsigned flags = Required) {
  return Field<T, M>{name, member, flags};
}

// ---- records ----------------------------------------------------------------

enum class ArrayForm : uint8_t {
  None,      // objects only
  Trailing,  // also an array of the members in order; members flagged
             // Default or OmitAbsent may be left off its end
  Exact,     // also an array holding every member, optional ones as null
};

template <typename T, typename... Fs>
struct Record {
  std::string_view name;
  Members<Fs...> fields;
  ArrayForm array_form = ArrayForm::None;
  bool deny_unknown = false;        // refuse members it does not know
  std::string_view expecting_text;  // how errors name it; "struct <name>" when empty

  constexpr Record with_array_form() const {
    Record r = *this;
    r.array_form = ArrayForm::Trailing;
    return r;
  }
  constexpr Record with_exact_array_form() const {
    Record r = *this;
    r.array_form = ArrayForm::Exact;
    return r;
  }
  constexpr Record denying_unknown() const {
    Record r = *this;
    r.deny_unknown = true;
    return r;
  }
  // Names the record differently in "invalid type" errors, e.g. a union's
  // inline member set as "struct variant FrameBody::Attach".
  constexpr Record expecting_as(std::string_view text) const {
    Record r = *this;
    r.expecting_text = text;
    return r;
  }
  static constexpr size_t size = sizeof...(Fs);
};

template <typename T, typename... Fs>
constexpr Record<T, Fs...> record(std::string_view name, Fs... fields) {
  static_assert((std::is_same_v<typename Fs::Owner, T> && ...), "every field must belong to the record");
  return Record<T, Fs...>{name, members(fields...)};
}

template <typename T>
concept DescribedRecord = requires {
  Describe<T>::record;
};

template <typename T>
concept DescribedNewtype = requires {
  Describe<T>::transparent;
};

template <typename E>
concept DescribedEnum = requires {
  Describe<E>::enumeration;
};

template <typename V>
concept DescribedTagged = requires {
  Describe<V>::tagged;
};

// ---- enumerations (unit values written as strings) -------------------------

// One value and its name (plain, like Members: not a std::pair per enum).
template <typename E>
struct EnumValue {
  E value;
  std::string_view name;
};

template <typename E, size_t N>
struct Enumeration {
  std::string_view name;
  std::array<EnumValue<E>, N> values;
  bool string_only = false;      // refuse the {"name": null} form
  bool empty_object_ok = false;  // also read {"name": {}}
  bool has_fallback = false;     // any other name reads as `fallback`
  E fallback{};

  constexpr Enumeration only_strings() const {
    Enumeration e = *this;
    e.string_only = true;
    return e;
  }
  constexpr Enumeration accepting_empty_object() const {
    Enumeration e = *this;
    e.empty_object_ok = true;
    return e;
  }
  constexpr Enumeration with_fallback(E value) const {
    Enumeration e = *this;
    e.has_fallback = true;
    e.fallback = value;
    return e;
  }
};

template <typename E, size_t N>
constexpr Enumeration<E, N> enumeration(std::string_view name, const EnumValue<E> (&values)[N]) {
  Enumeration<E, N> e{name, {}};
  for (size_t k = 0; k < N; ++k) e.values[k] = values[k];
  return e;
}

// The wire name of an enumeration value ("" for a value not described).
template <DescribedEnum E>
constexpr std::string_view wire_name(E value) {
  for (const auto& [v, name] : Describe<E>::enumeration.values) {
    if (v == value) return name;
  }
  return {};
}

// The value of a wire name, if it names one.
template <DescribedEnum E>
constexpr std::optional<E> from_wire_name(std::string_view name) {
  for (const auto& [v, n] : Describe<E>::enumeration.values) {
    if (n == name) return v;
  }
  return std::nullopt;
}

// ---- tagged unions ----------------------------------------------------------

enum class TagStyle {
  Internal,  // {"kind":"send_task", ...members of the alternative}
  Adjacent,  // {"kind":"send_task","payload":<alternative>}
  External,  // "unit_name" or {"send_task":<alternative>}
};

// How an alternative travels. Left to Auto it follows from its type: a
// record without fields is a unit (no content), any other record a struct
// (content read only from an object), anything else a newtype (its codec
// reads the content).
enum class AltShape : uint8_t {
  Auto,
  Unit,
  Struct,
  Newtype
};

template <typename A>
struct Alt {
  using Type = A;
  std::string_view name;
  std::string_view variant;  // its name in error texts ("Create"); none: the record's name
  AltShape shape = AltShape::Auto;

  // Errors name it "struct variant Union::<variant>" or "unit variant ...".
  constexpr Alt as(std::string_view variant_name) const {
    Alt a = *this;
    a.variant = variant_name;
    return a;
  }
  // A record without fields that still carries an (empty) content object.
  constexpr Alt carrying_object() const {
    Alt a = *this;
    a.shape = AltShape::Struct;
    return a;
  }
};

template <typename A>
constexpr Alt<A> alt(std::string_view name) {
  return Alt<A>{name};
}

template <typename V, typename... As>
struct Tagged {
  std::string_view name;
  TagStyle style;
  std::string_view tag;      // Internal and Adjacent
  std::string_view content;  // Adjacent
  Members<Alt<As>...> alts;
  bool array_form = false;  // also ["tag", content] (Adjacent) or ["tag", member, ...] (Internal)
  bool index_tags = false;  // in buffered reads, a tag may be the alternative's position

  constexpr Tagged with_array_form() const {
    Tagged t = *this;
    t.array_form = true;
    return t;
  }
  constexpr Tagged with_index_tags() const {
    Tagged t = *this;
    t.index_tags = true;
    return t;
  }
};

template <typename V, typename... As>
constexpr Tagged<V, As...> internally_tagged(std::string_view name, std::string_view tag, Alt<As>... alts) {
  return {name, TagStyle::Internal, tag, {}, members(alts...)};
}

template <typename V, typename... As>
constexpr Tagged<V, As...> adjacently_tagged(std::string_view name, std::string_view tag, std::string_view content,
                                             Alt<As>... alts) {
  return {name, TagStyle::Adjacent, tag, content, members(alts...)};
}

template <typename V, typename... As>
constexpr Tagged<V, As...> externally_tagged(std::string_view name, Alt<As>... alts) {
  return {name, TagStyle::External, {}, {}, members(alts...)};
}

}  // namespace json

// The machinery that turns descriptions into codecs.
#include "platform/json/internal/describe_codecs.h"
