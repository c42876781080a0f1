#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "layer_review/pr/pr.h"
#include "layer_review/pr/state.h"

// The forge question of the layer lookup: what the forge's own tool (`gh`,
// `glab`) says of a layer branch's pull or merge request, remembered for
// an hour per (project, branch), and not asked again for a day after a
// failure that will not pass by itself (no remote, unknown forge, tool not
// installed).
//
//   usage_layers::ForgeCache cache;            // lives as long as the worker
//   auto forge = usage_layers::cached_forge(cache, usage_layers::ask_forge());
//   std::optional<PrState> state = forge("p1", root, "korvale/fix-0a1b2c3d");
namespace usage_layers {

using PrState = layer_review::pr::PrState;

enum class ForgeFailure {
  Blocking,  // the project's forge cannot be asked for now
  Passing,   // no answer this time
};

// Which class a failure of the request-state question belongs to.
ForgeFailure failure_class(const layer_review::pr::PrError& error);

// layer_review::pr::pr_state of the branch in the project folder, its
// failure sorted into the two classes. The desktop passes the default
// options; tests pass a search path that finds stand-in tools.
std::expected<PrState, ForgeFailure> forge_pr_state(const std::filesystem::path& root, std::string_view branch,
                                                    const layer_review::pr::PrOptions& options = {});

using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

struct ForgeCache {
  std::map<std::string, std::chrono::steady_clock::time_point> failed;  // project id: last blocking failure
  std::map<std::pair<std::string, std::string>, std::pair<std::chrono::steady_clock::time_point, PrState>>
      states;  // (project id, layer branch)
};

inline constexpr std::chrono::seconds kBlockedFor{86400};
inline constexpr std::chrono::seconds kStateKeptFor{3600};

// The raw question: (project root, layer branch).
using AskForge = std::function<std::expected<PrState, ForgeFailure>(const std::filesystem::path&, std::string_view)>;
// forge_pr_state with the given options.
AskForge ask_forge(layer_review::pr::PrOptions options = {});

// The question the lookup asks: (project id, project root, layer branch);
// none when the forge gave no answer or is blocked.
using Forge =
    std::function<std::optional<PrState>(std::string_view, const std::filesystem::path&, std::string_view)>;

// The question over the cache, which it borrows: keep the cache alive
// while the function is used.
Forge cached_forge(ForgeCache& cache, AskForge ask,
                   MonotonicClock clock = [] { return std::chrono::steady_clock::now(); });

}  // namespace usage_layers
