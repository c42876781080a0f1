/*
 * Picks from a log of JSON lines the records above a sequence number, up to a line and a byte
 * limit. read() loads the whole file and gives an empty answer unless it is valid UTF-8.
 * from_text() then makes a single pass, which goes on after a limit is reached so that `last`
 * covers every complete line.
 */
#include "korvaled/services/audit_read.h"

#include <optional>

#include "platform/json/json.h"
#include "platform/text/utf8.h"
#include "store/file_io.h"
#include "store/path_text.h"

namespace korvaled::services::audit_read {

namespace {

// Just the sequence number is decoded; the line itself is handed on as stored.
struct SeqOnly {
  std::optional<std::uint64_t> seq;
};

}  // namespace
}  // namespace korvaled::services::audit_read

template <>
struct json::Describe<korvaled::services::audit_read::SeqOnly> {
  using T = korvaled::services::audit_read::SeqOnly;
  static constexpr auto record = json::record<T>("AuditRecord", json::field("seq", &T::seq));
};

namespace korvaled::services::audit_read {

Records read(const std::filesystem::path& log, std::uint64_t after, std::uint32_t limit) {
  auto file = store::read_file(log);
  if (!file || !*file || !text::is_valid_utf8(**file)) return {};
  return from_text(**file, after, limit);
}

Records from_text(std::string_view text, std::uint64_t after, std::uint32_t limit) {
  Records out;
  // Cutting at the last line feed drops an unfinished line: "a\nb" leaves "a".
  const std::size_t end = text.rfind('\n');
  if (end == std::string_view::npos) return out;
  text = text.substr(0, end);
  std::size_t bytes = 0;
  bool stopped = false;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t stop = text.find('\n', start);
    if (stop == std::string_view::npos) stop = text.size();
    std::string_view line = text.substr(start, stop - start);
    start = stop + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos) continue;
    auto record = json::read<SeqOnly>(line);
    if (!record || !record->seq) continue;
    const std::uint64_t seq = *record->seq;
    // Counted before the limits apply: records 1 to 700 with a limit of 500 give 500 lines and a
    // `last` of 700.
    if (seq > out.last) out.last = seq;
    if (seq <= after || stopped) continue;
    // After a record of 300,000 bytes, another of that size would make 600,000, above 524,288, so
    // taking stops. `stopped` then keeps out smaller later records, which would leave a gap.
    if (out.lines.size() >= limit || (!out.lines.empty() && bytes + line.size() > kMaxBytes)) {
      stopped = true;
      continue;
    }
    out.lines.emplace_back(line);
    bytes += line.size();
  }
  return out;
}

}  // namespace korvaled::services::audit_read
