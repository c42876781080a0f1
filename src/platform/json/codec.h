#pragma once

#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <deque>
#include <vector>

#include "platform/json/packed.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

// How a C++ type reads from and writes to JSON.
//
// Codec<T> has three members:
//   static void read(Reader&, NodeId, T& out);   // out starts default-constructed
//   static void write(Writer&, const T&);
//   static std::string expecting();              // "u32", "a string", "struct X", ...
//   static constexpr bool may_fail;              // writing can fail (non-finite floats)
//
// Built in: bool, integers of every width, float, double, std::string,
// std::optional, std::vector, std::deque, std::map with string keys. Records, tagged
// unions and enumerations are described once with json::Describe<T> (see
// describe.h) and get their codec from that description.
namespace json {

template <typename T, typename Enable = void>
struct Codec;

// ---- bool and strings -------------------------------------------------------

template <>
struct Codec<bool> {
  static constexpr bool may_fail = false;
  static std::string expecting() { return "a boolean"; }
  static void read(Reader& r, NodeId id, bool& out) {
    const Kind k = r.node(id).kind;
    if (k == Kind::True) {
      out = true;
    } else if (k == Kind::False) {
      out = false;
    } else {
      r.invalid_type(id, expecting());
    }
  }
  static void write(Writer& w, bool v) { w.boolean(v); }
};

template <>
struct Codec<std::string> {
  static constexpr bool may_fail = false;
  static std::string expecting() { return "a string"; }
  static void read(Reader& r, NodeId id, std::string& out) {
    if (r.node(id).kind != Kind::String) r.invalid_type(id, expecting());
    out.assign(r.text(id));
  }
  static void write(Writer& w, const std::string& v) { w.string(v); }
};

// ---- integers ---------------------------------------------------------------

namespace detail {

template <typename I>
constexpr const char* int_name() {
  if constexpr (std::is_signed_v<I>) {
    if constexpr (sizeof(I) == 1) return "i8";
    if constexpr (sizeof(I) == 2) return "i16";
    if constexpr (sizeof(I) == 4) return "i32";
    if constexpr (sizeof(I) == 8) return "i64";
  } else {
    if constexpr (sizeof(I) == 1) return "u8";
    if constexpr (sizeof(I) == 2) return "u16";
    if constexpr (sizeof(I) == 4) return "u32";
    if constexpr (sizeof(I) == 8) return "u64";
  }
}

// Reads an integer of exactly the type's width: no fraction, no exponent,
// no sign where unsigned, nothing out of range.
template <typename I>
void read_integer(Reader& r, NodeId id, I& out) {
  const Node& n = r.node(id);
  if (n.kind != Kind::Number || (n.flags & kFloat)) r.invalid_type(id, int_name<I>());
  const std::string_view raw = r.doc().raw(id);
  if (n.flags & kNegative) {
    int64_t v = 0;
    auto res = std::from_chars(raw.data(), raw.data() + raw.size(), v);
    if (res.ec != std::errc()) r.invalid_type(id, int_name<I>());  // beyond i64: a float
    if constexpr (std::is_unsigned_v<I>) {
      r.invalid_value(id, int_name<I>());
    } else {
      if (v < static_cast<int64_t>(std::numeric_limits<I>::min())) r.invalid_value(id, int_name<I>());
      out = static_cast<I>(v);
    }
  } else {
    uint64_t v = 0;
    auto res = std::from_chars(raw.data(), raw.data() + raw.size(), v);
    if (res.ec != std::errc()) r.invalid_type(id, int_name<I>());  // beyond u64: a float
    if (v > static_cast<uint64_t>(std::numeric_limits<I>::max())) r.invalid_value(id, int_name<I>());
    out = static_cast<I>(v);
  }
}

}  // namespace detail

template <typename I>
struct Codec<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>>> {
  static constexpr bool may_fail = false;
  static std::string expecting() { return detail::int_name<I>(); }
  static void read(Reader& r, NodeId id, I& out) { detail::read_integer(r, id, out); }
  static void write(Writer& w, I v) {
    if constexpr (std::is_signed_v<I>) {
      w.integer(static_cast<int64_t>(v));
    } else {
      w.integer(static_cast<uint64_t>(v));
    }
  }
};

// ---- floats -----------------------------------------------------------------

namespace detail {
template <typename F>
void read_float(Reader& r, NodeId id, F& out) {
  if (r.node(id).kind != Kind::Number) r.invalid_type(id, sizeof(F) == 4 ? "f32" : "f64");
  const std::string_view raw = r.doc().raw(id);
  double v = 0;
  // The parser already refused literals beyond the double range; what is
  // left is at most an underflow, which reads as zero.
  auto res = std::from_chars(raw.data(), raw.data() + raw.size(), v);
  if (res.ec == std::errc::result_out_of_range) v = 0;
  if constexpr (sizeof(F) == 4) {
    // Read a 32-bit float from its own text, not through a double, so the
    // shortest text written for a float reads back to the very same float.
    float f = 0;
    auto fr = std::from_chars(raw.data(), raw.data() + raw.size(), f);
    if (fr.ec == std::errc::result_out_of_range) f = static_cast<float>(v);
    out = f;
  } else {
    out = v;
  }
}
}  // namespace detail

template <>
struct Codec<float> {
  static constexpr bool may_fail = true;
  static std::string expecting() { return "f32"; }
  static void read(Reader& r, NodeId id, float& out) { detail::read_float(r, id, out); }
  static void write(Writer& w, float v) { w.number(v); }
};

template <>
struct Codec<double> {
  static constexpr bool may_fail = true;
  static std::string expecting() { return "f64"; }
  static void read(Reader& r, NodeId id, double& out) { detail::read_float(r, id, out); }
  static void write(Writer& w, double v) { w.number(v); }
};

// ---- containers -------------------------------------------------------------

// Null reads as absent; absent writes as null (records may leave it out).
template <typename T>
struct Codec<std::optional<T>> {
  static constexpr bool may_fail = Codec<T>::may_fail;
  static std::string expecting() { return Codec<T>::expecting(); }
  static void read(Reader& r, NodeId id, std::optional<T>& out) {
    if (r.node(id).kind == Kind::Null) {
      out.reset();
      return;
    }
    Codec<T>::read(r, id, out.emplace());
  }
  static void write(Writer& w, const std::optional<T>& v) {
    if (v) {
      Codec<T>::write(w, *v);
    } else {
      w.null();
    }
  }
};

template <typename T, typename A>
struct Codec<std::vector<T, A>> {
  static constexpr bool may_fail = Codec<T>::may_fail;
  static std::string expecting() { return "a sequence"; }
  static void read(Reader& r, NodeId id, std::vector<T, A>& out) {
    const Node& n = r.node(id);
    if (n.kind != Kind::Array) r.invalid_type(id, expecting());
    out.clear();
    out.reserve(n.count);
    NodeId child = r.doc().first_child(id);
    for (uint32_t k = 0; k < n.count; ++k) {
      Codec<T>::read(r, child, out.emplace_back());
      child = r.node(child).next;
    }
  }
  static void write(Writer& w, const std::vector<T, A>& v) {
    w.begin_array();
    for (const auto& item : v) Codec<T>::write(w, item);
    w.end_array();
  }
};

// A double-ended queue travels as a sequence too: for lists that lose their
// oldest entries as new ones come.
template <typename T, typename A>
struct Codec<std::deque<T, A>> {
  static constexpr bool may_fail = Codec<T>::may_fail;
  static std::string expecting() { return "a sequence"; }
  static void read(Reader& r, NodeId id, std::deque<T, A>& out) {
    const Node& n = r.node(id);
    if (n.kind != Kind::Array) r.invalid_type(id, expecting());
    out.clear();
    NodeId child = r.doc().first_child(id);
    for (uint32_t k = 0; k < n.count; ++k) {
      Codec<T>::read(r, child, out.emplace_back());
      child = r.node(child).next;
    }
  }
  static void write(Writer& w, const std::deque<T, A>& v) {
    w.begin_array();
    for (const auto& item : v) Codec<T>::write(w, item);
    w.end_array();
  }
};

// Byte values (terminal output and the like) travel as arrays of integers;
// they get a path of their own that reads packed arrays straight from the
// text and writes from a table, with no per-byte allocation.
template <>
struct Codec<std::vector<uint8_t>> {
  static constexpr bool may_fail = false;
  static std::string expecting() { return "a sequence"; }
  static void read(Reader& r, NodeId id, std::vector<uint8_t>& out) {
    const Node& n = r.node(id);
    if (n.kind == Kind::Array && (n.flags & kPacked) && read_packed(r.doc().packed_values(id), out)) return;
    read_elements(r, id, out);
  }
  static void write(Writer& w, const std::vector<uint8_t>& v) {
    if (!w.pretty()) {
      w.byte_values(v.data(), v.size());
      return;
    }
    w.begin_array();
    for (uint8_t b : v) w.integer(static_cast<uint64_t>(b));
    w.end_array();
  }

