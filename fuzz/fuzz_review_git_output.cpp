// Any bytes as the git output the layer review reads: NUL-separated
// name-status, numstat and status, a -U0 patch, text numstat and quoted
// names. No reader crashes or loops; hunk ranges are never empty or
// reversed; a name quoted as git quotes it unquotes to itself; the line
// count of untracked files is the same whichever way the bytes are cut.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include "layer_review/analysis/changes.h"
#include "layer_review/analysis/git_output.h"
#include "layer_review/analysis/line_count.h"
#include "platform/text/utf8.h"

namespace {

using namespace layer_review;

// A name as git's C quoting writes it.
std::string git_quoted(std::string_view name) {
  std::string out = "\"";
  for (const char c : name) {
    const auto b = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\n':
        out += "\\n";
        continue;
      default:
        break;
    }
    if (b < 0x20 || b >= 0x7f) {
      out += '\\';
      out += static_cast<char>('0' + (b >> 6));
      out += static_cast<char>('0' + ((b >> 3) & 7));
      out += static_cast<char>('0' + (b & 7));
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::uint32_t expected_lines(std::string_view bytes) {
  if (bytes.empty() || !text::is_valid_utf8(bytes)) return 0;
  std::uint64_t lines = 0;
  for (const char c : bytes) lines += c == '\n';
  if (bytes.back() != '\n') ++lines;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(lines, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  for (const auto& entry : git_output::read_name_status_z(bytes)) {
    if (entry.path.find('\0') != std::string::npos) std::abort();
  }
  for (const auto& entry : git_output::read_numstat_z(bytes)) {
    if (entry.path.find('\0') != std::string::npos) std::abort();
  }
  for (const auto& entry : git_output::read_status_z(bytes)) {
    if (entry.code.size() != 2 || entry.path.empty()) std::abort();
  }
  for (const auto& file : git_output::read_patch_hunks(bytes)) {
    if (file.hunks.empty()) std::abort();
    for (const LineRange& range : file.hunks) {
      if (range.end < range.start) std::abort();
      if (range.end == range.start && range.start != std::numeric_limits<std::uint32_t>::max()) std::abort();
    }
  }
  size_t lines = 0;
  for (const char c : bytes) lines += c == '\n';
  if (parse_numstat(bytes).size() > lines + 1) std::abort();

  const auto plain = git_output::unquote(bytes);
  if (!bytes.starts_with('"') && plain != std::string(bytes)) std::abort();
  if (plain && bytes.starts_with('"') && plain->size() + 2 > bytes.size()) std::abort();
  if (git_output::unquote(git_quoted(bytes)) != std::string(bytes)) std::abort();

  const size_t cut = size == 0 ? 0 : data[0] % (size + 1);
  line_count::LineCounter whole;
  whole.feed(bytes);
  line_count::LineCounter chunks;
  chunks.feed(bytes.substr(0, cut));
  chunks.feed(bytes.substr(cut));
  if (whole.finish() != chunks.finish() || whole.finish() != expected_lines(bytes)) std::abort();
  return 0;
}
