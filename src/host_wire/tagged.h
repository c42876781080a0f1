#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include "platform/json/json.h"

// Tagged unions as the host wire writes them, with the reading rules that
// the generic unions of the JSON layer do not have: the positional array
// forms, the "struct variant X::Y" / "unit variant X::Y" expectation texts,
// newtype alternatives whose content is another record, and struct
// alternatives without fields that still carry an (empty) content object.
//
// A union is described once by specialising host_wire::UnionOf<V>:
//
//   template <> struct host_wire::UnionOf<TerminalOperation> {
//     static constexpr auto desc = tagged::adjacent<TerminalOperation>(
//         "TerminalOperation", "operation", "payload", tagged::kArrayForm,
//         tagged::fields<Create>("create", "Create"), tagged::unit<List>("list", "List"));
//   };
//
// V derives from std::variant<alternatives...>. Struct alternatives are
// records described with json::Describe; newtype alternatives have one
// member `payload` whose own codec reads the content.
namespace host_wire {

template <typename V>
struct UnionOf;

template <typename V>
concept TaggedUnion = requires { UnionOf<V>::desc; };

namespace tagged {

enum class Shape { Unit, Struct, Newtype };
enum class Style {
  Adjacent,  // {"tag":"name","content":{...}}, units as {"tag":"name"}
  Internal,  // {"tag":"name", ...fields of the alternative}
};

inline constexpr bool kArrayForm = true;
inline constexpr bool kObjectOnly = false;

template <typename A>
struct Alt {
  using Type = A;
  std::string_view name;     // wire name
  std::string_view variant;  // name in error texts, e.g. "Create"
  Shape shape;
};

template <typename A>
constexpr Alt<A> unit(std::string_view name, std::string_view variant) {
  return {name, variant, Shape::Unit};
}
template <typename A>
constexpr Alt<A> fields(std::string_view name, std::string_view variant) {
  return {name, variant, Shape::Struct};
}
template <typename A>
constexpr Alt<A> newtype(std::string_view name, std::string_view variant) {
  return {name, variant, Shape::Newtype};
}

template <typename V, typename... As>
struct Union {
  std::string_view name;
  Style style;
  std::string_view tag;
  std::string_view content;
  bool array_form;
  std::tuple<Alt<As>...> alts;
  static constexpr size_t count = sizeof...(As);
};

template <typename V, typename... As>
constexpr Union<V, As...> adjacent(std::string_view name, std::string_view tag, std::string_view content,
                                   bool array_form, Alt<As>... alts) {
  return {name, Style::Adjacent, tag, content, array_form, {alts...}};
}

template <typename V, typename... As>
constexpr Union<V, As...> internal(std::string_view name, std::string_view tag, bool array_form, Alt<As>... alts) {
  return {name, Style::Internal, tag, {}, array_form, {alts...}};
}

// The content type of a newtype alternative.
template <typename A>
using PayloadOf = std::decay_t<decltype(std::declval<A&>().payload)>;

}  // namespace tagged

// The wire name of the alternative a union value holds.
template <TaggedUnion V>
std::string_view wire_name(const V& v) {
  std::string_view out;
  json::detail::for_each_indexed(UnionOf<V>::desc.alts, [&](const auto& a, auto index) {
    if (v.index() == index) out = a.name;
  });
  return out;
}

// The variant name ("Create") of the alternative a union value holds.
template <TaggedUnion V>
std::string_view variant_name(const V& v) {
  std::string_view out;
  json::detail::for_each_indexed(UnionOf<V>::desc.alts, [&](const auto& a, auto index) {
    if (v.index() == index) out = a.variant;
  });
  return out;
}

}  // namespace host_wire

// Describes a record without fields (a unit alternative).
#define HOST_WIRE_UNIT_RECORD(T, NAME)                    \
  template <>                                             \
  struct json::Describe<T> {                              \
    static constexpr auto record = json::record<T>(NAME); \
  }

