#include <fmt/format.h>

#include "layer_review/pr/pr.h"

namespace layer_review::pr {

namespace {

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

}  // namespace

std::string PrError::text() const {
  return std::visit(
      Overloaded{
          [](const layers::git::GitError& error) { return error.text(); },
          [](const Uncommitted&) { return std::string("this layer has uncommitted changes; commit them first"); },
          [](const NotOnBranch&) { return std::string("this layer is not on a branch"); },
          [](const WrongBranch& e) {
            return fmt::format("this layer is on {}, not the branch being opened", e.current);
          },
          [](const NoRemote&) { return std::string("the repository has no remote to push to"); },
          [](const UnknownForge& e) {
            return fmt::format("Korvale can't tell whether {} is on GitHub or GitLab", e.address);
          },
          [](const ToolMissing& e) {
            return fmt::format("{} is not installed; install it and sign in with `{} auth login`", e.tool, e.tool);
          },
          [](const ToolFailed& e) { return fmt::format("{} could not open the {}: {}", e.tool, e.kind, e.detail); },
      },
      value);
}

}  // namespace layer_review::pr
