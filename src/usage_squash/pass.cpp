// The squash pass over the layers the lookup could not settle: in key
// order, resuming after the layer the last pass started, until the run's
// budget is spent.
#include <fmt/format.h>

#include <algorithm>

#include "diag/logging.h"
#include "layer_review/analysis/changes.h"
#include "platform/text/quoted.h"
#include "usage_squash/squash.h"

namespace usage_squash {

namespace {

Pair key_of(const Pending& p) { return {p.layer.project_id, p.record.id}; }

// Seconds to milliseconds, held at the ends of the range (a commit time is
// whatever the commit says).
std::int64_t to_ms(std::int64_t seconds) {
  constexpr std::int64_t kLimit = INT64_MAX / 1000;
  return std::clamp(seconds, -kLimit, kLimit) * 1000;
}

}  // namespace

void SquashRun::pass(std::vector<Pending> pendings, const std::vector<Project>& projects, std::vector<Claim>& claims,
                     std::vector<LayerRow>& rows) {
  std::stable_sort(pendings.begin(), pendings.end(),
                   [](const Pending& a, const Pending& b) { return key_of(a) < key_of(b); });
  // Starts behind the last layer begun, then wraps around: with keys A, B, C and resume at B the
  // order is C, A, B. With resume at C nothing follows, and the order stays A, B, C.
  if (cache.resume) {
    auto next = std::find_if(pendings.begin(), pendings.end(),
                             [&](const Pending& p) { return key_of(p) > *cache.resume; });
    if (next != pendings.end()) std::rotate(pendings.begin(), next, pendings.end());
  }
  for (const Pending& pending : pendings) {
    if (budget <= std::chrono::nanoseconds::zero()) break;
    // Set before the search, so a layer that uses up the whole budget is not first again in the
    // next pass and cannot hold up the others.
    cache.resume = key_of(pending);
    const FindResult found = find(projects, pending, claims);
    const auto* match = std::get_if<SquashMatch>(&found);
    if (match == nullptr) continue;
    auto numstat = text(projects[pending.project].root,
                        {"diff", "--numstat", "-M", "--end-of-options", fmt::format("{}...{}", match->parent, match->commit)});
    // Without line counts the layer gets neither row nor claim, and a later pass can find it
    // again.
    if (!numstat) continue;
    std::uint64_t added = 0;
    std::uint64_t removed = 0;
    for (const auto& entry : layer_review::parse_numstat(*numstat)) {
      added += entry.added;
      removed += entry.removed;
    }
    LayerRow row = pending.layer;
    row.outcome = "merged";
    row.merge_method = "squash";
    row.merged_ms = to_ms(match->committed_at);
    row.lines_added = added;
    row.lines_removed = removed;
    row.merge_commit = match->commit;
    rows.push_back(std::move(row));
    // Recorded at once, because find checks the following layers of this same pass against the
    // claims, and a commit must not be credited to two layers with one change.
    claims.push_back({pending.layer.project_id, pending.layer.layer_id, match->commit});
  }
  // Done after the loop, so the answers serve the whole pass first; the resume key survives, or
  // the next pass would start from the front.
  if (cache.entries() > kCacheLimit) cache.clear_all_but_resume();
  if (!notes.empty()) {
    std::vector<std::string> quoted;
    for (const std::string& n : notes) quoted.push_back(text::debug_quoted(n));
    diag::debug("usage_stats", "usage statistics: squash route without an answer",
                {{"why", fmt::format("[{}]", fmt::join(quoted, ", "))}});
  }
}

}  // namespace usage_squash
