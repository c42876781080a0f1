/*
 * Converts between raw bytes and JSON arrays of integers. Writing copies ready-made text for each
 * byte from a table built at compile time, and reading parses the digits straight from the
 * document's text, without building number values first.
 */
#include "host_wire/bytes.h"

#include <array>
#include <cstring>

namespace host_wire {
namespace {

// "0," to "255,": each entry holds the digits and a comma, padded to four.
struct DigitTable {
  // Entry 7 is "7," with length 2, and entry 255 is "255," with length 4.
  std::array<std::array<char, 4>, 256> text{};
  std::array<uint8_t, 256> length{};
  constexpr DigitTable() {
    for (int v = 0; v < 256; ++v) {
      int n = 0;
      char digits[3]{};
      if (v >= 100) digits[n++] = static_cast<char>('0' + v / 100);
      if (v >= 10) digits[n++] = static_cast<char>('0' + v / 10 % 10);
      digits[n++] = static_cast<char>('0' + v % 10);
      for (int k = 0; k < n; ++k) text[v][k] = digits[k];
      text[v][n] = ',';
      length[v] = static_cast<uint8_t>(n + 1);
    }
  }
};

constexpr DigitTable kDigits;

}  // namespace

void append_byte_array(std::string& out, const uint8_t* bytes, size_t size) {
  const size_t start = out.size();
  // At most four characters per byte, plus the brackets.
  out.resize(start + 2 + 4 * size);
  char* p = out.data() + start;
  *p++ = '[';
  for (size_t k = 0; k < size; ++k) {
    const uint8_t b = bytes[k];
    // Always copies four characters, a fixed size, and advances by the real length. The padding is
    // overwritten by what follows or cut off by the last resize.
    std::memcpy(p, kDigits.text[b].data(), 4);
    p += kDigits.length[b];
  }
  // With no bytes there is no comma, and stepping back would lose the "[". Empty input gives "[]".
  if (size > 0) --p;  // the last comma
  *p++ = ']';
  out.resize(static_cast<size_t>(p - out.data()));
}

void read_byte_array(json::Reader& r, json::NodeId id, Bytes& out) {
  const json::Node& arr = r.node(id);
  if (arr.kind != json::Kind::Array) r.invalid_type(id, "a sequence");
  out.resize(arr.count);
  const std::string_view text = r.doc().text();
  // The first child directly follows its array, and next leads from one child to its sibling.
  json::NodeId child = id + 1;
  for (uint32_t k = 0; k < arr.count; ++k) {
    const json::Node& n = r.node(child);
    if (n.kind != json::Kind::Number || (n.flags & json::kFloat)) r.invalid_type(child, "u8");
    if (n.flags & json::kNegative) r.invalid_value(child, "u8");
    const char* p = text.data() + n.begin;
    const uint32_t len = n.end - n.begin;
    unsigned value = 0;
    // Keeps the sum below at 999 or less. Numbers from 256 to 999 pass here and are caught after
    // the loop.
    if (len > 3) r.invalid_value(child, "u8");
    for (uint32_t d = 0; d < len; ++d) value = value * 10 + static_cast<unsigned>(p[d] - '0');
    if (value > 255) r.invalid_value(child, "u8");
    out[k] = static_cast<uint8_t>(value);
    child = n.next;
  }
}

}  // namespace host_wire

namespace json {

void Codec<host_wire::Bytes>::write(Writer& w, const host_wire::Bytes& v) {
  thread_local std::string scratch;
  scratch.clear();
  host_wire::append_byte_array(scratch, v.data(), v.size());
  w.raw(scratch);
}

}  // namespace json
