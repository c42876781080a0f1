#pragma once

#include <array>
#include <charconv>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "platform/json/json.h"

// The JSON shapes of the bridge wire that the general JSON layer does not
// give by itself, built on its record descriptions (json::Describe<T>):
//
// - UnionCodec: a union tagged inside its object ({"type":"peers", ...}),
//   that also reads a positional array whose first element is the tag, and,
//   while a buffered value is read, a tag given as the kind's index;
// - ExactArrayCodec: a record whose array form must hold every field;
// - StringEnumCodec: an enumeration read from its string only.
//
// Union alternatives and exact-array records are described with
// json::Describe<T>::record like any record; these codecs read and write
// their fields with the same rules (members in any order, unknown members
// skipped, a repeated member refused, a missing required member refused).
namespace bridge_wire::wire {

// ---- buffered reads -----------------------------------------------------------

// Marks the reads on this thread, while it lives, as reads of buffered
// content (a value read whole before, such as a host-wire item): there a
// union's tag may also be given as the kind's index. A line is never read
// under it.
class BufferedRead {
 public:
  BufferedRead();
  ~BufferedRead();
  BufferedRead(const BufferedRead&) = delete;
  BufferedRead& operator=(const BufferedRead&) = delete;

  static bool active();

 private:
  bool saved_;
};

// ---- fields -------------------------------------------------------------------

template <typename M>
struct is_optional : std::false_type {};
template <typename M>
struct is_optional<std::optional<M>> : std::true_type {};

template <typename F>
constexpr bool field_required(const F& f) {
  return !is_optional<typename F::Member>::value && !(f.flags & json::Default);
}

// In the array form a field may be missing at the end when the object form
// may go without it on writing (left out when absent) or on reading (has a
// default).
template <typename F>
constexpr bool may_end_before(const F& f) {
  return (f.flags & (json::OmitAbsent | json::Default)) != 0;
}

template <typename Rec, typename Fn, size_t... I>
void for_each_field_impl(const Rec& rec, Fn& fn, std::index_sequence<I...>) {
  (void)rec;
  (void)fn;
  (fn(std::get<I>(rec.fields), I), ...);
}

template <typename Rec, typename Fn>
void for_each_field(const Rec& rec, Fn&& fn) {
  for_each_field_impl(rec, fn, std::make_index_sequence<Rec::size>{});
}

template <typename T, typename F>
void read_member(json::Reader& r, json::NodeId node, T& out, const F& f) {
  if ((f.flags & json::NullIsDefault) && r.node(node).kind == json::Kind::Null) return;
  json::Codec<typename F::Member>::read(r, node, out.*(f.member));
}

// Reads the members of object `id` into the record's fields. Members of
// other names are skipped, whatever their value.
template <typename T, typename Rec>
void read_object_fields(json::Reader& r, json::NodeId id, T& out, const Rec& rec) {
  std::array<bool, Rec::size> seen{};
  const json::Node& obj = r.node(id);
  json::NodeId key = r.doc().first_child(id);
  for (uint32_t k = 0; k < obj.count; ++k) {
    const json::NodeId value = key + 1;  // a member is a key node, then its value
    const std::string_view name = r.text(key);
    bool matched = false;
    for_each_field(rec, [&](const auto& f, size_t index) {
      if (matched || f.name != name) return;
      matched = true;
      if (seen[index]) r.fail(key, fmt::format("duplicate field `{}`", f.name));
      seen[index] = true;
      read_member(r, value, out, f);
    });
    key = r.node(value).next;
  }
  for_each_field(rec, [&](const auto& f, size_t index) {
    if (!seen[index] && field_required(f)) r.fail(id, fmt::format("missing field `{}`", f.name));
  });
}

// Reads `count` elements, the first at node `first`, into the first `count`
// fields in order (count at most the number of fields).
template <typename T, typename Rec>
void read_positional_fields(json::Reader& r, json::NodeId first, size_t count, T& out, const Rec& rec) {
  json::NodeId child = first;
  for_each_field(rec, [&](const auto& f, size_t index) {
    if (index >= count) return;
    read_member(r, child, out, f);
    child = r.node(child).next;
  });
}

// True when every field from position `count` on may be missing.
template <typename Rec>
bool may_end_at(const Rec& rec, size_t count) {
  bool ok = true;
  for_each_field(rec, [&](const auto& f, size_t index) {
    if (index >= count && !may_end_before(f)) ok = false;
  });
  return ok;
}

// A non-finite float is written as null, so writing never fails.
inline void write_value(json::Writer& w, double v) {
  if (std::isfinite(v)) {
    w.number(v);
  } else {
    w.null();
  }
}
template <typename M>
void write_value(json::Writer& w, const M& v) {
  json::Codec<M>::write(w, v);
}

template <typename M>
constexpr bool member_may_fail() {
  if constexpr (std::is_same_v<M, double>) {
    return false;
  } else {
    return json::Codec<M>::may_fail;
  }
}

template <typename Rec>
struct RecordMayFail;
template <typename T, typename... Fs>
struct RecordMayFail<json::Record<T, Fs...>> {
  static constexpr bool value = (member_may_fail<typename Fs::Member>() || ...);
};

// Writes the record's members in declaration order under the layer's flags.
template <typename T, typename Rec>
void write_fields(json::Writer& w, const T& v, const Rec& rec) {
  static const T defaults{};
  for_each_field(rec, [&](const auto& f, size_t) {
    using M = typename std::decay_t<decltype(f)>::Member;
    const M& value = v.*(f.member);
    if constexpr (is_optional<M>::value) {
      if ((f.flags & json::OmitAbsent) && !value.has_value()) return;
    }
    if constexpr (requires { value.empty(); }) {
      if ((f.flags & json::OmitEmpty) && value.empty()) return;
    }
    if constexpr (std::equality_comparable<M>) {
      if ((f.flags & json::OmitDefault) && value == defaults.*(f.member)) return;
    }
    w.key(f.name);
    write_value(w, value);
  });
}

template <typename T>
constexpr const auto& record_of() {
  return json::Describe<T>::record;
}

template <typename T>
using RecordType = std::decay_t<decltype(json::Describe<T>::record)>;

// ---- records whose array form holds every field ------------------------------

template <typename T>
struct ExactArrayCodec {
  static constexpr bool may_fail = RecordMayFail<RecordType<T>>::value;
  static std::string expecting() { return fmt::format("struct {}", record_of<T>().name); }

