#include "platform/ignore/ignore_file.h"

#include "platform/ignore/glob.h"

namespace ignore {

namespace {

// Drops trailing blanks that no backslash protects; a "\ " keeps its blank.
std::string_view without_trailing_spaces(std::string_view line) {
  std::size_t end = line.size();
  while (end > 0 && line[end - 1] == ' ') {
    // Count the backslashes just before this blank: an odd number escapes it.
    std::size_t slashes = 0;
    while (end - 1 >= slashes + 1 && line[end - 2 - slashes] == '\\') ++slashes;
    if (slashes % 2 == 1) break;
    --end;
  }
  return line.substr(0, end);
}

std::string_view basename_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool parse_line(std::string_view line, Pattern& out) {
  if (line.empty() || line.front() == '#') return false;
  if (line.back() == '\r') line.remove_suffix(1);
  line = without_trailing_spaces(line);
  if (line.empty()) return false;
  Pattern p;
  if (line.front() == '!') {
    p.negated = true;
    line.remove_prefix(1);
  }
  if (!line.empty() && line.back() == '/') {
    p.dir_only = true;
    line.remove_suffix(1);
  }
  if (line.empty()) return false;
  p.anchored = line.find('/') != std::string_view::npos;
  if (line.front() == '/') line.remove_prefix(1);
  if (line.empty()) return false;
  p.glob = std::string(line);
  out = std::move(p);
  return true;
}

IgnoreFile IgnoreFile::parse(std::string_view text) {
  IgnoreFile file;
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    Pattern p;
    if (parse_line(text.substr(start, end - start), p)) file.patterns_.push_back(std::move(p));
    start = end + 1;
  }
  return file;
}

Verdict IgnoreFile::verdict(std::string_view relative, bool is_dir) const {
  for (auto it = patterns_.rbegin(); it != patterns_.rend(); ++it) {
    const Pattern& p = *it;
    if (p.dir_only && !is_dir) continue;
    const bool hit =
        p.anchored ? glob::matches(p.glob, relative, true) : glob::matches(p.glob, basename_of(relative), false);
    if (hit) return p.negated ? Verdict::Keep : Verdict::Ignore;
  }
  return Verdict::None;
}

}  // namespace ignore
