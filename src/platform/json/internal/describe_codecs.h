#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "platform/json/codec.h"
#include "platform/json/describe.h"

// How descriptions (describe.h) become codecs: each described type gets a
// small constant table of its members or alternatives, with a few tiny
// functions that know their types, and the algorithms compiled once in
// record.cpp, enumeration.cpp and union.cpp walk those tables. Include
// describe.h, not this file.
namespace json {

namespace detail {

template <typename M>
struct is_optional : std::false_type {};
template <typename M>
struct is_optional<std::optional<M>> : std::true_type {};

template <typename F>
constexpr bool field_required(const F& f) {
  return !is_optional<typename F::Member>::value && !(f.flags & Default);
}

// In an array form, a member may be left off the end only when a writer may
// leave it out (OmitAbsent) or a reader has a default for it (Default): an
// optional member written as null still holds its place.
template <typename F>
constexpr bool may_end_array(const F& f) {
  return (f.flags & (Default | OmitAbsent)) != 0;
}

template <typename M>
constexpr bool is_float_member() {
  if constexpr (is_optional<M>::value) {
    return std::is_floating_point_v<typename M::value_type>;
  } else {
    return std::is_floating_point_v<M>;
  }
}

template <typename Tuple, typename Fn, size_t... I>
constexpr void for_each_indexed(const Tuple& t, Fn&& fn, std::index_sequence<I...>) {
  (fn(json::get<I>(t), std::integral_constant<size_t, I>{}), ...);
}

template <typename Tuple, typename Fn>
constexpr void for_each_indexed(const Tuple& t, Fn&& fn) {
  for_each_indexed(t, std::forward<Fn>(fn), std::make_index_sequence<Tuple::size>{});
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

// What the record algorithms need of one field, without its type: its
// name and rules, and three small functions that know the member.
struct FieldOps {
  std::string_view name;
  unsigned flags;
  bool required;                                // missing from an object is refused
  bool may_end_array;                           // may be left off the end of an array form
  void (*read)(Reader&, NodeId, void* record);  // reads the member
  bool (*written)(const void* record);          // false: left out
  void (*write)(Writer&, const void* record);   // writes the member
};

struct RecordInfo {
  std::string_view name;
  ArrayForm array_form;
  bool deny_unknown;
  std::string_view expecting_text;
  const FieldOps* fields;
  size_t count;
  std::optional<std::string> (*check)(const void* record);  // null: no check
};

// The algorithms, compiled once (record.cpp).
std::string record_expecting(const RecordInfo& info);
// An object or (where allowed) an array, then the record's own check.
void read_record(Reader& r, NodeId id, void* out, const RecordInfo& info);
// The members of object `id` only, then the record's own check.
void read_record_members(Reader& r, NodeId id, void* out, const RecordInfo& info);
// `count` elements from node `first` into the first fields, in order (count
// at most the number of fields); false when a field that must be given is
// beyond them. The caller words the length error and runs the check.
bool read_record_elements(Reader& r, NodeId first, uint32_t count, void* out, const RecordInfo& info);
void write_record_fields(Writer& w, const void* v, const RecordInfo& info);
// "invalid length 3, expected struct X with 4 elements" and its kin.
std::string elements(size_t count);

template <typename T, size_t I>
constexpr const auto& field_at() {
  return json::get<I>(Describe<T>::record.fields);
}

template <typename T, size_t I>
void read_field_thunk(Reader& r, NodeId value, void* out) {
  constexpr const auto& f = field_at<T, I>();
  using M = typename std::decay_t<decltype(f)>::Member;
  if ((f.flags & NullIsDefault) && r.node(value).kind == Kind::Null) return;
  Codec<M>::read(r, value, static_cast<T*>(out)->*(f.member));
}

template <typename T, size_t I>
bool written_thunk(const void* record) {
  constexpr const auto& f = field_at<T, I>();
  using M = typename std::decay_t<decltype(f)>::Member;
  const M& value = static_cast<const T*>(record)->*(f.member);
  if constexpr (is_optional<M>::value) {
    if ((f.flags & OmitAbsent) && !value.has_value()) return false;
  }
  if constexpr ((f.flags & OmitEmpty) != 0) {
    if (is_empty_value(value)) return false;
  }
  if constexpr ((f.flags & OmitDefault) != 0 && requires { value == value; }) {
    if (value == (default_value<T>().*(f.member))) return false;
  }
  return true;
}

template <typename T, size_t I>
void write_field_thunk(Writer& w, const void* record) {
  constexpr const auto& f = field_at<T, I>();
  using M = typename std::decay_t<decltype(f)>::Member;
  const M& value = static_cast<const T*>(record)->*(f.member);
  if constexpr ((f.flags & NonFiniteAsNull) != 0 && is_float_member<M>()) {
    if constexpr (is_optional<M>::value) {
      if (value && !std::isfinite(*value)) return w.null();
    } else {
      if (!std::isfinite(value)) return w.null();
    }
  }
  Codec<M>::write(w, value);
}

template <typename T, size_t... I>
constexpr std::array<FieldOps, sizeof...(I)> make_field_ops(std::index_sequence<I...>) {
  return {FieldOps{field_at<T, I>().name, field_at<T, I>().flags, field_required(field_at<T, I>()),
                   may_end_array(field_at<T, I>()), &read_field_thunk<T, I>, &written_thunk<T, I>,
                   &write_field_thunk<T, I>}...};
}

template <typename T>
std::optional<std::string> check_thunk(const void* record) {
  return Describe<T>::check(*static_cast<const T*>(record));
}

template <typename T>
struct RecordTable {
  static constexpr size_t size = std::decay_t<decltype(Describe<T>::record.fields)>::size;
  static_assert(size <= 256, "a record holds at most 256 fields");
  static constexpr std::array<FieldOps, size> fields = make_field_ops<T>(std::make_index_sequence<size>{});
  static constexpr auto check = [] {
    if constexpr (requires(const T& v) { Describe<T>::check(v); }) {
      return &check_thunk<T>;
    } else {
      return static_cast<std::optional<std::string> (*)(const void*)>(nullptr);
    }
  }();
  static constexpr RecordInfo info{Describe<T>::record.name,
                                   Describe<T>::record.array_form,
                                   Describe<T>::record.deny_unknown,
                                   Describe<T>::record.expecting_text,
                                   fields.data(),
                                   size,
                                   check};
};

template <typename T>
constexpr bool record_may_fail() {
  if constexpr (requires { Describe<T>::may_fail; }) {
    return Describe<T>::may_fail;
  } else {
    bool any = false;
    for_each_indexed(Describe<T>::record.fields, [&](const auto& f, auto) {
      using M = typename std::decay_t<decltype(f)>::Member;
      const bool nulls = (f.flags & NonFiniteAsNull) != 0 && is_float_member<M>();
      any = any || (Codec<M>::may_fail && !nulls);
    });
    return any;
  }
}

}  // namespace detail

template <DescribedRecord T>
struct Codec<T> {
  static constexpr auto& desc() { return Describe<T>::record; }
  static constexpr bool may_fail = detail::record_may_fail<T>();
  static constexpr bool is_unit = std::decay_t<decltype(Describe<T>::record)>::size == 0;
  static const detail::RecordInfo& info() { return detail::RecordTable<T>::info; }