  static void read(json::Reader& r, json::NodeId id, T& out) {
    const json::Node& n = r.node(id);
    if (n.kind == json::Kind::Object) {
      read_object_fields(r, id, out, record_of<T>());
    } else if (n.kind == json::Kind::Array) {
      constexpr size_t N = RecordType<T>::size;
      if (n.count != N) {
        r.fail(id, fmt::format("invalid length {}, expected struct {} with {} elements", n.count,
                               record_of<T>().name, N));
      }
      read_positional_fields(r, r.doc().first_child(id), N, out, record_of<T>());
    } else {
      r.invalid_type(id, expecting());
    }
  }

  static void write(json::Writer& w, const T& v) {
    w.begin_object();
    write_fields(w, v, record_of<T>());
    w.end_object();
  }
};

// ---- enumerations read from their string only -------------------------------

template <typename E>
struct StringEnumCodec {
  static constexpr bool may_fail = false;
  static std::string expecting() { return fmt::format("enum {}", json::Describe<E>::enumeration.name); }

  static void read(json::Reader& r, json::NodeId id, E& out) {
    if (r.node(id).kind != json::Kind::String) r.invalid_type(id, expecting());
    const auto& values = json::Describe<E>::enumeration.values;
    const std::string name(r.text(id));
    for (const auto& [v, n] : values) {
      if (n == name) {
        out = v;
        return;
      }
    }
    std::array<std::string_view, std::tuple_size_v<std::decay_t<decltype(values)>>> names{};
    for (size_t k = 0; k < names.size(); ++k) names[k] = values[k].second;
    r.unknown_variant(id, name, names.data(), names.size());
  }

  static void write(json::Writer& w, E v) { w.string(json::wire_name(v)); }
};

// ---- enumerations that also read {"name": null} and {"name": {}} ----------

// Reads a unit value from its name, or from an object whose only member is
// named after it and holds null or an empty object ({"conflict":{}}).
template <typename E>
struct UnitEnumCodec {
  static constexpr bool may_fail = false;
  static std::string expecting() { return "enum " + std::string(json::Describe<E>::enumeration.name); }

  static void read(json::Reader& r, json::NodeId id, E& out) {
    const json::Node& n = r.node(id);
    if (n.kind == json::Kind::Object && n.count == 1) {
      const json::NodeId name = r.doc().first_child(id);
      const json::NodeId value = name + 1;
      const json::Node& v = r.node(value);
      match(r, name, out);
      if (v.kind != json::Kind::Null && !(v.kind == json::Kind::Object && v.count == 0)) {
        r.invalid_type(value, "unit variant");
      }
      return;
    }
    if (n.kind != json::Kind::String) r.invalid_type(id, expecting());
    match(r, id, out);
  }

  static void write(json::Writer& w, E v) { w.string(json::wire_name(v)); }

 private:
  // A name that is none of the values fails, unless the description names a
  // `fallback` value that every other name reads as.
  static void match(json::Reader& r, json::NodeId name_node, E& out) {
    const auto& values = json::Describe<E>::enumeration.values;
    const std::string name(r.text(name_node));
    for (const auto& [v, n] : values) {
      if (n == name) {
        out = v;
        return;
      }
    }
    if constexpr (requires { json::Describe<E>::fallback; }) {
      out = json::Describe<E>::fallback;
    } else {
      std::array<std::string_view, std::tuple_size_v<std::decay_t<decltype(values)>>> names{};
      for (size_t k = 0; k < names.size(); ++k) names[k] = values[k].second;
      r.unknown_variant(name_node, name, names.data(), names.size());
    }
  }
};

// ---- unions tagged inside ------------------------------------------------------

// Specialised per union type V, which holds `Variant value` (a std::variant
// of described records, in catalogue order):
//   static constexpr std::string_view name;  // "WireCommand"
//   static constexpr std::string_view tag;   // "type"
//   static constexpr std::array<std::string_view, N> tags;
//   static constexpr bool index_tags;        // buffered reads take the index
template <typename V>
struct UnionShape;

template <typename V>
concept TaggedUnion = requires { UnionShape<V>::tag; };

template <typename V>
struct UnionCodec {
  using Shape = UnionShape<V>;
  using Variant = typename V::Variant;
  static constexpr size_t N = std::variant_size_v<Variant>;
  static_assert(Shape::tags.size() == N, "one tag per alternative");

