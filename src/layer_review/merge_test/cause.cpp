// The cause search: the whole merge first, then smaller combinations until
// one layer (or pair) stands out, within a time budget that grows with how
// long the project's commands take.
#include <algorithm>
#include <map>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "layer_review/merge_test/cause.h"

namespace layer_review::merge_test {

namespace {

using Clock = std::chrono::nanoseconds;

// At least an hour and a half of looking, three times the first run when
// that is more, never past three hours with the first run included.
Clock budget_after(Clock first) {
  // A first run of 10 minutes gives 90 more, so 100 in all; one of 40 minutes gives 120 more, so
  // 160; one of 50 minutes would give 200 and is cut to 180.
  const Clock looking = std::max<Clock>(3 * first, std::chrono::seconds(5400));
  return std::min<Clock>(first + looking, kMaxBudget);
}

std::string joined(const std::vector<std::string>& labels) { return fmt::format("{}", fmt::join(labels, ", ")); }

// Runs combinations and remembers them for one search. It keeps a reference to the runner, which
// must outlive it.
class Search {
 public:
  explicit Search(Runner& runner) : runner_(runner) {}

  RunOutcome run(const std::string& label, const std::vector<merge::Part>& parts, bool through_test, bool repeat) {
    // Tested only before a run starts, so a run begun just inside the budget may end past it. Time
    // spent merging is not counted, since spent_ sums the reports' elapsed times.
    if (spent_ >= budget_) return outcome::Errored{"the time for looking for the cause ran out"};
    auto merged = runner_.merge(parts);
    if (!merged) return outcome::Errored{fmt::format("{} couldn't be merged: {}", label, merged.error().text())};
    const auto* chain = std::get_if<merge::Merged>(&*merged);
    // A conflict is a proper answer from merge, but it leaves no commit to run, so it ends as
    // Errored too. Neither this nor the returns above add a line to runs_.
    if (chain == nullptr) return outcome::Errored{fmt::format("{} doesn't merge", label)};
    // A repeat has the same tree as the run it repeats, so looking it up would only return the old
    // outcome.
    if (!repeat) {
      if (auto hit = cache_.find(chain->tree); hit != cache_.end()) {
        const RunLine& earlier = runs_[hit->second];
        // Built in full before push_back, which may move the vector's storage and leave earlier
        // dangling. The cache points only at lines that were really run, so same_as never names
        // another reused line.
        RunLine line{label, earlier.report, earlier.label};
        runs_.push_back(std::move(line));
        return runs_.back().report.outcome;
      }
    }
    RunReport report = runner_.run(label, chain->head, through_test);
    spent_ += report.elapsed;
    // The size before push_back is the index of the line about to be added.
    cache_[chain->tree] = runs_.size();
    runs_.push_back(RunLine{label, std::move(report), std::nullopt});
    return runs_.back().report.outcome;
  }

  // Needs at least one line in runs_; find_cause calls it after a Failed outcome, which only a
  // recorded run gives. That run is already in spent_, which is why the new budget includes it.
  void narrow_budget() { budget_ = budget_after(runs_.front().report.elapsed); }

  // Moves the runs out, so it can be called only once; the cache goes first because its indices
  // would point at nothing.
  Finding finish(Verdict verdict, std::vector<std::string> skipped) {
    cache_.clear();
    return Finding{std::move(verdict), std::move(runs_), std::move(skipped)};
  }

