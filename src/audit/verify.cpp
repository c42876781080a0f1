/*
 * Walks a log's text line by line and reports where its hash chain first breaks. One ChainWalk
 * carries the last good seq and hash from line to line, so lines must be given in file order.
 * verify stops at the first break, while checked_records goes on to the end and marks the records
 * after it. last_seq checks no hashes; it only looks for a seq, from the end backwards.
 */
#include "audit/verify.h"

#include <fmt/format.h>

#include "audit/record.h"
#include "platform/json/json.h"

namespace audit {
namespace {

struct SeqOnly {
  uint64_t seq = 0;
};

}  // namespace
}  // namespace audit

template <>
struct json::Describe<audit::SeqOnly> {
  static constexpr auto record = json::record<audit::SeqOnly>("Record", json::field("seq", &audit::SeqOnly::seq));
};

namespace audit {

const std::optional<Broken>& ChainWalk::take(std::string_view line) {
  ++line_number_;
  // Empty lines are counted but don't touch the chain. After a break, every later line gets the
  // same answer.
  if (broken_ || line.empty()) return broken_;
  auto link = read_link(line);
  if (!link) {
    broken_ = Broken{line_number_, fmt::format("line {} is not a record", line_number_)};
  } else if (!hash_matches(line, link->hash)) {
    broken_ = Broken{line_number_, fmt::format("record {} has the wrong hash", link->seq)};
  } else if (link->seq != last_ + 1 || link->prev != (records_ == 0 ? kZeroHash : std::string_view(last_hash_))) {
    broken_ = Broken{line_number_, records_ == 0 ? fmt::format("record {} does not start the log", link->seq)
                                                 : fmt::format("record {} does not follow record {}", link->seq, last_)};
  } else {
    last_ = link->seq;
    last_hash_ = std::move(link->hash);
    ++records_;
  }
  return broken_;
}

std::expected<uint64_t, Broken> verify(std::string_view text) {
  // Text after the last newline may be a half-written record, so it is left out of the check.
  const size_t complete = text.rfind('\n');
  text = complete == std::string_view::npos ? std::string_view{} : text.substr(0, complete + 1);
  ChainWalk walk;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    if (const auto& broken = walk.take(text.substr(0, end))) return std::unexpected(*broken);
    text.remove_prefix(end + 1);
  }
  return walk.records();
}

std::vector<CheckedRecord> checked_records(std::string_view text) {
  std::vector<CheckedRecord> out;
  ChainWalk walk;
  for (size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n')) {
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    const auto& broken = walk.take(line);
    // A line that isn't a record gets no entry, but the break it causes is put on the records
    // after it.
    if (auto link = read_link(line)) out.push_back({link->seq, line, broken ? broken->message : std::string()});
  }
  return out;
}

uint64_t last_seq(std::string_view text) {
  while (!text.empty()) {
    // A final newline gives an empty line first, which doesn't parse; the next pass then sees the
    // last real line. If no line has a readable seq, the result is 0.
    const size_t start = text.rfind('\n', text.size() - 1);
    const std::string_view line = start == std::string_view::npos ? text : text.substr(start + 1);
    if (auto record = json::read<SeqOnly>(line)) return record->seq;
    text = start == std::string_view::npos ? std::string_view{} : text.substr(0, start);
  }
  return 0;
}

}  // namespace audit
