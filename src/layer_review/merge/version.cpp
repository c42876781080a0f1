// The git version gate: merge-tree's write-tree mode came with git 2.38.
#include <charconv>

#include "layer_review/merge/merge.h"
#include "platform/errors/try.h"
#include "platform/text/utf8.h"

namespace layer_review::merge {

namespace {

constexpr std::string_view kPrefix = "git version ";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The runs of ASCII digits, the first two read as unsigned 32-bit numbers
// (missing or too large: 0).
std::pair<std::uint32_t, std::uint32_t> major_minor(std::string_view text) {
  // The zeros stand for numbers not found: "2" reads as 2.0, which is below 2.38.
  std::uint32_t numbers[2] = {0, 0};
  std::size_t found = 0;
  std::size_t at = 0;
  while (at < text.size() && found < 2) {
    if (!is_digit(text[at])) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && is_digit(text[end])) ++end;
    std::uint32_t value = 0;
    // A run beyond 32 bits sets ec and counts as 0 but still takes its place: "99999999999.1"
    // gives 0 and 1.
    const auto [ptr, ec] = std::from_chars(text.data() + at, text.data() + end, value);
    numbers[found++] = (ec == std::errc() && ptr == text.data() + end) ? value : 0;
    at = end;
  }
  return {numbers[0], numbers[1]};
}

}  // namespace

std::expected<void, MergeError> version_at_least(std::string_view version_answer, std::uint32_t major,
                                                 std::uint32_t minor) {
  std::string_view rest = text::trim(version_answer);
  // Trimming comes first, since leading blanks would hide the prefix. Text without the prefix is
  // scanned as it stands.
  if (rest.starts_with(kPrefix)) rest.remove_prefix(kPrefix.size());
  // Pairs compare the major number first and the minor only on a tie: 3.0 passes 2.38, while 2.9
  // fails because 9 is less than 38.
  if (major_minor(rest) >= std::pair{major, minor}) return {};
  return std::unexpected(MergeError{MergeError::OldGit{std::string(rest)}});
}

std::expected<void, MergeError> check_git(const layers::git::Git& git) {
  // A git that fails here returns as a GitError, not as OldGit.
  auto answer = TRY(git.run({"version"}));
  return version_at_least(answer, 2, 38);
}

std::expected<void, MergeError> check_git(const std::filesystem::path& folder) {
  return check_git(layers::git::Git(folder));
}

}  // namespace layer_review::merge