 private:
  Runner& runner_;
  std::vector<RunLine> runs_;
  Clock spent_{};
  Clock budget_ = kMaxBudget;
  std::map<std::string, std::size_t> cache_;  // merged tree id -> the run that ran it
};

// A later outcome read against the stage at which the whole merge failed.
enum class Read {
  Pass,
  Fail,
  Message
};
struct Reading {
  Read read;
  std::string message;
};

Reading read_against(const RunOutcome& outcome, Stage failed, const std::string& label) {
  if (std::holds_alternative<outcome::Passed>(outcome)) return {Read::Pass, {}};
  if (const auto* errored = std::get_if<outcome::Errored>(&outcome)) return {Read::Message, errored->message};
  const Stage stage = std::get<outcome::Failed>(outcome).stage;
  // A smaller combination counts as the same failure only at the same stage. If the whole failed
  // at test and this one at check, it may be another fault, so the search gets a message, not a
  // blame.
  if (stage == failed) return {Read::Fail, {}};
  return {Read::Message, fmt::format("{} fails at {}, while together it failed at {}: Korvale can't tell which layer "
                                     "is to blame",
                                     label, stage_name(stage), stage_name(failed))};
}

std::vector<merge::Part> with(std::initializer_list<const merge::Part*> parts,
                              const std::vector<merge::Part>& more = {}) {
  std::vector<merge::Part> out;
  for (const merge::Part* part : parts) out.push_back(*part);
  out.insert(out.end(), more.begin(), more.end());
  return out;
}

}  // namespace

Finding find_cause(Runner& runner, const merge::Part& base, const merge::Part& layer,
                   const std::vector<merge::Part>& others) {
  Search search(runner);
  // With seven others, five are tried one by one and two are named as skipped; those two still
  // take part in the whole merge and in the one without the layer.
  const std::size_t tried = std::min(others.size(), kCandidates);
  const std::vector<merge::Part> candidates(others.begin(), others.begin() + static_cast<std::ptrdiff_t>(tried));
  std::vector<std::string> skipped;
  for (std::size_t k = tried; k < others.size(); ++k) skipped.push_back(others[k].label);
  // Empties skipped and the search, so each use must be the return that ends find_cause.
  auto finish = [&](Verdict verdict) { return search.finish(std::move(verdict), std::move(skipped)); };
  auto inconclusive = [&](std::string message) { return finish(verdict::Inconclusive{std::move(message)}); };

  const std::vector<merge::Part> everything = with({&base, &layer}, others);
  const RunOutcome together = search.run("Together", everything, true, false);
  if (std::holds_alternative<outcome::Passed>(together)) return finish(verdict::PassesTogether{});
  if (const auto* errored = std::get_if<outcome::Errored>(&together)) return inconclusive(errored->message);
  const Stage failed = std::get<outcome::Failed>(together).stage;
  search.narrow_budget();
  // After a failed check only the check tells anything.
  const bool through_test = failed == Stage::Test;

  auto attempt = [&](const std::string& label, const std::vector<merge::Part>& parts) {
    return read_against(search.run(label, parts, through_test, false), failed, label);
  };

  // Without other layers these are the same parts as "Together", so the tree matches and the first
  // failure is reused without a new run.
  const Reading alone = attempt(fmt::format("Base + {}", layer.label), with({&base, &layer}));
  if (alone.read == Read::Message) return inconclusive(alone.message);
  if (alone.read == Read::Fail) {
    const Reading bare = attempt("Base alone", with({&base}));
    if (bare.read == Read::Message) return inconclusive(bare.message);
    // Both sides are wrapped in Verdict because the two verdict types have no common type for the
    // conditional.
    return finish(bare.read == Read::Fail ? Verdict(verdict::BaseFails{}) : Verdict(verdict::FailsAlone{}));
  }

  if (!others.empty()) {
    std::vector<std::string> other_labels;
    for (const merge::Part& other : others) other_labels.push_back(other.label);
    // This splits the search. If it still fails, the layer is not needed for the failure, and each
    // candidate is tried on Base alone; if it passes, the layer plays a part, and each candidate
    // is tried together with it.
    const Reading without =
        attempt(fmt::format("Base + {} (without {})", joined(other_labels), layer.label), with({&base}, others));
    if (without.read == Read::Message) return inconclusive(without.message);
    std::vector<std::string> failing;
    for (const merge::Part& candidate : candidates) {
      const Reading got =
          without.read == Read::Fail
              ? attempt(fmt::format("Base + {}", candidate.label), with({&base, &candidate}))
              : attempt(fmt::format("Base + {} + {}", layer.label, candidate.label), with({&base, &layer, &candidate}));
      // One unclear run ends the whole search and drops the names gathered so far, whereas a
      // failing candidate does not stop the loop: all that fail are reported.
      if (got.read == Read::Message) return inconclusive(got.message);
      if (got.read == Read::Fail) failing.push_back(candidate.label);
    }
    if (without.read == Read::Fail) {
      // The others fail as a group, but no candidate tried alone does.
      if (failing.empty()) return finish(verdict::OthersBreak{});
      return finish(verdict::OthersFail{std::move(failing)});
    }
    if (!failing.empty()) return finish(verdict::BreaksWith{std::move(failing)});
  }

  // Reached when the layer alone, the others without it and each tried pair passed. The whole is
  // run anew, past the cache, to tell a chance failure from one that needs several layers at once.
  const RunOutcome again = search.run("Together again", everything, true, true);
  if (std::holds_alternative<outcome::Passed>(again)) return finish(verdict::Flaky{});
  if (const auto* errored = std::get_if<outcome::Errored>(&again)) return inconclusive(errored->message);
  const Stage second = std::get<outcome::Failed>(again).stage;
  if (second == failed) return finish(verdict::NeedsSeveral{});
  return inconclusive(fmt::format("together it failed at {} the first time and at {} the second", stage_name(failed),
                                  stage_name(second)));
}

}  // namespace layer_review::merge_test
