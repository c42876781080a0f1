// The canvas's scratch checkout: one detached worktree of the project in a
// fixed place, reused from one merge test to the next.
#include <system_error>

#include <fmt/format.h>

#include "layers/layers.h"
#include "layers/scratch/scratch.h"
#include "platform/errors/try.h"
#include "platform/text/utf8.h"
#include "store/file_io.h"
#include "store/path_text.h"
#include "platform/sys/folders.h"

namespace layers {

namespace {

namespace fs = std::filesystem;

// Applies to each git command run through scratch_git(), as checking out a large project or
// fetching its submodules can take minutes.
constexpr auto kScratchLimit = std::chrono::seconds(600);

std::string system_text(const std::error_code& ec) { return sys::Error::from(ec).text(); }

std::string path_text(const fs::path& path) { return text::lossy_utf8(path.native()); }

// Gives nothing for a missing file, a folder or a failed read, so callers treat these alike.
std::optional<std::string> read_small_file(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  auto bytes = store::read_file(path);
  if (!bytes || !*bytes) return std::nullopt;
  return std::move(**bytes);
}

// Whether `inner` lies in `outer`, component by component.
bool lies_inside(const fs::path& inner, const fs::path& outer) {
  // Comparing components keeps /a/bc from lying in /a/b, which a plain prefix test would accept.
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

// The beside-project place needs a project folder with a parent and a
// final name that is a plain name.
std::optional<fs::path> beside_place(const fs::path& project, std::string_view canvas_id) {
  fs::path folder = project;
  // A trailing slash leaves the filename empty: /work/shop/ becomes /work/shop here. The root has
  // no relative part, stays as it is and is refused below.
  if (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();
  const fs::path name = folder.filename();
  if (name.empty() || name == "." || name == ".." || !folder.has_parent_path() || folder.parent_path() == folder) {
    return std::nullopt;
  }
  // /work/shop and the canvas c1 give /work/shop-layers/merge-test-c1. The id keeps canvases of
  // one project apart.
  return folder.parent_path() / (name.native() + "-layers") / fmt::format("merge-test-{}", canvas_id);
}

// A commit that git would take as an option is no commit of ours.
std::expected<void, LayerError> check_commit(std::string_view commit) {
  if (commit.empty() || commit.starts_with('-')) {
    return std::unexpected(LayerError::message(fmt::format("{} is not a commit the merge test can check out", commit)));
  }
  return {};
}

}  // namespace

// The first answer is saved and given from then on, even if beside_project or remote_workspace
// changes later; otherwise an existing checkout would be lost from sight. Reading and saving share
// one lock, so two callers settle on the same place.
std::expected<fs::path, LayerError> Layers::scratch_path() const {
  TRY(check_ids());
  auto lock = TRY(lock_folder());
  scratch::MergeTestState state = merge_test_state();
  if (state.path) return fs::path(*state.path);
  std::optional<fs::path> place;
  if (beside_project && !remote_workspace) place = beside_place(project_root, canvas_id);
  if (!place) place = root / "checkouts" / "merge-test";
  state.path = place->native();
  TRY(save_merge_test_state(state));
  return *place;
}

// Pairs a runner with a setting that points git at a hooks folder into which nothing is put, so
// the project's hooks do not run in the scratch. It works only where the caller passes it with -c
// before the git subcommand.
std::expected<Layers::ScratchGit, LayerError> Layers::scratch_git(const fs::path& folder) const {
  TRY(check_ids());
  const fs::path hooks = root / "merge-test-no-hooks";
  std::error_code ec;
  fs::create_directories(hooks, ec);
  if (ec) return std::unexpected(LayerError::save(system_text(ec)));
  git::Git runner(folder);
  runner.timeout = kScratchLimit;
  return ScratchGit{std::move(runner), "core.hooksPath=" + hooks.string()};
}

// Decides whether a folder may be force-refreshed or deleted, so the saved path alone is not
// enough: the folder's .git must also lead into this project's worktrees. Whatever cannot be read
// or resolved counts as not ours.
bool Layers::is_our_scratch(const fs::path& path) const {
  const scratch::MergeTestState state = merge_test_state();
  if (!state.path || !scratch::same_path(*state.path, path)) return false;
  // A worktree's ".git" is a file naming its folder in the common folder;
  // the main checkout's is a folder.
  const std::optional<std::string> dot_git = read_small_file(path / ".git");
  if (!dot_git) return false;
  const std::string_view line = text::trim(*dot_git);
  if (!line.starts_with("gitdir:")) return false;
  auto common = common_dir(project_root);
  if (!common) return false;
  std::error_code ec;
  // A relative target is taken from the checkout, and an absolute one replaces it. canonical()
  // fails when the target is missing, and it resolves links on both sides so that the comparison
  // below is between real paths.
  const fs::path gitdir = fs::canonical(path / fs::path(std::string(text::trim(line.substr(7)))), ec);
  if (ec) return false;
  const fs::path worktrees = fs::canonical(*common / "worktrees", ec);
  if (ec) return false;
  return lies_inside(gitdir, worktrees);
}

// Refreshes the checkout if it exists and makes it anew if that fails. The commit is checked
// first, so a refused one changes nothing on disk.
std::expected<fs::path, LayerError> Layers::scratch_checkout(std::string_view commit) const {
  TRY(check_commit(commit));
  auto place = TRY(scratch_path());
  auto main = TRY(scratch_git(project_root));

  std::error_code ec;
  // symlink_status does not follow links, so even a dangling link counts as being in the way.
  if (fs::exists(fs::symlink_status(place, ec))) {
    if (!is_our_scratch(place)) {
      return std::unexpected(LayerError::message(
          fmt::format("{} is in the way of the merge test's checkout; move or delete it", path_text(place))));
    }
    auto runner = TRY(scratch_git(place));
    // Detached, so no branch is held or moved; -f drops changes that the last merge test left in
    // tracked files.
    auto refreshed = runner.git.run({"-c", runner.override_arg, "checkout", "--detach", "-f", std::string(commit)});
    // Untracked files and folders go, nested repositories too; what git
    // ignores (installed dependencies, build output) stays.
    if (refreshed) refreshed = runner.git.run({"-c", runner.override_arg, "clean", "-ffd", "-q"});
    if (refreshed) {
      TRY(update_submodules(place));
      return place;
    }
    // A scratch that cannot be refreshed is made anew.
    TRY(remove_scratch());
  }

  // Git would create missing parent folders itself, but with the umask's modes instead of the
  // private one.
  if (auto made = sys::make_folders(place.parent_path(), sys::kPrivateFolderMode); !made) {
    return std::unexpected(LayerError::save(made.error().text()));
  }
  // With --force git accepts a path it still has on record although the folder is gone, as after a
  // deletion by hand.
  TRY(main.git.run(
      {"-c", main.override_arg, "worktree", "add", "--force", "--detach", path_text(place), std::string(commit)}));
  TRY(update_submodules(place));
  return place;
}

std::expected<void, LayerError> Layers::update_submodules(const fs::path& folder) const {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(folder / ".gitmodules", ec))) return {};
  auto runner = TRY(scratch_git(folder));
  TRY(runner.git.run({"-c", runner.override_arg, "submodule", "update", "--init", "--recursive"}));
  return {};
}

// Does nothing when no path was ever saved. The saved path itself is kept, so the next checkout is
// made in the same place.
std::expected<void, LayerError> Layers::remove_scratch() const {
  if (auto ok = check_ids(); !ok) return ok;
  const scratch::MergeTestState state = merge_test_state();
  if (!state.path) return {};
  const fs::path path(*state.path);
  std::error_code ec;
  // A missing folder is let through, because git's record of it may still need clearing.
  if (fs::exists(fs::symlink_status(path, ec)) && !is_our_scratch(path)) {
    return std::unexpected(LayerError::message(
        fmt::format("{} is not the merge test's checkout; Korvale left it alone", path_text(path))));
  }
  auto main = TRY(scratch_git(project_root));
  // Without the override: git only forgets the worktree here.
  const bool removed = main.git.ok({"worktree", "remove", "--force", path_text(path)});
  // Git's word is not enough: if the folder is still there, it is deleted below.
  if (removed && !fs::exists(fs::symlink_status(path, ec))) return {};
  if (fs::exists(fs::symlink_status(path, ec))) {
    fs::remove_all(path, ec);
    if (ec) {
      return std::unexpected(
          LayerError::message(fmt::format("could not delete {}: {}", path_text(path), system_text(ec))));
    }
  }
  // Git's record of a worktree whose folder is gone.
  auto common = TRY(common_dir(project_root));
  // Collected first and deleted after the loop, so the folder does not change while it is being
  // walked.
  std::vector<fs::path> stale;
  for (fs::directory_iterator it(common / "worktrees", ec), end; !ec && it != end; it.increment(ec)) {
    const std::optional<std::string> gitdir = read_small_file(it->path() / "gitdir");
    // Git's record names the worktree's .git file, not its folder: for /w/merge-test it holds
    // /w/merge-test/.git.
    if (gitdir && scratch::same_path(std::string(text::trim(*gitdir)), path / ".git")) stale.push_back(it->path());
  }
  for (const fs::path& entry : stale) {
    std::error_code ignored;
    fs::remove_all(entry, ignored);
  }
  return {};
}

}  // namespace layers
