/*
 * Reports how a data move went at the first start after it, and disposes of the old folder.
 * after_start() looks for the failure record first and returns on a readable one, so that run
 * starts no deletion; otherwise a readable moved-from record sends clean_up() to a thread.
 * clean_up() asks unsafe_to_delete() before it removes anything and deletes the moved-from record
 * last, so a cleanup cut short is repeated at the next start.
 */
#include "korvale-desktop/desk/data_move/after_start/after_start.h"

#include <sys/stat.h>

#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "diag/logging.h"
#include "korvale-desktop/desk/data_move/data_move.h"
#include "korvale-desktop/desk/data_move/folders.h"
#include "korvale-desktop/desk/data_move/records.h"
#include "platform/sys/thread_set.h"

namespace korvale_desktop::desk::data_move {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "data_move";

bool is_link(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Everything in the default folder but its redirect.
void empty_default_folder(const fs::path& folder) {
  std::error_code ec;
  // Collected first and deleted afterwards, because it is unspecified whether a directory iterator
  // still reports entries removed while it runs.
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (it->path().filename() != store::paths::kLocationFile) entries.push_back(it->path());
  }
  for (const auto& entry : entries) {
    std::error_code failed;
    // symlink_status does not follow links, so a link to a folder takes the plain remove: the link
    // goes and its target stays. Each entry has its own error code, so one failure is logged and
    // the rest still go.
    if (fs::symlink_status(entry, failed).type() == fs::file_type::directory) {
      fs::remove_all(entry, failed);
    } else {
      fs::remove(entry, failed);
    }
    if (failed) diag::warn(kTarget, "old data not deleted", {{"path", entry}, {"error", failed}});
  }
}

}  // namespace

std::optional<std::string> unsafe_to_delete(const fs::path& old_folder, const fs::path& new_folder,
                                            const std::optional<std::string>& home) {
  if (!old_folder.is_absolute()) return "it is no full path";
  // Asked of the path as given; canonical_or_near() below would resolve the link and hide it.
  if (is_link(old_folder)) return "it is a link";
  const fs::path old_place = canonical_or_near(old_folder);
  const fs::path new_place = canonical_or_near(new_folder);
  if (old_place == old_place.root_path()) return "it is the top folder";
  // Skipped when no home is known. A folder below the home passes: "/h/old" is neither "/h" nor
  // around it.
  if (home && !home->empty()) {
    const fs::path home_place = canonical_or_near(*home);
    if (store::paths::same_folder(old_place, home_place) || lies_inside(home_place, old_place)) {
      return "it is or holds the home folder";
    }
  }
  // Both directions matter: with the data now in "/a/b", deleting "/a" would take the new data
  // along.
  if (store::paths::same_folder(old_place, new_place) || lies_inside(old_place, new_place) ||
      lies_inside(new_place, old_place)) {
    return "it holds or is held by the new folder";
  }
  return std::nullopt;
}

void clean_up(const fs::path& old_folder, const fs::path& new_folder, const store::DataFolderEnvironment& environment) {
  if (auto refused = unsafe_to_delete(old_folder, new_folder, environment.home)) {
    diag::warn(kTarget, "old data folder not deleted", {{"path", old_folder}, {"error", *refused}});
  } else if (auto default_folder = store::paths::default_dir(environment);
             default_folder && store::paths::same_folder(old_folder, *default_folder)) {
    // Not removed whole, because the redirect in this folder is what leads to the new place.
    empty_default_folder(old_folder);
  } else {
    std::error_code failed;
    fs::remove_all(old_folder, failed);
    if (failed) diag::warn(kTarget, "old data folder not deleted", {{"path", old_folder}, {"error", failed}});
  }
  // Reached after a refusal or a failed deletion too, so those are logged once and not tried again
  // at each start.
  std::error_code ignored;
  fs::remove(new_folder / kMovedFromFile, ignored);
}

std::optional<std::string> after_start(const store::StateRoot& root, const store::DataFolderEnvironment& environment,
                                       sys::ThreadSet& threads) {
  const fs::path failed_file = root.dir / kFailedFile;
  std::error_code ec;
  if (fs::exists(fs::symlink_status(failed_file, ec))) {
    auto failed = Failed::read(failed_file);
    // Removed before the result is looked at, so the message appears once and an unreadable record
    // falls through to the moved-from check.
    fs::remove(failed_file, ec);
    if (failed) return fmt::format("Korvale's data was not moved to {}: {}", failed->to, failed->error);
  }
  auto moved = MovedFrom::read(root.dir / kMovedFromFile);
  if (!moved) return std::nullopt;
  const fs::path new_folder = fs::absolute(root.dir, ec);
  // Captured by value, because the thread can outlive this call and its arguments.
  auto started = threads.spawn("data-move-cleanup", [old_folder = fs::path(moved->from), new_folder, environment] {
    clean_up(old_folder, new_folder, environment);
  });
  // Without the thread, moved-from.json stays and the next start tries again. The user still gets
  // the success message, since the move itself is done.
  if (!started) diag::warn(kTarget, "old data folder not deleted", {{"path", moved->from}, {"error", started.error()}});
  return fmt::format("Korvale's data now lives in {}", root.dir.string());
}

}  // namespace korvale_desktop::desk::data_move