 private:
  // False when a value is beyond 255; the element-wise path then names it.
  static bool read_packed(std::span<const uint16_t> values, std::vector<uint8_t>& out) {
    out.resize(values.size());
    return packed::narrow(values, out.data());
  }
  static void read_elements(Reader& r, NodeId id, std::vector<uint8_t>& out) {
    const Node& n = r.node(id);
    if (n.kind != Kind::Array) r.invalid_type(id, expecting());
    out.resize(n.count);
    NodeId child = r.doc().first_child(id);
    for (uint32_t k = 0; k < n.count; ++k) {
      Codec<uint8_t>::read(r, child, out[k]);
      child = r.node(child).next;
    }
  }
};

// Objects with free keys, kept sorted. A key given twice is refused.
template <typename T, typename C, typename A>
struct Codec<std::map<std::string, T, C, A>> {
  static constexpr bool may_fail = Codec<T>::may_fail;
  static std::string expecting() { return "a map"; }
  static void read(Reader& r, NodeId id, std::map<std::string, T, C, A>& out) {
    const Node& n = r.node(id);
    if (n.kind != Kind::Object) r.invalid_type(id, expecting());
    out.clear();
    NodeId key = id + 1;
    for (uint32_t k = 0; k < n.count; ++k) {
      const NodeId value = key + 1;
      auto [it, inserted] = out.try_emplace(std::string(r.text(key)));
      if (!inserted) r.fail(key, "duplicate field `" + it->first + "`");
      Codec<T>::read(r, value, it->second);
      key = r.node(value).next;
    }
  }
  static void write(Writer& w, const std::map<std::string, T, C, A>& v) {
    w.begin_object();
    for (const auto& [key, value] : v) {
      w.key(key);
      Codec<T>::write(w, value);
    }
    w.end_object();
  }
};

// A value kept as its JSON text, byte for byte as it was read, and written
// back unchanged. Empty text writes as null.
struct Raw {
  std::string text;
  friend bool operator==(const Raw&, const Raw&) = default;
};

template <>
struct Codec<Raw> {
  static constexpr bool may_fail = false;
  static std::string expecting() { return "any valid JSON value"; }
  static void read(Reader& r, NodeId id, Raw& out) { out.text.assign(r.doc().raw(id)); }
  static void write(Writer& w, const Raw& v) {
    if (v.text.empty()) {
      w.null();
    } else {
      w.raw(v.text);
    }
  }
};

}  // namespace json
