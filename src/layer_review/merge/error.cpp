#include <fmt/format.h>

#include "layer_review/merge/merge.h"

namespace layer_review::merge {

std::string MergeError::text() const {
  struct Text {
    std::string operator()(const layers::git::GitError& error) const { return error.text(); }
    std::string operator()(const OldGit& old) const {
      return fmt::format("Test the merge needs git 2.38 or newer (this computer has {})", old.version);
    }
    std::string operator()(const NoAnswer& none) const {
      return fmt::format("git merge-tree gave no answer: {}", none.detail);
    }
  };
  return std::visit(Text{}, value);
}

}  // namespace layer_review::merge
