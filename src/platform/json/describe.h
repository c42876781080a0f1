#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "platform/json/codec.h"

// Declarative descriptions of records, tagged unions and enumerations. A type
// is described once, by specialising json::Describe<T> with one static
// constexpr member, and that description gives both its reader and its writer:
//
//   template <> struct json::Describe<TaskDelivery> {
//     static constexpr auto record = json::record<TaskDelivery>(
//         "TaskDelivery",
//         json::field("id", &TaskDelivery::id),
//         json::field("contract", &TaskDelivery::contract, json::OmitAbsent),
//         json::field("round", &TaskDelivery::round, json::Default | json::OmitDefault))
//         .with_array_form();
//   };
//
//   template <> struct json::Describe<TaskState> {
//     static constexpr auto enumeration = json::enumeration<TaskState>(
//         "TaskState", {{TaskState::Pending, "pending"}, {TaskState::Failed, "failed"}});
//   };
//
//   template <> struct json::Describe<WireCommand> {  // std::variant<Peers, SendTask, ...>
//     static constexpr auto tagged = json::internally_tagged<WireCommand>(
//         "WireCommand", "kind", json::alt<Peers>("peers"), json::alt<SendTask>("send_task"));
//   };
//
// Reading rules (records): members in any order; unknown members skipped at
// every level; a member given twice refused ("duplicate field `x`"); a
// required member missing refused ("missing field `x`"). A member is
// required unless it is a std::optional (missing or null reads as absent) or
// flagged Default (missing keeps the default member value).
namespace json {

template <typename T>
struct Describe;

// ---- field flags ------------------------------------------------------------

enum FieldFlags : unsigned {
  Required = 0,
  Default = 1u << 0,        // missing reads as the member's default value
  OmitAbsent = 1u << 1,     // an empty optional is left out instead of written as null
  OmitDefault = 1u << 2,    // a value equal to the default is left out
  OmitEmpty = 1u << 3,      // an empty container or string is left out
  NullIsDefault = 1u << 4,  // null reads as the default value (otherwise refused)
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

namespace detail {
template <typename M>
struct is_optional : std::false_type {};
template <typename M>
struct is_optional<std::optional<M>> : std::true_type {};

template <typename F>
constexpr bool field_required(const F& f) {
  return !is_optional<typename F::Member>::value && !(f.flags & Default);
}
}  // namespace detail

// ---- records ----------------------------------------------------------------

template <typename T, typename... Fs>
struct Record {
  std::string_view name;
  std::tuple<Fs...> fields;
  bool array_form = false;    // also reads a JSON array of the members in order
  bool deny_unknown = false;  // refuse members it does not know
  std::string_view expecting_text;  // how errors name it; "struct <name>" when empty

