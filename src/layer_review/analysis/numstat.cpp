// Git's text numstat, as the usage statistics and lines_changed read it.
#include <charconv>

#include <fmt/format.h>

#include "layer_review/analysis/changes.h"
#include "layer_review/analysis/git_output.h"
#include "platform/errors/try.h"
#include "platform/text/lines.h"

namespace layer_review {

std::uint32_t git_output::numstat_count(std::string_view field) {
  if (field.starts_with('+')) field.remove_prefix(1);
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  // The end check refuses trailing text such as "12x", and a value over 32 bits comes back as an
  // error. Both count 0.
  if (field.empty() || error != std::errc() || end != field.data() + field.size()) return 0;
  return value;
}

std::vector<NumstatEntry> parse_numstat(std::string_view text) {
  std::vector<NumstatEntry> out;
  for (std::string_view line : text::lines(text)) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    const size_t first_tab = line.find('\t');
    if (first_tab == std::string_view::npos) continue;
    const size_t second_tab = line.find('\t', first_tab + 1);
    if (second_tab == std::string_view::npos) continue;
    // Counts come from the first two fields and the name from after the last tab, so
    // "1\t4\tmid\tlast" gives "last" with 1 and 4.
    out.push_back({std::string(line.substr(line.rfind('\t') + 1)),
                   git_output::numstat_count(line.substr(0, first_tab)),
                   git_output::numstat_count(line.substr(first_tab + 1, second_tab - first_tab - 1))});
  }
  return out;
}

std::expected<std::pair<std::uint64_t, std::uint64_t>, layers::git::GitError> lines_changed(
    const std::filesystem::path& repository, std::string_view from, std::string_view to) {
  // The three dots compare `to` with the merge base of both revisions, so later work on `from`
  // alone is not counted. With -M a pure rename adds no lines, and --end-of-options keeps a
  // revision that starts with "-" from being read as an option.
  auto text = TRY(layers::git::Git(repository)
                      .run({"diff", "--numstat", "-M", "--end-of-options", fmt::format("{}...{}", from, to)}));
  // 64-bit sums, since the 32-bit counts of several files could overflow together.
  std::pair<std::uint64_t, std::uint64_t> sums{0, 0};
  for (const NumstatEntry& entry : parse_numstat(text)) {
    sums.first += entry.added;
    sums.second += entry.removed;
  }
  return sums;
}

}  // namespace layer_review
