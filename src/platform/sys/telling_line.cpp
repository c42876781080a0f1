/*
 * Picks one line out of a program's output in a single forward pass. Each line is split into a
 * level and its message, cleaned, and remembered as the latest of its kind; the choice falls only
 * after the whole output has been seen, and the length limit is applied last.
 */
#include "platform/sys/telling_line.h"

#include <algorithm>
#include <utility>

#include "platform/text/utf8.h"

namespace sys {
namespace {

enum class Level {
  None,  // no log head
  Other,
  Error,
  Fatal,
};

// A Chromium log line's level and what it says after its head; None and
// the whole line for any other line.
std::pair<Level, std::string_view> parse(std::string_view line) {
  if (!line.starts_with('[')) return {Level::None, line};
  const std::size_t close = line.find(']');
  if (close == std::string_view::npos) return {Level::None, line};
  const std::string_view head = line.substr(1, close - 1);
  Level level = Level::None;
  // `<=` lets an empty last field be visited too; `at` then becomes size + 1 and ends the loop.
  for (std::size_t at = 0; at <= head.size();) {
    const std::size_t colon = std::min(head.find(':', at), head.size());
    const std::string_view field = head.substr(at, colon - at);
    if (field == "FATAL") level = Level::Fatal;
    if (field == "ERROR" && level != Level::Fatal) level = Level::Error;
    if ((field == "INFO" || field == "WARNING" || field == "VERBOSE1") && level == Level::None) level = Level::Other;
    at = colon + 1;
  }
  // A level word alone is not enough: "[ERROR] x" has no colon in its brackets and stays a plain
  // line.
  if (level == Level::None || head.find(':') == std::string_view::npos) return {Level::None, line};
  return {level, line.substr(close + 1)};
}

// Control characters as blanks, then without blanks around.
std::string clean(std::string_view line) {
  std::string out = text::lossy_utf8(line);
  for (char& c : out) {
    // Without the cast, bytes of multi-byte characters would be negative where char is signed, and
    // would be blanked as well.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  return std::string(text::trim(out));
}

}  // namespace

std::optional<std::string> telling_line(std::string_view output, std::size_t most) {
  std::string fatal, error, last;
  while (!output.empty()) {
    const std::size_t end = std::min(output.find('\n'), output.size());
    const auto [level, said] = parse(output.substr(0, end));
    // A last line without a newline has `end` at the size, so the step past the newline must be
    // capped.
    output.remove_prefix(std::min(end + 1, output.size()));
    std::string line = clean(said);
    if (line.empty()) continue;
    if (level == Level::Fatal) fatal = line;
    if (level == Level::Error) error = line;
    last = std::move(line);
  }
  const std::string& chosen = !fatal.empty() ? fatal : !error.empty() ? error : last;
  if (chosen.empty()) return std::nullopt;
  const std::string_view kept = text::cut_at_boundary(chosen, most);
  if (kept.size() == chosen.size()) return chosen;
  // The ellipsis comes on top of `most`: its three bytes are not counted.
  return std::string(kept) + "\u2026";
}

}  // namespace sys