  constexpr Record with_array_form() const {
    Record r = *this;
    r.array_form = true;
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
  return Record<T, Fs...>{name, std::tuple<Fs...>(fields...)};
}

namespace detail {

template <typename Tuple, typename Fn, size_t... I>
constexpr void for_each_indexed(const Tuple& t, Fn&& fn, std::index_sequence<I...>) {
  (fn(std::get<I>(t), std::integral_constant<size_t, I>{}), ...);
}

template <typename Tuple, typename Fn>
constexpr void for_each_indexed(const Tuple& t, Fn&& fn) {
  for_each_indexed(t, std::forward<Fn>(fn), std::make_index_sequence<std::tuple_size_v<Tuple>>{});
}

template <typename T>
const T& default_value() {
  static const T value{};
  return value;
}

template <typename M>
bool is_empty_value(const M& v) {
  if constexpr (requires { v.empty(); }) {
    return v.empty();
  } else if constexpr (is_optional<M>::value) {
    return !v.has_value();
  } else {
    return false;
  }
}

template <typename F, typename T>
void read_field(Reader& r, NodeId value, T& out, const F& f) {
  using M = typename F::Member;
  if ((f.flags & NullIsDefault) && r.node(value).kind == Kind::Null) return;
  Codec<M>::read(r, value, out.*(f.member));
}

// Members of an object into the record's fields; returns nothing, fails on
// the first fault.
template <typename T, typename... Fs>
void read_record_object(Reader& r, NodeId id, T& out, const Record<T, Fs...>& desc) {
  constexpr size_t N = sizeof...(Fs);
  std::array<bool, N> seen{};
  const Node& obj = r.node(id);
  NodeId key = id + 1;
  for (uint32_t k = 0; k < obj.count; ++k) {
    const NodeId value = key + 1;
    const std::string_view name = r.text(key);
    bool matched = false;
    for_each_indexed(desc.fields, [&](const auto& f, auto index) {
      if (matched || f.name != name) return;
      matched = true;
      if (seen[index]) r.fail(key, fmt::format("duplicate field `{}`", f.name));
      seen[index] = true;
      read_field(r, value, out, f);
    });
    if (!matched && desc.deny_unknown && name != r.owned_key()) {
      std::array<std::string_view, N> names{};
      for_each_indexed(desc.fields, [&](const auto& f, auto index) { names[index] = f.name; });
      if (N == 0) r.fail(key, fmt::format("unknown field `{}`, there are no fields", name));
      r.fail(key, fmt::format("unknown field `{}`, {}", std::string(r.text(key)), expected_one_of(names.data(), N)));
    }
    key = r.node(value).next;
  }
  for_each_indexed(desc.fields, [&](const auto& f, auto index) {
    if (!seen[index] && field_required(f)) r.fail(id, fmt::format("missing field `{}`", f.name));
  });
}

template <typename T, typename... Fs>
void read_record_array(Reader& r, NodeId id, T& out, const Record<T, Fs...>& desc) {
  constexpr size_t N = sizeof...(Fs);
  const Node& arr = r.node(id);
  auto invalid_length = [&] {
    r.fail(id, fmt::format("invalid length {}, expected struct {} with {} elements", arr.count, desc.name, N));
  };
  if (arr.count > N) invalid_length();
  NodeId child = r.doc().first_child(id);
  for_each_indexed(desc.fields, [&](const auto& f, auto index) {
    if (index >= arr.count) {
      if (field_required(f)) invalid_length();
      return;
    }
    read_field(r, child, out, f);
    child = r.node(child).next;
  });
}

template <typename T, typename... Fs>
void write_record_fields(Writer& w, const T& v, const Record<T, Fs...>& desc) {
  for_each_indexed(desc.fields, [&](const auto& f, auto) {
    using M = typename std::decay_t<decltype(f)>::Member;
    const M& value = v.*(f.member);
    if constexpr (is_optional<M>::value) {
      if ((f.flags & OmitAbsent) && !value.has_value()) return;
    }
    if (f.flags & OmitEmpty) {
      if (is_empty_value(value)) return;
    }
    if constexpr (requires { value == value; }) {
      if ((f.flags & OmitDefault) && value == (default_value<T>().*(f.member))) return;
    }
    w.key(f.name);
    Codec<M>::write(w, value);
  });
}

template <typename Rec>
struct RecordMayFail;
template <typename T, typename... Fs>
struct RecordMayFail<Record<T, Fs...>> {
  static constexpr bool value = (Codec<typename Fs::Member>::may_fail || ...);
};

}  // namespace detail

template <typename T>
concept DescribedRecord = requires { Describe<T>::record; };

template <DescribedRecord T>
struct Codec<T> {
  static constexpr auto& desc() { return Describe<T>::record; }
  static constexpr bool may_fail = [] {
    if constexpr (requires { Describe<T>::may_fail; }) {
      return Describe<T>::may_fail;
    } else {
      return detail::RecordMayFail<std::decay_t<decltype(Describe<T>::record)>>::value;
    }
  }();
  static std::string expecting() {
    if (!desc().expecting_text.empty()) return std::string(desc().expecting_text);
    return fmt::format("struct {}", desc().name);
  }
  static void read(Reader& r, NodeId id, T& out) {
    const Kind k = r.node(id).kind;
    if (k == Kind::Object) {
      detail::read_record_object(r, id, out, desc());
    } else if (k == Kind::Array && desc().array_form) {
      detail::read_record_array(r, id, out, desc());
    } else {
      r.invalid_type(id, expecting());
    }
  }
  // The members only, for unions that put a tag beside them.
  static void write_fields(Writer& w, const T& v) { detail::write_record_fields(w, v, desc()); }
  static void write(Writer& w, const T& v) {
    w.begin_object();
    write_fields(w, v);
    w.end_object();
  }
  static constexpr bool is_unit = std::decay_t<decltype(Describe<T>::record)>::size == 0;
};

// ---- enumerations (unit values written as strings) -------------------------

template <typename E, size_t N>
struct Enumeration {
  std::string_view name;
  std::array<std::pair<E, std::string_view>, N> values;
};

template <typename E, size_t N>
constexpr Enumeration<E, N> enumeration(std::string_view name, const std::pair<E, std::string_view> (&values)[N]) {
  Enumeration<E, N> e{name, {}};
  for (size_t k = 0; k < N; ++k) e.values[k] = values[k];
  return e;
}

template <typename E>
concept DescribedEnum = requires { Describe<E>::enumeration; };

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

// An enumeration reads from its name, or from an object with that name as its
// only member and null as its value ({"pending": null}); it writes its name.
template <DescribedEnum E>
struct Codec<E> {
  static constexpr auto& desc() { return Describe<E>::enumeration; }
  static constexpr bool may_fail = false;
  static std::string expecting() { return fmt::format("enum {}", desc().name); }

