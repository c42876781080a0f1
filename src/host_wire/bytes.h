#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "platform/json/json.h"

// Raw bytes on the host wire (terminal input and output): a JSON array of
// integers from 0 to 255, one per byte. Terminal output is the bulk of the
// traffic; the JSON layer keeps such arrays packed when it parses them and
// writes them from a table, and this type uses that path.
namespace host_wire {

struct Bytes : std::vector<uint8_t> {
  using std::vector<uint8_t>::vector;
  Bytes() = default;
  explicit Bytes(std::vector<uint8_t> v) : std::vector<uint8_t>(std::move(v)) {}
  explicit Bytes(std::string_view text) : std::vector<uint8_t>(text.begin(), text.end()) {}
  std::string_view view() const { return {reinterpret_cast<const char*>(data()), size()}; }
};

}  // namespace host_wire

template <>
struct json::Codec<host_wire::Bytes> {
  using Base = Codec<std::vector<uint8_t>>;
  static constexpr bool may_fail = false;
  static std::string expecting() { return Base::expecting(); }
  static void read(Reader& r, NodeId id, host_wire::Bytes& out) { Base::read(r, id, out); }
  static void write(Writer& w, const host_wire::Bytes& v) { Base::write(w, v); }
};
