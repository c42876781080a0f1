// The small questions of the squash search, each one git command through
// the run's port, its budget and its notes.
#include <fmt/format.h>

#include <system_error>

#include "platform/text/utf8.h"
#include "usage_squash/squash.h"

namespace usage_squash {

SquashRun::SquashRun(std::filesystem::path root, SquashCache& shared) : trial_root(std::move(root)), cache(shared) {}

// Clears what an earlier run left in the trial folder before this run uses it. The error code only
// keeps remove_all from throwing; its value is not looked at.
SquashRun SquashRun::fresh(const std::filesystem::path& worker_folder, SquashCache& cache) {
  const std::filesystem::path root = worker_folder / "merge-tree";
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return SquashRun(root, cache);
}

// Takes the elapsed time off the budget and stops at zero: one second left and 1.5 spent gives
// zero, not a negative rest.
void SquashRun::spend(std::chrono::steady_clock::time_point started) {
  const auto elapsed = clock() - started;
  budget = elapsed >= budget ? std::chrono::nanoseconds::zero()
                             : budget - std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed);
}

void SquashRun::note(std::string text) {
  if (notes.size() < kMaxNotes) notes.push_back(std::move(text));
}

// nullopt means that git did not run to an end or was not started for lack of time. A non-zero
// exit is still returned as output, which rev and merge_base need to tell a definite no from no
// answer.
std::optional<layers::git::GitOutput> SquashRun::git(const std::filesystem::path& folder,
                                                     const std::vector<std::string>& args) {
  layers::git::Git runner(folder);
  return run_with(std::move(runner), args);
}

// Takes the runner by value so that it can be set up beforehand, but its timeout is always
// replaced by per_git. The budget is checked only before the start, so a command begun with little
// time left may still use its full limit.
std::optional<layers::git::GitOutput> SquashRun::run_with(layers::git::Git runner,
                                                          const std::vector<std::string>& args) {
  const std::string name = command_name(args);
  if (budget <= std::chrono::nanoseconds::zero()) {
    note(fmt::format("out of time before git {}", name));
    return std::nullopt;
  }
  commands.push_back(name);
  const auto started = clock();
  runner.timeout = per_git;
  auto out = port->output(runner, args);
  // Comes before the error check, so a failed command costs its time as well.
  spend(started);
  if (!out) {
    note(out.error().text());
    return std::nullopt;
  }
  return std::move(*out);
}

std::optional<std::string> SquashRun::text(const std::filesystem::path& folder, const std::vector<std::string>& args) {
  auto out = git(folder, args);
  // Here a non-zero exit counts as no answer, and unlike a failed run it leaves no note.
  if (!out || !out->success) return std::nullopt;
  return std::string(text::trim(out->stdout_text));
}

Answer<Oid> SquashRun::rev(const std::filesystem::path& folder, std::string_view revision) {
  // The suffix follows a tag to its commit and refuses anything that leads to none. The answer is
  // not cached, because a branch can move between two calls.
  auto out = git(folder, {"rev-parse", "--verify", "--quiet", "--end-of-options", fmt::format("{}^{{commit}}", revision)});
  if (!out) return Answer<Oid>::unanswered();
  if (!out->success) return Answer<Oid>::none();
  const std::string_view id = text::trim(out->stdout_text);
  return is_oid(id) ? Answer<Oid>::of(std::string(id)) : Answer<Oid>::unanswered();
}

// The key is ordered, so (A, B) and (B, A) are asked separately. Callers should pass full commit
// ids: the answer outlives the call, and a branch name could point elsewhere by then.
Answer<Oid> SquashRun::merge_base(const std::filesystem::path& folder, std::string_view first, std::string_view second) {
  const Pair key{std::string(first), std::string(second)};
  if (auto known = cache.merge_bases.find(key); known != cache.merge_bases.end()) {
    return known->second ? Answer<Oid>::of(*known->second) : Answer<Oid>::none();
  }
  auto out = git(folder, {"merge-base", "--end-of-options", key.first, key.second});
  if (!out) return Answer<Oid>::unanswered();
  const std::string_view id = text::trim(out->stdout_text);
  if (out->code == 0 && is_oid(id)) {
    cache.merge_bases[key] = std::string(id);
    return Answer<Oid>::of(std::string(id));
  }
  // Exit code 1 with no output is git's way of saying that the commits share no history, and this
  // is remembered. Any other code, such as 128, is no answer and is asked again.
  if (out->code == 1 && id.empty()) {
    cache.merge_bases[key] = std::nullopt;
    return Answer<Oid>::none();
  }
  return Answer<Oid>::unanswered();
}

