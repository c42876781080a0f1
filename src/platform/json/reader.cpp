/*
 * Words the errors of typed reads and throws them. The specific refusals build their message,
 * using found() to name the offending value, and pass it to fail(), which throws a DecodeFailure
 * with a byte offset. to_error() turns a caught failure into the public Error and works out a
 * position from the offset only when asked.
 */
#include "platform/json/reader.h"

#include <charconv>
#include <cstdint>

#include <fmt/format.h>

#include "platform/json/writer.h"

namespace json {

void Reader::fail(NodeId at, std::string message) const { throw DecodeFailure{std::move(message), doc_.node(at).end}; }

void Reader::invalid_type(NodeId at, std::string_view expected) const {
  fail(at, fmt::format("invalid type: {}, expected {}", found(at), expected));
}

void Reader::invalid_value(NodeId at, std::string_view expected) const {
  fail(at, fmt::format("invalid value: {}, expected {}", found(at), expected));
}

void Reader::unknown_variant(NodeId at, std::string_view name, const std::string_view* names, size_t count) const {
  // fail() does not return, so the line below runs only with at least one name; expected_one_of()
  // would otherwise end in an empty list.
  if (count == 0) fail(at, fmt::format("unknown variant `{}`, there are no variants", name));
  fail(at, fmt::format("unknown variant `{}`, {}", name, expected_one_of(names, count)));
}

std::string Reader::found(NodeId id) const {
  const Node& n = doc_.node(id);
  switch (n.kind) {
    case Kind::Null:
      return "null";
    case Kind::True:
      return "boolean `true`";
    case Kind::False:
      return "boolean `false`";
    case Kind::Array:
      return "sequence";
    case Kind::Object:
      return "map";
    case Kind::String: {
      // A local buffer, because this method is const and cannot use the reader's own scratch_. The
      // text is copied into the result before the buffer goes.
      std::string scratch;
      return "string " + debug_quoted(doc_.string(id, scratch));
    }
    case Kind::Number: {
      const std::string_view raw = doc_.raw(id);
      // Signed and unsigned parsing together cover -2^63 to 2^64 - 1. An integer outside that,
      // such as 18446744073709551616, fails from_chars and falls through to be named as a floating
      // point.
      if (!(n.flags & kFloat)) {
        if (n.flags & kNegative) {
          int64_t v = 0;
          auto r = std::from_chars(raw.data(), raw.data() + raw.size(), v);
          if (r.ec == std::errc()) return fmt::format("integer `{}`", v);
        } else {
          uint64_t v = 0;
          auto r = std::from_chars(raw.data(), raw.data() + raw.size(), v);
          if (r.ec == std::errc()) return fmt::format("integer `{}`", v);
        }
      }
      // An underflow such as 1e-400 leaves d at zero, because from_chars does not touch its output
      // on a range error.
      double d = 0;
      std::from_chars(raw.data(), raw.data() + raw.size(), d);
      return fmt::format("floating point `{}`", format_double(d));
    }
  }
  return "value";
}

std::string expected_one_of(const std::string_view* names, size_t count) {
  if (count == 1) return fmt::format("expected `{}`", names[0]);
  if (count == 2) return fmt::format("expected `{}` or `{}`", names[0], names[1]);
  std::string out = "expected one of ";
  for (size_t k = 0; k < count; ++k) {
    if (k) out += ", ";
    out += fmt::format("`{}`", names[k]);
  }
  return out;
}

Error to_error(const Document& doc, const DecodeFailure& failure, bool with_positions) {
  Error error{failure.message, std::nullopt};
  if (with_positions) error.position = doc.position_of(failure.offset);
  return error;
}

}  // namespace json