  static void read(Reader& r, NodeId id, E& out) {
    const Node& n = r.node(id);
    NodeId name_node = id;
    if (n.kind == Kind::Object && n.count == 1) {
      name_node = id + 1;
      const NodeId value = id + 2;
      match(r, name_node, out);
      if (r.node(value).kind != Kind::Null) r.invalid_type(value, "unit variant");
      return;
    }
    if (n.kind != Kind::String) r.invalid_type(id, expecting());
    match(r, name_node, out);
  }

  static void write(Writer& w, E v) { w.string(wire_name(v)); }

 private:
  static void match(Reader& r, NodeId name_node, E& out) {
    const std::string_view name = r.text(name_node);
    for (const auto& [v, n] : desc().values) {
      if (n == name) {
        out = v;
        return;
      }
    }
    std::array<std::string_view, std::tuple_size_v<decltype(desc().values)>> names{};
    for (size_t k = 0; k < names.size(); ++k) names[k] = desc().values[k].second;
    r.unknown_variant(name_node, std::string(name), names.data(), names.size());
  }
};

// ---- tagged unions ----------------------------------------------------------

enum class TagStyle {
  Internal,  // {"kind":"send_task", ...members of the alternative}
  Adjacent,  // {"kind":"send_task","payload":<alternative>}
  External,  // "unit_name" or {"send_task":<alternative>}
};

template <typename A>
struct Alt {
  using Type = A;
  std::string_view name;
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
  std::tuple<Alt<As>...> alts;
};

template <typename V, typename... As>
constexpr Tagged<V, As...> internally_tagged(std::string_view name, std::string_view tag, Alt<As>... alts) {
  return {name, TagStyle::Internal, tag, {}, {alts...}};
}

template <typename V, typename... As>
constexpr Tagged<V, As...> adjacently_tagged(std::string_view name, std::string_view tag, std::string_view content,
                                             Alt<As>... alts) {
  return {name, TagStyle::Adjacent, tag, content, {alts...}};
}

template <typename V, typename... As>
constexpr Tagged<V, As...> externally_tagged(std::string_view name, Alt<As>... alts) {
  return {name, TagStyle::External, {}, {}, {alts...}};
}

namespace detail {

// A unit alternative carries no members: an empty described record.
template <typename A>
constexpr bool is_unit_alternative() {
  if constexpr (DescribedRecord<A>) {
    return Codec<A>::is_unit;
  } else {
    return false;
  }
}

}  // namespace detail

template <typename V>
concept DescribedTagged = requires { Describe<V>::tagged; };

template <DescribedTagged V>
struct Codec<V> {
  static constexpr auto& desc() { return Describe<V>::tagged; }
  static constexpr size_t count = std::tuple_size_v<decltype(desc().alts)>;

