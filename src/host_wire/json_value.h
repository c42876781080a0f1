#pragma once

#include <string>
#include <string_view>

#include "platform/json/json.h"

// Opaque JSON values carried by the host wire's payload families.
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