Answer<std::filesystem::path> SquashRun::common(const std::filesystem::path& folder) {
  const std::string key = folder.string();
  if (auto known = common_dirs.find(key); known != common_dirs.end()) {
    return known->second ? Answer<std::filesystem::path>::of(*known->second) : Answer<std::filesystem::path>::none();
  }
  auto out = git(folder, {"rev-parse", "--git-common-dir"});
  if (!out) return Answer<std::filesystem::path>::unanswered();
  std::optional<std::filesystem::path> answer;
  if (out->success) {
    const std::string_view said = text::trim(out->stdout_text);
    // git may answer relative to the folder it ran in: ".git" from "/repo" becomes "/repo/.git".
    std::filesystem::path path = said.starts_with('/') ? std::filesystem::path(said) : folder / said;
    std::error_code ec;
    // Resolves symbolic links and dots, so that two worktrees of one repository compare equal; if
    // that fails, the joined path is used as it is.
    auto canonical = std::filesystem::canonical(path, ec);
    answer = ec ? path : canonical;
  }
  common_dirs[key] = answer;
  return answer ? Answer<std::filesystem::path>::of(*answer) : Answer<std::filesystem::path>::none();
}

std::optional<std::vector<Candidate>> SquashRun::candidates(const std::filesystem::path& folder, std::string_view from,
                                                            std::string_view to, const PathSet& layer_paths) {
  std::vector<std::string> args{"-c", "core.quotePath=true", "-c", "diff.relative=false", "-c", "log.follow=false",
                                "log", "--no-color", "--no-show-signature", "--encoding=UTF-8",
                                "--format=%x01%H%x00%P%x00%T%x00%ct%x00%at%x00%ae%x00%an", "--name-only",
                                "--no-renames", "--min-parents=1", "--max-parents=1", "--full-history", "--full-diff",
                                fmt::format("--max-count={}", kCandidateLog), "--end-of-options",
                                fmt::format("{}..{}", from, to)};
  std::vector<std::string> unquoted;
  std::size_t quoted_bytes = 0;
  // The path list only narrows the log. With too many paths, too many bytes or one path that
  // cannot be unquoted, it is left out whole and scan's path comparison does the sorting out.
  bool usable = layer_paths.size() <= kPathLimit;
  for (const std::string& path : layer_paths) {
    if (!usable) break;
    quoted_bytes += path.size();
    // Arguments need the plain name, not git's quoted form. The byte limit still counts the quoted
    // length.
    auto plain = unquote_path(path);
    if (!plain) usable = false;
    else unquoted.push_back(std::move(*plain));
  }
  if (usable && quoted_bytes <= kPathBytesLimit) {
    args.emplace_back("--");
    args.insert(args.end(), unquoted.begin(), unquoted.end());
  }
  auto out = text(folder, args);
  if (!out) return std::nullopt;
  return read_candidates(*out);
}

std::optional<std::vector<LayerCommit>> SquashRun::layer_log(const std::filesystem::path& folder,
                                                             std::string_view base, std::string_view head) {
  // Commit messages span several lines, so -z ends each commit with a NUL. One commit more than
  // the limit is requested, so that a log that is too long can be told from one that just fits.
  auto out = text(folder, {"log", "--no-color", "--no-show-signature", "--encoding=UTF-8", "-z",
                           "--format=%H%x1f%an%x1f%ae%x1f%at%x1f%ct%x1f%B",
                           fmt::format("--max-count={}", kLayerLogLimit + 1), "--end-of-options",
                           fmt::format("{}..{}", base, head)});
  if (!out) return std::nullopt;
  return read_layer_log(*out);
}

std::size_t SquashCache::entries() const {
  return merge_bases.size() + ids.size() + paths.size() + layer_logs.size() + confirmed.size() + misses.size();
}

// Dropping these answers costs only time, as each can be asked again.
void SquashCache::clear_all_but_resume() {
  merge_bases.clear();
  ids.clear();
  paths.clear();
  layer_logs.clear();
  confirmed.clear();
  misses.clear();
}

}  // namespace usage_squash
