// How risky each changed file looks, and the files riskiest first.
#include <algorithm>
#include <array>

#include "layer_review/analysis/changes.h"

namespace layer_review {
namespace {

// The text is searched for in a lowered path, so an upper-case letter here would never match.
// Patterns that share a reason score once between them.
struct Pattern {
  std::string_view text;  // lower case
  std::string_view reason;
};

// Path fragments that mark work a reviewer should look at twice.
constexpr std::array<Pattern, 13> kPatterns{{
    {".github/", "changes CI"},
    {"dockerfile", "changes the container build"},
    {"migrations/", "changes the database schema"},
    {"migration", "changes the database schema"},
    {"cargo.lock", "changes locked dependencies"},
    {"package-lock.json", "changes locked dependencies"},
    {"pnpm-lock.yaml", "changes locked dependencies"},
    {"yarn.lock", "changes locked dependencies"},
    {"cargo.toml", "changes dependencies or build settings"},
    {"package.json", "changes dependencies or scripts"},
    {"auth", "touches authentication"},
    {"security", "touches security code"},
    {".env", "touches environment settings"},
}};

constexpr std::uint32_t kPatternPoints = 30;
constexpr std::uint32_t kDeletePoints = 20;
// Lines beyond this add nothing, so size gives at most 500 / 10 = 50 points.
constexpr std::uint64_t kSizeCap = 500;
constexpr std::uint64_t kLargeChange = 300;

// Changes A to Z only and leaves other bytes as they are, whatever the locale.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::string_view label(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::Added:
      return "added";
    case ChangeKind::Modified:
      return "modified";
    case ChangeKind::Deleted:
      return "deleted";
    case ChangeKind::Renamed:
      return "renamed";
  }
  // Reached only by a value outside the enumerators.
  return "modified";
}

Risk risk(const FileChange& file) {
  Risk out;
  // Widened before adding, as two large 32-bit counts would wrap around to a small sum.
  const std::uint64_t lines = std::uint64_t{file.added} + file.removed;
  out.score = static_cast<std::uint32_t>(std::min(lines, kSizeCap) / 10);
  const std::string path = ascii_lower(file.path);
  for (const Pattern& pattern : kPatterns) {
    if (path.find(pattern.text) == std::string::npos) continue;
    // "db/migrations/001_migration.sql" matches two patterns with one reason, and this keeps it at
    // 30 points.
    if (std::find(out.reasons.begin(), out.reasons.end(), pattern.reason) != out.reasons.end()) continue;
    out.reasons.emplace_back(pattern.reason);
    out.score += kPatternPoints;
  }
  if (file.kind == ChangeKind::Deleted) {
    out.reasons.emplace_back("deletes a file");
    out.score += kDeletePoints;
  }
  // Only a reason: the size is already in the score. Exactly 300 lines is not yet large.
  if (lines > kLargeChange) out.reasons.emplace_back("a large change");
  return out;
}

std::vector<Ranked> ranked(const std::vector<FileChange>& files) {
  std::vector<Ranked> out;
  out.reserve(files.size());
  // The entries refer to the caller's files, so `files` must outlive the result and must not be
  // resized meanwhile.
  for (const FileChange& file : files) out.push_back({std::cref(file), risk(file)});
  // Path order settles equal scores, and files equal in both keep their input order.
  std::stable_sort(out.begin(), out.end(), [](const Ranked& a, const Ranked& b) {
    if (a.risk.score != b.risk.score) return a.risk.score > b.risk.score;
    return a.file.get().path < b.file.get().path;
  });
  return out;
}

}  // namespace layer_review
