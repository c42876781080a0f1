/*
 * Turns the bytes git printed into plain records; it runs no command itself. The readers of
 * NUL-separated output share the Fields cursor and must take exactly the fields git wrote for each
 * record, since one too few or too many would make a name read as a record. The patch reader goes
 * line by line and undoes git's quoting, so that its paths match those of the other readers.
 * Broken input raises no error: a bad record is skipped, or reading stops and what was read so far
 * is returned.
 */
#include "layer_review/analysis/git_output.h"

#include <charconv>
#include <limits>
#include <unordered_map>

#include "platform/text/lines.h"

namespace layer_review::git_output {
namespace {

// NUL-terminated fields one at a time; an unterminated last field (output
// cut short) still counts when it holds something.
class Fields {
 public:
  // Only a view is held: the bytes must outlive the cursor and the fields it hands out.
  explicit Fields(std::string_view bytes) : rest_(bytes) {}
  std::optional<std::string_view> next() {
    // An empty field between two NULs is still returned, so "a", NUL, NUL, "b" gives "a", "" and
    // "b"; nullopt means the end alone.
    if (rest_.empty()) return std::nullopt;
    const size_t end = rest_.find('\0');
    const std::string_view field = rest_.substr(0, end);
    rest_ = end == std::string_view::npos ? std::string_view() : rest_.substr(end + 1);
    return field;
  }

