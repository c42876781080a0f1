#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "bridge_wire/envelope.h"
#include "bridge_wire/error.h"
#include "bridge_wire/limits.h"
#include "platform/json/json.h"

// The line codec: one compact JSON text per line, ended by one newline byte.
// Both functions are pure and keep no state.
namespace bridge_wire {

inline constexpr std::string_view kFrameErrorText = "request frame is incomplete or exceeds the size limit";
inline constexpr std::string_view kJsonErrorPrefix = "request is not valid orchestration JSON: ";

// The longest line of a record type, the newline included. The limit
// belongs to the record: a request line is read by the host, a reply line by
// the tool.
template <typename T>
struct LineLimit;
template <>
struct LineLimit<WireRequest> {
  static constexpr size_t bytes = limits::kRequestLineBytes;
};
template <>
struct LineLimit<WireReply> {
  static constexpr size_t bytes = limits::kReplyLineBytes;
};

// Reads one line, its newline included, as a T, the line being at most
// `limit` bytes long. Nesting deeper than 127 levels is refused.
template <typename T>
std::expected<T, FrameError> decode_line(std::string_view line, size_t limit) {
  if (line.empty() || line.size() > limit || line.back() != '\n') return std::unexpected(FrameError::frame());
  auto value = json::read<T>(line.substr(0, line.size() - 1));
  if (!value) return std::unexpected(FrameError::from_json(std::move(value.error())));
  return std::move(*value);
}

template <typename T>
std::expected<T, FrameError> decode_line(std::string_view line) {
  return decode_line<T>(line, LineLimit<T>::bytes);
}

// Writes a T as one line: compact JSON with fields in declared order, then
// one newline. The bridge records never fail to write.
template <typename T>
std::string encode_line(const T& value) requires(!json::Codec<T>::may_fail) {
  std::string out;
  out.reserve(128);
  json::Writer writer(out);
  json::write_to(writer, value);
  out += '\n';
  return out;
}

}  // namespace bridge_wire
