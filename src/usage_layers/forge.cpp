/*
 * Asks for the state of a branch's request, sorts failures into blocking and passing, and wraps
 * the question in a cache that the caller owns. A lookup first checks for a recent block on the
 * project, then for a kept state of the branch, and asks just when neither applies.
 */
#include "usage_layers/forge.h"

#include <variant>

namespace usage_layers {

namespace {

struct ClassOf {
  using E = layer_review::pr::PrError;
  ForgeFailure operator()(const E::NoRemote&) const { return ForgeFailure::Blocking; }
  ForgeFailure operator()(const E::UnknownForge&) const { return ForgeFailure::Blocking; }
  ForgeFailure operator()(const E::ToolMissing&) const { return ForgeFailure::Blocking; }
  // Overload resolution prefers the exact matches above, so this template takes the remaining
  // error kinds, including ones added later.
  template <class Other>
  ForgeFailure operator()(const Other&) const {
    return ForgeFailure::Passing;
  }
};

}  // namespace

ForgeFailure failure_class(const layer_review::pr::PrError& error) { return std::visit(ClassOf{}, error.value); }

std::expected<PrState, ForgeFailure> forge_pr_state(const std::filesystem::path& root, std::string_view branch,
                                                    const layer_review::pr::PrOptions& options) {
  auto state = layer_review::pr::pr_state(root, branch, options);
  if (!state) return std::unexpected(failure_class(state.error()));
  return *state;
}

AskForge ask_forge(layer_review::pr::PrOptions options) {
  return [options = std::move(options)](const std::filesystem::path& root, std::string_view branch) {
    return forge_pr_state(root, branch, options);
  };
}

Forge cached_forge(ForgeCache& cache, AskForge ask, MonotonicClock clock) {
  return [&cache, ask = std::move(ask), clock = std::move(clock)](
             std::string_view project_id, const std::filesystem::path& root,
             std::string_view branch) -> std::optional<PrState> {
    // Read once before asking, so the age of a stored answer includes the time the question took.
    const auto now = clock();
    const std::string project(project_id);
    // A block covers all branches of the project and comes before kept states, so it hides even a
    // fresh one.
    if (auto blocked = cache.failed.find(project); blocked != cache.failed.end() && now - blocked->second < kBlockedFor) {
      return std::nullopt;
    }
    const std::pair<std::string, std::string> key{project, std::string(branch)};
    if (auto known = cache.states.find(key); known != cache.states.end() && now - known->second.first < kStateKeptFor) {
      return known->second.second;
    }
    auto answer = ask(root, branch);
    if (answer) {
      // An expired entry is still in the map, and a plain insert would leave it there.
      cache.states.insert_or_assign(key, std::make_pair(now, *answer));
      return *answer;
    }
    if (answer.error() == ForgeFailure::Blocking) cache.failed.insert_or_assign(project, now);
    return std::nullopt;
  };
}

}  // namespace usage_layers
