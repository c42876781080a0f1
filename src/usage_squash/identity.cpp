// The patch identity of a change: a SHA-256 over the diff's file sections
// with everything dropped that a squash merge may change without changing
// the work (hunk headers, context lines, index lines, file order).
#include <fmt/format.h>

#include "usage_squash/squash.h"

namespace usage_squash {

Answer<PatchId> SquashRun::id(const std::filesystem::path& folder, std::string_view from, std::string_view to) {
  const Pair key{std::string(from), std::string(to)};
  if (auto known = cache.ids.find(key); known != cache.ids.end()) {
    return known->second ? Answer<PatchId>::of(*known->second) : Answer<PatchId>::none();
  }
  if (budget <= std::chrono::nanoseconds::zero()) {
    note("out of time before git diff");
    return Answer<PatchId>::unanswered();
  }
  commands.emplace_back("diff");
  const auto started = clock();
  layers::git::Git runner(folder);
  runner.timeout = per_git;
  auto out = port->output_bytes(
      runner,
      {"-c", "diff.suppressBlankEmpty=false", "-c", "core.quotePath=true", "-c", "diff.relative=false", "-c",
       "diff.ignoreSubmodules=none", "-c", "core.bigFileThreshold=512m", "diff", "--binary", "--full-index",
       "--no-renames", "--no-color", "--no-ext-diff", "--no-textconv", "--src-prefix=a/", "--dst-prefix=b/",
       "--diff-algorithm=myers", "-U3", "--inter-hunk-context=0", "--no-indent-heuristic", "--submodule=short",
       "--end-of-options", key.first, key.second},
      kDiffLimit);
  spend(started);
  if (!out) {
    note(fmt::format("git diff {} {}: {}", from, to, out.error().text()));
    return Answer<PatchId>::unanswered();
  }
  const std::optional<PatchId> identity = patch_identity(*out);
  cache.ids[key] = identity;
  return identity ? Answer<PatchId>::of(*identity) : Answer<PatchId>::none();
}

}  // namespace usage_squash
