#pragma once

#include <string>
#include <string_view>

#include "platform/json/json.h"

// Records and helpers shared by the host wire's payload families.
namespace host_wire {

// Any JSON value carried opaquely (a canvas document, a record another
// library owns), held as its compact text: white space between tokens is
// dropped when it is read, keys keep their order, nothing else changes.
// An empty text stands for null.
struct JsonValue {
  std::string text;
  bool is_null() const { return text.empty() || text == "null"; }
  friend bool operator==(const JsonValue&, const JsonValue&) = default;
};

// Copies `raw` JSON text without the white space outside its strings.
std::string compact_json(std::string_view raw);

// A record whose array form needs every member, optional ones included
// (written null): the JSON layer's array form lets optional members be
// left off the end. Describe it with PositionalRecord<T>::record.
template <typename T>
struct PositionalRecord;

template <typename T>
concept Positional = requires { PositionalRecord<T>::record; };

}  // namespace host_wire

template <>
struct json::Codec<host_wire::JsonValue> {
  static constexpr bool may_fail = false;
  static std::string expecting() { return "any valid JSON value"; }
  static void read(Reader& r, NodeId id, host_wire::JsonValue& out) {
    out.text = host_wire::compact_json(r.doc().raw(id));
  }
  static void write(Writer& w, const host_wire::JsonValue& v) {
    if (v.text.empty()) {
      w.null();
    } else {
      w.raw(v.text);
    }
  }
};

namespace json {

template <host_wire::Positional T>
struct Codec<T> {
  static constexpr auto& desc() { return host_wire::PositionalRecord<T>::record; }
  static constexpr bool may_fail = false;
  static constexpr size_t size = std::decay_t<decltype(host_wire::PositionalRecord<T>::record)>::size;
  static std::string expecting() { return fmt::format("struct {}", desc().name); }
  static void read(Reader& r, NodeId id, T& out) {
    const Node& n = r.node(id);
    if (n.kind == Kind::Object) {
      json::detail::read_record_object(r, id, out, desc());
    } else if (n.kind == Kind::Array) {
      if (n.count != size) {
        r.fail(id, fmt::format("invalid length {}, expected struct {} with {} elements", n.count, desc().name, size));
      }
      NodeId child = r.doc().first_child(id);
      json::detail::for_each_indexed(desc().fields, [&](const auto& f, auto) {
        json::detail::read_field(r, child, out, f);
        child = r.node(child).next;
      });
    } else {
      r.invalid_type(id, expecting());
    }
  }
  static void write_fields(Writer& w, const T& v) { json::detail::write_record_fields(w, v, desc()); }
  static void write(Writer& w, const T& v) {
    w.begin_object();
    write_fields(w, v);
    w.end_object();
  }
};

}  // namespace json
