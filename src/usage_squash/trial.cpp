// Trial merges: does the layer's change, merged onto a candidate's parent,
// give exactly the candidate's tree? git writes whatever the merge makes
// into a private object folder of the trial's own (0700, removed after the
// trial) and reads the repository's objects through the alternates, so the
// repository itself never changes.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include <fstream>
#include <system_error>

#include "platform/text/quoted.h"
#include "platform/text/utf8.h"
#include "usage_squash/squash.h"

namespace usage_squash {

namespace {

// The trial folder and the folder of all trials, both readable by this
// user only: the objects a trial writes are the repository's content.
bool make_private_folder(const std::filesystem::path& root, const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(root.parent_path(), ec);
  if (ec) return false;
  if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) return false;
  if (::mkdir(path.c_str(), 0700) != 0) return false;
  // The umask may only take bits away; say it outright all the same.
  return ::chmod(path.c_str(), 0700) == 0;
}

std::string exit_mark(const std::optional<std::int32_t>& code) {
  return code ? std::to_string(*code) : std::string("by a signal");
}

}  // namespace

std::optional<std::filesystem::path> SquashRun::object_dir(const std::filesystem::path& folder) {
  const std::string key = text::lossy_utf8(folder.string());
  if (auto known = object_dirs.find(key); known != object_dirs.end()) return known->second;
  auto said = text(folder, {"rev-parse", "--git-path", "objects"});
  if (!said) return std::nullopt;
  std::filesystem::path path = said->starts_with('/') ? std::filesystem::path(*said) : folder / *said;
  object_dirs[key] = path;
  return path;
}

Verdict SquashRun::tree_verdict(const std::optional<layers::git::GitOutput>& out, const std::string& tree,
                                bool conflicts_exit_1) {
  if (!out) return Verdict::Undecided;  // the runner's error is already a note
  if (conflicts_exit_1 && out->code == 1) return Verdict::No;
  if (out->code == 0) {
    const std::string_view stdout_text = out->stdout_text;
    const std::string_view line = text::trim(stdout_text.substr(0, stdout_text.find('\n')));
    if (is_oid(line)) return line == tree ? Verdict::Yes : Verdict::No;
    note(fmt::format("git merge-tree gave {}", text::debug_quoted(line)));
    return Verdict::Undecided;
  }
  note(fmt::format("git merge-tree exited {}: {}", exit_mark(out->code), text::trim(out->stderr_text)));
  return Verdict::Undecided;
}

Verdict SquashRun::trial(const std::filesystem::path& folder, const std::filesystem::path& trial_dir,
                         const std::string& alternates, std::string_view base, const Candidate& candidate,
                         std::string_view head) {
  layers::git::Git runner = layers::git::Git(folder)
                                .env("GIT_OBJECT_DIRECTORY", trial_dir.string())
                                .env("GIT_ALTERNATE_OBJECT_DIRECTORIES", alternates);
  const TrialForm form = trial_form.value_or(TrialForm::MergeBaseOption);
  if (form == TrialForm::MergeBaseOption) {
    return tree_verdict(run_with(runner, {"merge-tree", "--write-tree", fmt::format("--merge-base={}", base),
                                          "--end-of-options", candidate.parent, std::string(head)}),
                        candidate.tree, true);
  }
  if (form == TrialForm::OwnMergeBase) {
    // merge-tree of this git merges from its own merge base: right only
    // when that is the one base wanted.
    auto bases = text(folder, {"merge-base", "--all", "--end-of-options", candidate.parent, std::string(head)});
    if (!bases) return Verdict::Undecided;
    if (*bases == base) {
      return tree_verdict(
          run_with(runner, {"merge-tree", "--write-tree", "--end-of-options", candidate.parent, std::string(head)}),
          candidate.tree, true);
    }
  }
  return scratch_index(folder, trial_dir, alternates, base, candidate, head);
}

