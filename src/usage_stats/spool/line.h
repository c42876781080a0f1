#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json/json.h"
#include "usage_stats/facts/fact.h"

// Reading a spool line back: {"seq":N,"fact":{...}} with the fact kept as
// its stored text, so pulls hand it on byte for byte.
namespace usage_stats::spool {

struct Line {
  uint64_t seq = 0;
  json::Raw fact_text;  // the "fact" value exactly as stored

  // One line without its line feed; "seq" and "fact" required, once each.
  static std::expected<Line, json::Error> read(std::string_view bytes);
  // The fact of the stored text; nothing when it does not read.
  std::optional<facts::Fact> fact() const;

  friend bool operator==(const Line&, const Line&) = default;
};

// Only the "seq" of a line (the rest must still be valid JSON); nothing for
// a line that is not one object with one unsigned 64-bit "seq".
std::optional<uint64_t> seq_of(std::string_view bytes);

// "00000000000000000001.jsonl" for 1: twenty digits and ".jsonl".
std::string segment_name(uint64_t first_seq);
// The number of a segment file name: ".jsonl" after an unsigned 64-bit
// decimal (an optional "+", digits only); nothing for any other name.
std::optional<uint64_t> parse_segment_name(std::string_view name);

}  // namespace usage_stats::spool

template <>
struct json::Describe<usage_stats::spool::Line> {
  using T = usage_stats::spool::Line;
  static constexpr auto record =
      json::record<T>("Line", json::field("seq", &T::seq), json::field("fact", &T::fact_text));
};