  static std::string expecting() { return detail::record_expecting(info()); }
  static void read(Reader& r, NodeId id, T& out) { detail::read_record(r, id, &out, info()); }
  // The members only, for unions that put a tag beside them.
  static void write_fields(Writer& w, const T& v) { detail::write_record_fields(w, &v, info()); }
  static void write(Writer& w, const T& v) {
    w.begin_object();
    write_fields(w, v);
    w.end_object();
  }
};

// ---- newtypes ---------------------------------------------------------------

// A type that reads and writes as one of its members (a distinct C++ type
// for a value that travels as another, e.g. a union alternative carrying a
// record another alternative carries too).
template <DescribedNewtype T>
struct Codec<T> {
  using Member = std::decay_t<decltype(std::declval<T&>().*(Describe<T>::transparent))>;
  static constexpr bool may_fail = Codec<Member>::may_fail;
  static std::string expecting() { return Codec<Member>::expecting(); }
  static void read(Reader& r, NodeId id, T& out) { Codec<Member>::read(r, id, out.*(Describe<T>::transparent)); }
  static void write(Writer& w, const T& v) { Codec<Member>::write(w, v.*(Describe<T>::transparent)); }
};

namespace detail {

struct EnumInfo {
  std::string_view name;
  const std::string_view* names;
  size_t count;
  bool string_only;
  bool empty_object_ok;
  bool has_fallback;
};

// The position of the name read at `id` among `info.names`, or `count` for
// the fallback (enumeration.cpp).
size_t read_enum_index(Reader& r, NodeId id, const EnumInfo& info);

template <typename E>
struct EnumTable {
  static constexpr auto& desc = Describe<E>::enumeration;
  static constexpr size_t size = std::tuple_size_v<decltype(desc.values)>;
  static constexpr std::array<std::string_view, size> names = [] {
    std::array<std::string_view, size> out{};
    for (size_t k = 0; k < size; ++k) out[k] = desc.values[k].name;
    return out;
  }();
  static constexpr EnumInfo info{desc.name,        names.data(),         size,
                                 desc.string_only, desc.empty_object_ok, desc.has_fallback};
};

}  // namespace detail

// An enumeration reads from its name, or from an object with that name as its
// only member and null as its value ({"pending": null}); it writes its name.
template <DescribedEnum E>
struct Codec<E> {
  static constexpr bool may_fail = false;
  static std::string expecting() { return fmt::format("enum {}", Describe<E>::enumeration.name); }
  static void read(Reader& r, NodeId id, E& out) {
    using Table = detail::EnumTable<E>;
    const size_t index = detail::read_enum_index(r, id, Table::info);
    out = index < Table::size ? Table::desc.values[index].value : Table::desc.fallback;
  }
  static void write(Writer& w, E v) { w.string(wire_name(v)); }
};

namespace detail {

// The std::variant a union type is, or derives from.
template <typename... Ts>
std::variant<Ts...> base_variant(const std::variant<Ts...>&);
template <typename V>
using BaseVariant = decltype(base_variant(std::declval<const V&>()));

// One alternative of a union, without its type.
struct AltOps {
  std::string_view name;
  std::string_view variant;
  AltShape shape;                               // Unit, Struct or Newtype
  void* (*emplace)(void* variant);              // makes it the union's value; returns it
  void (*read)(Reader&, NodeId, void* value);   // its own codec
  void (*write)(Writer&, const void* variant);  // its members (Internal) or its value
  std::string (*expecting)();
  const RecordInfo* record;  // for records
};

struct UnionInfo {
  std::string_view name;
  TagStyle style;
  std::string_view tag;
  std::string_view content;
  bool array_form;
  bool index_tags;
  const AltOps* alts;  // by the variant's own order
  size_t count;
  const uint16_t* listed;  // the variant positions in the order the description lists them
};

// The algorithms, compiled once (union.cpp).
std::string union_expecting(const UnionInfo& info);
void read_union(Reader& r, NodeId id, void* out, const UnionInfo& info);
void write_union(Writer& w, const void* v, size_t index, const UnionInfo& info);

template <typename V, typename A>
constexpr const Alt<A>& alt_of() {
  const Alt<A>* found = nullptr;
  for_each_indexed(Describe<V>::tagged.alts, [&](const auto& a, auto) {
    if constexpr (std::is_same_v<typename std::decay_t<decltype(a)>::Type, A>) found = &a;
  });
  return *found;
}

template <typename V, typename A>
constexpr AltShape shape_of() {
  constexpr AltShape declared = alt_of<V, A>().shape;
  if constexpr (declared != AltShape::Auto) {
    return declared;
  } else if constexpr (DescribedRecord<A>) {
    return Codec<A>::is_unit ? AltShape::Unit : AltShape::Struct;
  } else {
    return AltShape::Newtype;
  }
}

template <typename V, size_t I>
void* emplace_thunk(void* out) {
  return &static_cast<BaseVariant<V>*>(static_cast<V*>(out))->template emplace<I>();
}

template <typename A>
void read_value_thunk(Reader& r, NodeId id, void* value) {
  Codec<A>::read(r, id, *static_cast<A*>(value));
}

template <typename V, size_t I>
void write_alt_thunk(Writer& w, const void* v) {
  using A = std::variant_alternative_t<I, BaseVariant<V>>;
  const A& value = std::get<I>(static_cast<const BaseVariant<V>&>(*static_cast<const V*>(v)));
  if constexpr (Describe<V>::tagged.style == TagStyle::Internal) {
    static_assert(DescribedRecord<A>, "alternatives of an internally tagged union must be records");
    Codec<A>::write_fields(w, value);
  } else if constexpr (shape_of<V, A>() != AltShape::Unit) {
    Codec<A>::write(w, value);
  }
}

template <typename A>
std::string expecting_thunk() {
  return Codec<A>::expecting();
}

template <typename A>
constexpr const RecordInfo* record_info_of() {
  if constexpr (DescribedRecord<A>) {
    return &RecordTable<A>::info;
  } else {
    return nullptr;
  }
}

template <typename V, size_t I>
using AltAt = std::variant_alternative_t<I, BaseVariant<V>>;

template <typename V, size_t... I>
constexpr std::array<AltOps, sizeof...(I)> make_alt_ops(std::index_sequence<I...>) {
  return {AltOps{alt_of<V, AltAt<V, I>>().name, alt_of<V, AltAt<V, I>>().variant, shape_of<V, AltAt<V, I>>(),
                 &emplace_thunk<V, I>, &read_value_thunk<AltAt<V, I>>, &write_alt_thunk<V, I>,
                 &expecting_thunk<AltAt<V, I>>, record_info_of<AltAt<V, I>>()}...};
}

template <typename V>
struct UnionTable {
  static constexpr auto& desc = Describe<V>::tagged;
  static constexpr size_t size = std::variant_size_v<BaseVariant<V>>;
  static_assert(std::decay_t<decltype(desc.alts)>::size == size,
                "a union names every alternative of its variant exactly once");
  static constexpr std::array<AltOps, size> alts = make_alt_ops<V>(std::make_index_sequence<size>{});
  static constexpr std::array<uint16_t, size> listed = [] {
    std::array<uint16_t, size> out{};
    for_each_indexed(desc.alts, [&](const auto& a, auto index) {
      for (size_t k = 0; k < size; ++k) {
        if (alts[k].name == a.name) out[index] = static_cast<uint16_t>(k);
      }
    });
    return out;
  }();
  static constexpr UnionInfo info{desc.name,       desc.style,  desc.tag, desc.content, desc.array_form,
                                  desc.index_tags, alts.data(), size,     listed.data()};
};

}  // namespace detail

template <DescribedTagged V>
struct Codec<V> {
  static constexpr bool may_fail = [] {
    bool any = false;
    detail::for_each_indexed(Describe<V>::tagged.alts, [&](const auto& a, auto) {
      any = any || Codec<typename std::decay_t<decltype(a)>::Type>::may_fail;
    });
    return any;
  }();

  static std::string expecting() { return detail::union_expecting(detail::UnionTable<V>::info); }
  static void read(Reader& r, NodeId id, V& out) { detail::read_union(r, id, &out, detail::UnionTable<V>::info); }
  static void write(Writer& w, const V& v) { detail::write_union(w, &v, v.index(), detail::UnionTable<V>::info); }

  // The wire name of the alternative a value holds.
  static std::string_view name_of(const V& v) { return detail::UnionTable<V>::alts[v.index()].name; }

  template <typename A>
  static constexpr std::string_view name_of() {
    return detail::alt_of<V, A>().name;
  }
};

}  // namespace json
