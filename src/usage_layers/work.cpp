// The git steps of the layer lookup: a layer's commits and changed lines,
// verified target refs and the time a branch reached a target. Branches
// reach git only as "refs/heads/{name}" after "--end-of-options", and only
// names that pass the ref check.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "layer_review/analysis/changes.h"
#include "platform/text/utf8.h"
#include "usage_layers/lookup.h"

namespace usage_layers {

// Takes one decimal count with at most one leading plus sign: "+12" gives 12, while an empty text,
// "+", "-3" and "1 2" give nullopt. A trailing newline fails the digit test too, so work trims
// first.
std::optional<std::uint64_t> read_commit_count(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Only digits are left here, so this catches overflow: 18446744073709551616, one above the
  // largest uint64, gives nullopt and not a wrapped value.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

namespace {

std::int64_t seconds_to_ms(std::int64_t seconds) {
  // Dividing the limit first keeps the product in range at both ends: 9223372036854775 seconds
  // becomes 9223372036854775000 ms, and so does any larger input.
  constexpr std::int64_t kLimit = INT64_MAX / 1000;
  return std::clamp(seconds, -kLimit, kLimit) * 1000;
}

}  // namespace

std::optional<std::int64_t> read_commit_time_ms(std::string_view text) {
  // Only the first line counts; merged_by relies on this, as its log prints one time per commit
  // with the wanted one on top.
  std::string_view line = text.substr(0, text.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  const auto seconds = usage_squash::read_seconds(text::trim(line));
  if (!seconds) return std::nullopt;
  return seconds_to_ms(*seconds);
}

std::optional<Work> work(const std::filesystem::path& root, const layers::manifest::LayerRecord& record,
                         usage_squash::GitPort& port) {
  const auto& branch = record.source_branch_name;
  if (!record.base_commit_oid || !branch || !usage_squash::is_branch_name(*branch)) return std::nullopt;
  const layers::git::Git git(root);
  const std::string ref = "refs/heads/" + *branch;
  auto counted = usage_squash::run(port, git,
                                   {"rev-list", "--count", "--end-of-options",
                                    fmt::format("{}..{}", *record.base_commit_oid, ref)});
  if (!counted) return std::nullopt;
  const auto commits = read_commit_count(text::trim(*counted));
  if (!commits) return std::nullopt;
  // Two dots above count the commits the base lacks; three dots here diff the branch against its
  // merge base with the base commit, so changes made only on the base side stay out of the line
  // counts.
  auto numstat = usage_squash::run(port, git,
                                   {"diff", "--numstat", "-M", "--end-of-options",
                                    fmt::format("{}...{}", *record.base_commit_oid, ref)});
  if (!numstat) return std::nullopt;
  Work out{*commits, 0, 0};
  for (const auto& entry : layer_review::parse_numstat(*numstat)) {
    out.added += entry.added;
    out.removed += entry.removed;
  }
  return out;
}

void targets(const std::filesystem::path& root, const std::string& ref, std::vector<std::string>& list,
             usage_squash::GitPort& port) {
  auto out = port.output(layers::git::Git(root),
                         {"rev-parse", "--verify", "--quiet", "--end-of-options", fmt::format("{}^{{commit}}", ref)});
  if (!out || !out->success) return;
  if (std::find(list.begin(), list.end(), ref) == list.end()) list.push_back(ref);
}

std::optional<std::int64_t> merged_by(const std::filesystem::path& root, const std::string& branch_ref,
                                      const std::string& target, usage_squash::GitPort& port) {
  const layers::git::Git git(root);
  // Lists the commits that descend from the branch tip and reach the target, oldest first, so the
  // top line is the time of the first commit that carried the branch along.
  auto times = usage_squash::run(port, git,
                                 {"log", "--ancestry-path", "--reverse", "--format=%ct", "--end-of-options",
                                  fmt::format("{}..{}", branch_ref, target)});
  if (!times) return std::nullopt;
  // The path is empty when, say, a fast-forward left both names on one commit; the branch tip's
  // own commit time is used then. A returned time is therefore no proof that the branch was
  // merged.
  if (times->empty()) {
    times = usage_squash::run(port, git, {"log", "-1", "--format=%ct", "--end-of-options", branch_ref});
    if (!times) return std::nullopt;
  }
  return read_commit_time_ms(*times);
}

}  // namespace usage_layers