  static constexpr bool may_fail = [] {
    bool any = false;
    detail::for_each_indexed(Describe<V>::tagged.alts, [&](const auto& a, auto) {
      any = any || Codec<typename std::decay_t<decltype(a)>::Type>::may_fail;
    });
    return any;
  }();

  static std::string expecting() {
    switch (desc().style) {
      case TagStyle::Internal: return fmt::format("internally tagged enum {}", desc().name);
      case TagStyle::Adjacent: return fmt::format("adjacently tagged enum {}", desc().name);
      case TagStyle::External: return fmt::format("enum {}", desc().name);
    }
    return "enum";
  }

  static constexpr TagStyle style = Describe<V>::tagged.style;

  static void read(Reader& r, NodeId id, V& out) {
    if constexpr (style == TagStyle::Internal) {
      read_internal(r, id, out);
    } else if constexpr (style == TagStyle::Adjacent) {
      read_adjacent(r, id, out);
    } else {
      read_external(r, id, out);
    }
  }

  static void write(Writer& w, const V& v) {
    std::visit(
        [&](const auto& value) {
          using A = std::decay_t<decltype(value)>;
          constexpr std::string_view name = name_of<A>();
          if constexpr (style == TagStyle::Internal) {
            static_assert(DescribedRecord<A>, "alternatives of an internally tagged union must be records");
            w.begin_object();
            w.key(desc().tag);
            w.string(name);
            Codec<A>::write_fields(w, value);
            w.end_object();
          } else if constexpr (style == TagStyle::Adjacent) {
            w.begin_object();
            w.key(desc().tag);
            w.string(name);
            if constexpr (!detail::is_unit_alternative<A>()) {
              w.key(desc().content);
              Codec<A>::write(w, value);
            }
            w.end_object();
          } else if constexpr (detail::is_unit_alternative<A>()) {
            w.string(name);
          } else {
            w.begin_object();
            w.key(name);
            Codec<A>::write(w, value);
            w.end_object();
          }
        },
        v);
  }

  // The wire name of the alternative a value holds.
  static std::string_view name_of(const V& v) {
    return std::visit([](const auto& value) { return name_of<std::decay_t<decltype(value)>>(); }, v);
  }

  template <typename A>
  static constexpr std::string_view name_of() {
    std::string_view found;
    detail::for_each_indexed(desc().alts, [&](const auto& a, auto) {
      if constexpr (std::is_same_v<typename std::decay_t<decltype(a)>::Type, A>) found = a.name;
    });
    return found;
  }

 private:
  static std::array<std::string_view, count> names() {
    std::array<std::string_view, count> out{};
    detail::for_each_indexed(desc().alts, [&](const auto& a, auto index) { out[index] = a.name; });
    return out;
  }

  // Reads alternative `name` from node `id`; `name_node` is where an unknown
  // name is reported. `unit_ok` says a missing content is fine for units.
  template <typename Fn>
  static void dispatch(Reader& r, NodeId name_node, std::string_view name, Fn&& read_alt) {
    bool matched = false;
    detail::for_each_indexed(desc().alts, [&](const auto& a, auto) {
      if (matched || a.name != name) return;
      matched = true;
      read_alt(static_cast<const std::decay_t<decltype(a)>*>(nullptr));
    });
    if (!matched) {
      const auto all = names();
      r.unknown_variant(name_node, std::string(name), all.data(), all.size());
    }
  }

