/*
 * Cuts a file's text or a diff into the lines a node displays and makes the short labels that go
 * with them. Both kinds of content pass through one line walker, which hands over kept lines as
 * views into the source; the callers copy them with tabs expanded, so results do not depend on the
 * source staying alive. File lines carry their number in the whole text, while diff lines carry a
 * kind instead.
 */
#include "korvale-desktop/canvas/paint/frame_build/file_lines.h"

#include <algorithm>

#include <fmt/format.h>

namespace korvale_desktop::canvas::file_lines {

namespace {

using node_views::FileLine;
using node_views::LineKind;

bool starts(std::string_view line, std::string_view prefix, size_t at_least) {
  return line.size() >= at_least && line.starts_with(prefix);
}

// Walks the lines from the top; `keep` gets each kept line and its index.
template <typename Keep>
void window(std::string_view text, size_t skip, size_t take, Keep keep) {
  size_t index = 0;
  while (!text.empty() && index < skip + take) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // A CR is dropped only as part of a CR LF pair; one that ends the text without a line feed
    // stays.
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (index >= skip) keep(line, index);
    // Skipped lines are counted too, so the index is the place in the whole text: with skip 40,
    // the first kept line has index 40 and text_lines numbers it 41.
    ++index;
    if (nl == std::string_view::npos) break;
    // After a final line feed this leaves the text empty and the loop ends, so "a\nb\n" gives two
    // lines, not three.
    text.remove_prefix(nl + 1);
  }
}

}  // namespace

std::string expand_tabs(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\t') {
      out += "    ";
    } else {
      out += c;
    }
  }
  return out;
}

LineKind diff_kind(std::string_view line) {
  // Tested before the single signs below, or a "+++" file header would count as an added line.
  if (line.size() > 2 && (line.starts_with("+++") || line.starts_with("---"))) return LineKind::Header;
  if (starts(line, "diff ", 5) || starts(line, "index ", 6) || starts(line, "new file", 8) ||
      starts(line, "deleted file", 12)) {
    return LineKind::Header;
  }
  if (starts(line, "@@", 2)) return LineKind::Hunk;
  if (line.starts_with('+')) return LineKind::Added;
  if (line.starts_with('-')) return LineKind::Removed;
  return LineKind::Plain;
}

std::vector<FileLine> text_lines(std::string_view text, size_t skip, size_t take) {
  std::vector<FileLine> out;
  window(text, skip, take, [&](std::string_view line, size_t index) {
    out.push_back({index + 1, expand_tabs(line), LineKind::Plain});
  });
  return out;
}

std::vector<FileLine> diff_lines(std::string_view diff, size_t skip, size_t take) {
  std::vector<FileLine> out;
  window(diff, skip, take, [&](std::string_view line, size_t) {
    out.push_back({std::nullopt, expand_tabs(line), diff_kind(line)});
  });
  return out;
}

// The unit is chosen before rounding, in steps of 1024: 1,536 bytes is 1.5 and prints "2 KB", and
// one byte short of a mebibyte still prints "1024 KB". Megabytes keep one decimal only below 10.
std::string size_text(uint64_t bytes) {
  constexpr double kib = 1024.0, mib = kib * 1024, gib = mib * 1024;
  const auto b = static_cast<double>(bytes);
  if (bytes == 1) return "1 byte";
  if (bytes < 1024) return fmt::format("{} bytes", bytes);
  if (b < mib) return fmt::format("{:.0f} KB", b / kib);
  if (b < 10 * mib) return fmt::format("{:.1f} MB", b / mib);
  if (b < gib) return fmt::format("{:.0f} MB", b / mib);
  return fmt::format("{:.1f} GB", b / gib);
}

// Only the last path component is searched, so a dot in a folder name does not count.
// "src/main.rs" gives "RS", ".gitignore" gives "GITIGNORE" and a name ending in a dot gives "".
// Letters outside a to z are left as they are.
std::string extension_label(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string out(name.substr(dot + 1));
  std::transform(out.begin(), out.end(), out.begin(), [](char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  });
  return out;
}

}  // namespace korvale_desktop::canvas::file_lines
