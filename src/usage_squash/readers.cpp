// Readers of what git prints for the squash search. Everything here is
// outside bytes: a chunk that breaks the expected shape makes the whole
// answer unusable rather than half read.
#include <algorithm>
#include <charconv>

#include "platform/hash/sha256.h"
#include "platform/text/hex.h"
#include "platform/text/utf8.h"
#include "usage_squash/squash.h"

namespace usage_squash {

namespace {

bool is_hex(char c) { return text::hex_value(c) >= 0; }

// The chunks of `text` between `separator` bytes (an empty text has one
// empty chunk).
std::vector<std::string_view> split(std::string_view text, char separator) {
  // A separator at the very end yields a last empty chunk: "a\n" split at the newline gives "a"
  // and "", which is why the readers below skip empty pieces.
  std::vector<std::string_view> out;
  size_t at = 0;
  while (true) {
    const size_t end = text.find(separator, at);
    if (end == std::string_view::npos) {
      out.push_back(text.substr(at));
      return out;
    }
    out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
}

std::string_view first_line(std::string_view chunk, std::string_view* rest) {
  // Without a newline the whole chunk is the line and `*rest` becomes empty, so a header with no
  // paths after it still reads.
  size_t end = chunk.find('\n');
  std::string_view line = chunk.substr(0, end);
  *rest = end == std::string_view::npos ? std::string_view{} : chunk.substr(end + 1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

bool oid_field(std::string_view field) { return is_oid(field); }

}  // namespace

bool is_oid(std::string_view text) {
  // Abbreviated ids fail on length alone, as does a field holding two ids with a space between
  // them.
  return (text.size() == 40 || text.size() == 64) && std::all_of(text.begin(), text.end(), is_hex);
}

std::optional<std::int64_t> read_seconds(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // The empty test is needed because all_of holds for no characters, so a bare sign would
  // otherwise pass. A second sign or a space is refused here too.
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // Read as the negative number so that the lowest value still fits.
  std::uint64_t magnitude = 0;
  // A magnitude beyond 64 unsigned bits comes back as an error here; the narrower signed limits
  // are checked next.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  constexpr std::uint64_t kMax = static_cast<std::uint64_t>(INT64_MAX);
  if (!negative && magnitude > kMax) return std::nullopt;
  if (negative && magnitude > kMax + 1) return std::nullopt;
  // INT64_MIN is returned directly because its magnitude, 9223372036854775808, has no positive
  // int64 to negate.
  if (negative) return magnitude == kMax + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
  return static_cast<std::int64_t>(magnitude);
}

std::optional<std::string> unquote_path(std::string_view path) {
  // The size test keeps a lone quote from counting as both ends. Unquoted text returns here,
  // before the UTF-8 check at the end.
  if (path.size() < 2 || path.front() != '"' || path.back() != '"') return std::string(path);
  const std::string_view inner = path.substr(1, path.size() - 2);
  std::string out;
  for (size_t i = 0; i < inner.size(); ++i) {
    const char c = inner[i];
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    // A backslash with nothing after it escaped the closing quote, so the quoting never really
    // ended.
    if (++i >= inner.size()) return std::nullopt;
    const char e = inner[i];
    switch (e) {
      case '"': case '\\': out.push_back(e); break;
      case 'a': out.push_back('\a'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'v': out.push_back('\v'); break;
      default: {
        // Exactly three octal digits are needed, and a first digit of at most 3 keeps the value
        // within one byte: \377 is 255, while \400 is refused.
        if (e < '0' || e > '3' || i + 2 >= inner.size() || inner[i + 1] < '0' || inner[i + 1] > '7' ||
            inner[i + 2] < '0' || inner[i + 2] > '7') {
          return std::nullopt;
        }
        // For \303 this is 3 << 6 | 0 << 3 | 3 = 195, the byte 0xC3.
        out.push_back(static_cast<char>(((e - '0') << 6) | ((inner[i + 1] - '0') << 3) | (inner[i + 2] - '0')));
        i += 2;
      }
    }
  }
  // Checked on the whole result because an escape gives one byte, and a character such as \303\251
  // is valid only once both are joined.
  if (!text::is_valid_utf8(out)) return std::nullopt;
  return out;
}

std::optional<std::vector<Candidate>> read_candidates(std::string_view out) {
  std::vector<Candidate> candidates;
  for (const std::string_view chunk : split(out, '\x01')) {
    // Skips the empty chunk before the first \x01, so empty output gives an empty list and not a
    // failure.
    if (text::trim(chunk).empty()) continue;
    std::string_view rest;
    const std::vector<std::string_view> fields = split(first_line(chunk, &rest), '\0');
    // The second field must be a single id: a merge's two parents or a root commit's empty parent
    // fails is_oid and makes the whole answer unusable.
    if (fields.size() != 7 || !oid_field(fields[0]) || !oid_field(fields[1]) || !oid_field(fields[2])) {
      return std::nullopt;
    }
    const auto committed = read_seconds(fields[3]);
    const auto authored = read_seconds(fields[4]);
    if (!committed || !authored) return std::nullopt;
    Candidate c{std::string(fields[0]), std::string(fields[1]), std::string(fields[2]), *committed, *authored,
                std::string(fields[5]), std::string(fields[6]), {}};
    for (const std::string_view line : split(rest, '\n')) {
      // Paths stay as printed, quotes included; the set sorts them and drops repeats.
      if (!line.empty()) c.paths.emplace(line);
    }
    candidates.push_back(std::move(c));
  }
  return candidates;
}

std::vector<std::string> picked_from(std::string_view message) {
  constexpr std::string_view kLead = "(cherry picked from commit ";
  std::vector<std::string> ids;
  for (const std::string_view raw : split(message, '\n')) {
    const std::string_view line = text::trim(raw);
    // 27 is the length of kLead, so a longer line has room for the closing bracket and the length
    // computed below cannot wrap around.
    if (line.size() <= 27 || !line.starts_with(kLead) || !line.ends_with(')')) continue;
    const std::string_view id = text::trim(line.substr(kLead.size(), line.size() - kLead.size() - 1));
    if (id.size() < 7 || !std::all_of(id.begin(), id.end(), is_hex)) continue;
    std::string lower(id);
    // Only A to F need changing because the id is already known to be hexadecimal; ABCDEF1 and
    // abcdef1 then give the same text.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c; });
    ids.push_back(std::move(lower));
  }
  return ids;
}

std::optional<std::vector<LayerCommit>> read_layer_log(std::string_view out) {
  std::vector<LayerCommit> commits;
  for (const std::string_view record : split(out, '\0')) {
    if (text::trim(record).empty()) continue;
    // Tested before adding, so exactly kLayerLogLimit records pass and one more refuses the answer
    // instead of cutting it short. Blank records are not counted.
    if (commits.size() == kLayerLogLimit) return std::nullopt;
    std::vector<std::string_view> fields;
    size_t at = 0;
    // Only the first five separators divide the record. Everything after the fifth is the message,
    // which may itself contain \x1f.
    while (fields.size() < 5) {
      const size_t end = record.find('\x1f', at);
      if (end == std::string_view::npos) return std::nullopt;
      fields.push_back(record.substr(at, end - at));
      at = end + 1;
    }
    // The newline that can follow the previous record's NUL would otherwise be part of the id.
    const std::string_view commit = text::trim(fields[0]);
    // The author time comes first here, the reverse of the order in the candidate log.
    const auto authored = read_seconds(fields[3]);
    const auto committed = read_seconds(fields[4]);
    if (!is_oid(commit) || !authored || !committed) return std::nullopt;
    commits.push_back({std::string(commit), std::string(fields[1]), std::string(fields[2]), *authored, *committed,
                       picked_from(record.substr(at))});
  }
  return commits;
}

std::optional<PatchId> patch_identity(std::string_view diff) {
  std::vector<std::string> sections;
  bool hunk = false;
  bool binary = false;
  size_t at = 0;
  while (at < diff.size()) {
    size_t end = diff.find('\n', at);
    // The newline stays part of the line and so enters the digest.
    end = end == std::string_view::npos ? diff.size() : end + 1;
    const std::string_view line = diff.substr(at, end - at);
    at = end;
    // Ends any hunk or binary state. Text inside a hunk carries a leading marker character, so
    // file content cannot be taken for a new section.
    if (line.size() >= 11 && line.starts_with("diff --git ")) {
      sections.emplace_back(line);
      hunk = binary = false;
      continue;
    }
    if (sections.empty()) continue;
    std::string& section = sections.back();
    if (binary) {
      section += line;
    } else if (line.size() >= 16 && line.starts_with("GIT binary patch")) {
      section += line;
      binary = true;
    } else if (hunk) {
      // Context lines and later "@@" lines are dropped here, so position and surroundings do not
      // affect the identity.
      if (line.starts_with('+') || line.starts_with('-') || line.starts_with('\\')) section += line;
    } else if (line.starts_with("@@")) {
      // The "---" and "+++" file lines come before this point and are dropped; after it, a removed
      // line that prints as "--- x" is kept as content.
      hunk = true;
    } else if (line.starts_with("old mode ") || line.starts_with("new mode ") || line.starts_with("new file mode ") ||
               line.starts_with("deleted file mode ")) {
      section += line;
    }
  }
  if (sections.empty()) return std::nullopt;
  // Makes the identity independent of the order in which the files are listed.
  std::sort(sections.begin(), sections.end());
  hash::Sha256 digest;
  for (const std::string& section : sections) {
    char length[8];
    std::uint64_t n = section.size();
    // Lowest byte first: 300 becomes 2c 01 and six zero bytes. The length marks where each section
    // ends, so different splits of the same bytes give different input.
    for (char& byte : length) {
      byte = static_cast<char>(n & 0xff);
      n >>= 8;
    }
    digest.update(std::string_view(length, sizeof length));
    digest.update(section);
  }
  return digest.finish();
}

PathSet read_paths(std::string_view out) {
  PathSet paths;
  for (std::string_view line : split(out, '\n')) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.empty()) paths.emplace(line);
  }
  return paths;
}

std::string alternates_value(std::string_view object_dir) {
  if (object_dir.find(':') == std::string_view::npos) return std::string(object_dir);
  std::string out = "\"";
  for (const char c : object_dir) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::string command_name(const std::vector<std::string>& args) {
  // Steps over an option and its value together; a final "-c" without a value is itself returned
  // as the name.
  size_t i = 0;
  while (i + 1 < args.size() && args[i] == "-c") i += 2;
  return i < args.size() ? args[i] : std::string{};
}

}  // namespace usage_squash