// The change from base to head applied with three-way fallback onto the
// parent's tree in an index file of the trial folder, then written out.
Verdict SquashRun::scratch_index(const std::filesystem::path& folder, const std::filesystem::path& trial_dir,
                                 const std::string& alternates, std::string_view base, const Candidate& candidate,
                                 std::string_view head) {
  const std::filesystem::path index = trial_dir / "index";
  const std::filesystem::path patch = trial_dir / "change.patch";
  layers::git::Git runner = layers::git::Git(folder)
                                .env("GIT_OBJECT_DIRECTORY", trial_dir.string())
                                .env("GIT_ALTERNATE_OBJECT_DIRECTORIES", alternates)
                                .env("GIT_INDEX_FILE", index.string());
  auto read = run_with(runner, {"read-tree", "--end-of-options", candidate.parent});
  if (!read) return Verdict::Undecided;
  if (!read->success) {
    note(fmt::format("git read-tree exited {}: {}", exit_mark(read->code), text::trim(read->stderr_text)));
    return Verdict::Undecided;
  }
  if (budget <= std::chrono::nanoseconds::zero()) {
    note("out of time before git diff");
    return Verdict::Undecided;
  }
  commands.emplace_back("diff");
  const auto started = clock();
  layers::git::Git differ(folder);
  differ.timeout = per_git;
  auto change = port->output_bytes(differ,
                                   {"-c", "core.quotePath=true", "-c", "diff.relative=false", "diff", "--binary",
                                    "--full-index", "--no-renames", "--no-color", "--no-ext-diff", "--no-textconv",
                                    "--src-prefix=a/", "--dst-prefix=b/", "--end-of-options", std::string(base),
                                    std::string(head)},
                                   kDiffLimit);
  spend(started);
  if (!change) {
    note(fmt::format("git diff {} {}: {}", base, head, change.error().text()));
    return Verdict::Undecided;
  }
  if (!change->empty()) {
    {
      std::ofstream file(patch, std::ios::binary | std::ios::trunc);
      file.write(change->data(), static_cast<std::streamsize>(change->size()));
      if (!file.flush()) return Verdict::Undecided;
    }
    auto applied = run_with(runner, {"apply", "--cached", "--3way", "--whitespace=nowarn", patch.string()});
    if (!applied) return Verdict::Undecided;
    if (applied->code == 1) return Verdict::No;  // the change does not go onto the parent cleanly
    if (!applied->success) {
      note(fmt::format("git apply exited {}: {}", exit_mark(applied->code), text::trim(applied->stderr_text)));
      return Verdict::Undecided;
    }
  }
  return tree_verdict(run_with(runner, {"write-tree"}), candidate.tree, false);
}

Verdict SquashRun::confirm(const std::filesystem::path& folder, std::string_view base, const Candidate& candidate,
                           std::string_view head) {
  const auto key = std::make_tuple(candidate.commit, std::string(base), std::string(head));
  if (auto known = cache.confirmed.find(key); known != cache.confirmed.end()) {
    return known->second ? Verdict::Yes : Verdict::No;
  }
  const auto objects = object_dir(folder);
  if (!objects) return Verdict::Undecided;
  ++trials;
  const std::filesystem::path trial_dir = trial_root / fmt::format("{}-{}", ::getpid(), trials);
  if (!make_private_folder(trial_root, trial_dir)) return Verdict::Undecided;
  const std::string alternates = alternates_value(objects->string());
  Verdict verdict = Verdict::Undecided;
  if (budget <= std::chrono::nanoseconds::zero()) {
    note("out of time before git merge-tree");
  } else {
    verdict = trial(folder, trial_dir, alternates, base, candidate, head);
  }
  std::error_code ec;
  std::filesystem::remove_all(trial_dir, ec);
  if (verdict != Verdict::Undecided) cache.confirmed[key] = verdict == Verdict::Yes;
  return verdict;
}

}  // namespace usage_squash
