// One trial merge: git computes the merged tree in its object database and
// names the conflicting paths, touching no checkout, index or branch.
#include <fmt/format.h>

#include "layer_review/merge/merge.h"
#include "platform/errors/try.h"
#include "platform/text/utf8.h"

namespace layer_review::merge {

namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// SHA-1 or SHA-256 repositories.
bool is_tree_id(std::string_view text) {
  if (text.size() != 40 && text.size() != 64) return false;
  for (char c : text) {
    if (!is_hex(c)) return false;
  }
  return true;
}

MergeError no_answer(std::string detail) { return MergeError{MergeError::NoAnswer{std::move(detail)}}; }

}  // namespace

std::expected<MergeAnswer, MergeError> read_answer(std::string_view out, std::string_view err,
                                                   std::optional<std::int32_t> code) {
  const std::size_t nul = out.find('\0');
  const std::string_view tree = text::trim(out.substr(0, nul));
  if (is_tree_id(tree) && code == 0) return Clean{std::string(tree)};
  if (is_tree_id(tree) && code == 1) {
    Conflicts conflicts;
    std::string_view rest = nul == std::string_view::npos ? std::string_view() : out.substr(nul + 1);
    while (!rest.empty()) {
      const std::size_t end = rest.find('\0');
      const std::string_view chunk = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      if (chunk.empty()) continue;
      // git names a path once per conflicting stage side by side.
      if (!conflicts.files.empty() && conflicts.files.back() == chunk) continue;
      conflicts.files.emplace_back(chunk);
    }
    return conflicts;
  }
  const std::string_view said = text::trim(err);
  if (!said.empty()) return std::unexpected(no_answer(std::string(said)));
  return std::unexpected(no_answer(code ? fmt::format("exit Some({})", *code) : std::string("exit None")));
}

std::expected<MergeAnswer, MergeError> merge_tree(const layers::git::Git& git, std::string_view ours,
                                                  std::string_view theirs) {
  // The revisions come from git itself; one that reads as an option is
  // refused rather than handed to git as one.
  for (std::string_view revision : {ours, theirs}) {
    if (revision.empty() || revision.starts_with('-')) {
      return std::unexpected(no_answer(fmt::format("\"{}\" is not a revision", revision)));
    }
  }
  auto ran = TRY(git.output(
      {"merge-tree", "--write-tree", "--name-only", "--no-messages", "-z", std::string(ours), std::string(theirs)}));
  return read_answer(ran.stdout_text, ran.stderr_text, ran.code);
}

}  // namespace layer_review::merge