// Describes record NS::V, named V, with the given json::field(...)s; the
// fields refer to the record as T.
#define HOST_WIRE_RECORD(NS, V, ...)                                 \
  template <>                                                        \
  struct json::Describe<NS::V> {                                     \
    using T = NS::V;                                                 \
    static constexpr auto record = json::record<T>(#V, __VA_ARGS__); \
  }

namespace json {

template <host_wire::TaggedUnion V>
struct Codec<V> {
  static constexpr auto& desc() { return host_wire::UnionOf<V>::desc; }
  using Shape = host_wire::tagged::Shape;
  using Style = host_wire::tagged::Style;
  static constexpr size_t count = std::decay_t<decltype(host_wire::UnionOf<V>::desc)>::count;

  static constexpr bool may_fail = false;

  static std::string expecting() {
    return fmt::format("{} enum {}", desc().style == Style::Adjacent ? "adjacently tagged" : "internally tagged",
                       desc().name);
  }

  static void write(Writer& w, const V& v) {
    json::detail::for_each_indexed(desc().alts, [&](const auto& a, auto index) {
      if (v.index() != index) return;
      using A = typename std::decay_t<decltype(a)>::Type;
      const A& value = std::get<index>(static_cast<const typename V::variant&>(v));
      w.begin_object();
      w.key(desc().tag);
      w.string(a.name);
      if constexpr (desc().style == Style::Internal) {
        if (a.shape == Shape::Struct) Codec<A>::write_fields(w, value);
      } else {
        write_content(w, a, value);
      }
      w.end_object();
    });
  }

  static void read(Reader& r, NodeId id, V& out) {
    const Node& n = r.node(id);
    if (n.kind == Kind::Object) {
      if constexpr (desc().style == Style::Adjacent) {
        read_adjacent_object(r, id, out);
      } else {
        read_internal_object(r, id, out);
      }
    } else if (n.kind == Kind::Array && desc().array_form) {
      if constexpr (desc().style == Style::Adjacent) {
        read_adjacent_array(r, id, out);
      } else {
        read_internal_array(r, id, out);
      }
    } else {
      r.invalid_type(id, expecting());
    }
  }

  // Reads the content of the alternative named `name` from `content`
  // (0 when absent). Used by the adjacent reader and by the frame body.
  static void read_named(Reader& r, NodeId obj, NodeId name_node, const std::string& name, bool has_content,
                         NodeId content, V& out) {
    bool matched = false;
    json::detail::for_each_indexed(desc().alts, [&](const auto& a, auto index) {
      if (matched || a.name != name) return;
      matched = true;
      using A = typename std::decay_t<decltype(a)>::Type;
      auto& value = out.template emplace<index>();
      read_content<A>(r, obj, a, has_content, content, value);
    });
    if (!matched) unknown(r, name_node, name);
  }

 private:
  template <typename A>
  static void write_content(Writer& w, const host_wire::tagged::Alt<A>& a, const A& value) {
    if (a.shape == Shape::Unit) return;
    w.key(desc().content);
    if constexpr (requires { value.payload; }) {
      Codec<host_wire::tagged::PayloadOf<A>>::write(w, value.payload);
    } else if constexpr (requires { Describe<A>::record; }) {
      Codec<A>::write(w, value);
    }
  }

  static std::string variant_text(std::string_view kind, std::string_view variant) {
    return fmt::format("{} variant {}::{}", kind, desc().name, variant);
  }

  static void unknown(Reader& r, NodeId at, const std::string& name) {
    std::array<std::string_view, count> names{};
    json::detail::for_each_indexed(desc().alts, [&](const auto& a, auto index) { names[index] = a.name; });
    r.unknown_variant(at, name, names.data(), names.size());
  }

  template <typename A>
  static void read_content(Reader& r, NodeId obj, const host_wire::tagged::Alt<A>& a, bool has_content,
                           NodeId content, A& value) {
    if (a.shape == Shape::Unit) {
      if (has_content && r.node(content).kind != Kind::Null) {
        r.invalid_type(content, variant_text("unit", a.variant));
      }
      return;
    }
    if (!has_content) r.fail(obj, fmt::format("missing field `{}`", desc().content));
    if constexpr (requires { value.payload; }) {
      Codec<host_wire::tagged::PayloadOf<A>>::read(r, content, value.payload);
    } else if constexpr (requires { Describe<A>::record; }) {
      if (r.node(content).kind != Kind::Object) r.invalid_type(content, variant_text("struct", a.variant));
      json::detail::read_record_object(r, content, value, Describe<A>::record);
    }
    check(r, content, value);
  }

  // An alternative may refuse values that read well but must not be used:
  // a `refusal(const A&)` found by argument-dependent lookup returns why.
  template <typename A>
  static void check(Reader& r, NodeId at, const A& value) {
    if constexpr (requires { refusal(value); }) {
      if (auto why = refusal(value)) r.fail(at, *why);
    }
  }

  static std::string tag_name(Reader& r, NodeId tag_node) {
    if (r.node(tag_node).kind != Kind::String) r.invalid_type(tag_node, "variant identifier");
    return std::string(r.text(tag_node));
  }

  static void read_adjacent_object(Reader& r, NodeId id, V& out) {
    const Node& obj = r.node(id);
    NodeId tag_node = 0, content_node = 0;
    bool has_tag = false, has_content = false;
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
    const std::string name = tag_name(r, tag_node);
    read_named(r, id, tag_node, name, has_content, content_node, out);
  }

  static void read_adjacent_array(Reader& r, NodeId id, V& out) {
    const Node& arr = r.node(id);
    if (arr.count != 2) r.fail(id, fmt::format("invalid length {}, expected {}", arr.count, expecting()));
    const NodeId tag_node = r.doc().first_child(id);
    const NodeId content = r.node(tag_node).next;
    const std::string name = tag_name(r, tag_node);
    read_named(r, id, tag_node, name, true, content, out);
  }

  static void read_internal_object(Reader& r, NodeId id, V& out) {
    const Node& obj = r.node(id);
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
    const std::string name = tag_name(r, tag_node);
    bool matched = false;
    json::detail::for_each_indexed(desc().alts, [&](const auto& a, auto index) {
      if (matched || a.name != name) return;
      matched = true;
      using A = typename std::decay_t<decltype(a)>::Type;
      auto& value = out.template emplace<index>();
      const std::string_view saved = r.owned_key();
      r.set_owned_key(desc().tag);
      json::detail::read_record_object(r, id, value, Describe<A>::record);
      r.set_owned_key(saved);
      check(r, id, value);
    });
    if (!matched) unknown(r, tag_node, name);
  }

  // [tag, field, field, ...]: fields by position; a trailing field may be
  // left off only when it has a default (json::Default).
  static void read_internal_array(Reader& r, NodeId id, V& out) {
    const Node& arr = r.node(id);
    if (arr.count == 0) r.fail(id, fmt::format("missing field `{}`", desc().tag));
    const NodeId tag_node = r.doc().first_child(id);
    const std::string name = tag_name(r, tag_node);
    bool matched = false;
    json::detail::for_each_indexed(desc().alts, [&](const auto& a, auto index) {
      if (matched || a.name != name) return;
      matched = true;
      using A = typename std::decay_t<decltype(a)>::Type;
      auto& value = out.template emplace<index>();
      const auto& record = Describe<A>::record;
      constexpr size_t n = std::decay_t<decltype(record)>::size;
      const uint32_t given = arr.count - 1;
      auto invalid_length = [&] {
        r.fail(id, fmt::format("invalid length {}, expected {} with {} elements", given,
                               variant_text("struct", a.variant), n));
      };
      if (given > n) invalid_length();
      NodeId child = r.node(tag_node).next;
      json::detail::for_each_indexed(record.fields, [&](const auto& f, auto k) {
        if (k >= given) {
          if (!(f.flags & json::Default)) invalid_length();
          return;
        }
        json::detail::read_field(r, child, value, f);
        child = r.node(child).next;
      });
      check(r, id, value);
    });
    if (!matched) unknown(r, tag_node, name);
  }
};

}  // namespace json
