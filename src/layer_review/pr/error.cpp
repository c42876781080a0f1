#include <fmt/format.h>

#include "layer_review/pr/pr.h"

namespace layer_review::pr {

namespace {

struct UserText {
  std::string operator()(const layers::git::GitError& e) const { return e.text(); }
  std::string operator()(const PrError::Uncommitted&) const {
    return "this layer has uncommitted changes; commit them first";
  }
  std::string operator()(const PrError::NotOnBranch&) const { return "this layer is not on a branch"; }
  std::string operator()(const PrError::WrongBranch& e) const {
    return fmt::format("this layer is on {}, not the branch being opened", e.current);
  }
  std::string operator()(const PrError::NoRemote&) const {
    return "the repository has no remote to push to; add one with `git remote add origin <address>`, then try "
           "again";
  }
  std::string operator()(const PrError::UnknownForge& e) const {
    return fmt::format("Korvale can't tell whether {} is on GitHub or GitLab", e.address);
  }
  std::string operator()(const PrError::ToolMissing& e) const {
    return fmt::format("{} is not installed; install it and sign in with `{} auth login`", e.tool, e.tool);
  }
  std::string operator()(const PrError::ToolFailed& e) const {
    return fmt::format("{} could not open the {}: {}", e.tool, e.kind, e.detail);
  }
};

}  // namespace

std::string PrError::text() const { return std::visit(UserText{}, value); }

}  // namespace layer_review::pr