 private:
  std::string_view rest_;
};

ChangeKind kind_of(char letter) {
  switch (letter) {
    case 'A':
      return ChangeKind::Added;
    case 'D':
      return ChangeKind::Deleted;
    case 'R':
      return ChangeKind::Renamed;
    // Copies and type changes land here too.
    default:
      return ChangeKind::Modified;
  }
}

// Letters after which git prints two names, the old and the new.
bool has_two_names(char letter) { return letter == 'R' || letter == 'C'; }

std::optional<std::uint32_t> strict_u32(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars stops at the first non-digit without an error, so "12x" is refused only by the
  // check on end. 4294967296 is refused as out of range.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

std::optional<int> escaped(char c) {
  switch (c) {
    case 'a':
      return '\a';
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    case 'v':
      return '\v';
    case '"':
      return '"';
    case '\\':
      return '\\';
    default:
      return std::nullopt;
  }
}

bool is_octal(char c) { return c >= '0' && c <= '7'; }

}  // namespace

std::vector<NameStatus> read_name_status_z(std::string_view bytes) {
  std::vector<NameStatus> out;
  Fields fields(bytes);
  while (auto status = fields.next()) {
    if (status->empty()) continue;
    const char letter = status->front();
    auto path = fields.next();
    // In "R100", old, new the first name read is the old one; the second replaces it, as files are
    // listed under their new name.
    if (has_two_names(letter) && path) path = fields.next();
    if (!path) break;
    out.push_back({kind_of(letter), std::string(*path)});
  }
  return out;
}

std::vector<NumstatRecord> read_numstat_z(std::string_view bytes) {
  std::vector<NumstatRecord> out;
  Fields fields(bytes);
  while (auto record = fields.next()) {
    const size_t first_tab = record->find('\t');
    if (first_tab == std::string_view::npos) continue;
    const size_t second_tab = record->find('\t', first_tab + 1);
    if (second_tab == std::string_view::npos) continue;
    NumstatRecord entry;
    entry.added = numstat_count(record->substr(0, first_tab));
    // The length leaves out both tabs: in "12\t3\tx" they are at 2 and 4, so 4 - 2 - 1 = 1
    // character is read.
    entry.removed = numstat_count(record->substr(first_tab + 1, second_tab - first_tab - 1));
    // Runs to the end of the field, so a tab inside a name stays part of it.
    const std::string_view path = record->substr(second_tab + 1);
    if (path.empty()) {
      // A rename: the old name and the new name follow as fields of their own.
      const auto old_name = fields.next();
      const auto new_name = old_name ? fields.next() : std::nullopt;
      if (!new_name) break;
      entry.path = std::string(*new_name);
      entry.renamed = true;
    } else {
      entry.path = std::string(path);
    }
    out.push_back(std::move(entry));
  }
  return out;
}

std::vector<StatusRecord> read_status_z(std::string_view bytes) {
  std::vector<StatusRecord> out;
  Fields fields(bytes);
  while (auto record = fields.next()) {
    if (record->size() < 4) continue;  // two letters, a blank and a name
    const std::string_view code = record->substr(0, 2);
    // A rename's old name follows as a field of its own.
    if (has_two_names(code[0]) || has_two_names(code[1])) (void)fields.next();
    // Unlike in name-status output, the new name comes first here, so the one to keep is in the
    // record itself.
    out.push_back({std::string(code), std::string(record->substr(3))});
  }
  return out;
}

// "3,2" gives 3 to 5 and "7" gives 7 to 8. A pure insertion such as "40,0" is widened to 40 to 41,
// so a range is not left empty just because no old line was touched.
LineRange hunk_range(std::string_view old_side) {
  const size_t comma = old_side.find(',');
  const std::uint32_t start = strict_u32(old_side.substr(0, comma)).value_or(0);
  std::uint32_t length = 1;
  if (comma != std::string_view::npos) length = std::max<std::uint32_t>(strict_u32(old_side.substr(comma + 1)).value_or(1), 1);
  // Caps the length so that the sum cannot wrap round and put the end before the start.
  const std::uint32_t room = std::numeric_limits<std::uint32_t>::max() - start;
  return {start, start + std::min(length, room)};
}

std::optional<std::string> unquote(std::string_view name) {
  if (name.empty() || name.front() != '"') return std::string(name);
  std::string out;
  size_t at = 1;
  while (at < name.size()) {
    const char c = name[at];
    // The closing quote must be the last character; text after it makes the name invalid.
    if (c == '"') return at + 1 == name.size() ? std::optional<std::string>(std::move(out)) : std::nullopt;
    if (c != '\\') {
      out.push_back(c);
      ++at;
      continue;
    }
    if (at + 1 >= name.size()) return std::nullopt;
    const char next = name[at + 1];
    if (auto plain = escaped(next)) {
      out.push_back(static_cast<char>(*plain));
      at += 2;
      continue;
    }
    // Exactly three octal digits, the first at most 3, so the value stays within 255 and fits one
    // byte. The length test comes first because the others read up to at + 3. "\303\257" becomes
    // the two bytes 0xC3 and 0xAF.
    if (at + 3 >= name.size() || next > '3' || !is_octal(next) || !is_octal(name[at + 2]) || !is_octal(name[at + 3])) {
      return std::nullopt;
    }
    out.push_back(static_cast<char>(((next - '0') << 6) | ((name[at + 2] - '0') << 3) | (name[at + 3] - '0')));
    at += 4;
  }
  return std::nullopt;  // no closing quote
}

std::vector<FileHunks> read_patch_hunks(std::string_view patch) {
  std::vector<FileHunks> out;
  // Maps a path to its position in `out`, so a path named twice gathers its hunks in one entry.
  // Positions stay valid while the vector grows, where pointers would not.
  std::unordered_map<std::string, size_t> index;
  std::optional<size_t> current;
  // "+++ " names a file only between a "diff " line and the first hunk: an
  // added line "++ b/x" shows as "+++ b/x" inside a hunk.
  bool in_header = false;
  for (std::string_view line : text::lines(patch)) {
    if (line.ends_with('\r')) line.remove_suffix(1);

    // Content lines in a hunk start with a sign or a backslash, so a line that starts with "diff "
    // or "@@ -" is git's own.
    if (line.starts_with("diff ")) {
      in_header = true;
      // A binary file or a pure rename has no "+++ " line; without the reset, the file before it
      // would stay current.
      current.reset();
    } else if (in_header && line.starts_with("+++ ")) {
      current.reset();
      std::string_view name = line.substr(4);
      // Git ends a name holding a blank with a tab, so the name's end can be found.
      if (name.ends_with('\t')) name.remove_suffix(1);
      const auto plain = unquote(name);
      if (!plain || !plain->starts_with("b/")) continue;
      std::string path = plain->substr(2);
      auto [slot, fresh] = index.try_emplace(path, out.size());
      if (fresh) out.push_back({std::move(path), {}});
      current = slot->second;
    } else if (line.starts_with("@@ -")) {
      in_header = false;
      if (!current) continue;
      const std::string_view range = line.substr(4);
      // From "@@ -3,2 +3 @@" the text up to the blank is "3,2", the old side.
      out[*current].hunks.push_back(hunk_range(range.substr(0, range.find(' '))));
    }
  }
  // Done only after the loop, because erasing earlier would shift the positions held in index.
  std::erase_if(out, [](const FileHunks& file) { return file.hunks.empty(); });
  return out;
}

}  // namespace layer_review::git_output
