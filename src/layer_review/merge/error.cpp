/*
 * Turns a merge failure into one sentence for the user. The error holds one of several
 * alternatives, and the visitor picks the wording by the type held. Errors that wrap another error
 * pass on its text, alone or after a few words of context.
 */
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
    std::string operator()(const Layers& failed) const { return failed.error.text(); }
    std::string operator()(const Refused& refused) const {
      switch (refused.kind) {
        case Refused::Kind::NotReady:
          return "only a task layer that is ready can be tested";
        case Refused::Kind::BaseSandbox:
          return "Test the merge doesn't run in a sandbox yet, and this project's agents run in one";
        case Refused::Kind::Database:
          return "Test the merge doesn't make database branches yet, and this project's layers.toml has a "
                 "[database] section";
        case Refused::Kind::MergedSandbox:
          return "Test the merge doesn't run in a sandbox yet, and a layer adds one to .korvale/layers.toml";
      }
      // The switch has no default, so a compiler can warn about a new kind without a text. A value
      // outside the enumerators gives an empty string.
      return {};
    }
    std::string operator()(const Unapproved& unapproved) const { return unapproved.reason; }
    std::string operator()(const UnreadWork& unread) const {
      return fmt::format("couldn't read {}'s work: {}", unread.layer, unread.error.text());
    }
  };
  // An alternative added to the variant without a matching overload above does not compile.
  return std::visit(Text{}, value);
}

}  // namespace layer_review::merge
