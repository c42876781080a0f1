/*
 * Names the fields in which two JSON trees differ and quotes the texts around the point where they
 * part. `walk` goes down both trees together and writes one phrase per difference. A string goes
 * to `quoted_change`, which skips the shared beginning, or, if listed in `line_fields`, to
 * `line_changes`, which matches lines and phrases each run of changed ones. Quotes are all made by
 * `window`, which bounds their length and marks what it leaves out with an ellipsis.
 */
#include "korvale-desktop/cloud/sync/changes/field_changes.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "platform/json/tree.h"
#include "platform/text/utf8.h"

namespace korvale_desktop::cloud::sync {
namespace {

// Bounds the quoted text alone; quotation marks and ellipses come on top.
constexpr std::size_t kQuoted = 200;    // bytes of one quote
constexpr std::size_t kContext = 24;    // bytes shown before where two texts differ
constexpr std::size_t kLinesShown = 6;  // of one run of lines that change
// Above this many pairs of lines the run between the first and the last
// line that differ is said whole, rather than matched line by line.
constexpr std::size_t kMatchedPairs = 1'000'000;

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Where a quote of the text from a little before `at` starts: at the first
// word that begins in that stretch, so that no quote opens mid-word; inside
// one long word, where its characters start.
std::size_t quote_start(std::string_view text, std::size_t at) {
  std::size_t begin = at > kContext ? at - kContext : 0;
  // Already at the start of the text or just after a blank, so no word is cut.
  if (begin == 0 || blank(text[begin - 1])) return begin;
  // Stops at `at`, so the quote never starts past the difference. For "Read the change, then list
  // what you found, in short." with `at` 52, `begin` is 28, inside "what"; the blank at 31 moves
  // the start to 32, "you".
  for (std::size_t k = begin; k < at && k < text.size(); ++k) {
    if (blank(text[k])) return k + 1;
  }
  return text::char_floor(text, begin);
}

// The text quoted from a little before `at` on.
std::string window(std::string_view text, std::size_t at) {
  // `at` must not be past the end of `text`: `begin` can be as large as `at`, and `substr` throws
  // beyond the end.
  const std::size_t begin = quote_start(text, at);
  const std::string_view rest = text.substr(begin);
  const std::string_view shown = text::cut_at_boundary(rest, kQuoted);
  return fmt::format("\u201c{}{}{}\u201d", begin > 0 ? "\u2026" : "", shown,
                     shown.size() < rest.size() ? "\u2026" : "");
}

// Never returns an empty list: empty text is one empty line, and "a\n" is "a" and an empty line.
// The lines are views into `text`, which must outlive them.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (true) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A line compares equal whether it ended in "\r\n" or "\n".
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

using Lines = std::vector<std::string_view>;

// Neighbouring lines that change with no common line between them. The views point into the texts
// compared.
struct Run {
  Lines removed;
  Lines added;
};

// The runs of lines that change from `a` to `b`, by the longest common
// subsequence of lines between their common start and end.
std::vector<Run> runs_of(const Lines& a, const Lines& b) {
  std::size_t head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
  // Counts only lines the common start has not taken, so the two never overlap. For "a", "a"
  // against "a", `head` is 1 and `tail` stays 0, leaving one removed line.
  std::size_t tail = 0;
  while (tail < a.size() - head && tail < b.size() - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) ++tail;
  const Lines x(a.begin() + static_cast<std::ptrdiff_t>(head), a.end() - static_cast<std::ptrdiff_t>(tail));
  const Lines y(b.begin() + static_cast<std::ptrdiff_t>(head), b.end() - static_cast<std::ptrdiff_t>(tail));
  if (x.empty() && y.empty()) return {};
  // With one side empty there is nothing to match. The size limit bounds the table below, which
  // holds a cell for every pair of lines.
  if (x.size() * y.size() > kMatchedPairs || x.empty() || y.empty()) return {Run{x, y}};
  // common[i][j]: the longest common run of x[i..] and y[j..].
  std::vector<std::vector<std::uint32_t>> common(x.size() + 1, std::vector<std::uint32_t>(y.size() + 1, 0));
  // Filled from the end, as each cell needs the ones after it in `i` and `j`; the extra row and
  // column of zeros stand for an empty rest.
  for (std::size_t i = x.size(); i-- > 0;) {
    for (std::size_t j = y.size(); j-- > 0;) {
      common[i][j] = x[i] == y[j] ? common[i + 1][j + 1] + 1 : std::max(common[i + 1][j], common[i][j + 1]);
    }
  }
  std::vector<Run> runs;
  Run run;
  const auto close = [&] {
    if (!run.removed.empty() || !run.added.empty()) runs.push_back(std::move(run));
    // A moved-from run has no promised content, so it is reset before it collects again.
    run = {};
  };
  std::size_t i = 0, j = 0;
  // For "a", "b", "c" against "a", "c", "d", the common "a" is gone, leaving b, c and c, d.
  // Dropping "b" keeps the match on "c", so "b" is removed; "c" closes that run; "d" is then added
  // in a second run.
  while (i < x.size() || j < y.size()) {
    if (i < x.size() && j < y.size() && x[i] == y[j]) {
      close();
      ++i, ++j;
    } else if (j < y.size() && (i == x.size() || common[i][j + 1] >= common[i + 1][j])) {
      run.added.push_back(y[j++]);
    } else {
      run.removed.push_back(x[i++]);
    }
  }
  // A run that reaches the end has no common line after it to close it.
  close();
  return runs;
}

std::string quoted_lines(const Lines& lines) {
  std::vector<std::string> quoted;
  for (std::size_t k = 0; k < lines.size() && k < kLinesShown; ++k) quoted.push_back(quote(lines[k]));
  std::string out = fmt::format("{}", fmt::join(quoted, " "));
  // Eight lines give six quotes and " and 2 lines more".
  if (lines.size() > kLinesShown) out += fmt::format(" and {} lines more", lines.size() - kLinesShown);
  return out;
}

std::string said_run(const Run& run) {
  if (run.removed.empty()) return "adds " + quoted_lines(run.added);
  if (run.added.empty()) return "removes " + quoted_lines(run.removed);
  // Equal counts are paired by position, so each pair is quoted only from near where it differs.
  // Other runs are said as two blocks.
  if (run.removed.size() == run.added.size() && run.added.size() <= kLinesShown) {
    std::vector<std::string> pairs;
    for (std::size_t k = 0; k < run.added.size(); ++k) pairs.push_back(quoted_change(run.removed[k], run.added[k]));
    return fmt::format("{}", fmt::join(pairs, ", "));
  }
  return fmt::format("{} \u2192 {}", quoted_lines(run.removed), quoted_lines(run.added));
}

std::string value_text(const json::Tree& value) {
  if (value.is_null()) return "none";
  if (value.is_boolean()) return value.get<bool>() ? "on" : "off";
  if (value.is_string()) return quote(value.get_ref<const std::string&>());
  // Comes before the general number test, which is true for floats as well.
  if (value.is_number_float()) {
    // A whole number of canvas units reads as one.
    const double number = value.get<double>();
    // So 40.0 reads "40". The bound also keeps infinity and values too large for the integer type
    // out of the cast.
    if (std::trunc(number) == number && std::abs(number) < 1e15)
      return fmt::format("{}", static_cast<long long>(number));
    return fmt::format("{}", number);
  }
  if (value.is_number()) return value.dump();
  return quote(value.dump());
}

// Looks up the whole dotted path, such as "rules.read_only"; a path not listed is said as it
// stands.
std::string name_of(std::string_view path, const FieldNames& names) {
  const auto named = std::ranges::find(names.names, path, &FieldName::path);
  return std::string(named == names.names.end() ? path : named->name);
}

void walk(const std::string& path, const json::Tree& before, const json::Tree& after, const FieldNames& names,
          std::vector<std::string>& out) {
  // Ends the descent at equal parts, so only differences are written.
  if (before == after) return;
  const auto field = [&](const std::string& key) { return path.empty() ? key : path + "." + key; };
  if (before.is_object() && after.is_object()) {
    // Fields follow the order of the new version; those only the old one has come after them.
    for (const auto& [key, value] : after.items()) {
      const auto was = before.find(key);
      if (was == before.end()) {
        out.push_back(fmt::format("{} none \u2192 {}", name_of(field(key), names), value_text(value)));
      } else {
        walk(field(key), *was, value, names, out);
      }
    }
    for (const auto& [key, value] : before.items()) {
      if (!after.contains(key)) {
        out.push_back(fmt::format("{} {} \u2192 none", name_of(field(key), names), value_text(value)));
      }
    }
    return;
  }
  const std::string name = name_of(path, names);
  if (before.is_string() && after.is_string()) {
    const auto& from = before.get_ref<const std::string&>();
    const auto& to = after.get_ref<const std::string&>();
    const bool by_lines = std::ranges::find(names.line_fields, path) != names.line_fields.end();
    out.push_back(fmt::format("{} {}", name, by_lines ? line_changes(from, to) : quoted_change(from, to)));
    return;
  }
  if (!before.is_structured() && !after.is_structured()) {
    out.push_back(fmt::format("{} {} \u2192 {}", name, value_text(before), value_text(after)));
    return;
  }
  // Lists, and values whose kind changes to or from a list or object, are compared as JSON text
  // and quoted near the first difference.
  out.push_back(fmt::format("{} {}", name, quoted_change(before.dump(), after.dump())));
}

}  // namespace

std::string quote(std::string_view text) { return window(text, 0); }

std::string quoted_change(std::string_view from, std::string_view to) {
  std::size_t same = 0;
  while (same < from.size() && same < to.size() && from[same] == to[same]) ++same;
  // Two characters can share their first bytes: "é" and "è" part at their second byte, so the cut
  // moves back to where the character starts. Taking the smaller offset for both keeps the two
  // quotes opening at the same place.
  same = std::min(text::char_floor(from, same), text::char_floor(to, same));
  return fmt::format("{} \u2192 {}", window(from, same), window(to, same));
}

std::string line_changes(std::string_view before, std::string_view after) {
  std::vector<std::string> said;
  // The runs hold views into `before` and `after`, not into the temporary lists of lines, so they
  // stay valid throughout the loop.
  for (const Run& run : runs_of(lines_of(before), lines_of(after))) said.push_back(said_run(run));
  return fmt::format("{}", fmt::join(said, ", "));
}

// Starts with an empty path, so top-level fields go by their bare key. Equal trees give an empty
// list.
std::vector<std::string> field_changes(const json::Tree& before, const json::Tree& after, const FieldNames& names) {
  std::vector<std::string> out;
  walk("", before, after, names, out);
  return out;
}

}  // namespace korvale_desktop::cloud::sync
