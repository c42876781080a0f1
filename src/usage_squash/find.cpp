// Finding a layer's squash commit on its targets: cheap tests first (paths,
// times, authorship, cherry-pick lines), then the patch identity, and the
// trial merge only for a candidate whose identity matches. A failure on any
// target leaves the whole search undecided.
#include <fmt/format.h>

#include <algorithm>

#include "layer_review/merge/merge.h"
#include "platform/text/utf8.h"
#include "usage_squash/squash.h"

namespace usage_squash {

namespace {

// The full ref keeps a tag of the same name from being picked. Callers run is_branch_name on the
// name first.
std::string branch_ref(const std::string& name) { return "refs/heads/" + name; }

bool own_work(const Candidate& c, const std::vector<LayerCommit>& log) {
  for (const LayerCommit& mine : log) {
    // The candidate is the original of a layer commit when authorship agrees and the layer's copy
    // was committed no earlier. With the same author and author time, a candidate committed at 100
    // and a layer commit at 150 is own work; a candidate committed at 200 is not, and stays in the
    // search.
    if (mine.author_name == c.author_name && mine.author_email == c.author_email &&
        mine.authored_at == c.authored_at && mine.committed_at >= c.committed_at) {
      return true;
    }
    for (const std::string& picked : mine.picked_from) {
      // A cherry-pick line may hold a shortened id, hence the prefix test.
      if (c.commit.starts_with(picked)) return true;
    }
  }
  return false;
}

}  // namespace

bool SquashRun::git_new_enough(const std::filesystem::path& folder) {
  if (git_ok == GitState::Unknown) {
    auto version = text(folder, {"version"});
    // The state stays Unknown when git gave no answer, so a later call asks again; Yes and No are
    // settled for this run.
    if (!version) return false;
    // The higher version is tested first because 2.40 also passes the 2.38 test. So 2.41 takes
    // MergeBaseOption, 2.39 takes OwnMergeBase and 2.37 ends as No. A trial_form that is already
    // set is kept.
    if (layer_review::merge::version_at_least(*version, 2, 40)) {
      if (!trial_form) trial_form = TrialForm::MergeBaseOption;
      git_ok = GitState::Yes;
    } else if (layer_review::merge::version_at_least(*version, 2, 38)) {
      if (!trial_form) trial_form = TrialForm::OwnMergeBase;
      git_ok = GitState::Yes;
    } else {
      note(fmt::format("git too old for squash detection: {}", *version));
      git_ok = GitState::No;
    }
  }
  return git_ok == GitState::Yes;
}

std::optional<PathSet> SquashRun::layer_paths(const std::filesystem::path& folder, const std::string& base,
                                              const std::string& head) {
  const Pair key{base, head};
  if (auto known = cache.paths.find(key); known != cache.paths.end()) return known->second;
  // The paths stay in git's quoted form and renames are split into old and new path, just as
  // candidates asks for them. scan compares the two sets as text, so these options must change
  // together.
  auto out = text(folder, {"-c", "core.quotePath=true", "-c", "diff.relative=false", "diff", "--name-only",
                           "--no-renames", "--no-ext-diff", "--no-color", "--end-of-options", base, head});
  if (!out) return std::nullopt;
  PathSet paths = read_paths(*out);
  cache.paths[key] = paths;
  return paths;
}

// Searches one target and reports only through state: a settled miss is remembered in the cache, a
// failure sets state.failed, and a match may replace state.best. Nothing here resets failed, so
// one failure holds for all targets of the layer.
void SquashRun::scan(const Project& project, const Pending& pending, const std::string& head,
                     const std::string& target, ScanState& state) {
  const std::filesystem::path& folder = project.root;
  const auto tip = rev(folder, target);
  if (!tip.has_value()) {
    state.failed = true;
    return;
  }
  // Both commit ids are part of the key, so a new commit on the branch or on the target opens the
  // search again, while an unchanged pair costs only the rev call above.
  const auto miss_key = std::make_tuple(pending.layer.project_id, pending.record.id, head, *tip);
  if (cache.misses.contains(miss_key)) return;
  auto miss = [&] { cache.misses.insert(miss_key); };
  auto fail = [&] { state.failed = true; };

  const auto base = merge_base(folder, head, *tip);
  if (!base.answered()) return fail();
  if (!base.has_value()) return miss();
  const auto identity = id(folder, *base, head);
  if (!identity.answered()) return fail();
  if (!identity.has_value()) return miss();
  const auto paths = layer_paths(folder, *base, head);
  if (!paths) return fail();
  const Pair log_key{*base, head};
  if (!cache.layer_logs.contains(log_key)) {
    auto log = layer_log(folder, *base, head);
    if (!log) return fail();
    cache.layer_logs[log_key] = std::move(*log);
  }
  const std::vector<LayerCommit>& log = cache.layer_logs[log_key];
  const auto head_commit =
      std::find_if(log.begin(), log.end(), [&](const LayerCommit& c) { return c.commit == head; });
  // The head's commit time is needed for the time test below; a log without the head cannot supply
  // it, and the search fails instead of recording a miss.
  if (head_commit == log.end()) return fail();
  const std::int64_t head_time = head_commit->committed_at;
  const auto found = candidates(folder, head, *tip, *paths);
  if (!found) return fail();

  // These pointers lead into *found, which must stay alive and unchanged until the loop below
  // ends; the match itself is copied out.
  std::vector<const Candidate*> kept;
  for (const Candidate& c : *found) {
    // The path sets must be equal, not just overlap: a commit that touches the layer's files and
    // one more is dropped. The slack admits a squash whose clock ran somewhat behind that of the
    // head commit.
    if (c.paths == *paths && c.committed_at >= head_time - kHeadSlackSeconds && !own_work(c, log)) {
      kept.push_back(&c);
    }
  }
  std::optional<Candidate> match;
  std::size_t examined = 0;
  // Starts at the end of the list, where git log's default order puts the older commits.
  // Candidates skipped for another identity count towards the limit too, since each may cost a
  // diff.
  for (auto it = kept.rbegin(); it != kept.rend() && examined < kExaminedPerTarget; ++it, ++examined) {
    const Candidate& c = **it;
    const auto theirs = id(folder, c.parent, c.commit);
    if (!theirs.answered()) return fail();
    if (!theirs.has_value() || *theirs != *identity) continue;
    const Verdict verdict = confirm(folder, *base, c, head);
    if (verdict == Verdict::Undecided) return fail();
    if (verdict == Verdict::Yes) {
      match = c;
      break;
    }
  }
  if (!match) return miss();
  // Keeps the earliest commit over all targets: with matches at 200 and then 150, the second wins.
  // On equal times the target scanned first stays.
  if (!state.best || match->committed_at < state.best->candidate.committed_at) {
    state.best = Best{*match, *tip, *base};
  }
}

// True means the match must not be credited: either another layer carries the same change, or a
// question that could rule this out got no answer. Only a full check without such a finding
// returns false.
bool SquashRun::decides_elsewhere(const std::vector<Project>& projects, const Pending& pending,
                                  const std::vector<Claim>& claims, const Best& best, const std::string& head,
                                  const PatchId& layer_id) {
  const Project& project = projects[pending.project];
  const std::filesystem::path& folder = project.root;
  // A commit already credited to another layer that carries this change.
  for (const Claim& claim : claims) {
    // The layer's own claim is no rival.
    if (claim.project_id == pending.layer.project_id && claim.layer_id == pending.layer.layer_id) continue;
    const auto x = rev(folder, claim.merge_commit);
    if (!x.answered()) return true;
    if (!x.has_value()) continue;
    const auto theirs = id(folder, *x + "^", *x);
    if (!theirs.answered()) return true;
    if (!theirs.has_value() || *theirs != layer_id) continue;
    // Prints two lines, the parent's id and the tree's id, which are split at the newline below.
    // Together with the commit these are the only Candidate fields filled in for confirm.
    const auto lines = text(folder, {"rev-parse", "--end-of-options", *x + "^", *x + "^{tree}"});
    if (!lines) return true;
    const size_t nl = lines->find('\n');
    if (nl == std::string::npos) return true;
    Candidate credited;
    credited.commit = *x;
    credited.parent = std::string(text::trim(std::string_view(*lines).substr(0, nl)));
    credited.tree = std::string(text::trim(std::string_view(*lines).substr(nl + 1)));
    // Yes and Undecided both stop the credit; only a clear No lets the check go on.
    if (confirm(folder, best.base, credited, head) != Verdict::No) return true;
  }
  // Another layer of the same repository that the commit would squash as well.
  const auto home = common(folder);
  if (!home.answered()) return true;
  for (std::size_t p = 0; p < projects.size(); ++p) {
    const Project& other = projects[p];
    if (p != pending.project) {
      const auto theirs = common(other.root);
      if (!theirs.answered()) return true;
      // Projects that share a common git folder, such as linked worktrees, are one repository. If
      // git named no folder for home, only projects that likewise have none are compared.
      const bool same = home.has_value() ? theirs.has_value() && *theirs == *home : !theirs.has_value();
      if (!same) continue;
    }
    // The set spans all managers of one project, so a record id met twice is checked once; the
    // same id in another project is still checked.
    std::set<std::string> seen;
    for (const layers::Layers& manager : other.layers) {
      for (const layers::manifest::LayerRecord& record : records_of(manager)) {
        if (!seen.insert(record.id).second) continue;
        if (other.id == pending.layer.project_id && record.id == pending.record.id) continue;
        if (!record.source_branch_name || !is_branch_name(*record.source_branch_name)) continue;
        const auto other_head = rev(other.root, branch_ref(*record.source_branch_name));
        if (!other_head.answered()) return true;
        // A branch that still stands on its base commit has no work of its own to squash.
        if (!other_head.has_value() || record.base_commit_oid == *other_head) continue;
        // Uses the tip commit saved with the match, not the target's name, so the answer fits the
        // state in which the match was found.
        const auto other_base = merge_base(other.root, *other_head, best.tip);
        if (!other_base.answered()) return true;
        if (!other_base.has_value()) continue;
        const auto other_id = id(other.root, *other_base, *other_head);
        if (!other_id.answered()) return true;
        if (!other_id.has_value() || *other_id != layer_id) continue;
        if (confirm(other.root, *other_base, best.candidate, *other_head) != Verdict::No) return true;
      }
    }
  }
  return false;
}

FindResult SquashRun::find(const std::vector<Project>& projects, const Pending& pending,
                           const std::vector<Claim>& claims) {
  if (pending.project >= projects.size()) return Undecided{};
  const Project& project = projects[pending.project];
  if (!git_new_enough(project.root)) return Undecided{};
  const auto& branch = pending.record.source_branch_name;
  if (!branch || !is_branch_name(*branch)) return Undecided{};
  const auto head = rev(project.root, branch_ref(*branch));
  if (!head.has_value()) return Undecided{};
  if (pending.targets.empty()) return NotFound{};

  ScanState state;
  for (const std::string& target : pending.targets) scan(project, pending, *head, target, state);
  // Tested before best, because the failed target might hold an earlier commit: a match on one
  // target does not count while another is unanswered.
  if (state.failed) return Undecided{};
  if (!state.best) return NotFound{};

  // scan has already cached this identity, and id looks in the cache before it checks the budget,
  // so the answer is there even when no time is left.
  const auto layer_id = id(project.root, state.best->base, *head);
  if (!layer_id.has_value()) return Undecided{};
  if (decides_elsewhere(projects, pending, claims, *state.best, *head, *layer_id)) return Undecided{};
  const Candidate& c = state.best->candidate;
  return SquashMatch{c.commit, c.parent, c.tree, c.committed_at};
}

}  // namespace usage_squash
