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

std::expected<uint64_t, Broken> verify(std::string_view text) {
  const size_t complete = text.rfind('\n');
  text = complete == std::string_view::npos ? std::string_view{} : text.substr(0, complete + 1);

  uint64_t line_number = 0;
  uint64_t records = 0;
  uint64_t last = 0;
  std::string last_hash(kZeroHash);
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    ++line_number;
    if (line.empty()) continue;

    auto link = read_link(line);
    if (!link) return std::unexpected(Broken{line_number, fmt::format("line {} is not a record", line_number)});
    if (!hash_matches(line, link->hash)) {
      return std::unexpected(Broken{line_number, fmt::format("record {} has the wrong hash", link->seq)});
    }
    if (link->seq != last + 1 || link->prev != last_hash) {
      return std::unexpected(
          Broken{line_number, records == 0 ? fmt::format("record {} does not start the log", link->seq)
                                           : fmt::format("record {} does not follow record {}", link->seq, last)});
    }
    last = link->seq;
    last_hash = std::move(link->hash);
    ++records;
  }
  return records;
}

uint64_t last_seq(std::string_view text) {
  while (!text.empty()) {
    const size_t start = text.rfind('\n', text.size() - 1);
    const std::string_view line = start == std::string_view::npos ? text : text.substr(start + 1);
    if (auto record = json::read<SeqOnly>(line)) return record->seq;
    text = start == std::string_view::npos ? std::string_view{} : text.substr(0, start);
  }
  return 0;
}

}  // namespace audit
