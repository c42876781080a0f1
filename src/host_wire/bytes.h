#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "platform/json/json.h"

// Raw bytes on the host wire (terminal input and output): a JSON array of
// integers from 0 to 255, one per byte. Terminal output is the bulk of the
// traffic, so this type has a codec of its own: a table-driven writer and a
// reader that walks the parsed array's nodes directly, neither allocating
// per byte.
namespace host_wire {

struct Bytes : std::vector<uint8_t> {
  using std::vector<uint8_t>::vector;
  Bytes() = default;
  explicit Bytes(std::vector<uint8_t> v) : std::vector<uint8_t>(std::move(v)) {}
  explicit Bytes(std::string_view text) : std::vector<uint8_t>(text.begin(), text.end()) {}
  std::string_view view() const { return {reinterpret_cast<const char*>(data()), size()}; }
};

// Appends the JSON array form of `bytes` to `out`.
void append_byte_array(std::string& out, const uint8_t* bytes, size_t size);

// Reads the array node `id` into `out`; refuses like an array of u8.
void read_byte_array(json::Reader& r, json::NodeId id, Bytes& out);

}  // namespace host_wire

template <>
struct json::Codec<host_wire::Bytes> {
  static constexpr bool may_fail = false;
  static std::string expecting() { return "a sequence"; }
  static void read(Reader& r, NodeId id, host_wire::Bytes& out) { host_wire::read_byte_array(r, id, out); }
  static void write(Writer& w, const host_wire::Bytes& v);
};
