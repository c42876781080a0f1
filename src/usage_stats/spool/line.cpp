/*
 * Turns spool lines and segment file names into values and back. Spool::open numbers lines through
 * seq_of alone, so a line whose fact does not decode still counts there; Spool::drop_oldest goes
 * on through Line::read and fact() to get times.
 */
#include "usage_stats/spool/line.h"

#include <charconv>

#include <fmt/format.h>

namespace usage_stats::spool {

namespace {

struct SeqView {
  uint64_t seq = 0;
};

}  // namespace

}  // namespace usage_stats::spool

template <>
struct json::Describe<usage_stats::spool::SeqView> {
  using T = usage_stats::spool::SeqView;
  static constexpr auto record = json::record<T>("Seq", json::field("seq", &T::seq));
};

namespace usage_stats::spool {

std::expected<Line, json::Error> Line::read(std::string_view bytes) { return json::read<Line>(bytes); }

std::optional<facts::Fact> Line::fact() const {
  auto envelope = facts::Envelope::decode(fact_text.text);
  if (!envelope) return std::nullopt;
  return std::move(envelope->fact);
}

std::optional<uint64_t> seq_of(std::string_view bytes) {
  auto view = json::read<SeqView>(bytes);
  if (!view) return std::nullopt;
  return view->seq;
}

// Twenty digits fit the largest value, 18446744073709551615, so sorting the names as text also
// sorts them by number.
std::string segment_name(uint64_t first_seq) { return fmt::format("{:020}.jsonl", first_seq); }

std::optional<uint64_t> parse_segment_name(std::string_view name) {
  constexpr std::string_view kSuffix = ".jsonl";
  if (name.size() <= kSuffix.size() || !name.ends_with(kSuffix)) return std::nullopt;
  std::string_view digits = name.substr(0, name.size() - kSuffix.size());
  // from_chars accepts no plus sign, so one is taken off here; "++7" still fails the digit loop.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Digits alone can still overflow: 18446744073709551616 sets ec.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace usage_stats::spool