  static constexpr bool may_fail = [] {
    return []<size_t... I>(std::index_sequence<I...>) {
      return (RecordMayFail<RecordType<std::variant_alternative_t<I, Variant>>>::value || ...);
    }(std::make_index_sequence<N>{});
  }();

  static std::string expecting() { return fmt::format("internally tagged enum {}", Shape::name); }

  static void read(json::Reader& r, json::NodeId id, V& out) {
    const json::Node& n = r.node(id);
    if (n.kind == json::Kind::Object) {
      read_object(r, id, out);
    } else if (n.kind == json::Kind::Array) {
      read_array(r, id, out);
    } else {
      r.invalid_type(id, expecting());
    }
  }

  static void write(json::Writer& w, const V& v) {
    std::visit(
        [&](const auto& alt) {
          using K = std::decay_t<decltype(alt)>;
          w.begin_object();
          w.key(Shape::tag);
          w.string(Shape::tags[v.value.index()]);
          write_fields(w, alt, record_of<K>());
          w.end_object();
        },
        v.value);
  }

 private:
  // The alternative a tag names. A name must match exactly; an index is
  // taken only while a buffered value is read.
  static size_t tag_index(json::Reader& r, json::NodeId tag) {
    const json::Node& n = r.node(tag);
    if (n.kind == json::Kind::String) {
      const std::string_view name = r.text(tag);
      for (size_t k = 0; k < N; ++k) {
        if (Shape::tags[k] == name) return k;
      }
      r.unknown_variant(tag, std::string(name), Shape::tags.data(), N);
    }
    if (Shape::index_tags && BufferedRead::active() && n.kind == json::Kind::Number &&
        !(n.flags & (json::kFloat | json::kNegative))) {
      const std::string_view raw = r.doc().raw(tag);
      uint64_t index = 0;
      const auto res = std::from_chars(raw.data(), raw.data() + raw.size(), index);
      if (res.ec == std::errc() && index < N) return static_cast<size_t>(index);
      if (res.ec == std::errc()) r.invalid_value(tag, fmt::format("variant index 0 <= i < {}", N));
    }
    r.invalid_type(tag, "variant identifier");
  }

  static void read_object(json::Reader& r, json::NodeId id, V& out) {
    std::optional<size_t> index;
    const json::Node& obj = r.node(id);
    json::NodeId key = r.doc().first_child(id);
    for (uint32_t k = 0; k < obj.count; ++k) {
      const json::NodeId value = key + 1;
      if (r.text(key) == Shape::tag) {
        if (index) r.fail(key, fmt::format("duplicate field `{}`", Shape::tag));
        index = tag_index(r, value);
      }
      key = r.node(value).next;
    }
    if (!index) r.fail(id, fmt::format("missing field `{}`", Shape::tag));
    dispatch(*index, [&]<size_t I>() {
      using K = std::variant_alternative_t<I, Variant>;
      read_object_fields(r, id, out.value.template emplace<I>(), record_of<K>());
    });
  }

  static void read_array(json::Reader& r, json::NodeId id, V& out) {
    const json::Node& arr = r.node(id);
    if (arr.count == 0) r.fail(id, fmt::format("missing field `{}`", Shape::tag));
    const json::NodeId tag = r.doc().first_child(id);
    const size_t index = tag_index(r, tag);
    const json::NodeId first = r.node(tag).next;
    const size_t count = arr.count - 1;
    dispatch(index, [&]<size_t I>() {
      using K = std::variant_alternative_t<I, Variant>;
      const auto& rec = record_of<K>();
      constexpr size_t M = RecordType<K>::size;
      auto& alt = out.value.template emplace<I>();
      read_positional_fields(r, first, count < M ? count : M, alt, rec);
      if (count < M && !may_end_at(rec, count)) {
        r.fail(id, fmt::format("invalid length {}, expected struct variant {}::{} with {} element{}", count,
                               Shape::name, rec.name, M, M == 1 ? "" : "s"));
      }
      if (count > M) {
        r.fail(id, fmt::format("invalid length {}, expected {} element{} in sequence", count, M, M == 1 ? "" : "s"));
      }
    });
  }

  template <typename Fn>
  static void dispatch(size_t index, Fn&& fn) {
    [&]<size_t... I>(std::index_sequence<I...>) {
      ((index == I ? (fn.template operator()<I>(), 0) : 0), ...);
    }(std::make_index_sequence<N>{});
  }
};

}  // namespace bridge_wire::wire
