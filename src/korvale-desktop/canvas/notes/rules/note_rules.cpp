/*
 * Derives a note's default file name, the path of its local file and its estimated height. A title
 * is decoded to code points, cleaned and encoded again, so limits count characters and not bytes.
 * A path is built by two joins, the second rooted in the result of the first, and either can
 * refuse. For the height, the overload taking a node only counts rows; the other turns rows into a
 * capped, rounded height.
 */
#include "korvale-desktop/canvas/notes/rules/note_rules.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "platform/text/utf8.h"
#include "store/paths.h"

namespace korvale_desktop::canvas::file_nodes {
namespace {

constexpr size_t kNameLimit = 120;

// The loop moves on by the decoded length, so it ends only if a broken sequence also reports at
// least one byte.
std::u32string decode_all(std::string_view text) {
  std::u32string out;
  for (size_t at = 0; at < text.size();) {
    const auto d = text::decode(text, at);
    out += d.code_point == text::kInvalid ? char32_t{0xFFFD} : d.code_point;
    at += d.length;
  }
  return out;
}

std::string encode_all(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) text::append_utf8(out, c);
  return out;
}

void trim_blank_and_dots(std::u32string& name) {
  const auto cut = [](char32_t c) { return c == '.' || text::is_space(c); };
  while (!name.empty() && cut(name.back())) name.pop_back();
  size_t start = 0;
  while (start < name.size() && cut(name[start])) ++start;
  name.erase(0, start);
}

// Names that Windows keeps for devices, whatever the extension; a file
// saved under one there cannot be opened again.
bool reserved(std::u32string_view name) {
  // Without a dot, find gives npos and the whole name is the stem. "Aux .x" gives "Aux ", then
  // "Aux" once the blank is dropped, and matches as "AUX".
  std::u32string stem(name.substr(0, name.find(U'.')));
  while (!stem.empty() && text::is_space(stem.back())) stem.pop_back();
  for (auto& c : stem) {
    if (c >= 'a' && c <= 'z') c = c - 'a' + 'A';
  }
  constexpr std::array<std::u32string_view, 4> kPlain = {U"CON", U"PRN", U"AUX", U"NUL"};
  if (std::ranges::find(kPlain, stem) != kPlain.end()) return true;
  // The size test comes first: it makes stem[3] valid and lets "COM10" and "console" through.
  return stem.size() == 4 && (stem.starts_with(U"COM") || stem.starts_with(U"LPT")) && stem[3] >= '0' &&
         stem[3] <= '9';
}

}  // namespace

std::string note_file_name(std::string_view title) {
  std::u32string replaced;
  for (char32_t c : decode_all(title)) {
    // Tab and newline fall under c < 32. A space, not nothing, takes the place of each, so the
    // words on both sides stay apart.
    if (c == '"' || c == '*' || c == ':' || c == '<' || c == '>' || c == '?' || c < 32 || (c >= 127 && c <= 159)) {
      replaced += U' ';
    } else if (c == '/' || c == '\\' || c == '|') {
      replaced += U'-';
    } else {
      replaced += c;
    }
  }
  // Each word is copied with one space before it unless it is the first, which also drops blanks
  // at both ends.
  std::u32string name;
  for (size_t at = 0; at < replaced.size();) {
    while (at < replaced.size() && text::is_space(replaced[at])) ++at;
    size_t end = at;
    while (end < replaced.size() && !text::is_space(replaced[end])) ++end;
    if (end > at) {
      if (!name.empty()) name += U' ';
      name.append(replaced, at, end - at);
    }
    at = end;
  }
  // One ".md" in any case is dropped, because the return adds it back: "Notes.MD" gives
  // "Notes.md", while "Notes.md.md" keeps its inner one. Done before the cut, so the ending does
  // not use up the limit.
  if (name.size() >= 3) {
    std::u32string tail = name.substr(name.size() - 3);
    for (auto& c : tail) {
      if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
    }
    if (tail == U".md") name.resize(name.size() - 3);
  }
  trim_blank_and_dots(name);
  // The cut can leave a blank or dot at the new end, hence the second trim.
  if (name.size() > kNameLimit) {
    name.resize(kNameLimit);
    trim_blank_and_dots(name);
  }
  if (name.empty()) name = U"Note";
  if (reserved(name)) name = U"Note " + name;
  return encode_all(name) + ".md";
}

}  // namespace korvale_desktop::canvas::file_nodes

namespace korvale_desktop::canvas::note_rules {

std::expected<std::filesystem::path, std::string> local_file(const std::filesystem::path& state_dir,
                                                             std::string_view canvas_key, model::NodeId node,
                                                             const std::optional<std::string>& note_path) {
  // Workspace ids hold no ":", so the first one parts the key.
  const size_t colon = canvas_key.find(':');
  if (colon == std::string_view::npos) return std::unexpected("no canvas id");
  const std::string_view workspace = canvas_key.substr(0, colon);
  const std::string_view canvas = canvas_key.substr(colon + 1);
  // The workspace is joined on its own, so ".." is refused here and the folder can then serve as
  // the root that note_path may not leave.
  auto folder = store::SafeRoot{state_dir / store::paths::kWorkspacesFolder}.join_for_write(workspace);
  if (!folder) return std::unexpected(folder.error().text());
  const std::string name =
      note_path ? *note_path : fmt::format("notes/{}/{}.md", canvas, model::ids::to_string(node));
  auto file = store::SafeRoot{*folder}.join_for_write(name);
  if (!file) return std::unexpected(file.error().text());
  return *file;
}

float text_scale(const model::StoredNode& node) {
  using model::node::NoteTextSize;
  // No stored size counts as medium, giving scale 1; Large gives 15 / 12.5 = 1.2.
  float size = 12.5F;
  if (node.note_style.text_size) {
    switch (*node.note_style.text_size) {
      case NoteTextSize::Small:
        size = 11;
        break;
      case NoteTextSize::Medium:
        size = 12.5F;
        break;
      case NoteTextSize::Large:
        size = 15;
        break;
      case NoteTextSize::XLarge:
        size = 18;
        break;
    }
  }
  return size / 12.5F;
}

float char_width(const model::StoredNode& node) { return node.note_style.mono.value_or(false) ? 7.5F : 6.6F; }

float grown_height(const model::StoredNode& node, std::string_view text) {
  const float scale = text_scale(node);
  const double fit = std::floor((double(node.width) - 24) / (double(char_width(node)) * scale));
  // The comparison precedes the cast because a negative double cannot be converted to an unsigned
  // type: a width of 10 gives -3 and falls back to 8.
  const std::uint64_t columns = fit >= 8 ? static_cast<std::uint64_t>(fit) : 8;
  std::uint64_t rows = 0;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    while (line.starts_with('#')) line.remove_prefix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    const std::uint64_t chars = text::char_count(line);
    // Division rounds up, so 27 characters in 26 columns take (27 + 25) / 26 = 2 rows; the minimum
    // of 1 gives a blank line its row.
    rows += std::max<std::uint64_t>(1, (chars + columns - 1) / columns);
    at = end + 1;
  }
  // A text ending in "\n" would leave the loop at text.size(): no empty
  // last line is counted.
  return grown_height(rows, double(scale) * 18);
}

float grown_height(std::uint64_t rows, double row_height) {
  // 960 is 40 × 24, so rounding up after the cap cannot pass it. No rows at all give 54, rounded
  // to 72.
  const double needed = std::min(row_height * double(rows) + 54, 960.0);
  return static_cast<float>(std::ceil(needed / 24) * 24);
}

}  // namespace korvale_desktop::canvas::note_rules