  static void read_internal(Reader& r, NodeId id, V& out) {
    const Node& obj = r.node(id);
    if (obj.kind != Kind::Object) r.invalid_type(id, expecting());
    NodeId tag_node = 0;
    bool found = false;
    NodeId key = id + 1;
    for (uint32_t k = 0; k < obj.count; ++k) {
      const NodeId value = key + 1;
      if (r.text(key) == desc().tag) {
        if (found) r.fail(key, fmt::format("duplicate field `{}`", desc().tag));
        found = true;
        tag_node = value;
      }
      key = r.node(value).next;
    }
    if (!found) r.fail(id, fmt::format("missing field `{}`", desc().tag));
    if (r.node(tag_node).kind != Kind::String) r.invalid_type(tag_node, "variant identifier");
    const std::string name(r.text(tag_node));
    dispatch(r, tag_node, name, [&](const auto* a) {
      using A = typename std::remove_pointer_t<decltype(a)>::Type;
      static_assert(DescribedRecord<A>, "alternatives of an internally tagged union must be records");
      const std::string_view saved = r.owned_key();
      r.set_owned_key(desc().tag);
      Codec<A>::read(r, id, out.template emplace<A>());
      r.set_owned_key(saved);
    });
  }

  static void read_adjacent(Reader& r, NodeId id, V& out) {
    const Node& obj = r.node(id);
    if (obj.kind != Kind::Object) r.invalid_type(id, expecting());
    NodeId tag_node = 0;
    NodeId content_node = 0;
    bool has_tag = false;
    bool has_content = false;
    NodeId key = id + 1;
    for (uint32_t k = 0; k < obj.count; ++k) {
      const NodeId value = key + 1;
      const std::string_view name = r.text(key);
      if (name == desc().tag) {
        if (has_tag) r.fail(key, fmt::format("duplicate field `{}`", desc().tag));
        has_tag = true;
        tag_node = value;
      } else if (name == desc().content) {
        if (has_content) r.fail(key, fmt::format("duplicate field `{}`", desc().content));
        has_content = true;
        content_node = value;
      }
      key = r.node(value).next;
    }
    if (!has_tag) r.fail(id, fmt::format("missing field `{}`", desc().tag));
    if (r.node(tag_node).kind != Kind::String) r.invalid_type(tag_node, "variant identifier");
    const std::string name(r.text(tag_node));
    dispatch(r, tag_node, name, [&](const auto* a) {
      using A = typename std::remove_pointer_t<decltype(a)>::Type;
      if constexpr (detail::is_unit_alternative<A>()) {
        out.template emplace<A>();
        if (has_content && r.node(content_node).kind != Kind::Null) r.invalid_type(content_node, "unit variant");
      } else {
        if (!has_content) r.fail(id, fmt::format("missing field `{}`", desc().content));
        Codec<A>::read(r, content_node, out.template emplace<A>());
      }
    });
  }

  static void read_external(Reader& r, NodeId id, V& out) {
    const Node& n = r.node(id);
    if (n.kind == Kind::String) {
      const std::string name(r.text(id));
      dispatch(r, id, name, [&](const auto* a) {
        using A = typename std::remove_pointer_t<decltype(a)>::Type;
        if constexpr (detail::is_unit_alternative<A>()) {
          out.template emplace<A>();
        } else {
          r.fail(id, fmt::format("invalid type: unit variant, expected {}", Codec<A>::expecting()));
        }
      });
      return;
    }
    if (n.kind != Kind::Object || n.count != 1) r.invalid_type(id, expecting());
    const NodeId name_node = id + 1;
    const NodeId value = id + 2;
    const std::string name(r.text(name_node));
    dispatch(r, name_node, name, [&](const auto* a) {
      using A = typename std::remove_pointer_t<decltype(a)>::Type;
      if constexpr (detail::is_unit_alternative<A>()) {
        out.template emplace<A>();
        if (r.node(value).kind != Kind::Null) r.invalid_type(value, "unit variant");
      } else {
        Codec<A>::read(r, value, out.template emplace<A>());
      }
    });
  }
};

}  // namespace json
