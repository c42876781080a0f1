/*
 * Moves the data folder while the desktop is closed, then tries to start the desktop again whether
 * or not the move worked. move_folder takes the steps in order: wait for the lock, check the
 * target, stop the host service, copy and verify, re-point the checkouts, and record the new
 * location last. A step that fails returns a message and skips the rest, so until the final step
 * the default location is untouched. run_helper owns the lock and writes the failure record. The
 * old folder itself is not deleted here.
 */
#include "korvale-desktop/desk/data_move/mover/mover.h"

#include <sys/stat.h>

#include <expected>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "host_client/launcher.h"
#include "korvale-desktop/desk/data_move/data_move.h"
#include "korvale-desktop/desk/data_move/mover/copy.h"
#include "korvale-desktop/desk/data_move/mover/private_temp.h"
#include "korvale-desktop/desk/data_move/mover/repoint.h"
#include "korvale-desktop/desk/data_move/records.h"
#include "layers/scratch/scratch.h"
#include "platform/sys/atomic_file.h"
#include "platform/sys/process.h"
#include "store/lock.h"

namespace korvale_desktop::desk::data_move {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "data_move";
constexpr auto kRetryEvery = std::chrono::milliseconds(200);

// Trouble with the log folder doesn't stop the move: messages then go to the console, starting
// with the reason for the refusal.
void start_logging(const MoverEnvironment& environment) {
  auto folder = private_temp_folder(environment.temp_dir);
  if (folder) {
    diag::init_logging_with_files("info", environment.log, *folder, "data-move");
    return;
  }
  diag::init_console_logging("info", environment.log);
  diag::warn(kTarget, "mover log folder refused", {{"error", folder.error()}});
}

// The desktop holds the lock until it has ended.
std::expected<store::WorkspaceLock, std::string> wait_for_lock(const fs::path& lock,
                                                               std::chrono::milliseconds limit) {
  // The steady clock keeps the limit right even if the system time is changed during the wait.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (bool first = true;; first = false) {
    auto taken = store::WorkspaceLock::acquire(lock);
    if (taken) return std::move(*taken);
    // Only a lock held by someone is worth another try; any other error would not go away by
    // waiting and ends the run at once.
    if (taken.error().kind != store::LockError::Kind::Held) return std::unexpected(taken.error().text());
    if (first) diag::info(kTarget, "waiting for the desktop to close", {{"lock", lock}});
    // Tested after an attempt, so even a limit of zero tries once. With the default 60 seconds and
    // a pause of 200 ms there are about 300 attempts.
    if (std::chrono::steady_clock::now() >= deadline) return std::unexpected("Korvale did not close in time.");
    std::this_thread::sleep_for(kRetryEvery);
  }
}

// The copy gets the data folder's own permissions: a private folder stays
// private in its new place.
void match_root_mode(const fs::path& from, const fs::path& target) {
  struct stat info {};
  if (::stat(from.c_str(), &info) == 0) ::chmod(target.c_str(), info.st_mode & 07777);
}

// Succeeds only when the copy is complete, counted and flushed. Once copying has begun, each
// failure empties the target but keeps the folder itself, so a later attempt doesn't meet half a
// copy.
std::expected<void, std::string> copy_verified(const fs::path& from, const fs::path& target) {
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return std::unexpected(fmt::format("{} can't be made: {}", target.string(), ec.message()));
  // Set before the first file is copied, so that no content lies in a folder more open than the
  // original.
  match_root_mode(from, target);
  Copied copied;
  walk(from, from, copy_tree(from, target, copied));
  if (copied.error) {
    empty_folder(target);
    return std::unexpected(*copied.error);
  }
  // Counts the target afresh instead of reusing the copy's figures. Numbers and sizes are
  // compared, not contents: 5 files with 63 bytes must be found again as 5 and 63, and a stray
  // extra file fails too.
  Tally found;
  walk(target, target, size_of(found));
  if (found != copied.tally) {
    empty_folder(target);
    return std::unexpected(fmt::format("the copy has {} files ({} bytes), not {} ({} bytes)", found.files, found.bytes,
                                       copied.tally.files, copied.tally.bytes));
  }
  // The names must be on disk before anything points at them.
  if (auto unflushed = flush_folders(target)) {
    empty_folder(target);
    return std::unexpected(*unflushed);
  }
  return {};
}

std::expected<void, std::string> record_new_folder(const fs::path& default_folder, const MoveRequest& request) {
  // The second write runs only if the first succeeded, and `written` keeps the error of whichever
  // failed.
  auto written = store::paths::write_location(default_folder, request.target);
  if (written) written = sys::write_private(request.target / kMovedFromFile, MovedFrom{request.from.string()}.text());
  if (written) return {};
  (void)store::paths::write_location(default_folder, request.from);
  // Comes after the location is set back: emptying first would leave the default location naming
  // an empty folder for a while.
  empty_folder(request.target);
  return std::unexpected(fmt::format("the new folder could not be recorded: {}", written.error().text()));
}

// The lock is handed to the caller through `held`, so it outlasts this function and still covers
// the failure record written into the old folder.
std::expected<void, std::string> move_folder(const MoveRequest& request, const MoverEnvironment& environment,
                                      std::optional<store::WorkspaceLock>& held) {
  auto lock = wait_for_lock(request.lock, environment.lock_wait);
  if (!lock) return std::unexpected(lock.error());
  held.emplace(std::move(*lock));
  // Checked after the wait, so the target is judged as it is when the copy is about to begin.
  if (auto refused = check_target(request.from, request.target)) return std::unexpected(*refused);
  const auto default_folder = store::paths::default_dir(environment.data_folder);
  if (!default_folder) return std::unexpected("no default location");
  // Calling an unset std::function would throw, so an empty id is passed in that case.
  const std::string id = environment.desktop_id ? environment.desktop_id(request.from) : std::string();
  // A service still running could write during the copy, leaving files from different moments side
  // by side.
  if (auto stopped = host_client::launcher::stop_with(request.from, id, host_client::launcher::kLimits); !stopped) {
    return std::unexpected(fmt::format("the background service did not stop: {}", stopped.error().text()));
  }
  layers::scratch::drop_scratches(request.from);
  if (auto copied = copy_verified(request.from, request.target); !copied) return copied;
  // Must follow the verification: rewriting manifests can change their size, and the byte counts
  // would no longer match.
  repoint_layers(request.from, request.target);
  return record_new_folder(*default_folder, request);
}

// The desktop again, on whichever folder the default location now names.
void relaunch(const MoverEnvironment& environment) {
  fs::path program;
  if (environment.relaunch) {
    program = *environment.relaunch;
  } else {
    std::error_code ec;
    // This link names the running program itself, independent of the working directory and of
    // PATH.
    program = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return;
  }
  sys::Command command;
  command.program = program.string();
  // The desktop would otherwise inherit this variable, but it has to go by the recorded default
  // location.
  command.env_remove = {"KORVALE_STATE_DIR"};
  // With its own session and null streams the desktop doesn't depend on the mover's terminal or
  // pipes, which may be gone soon after.
  command.group = sys::ProcessGroup::NewSession;
  command.stdin_mode = sys::StdinMode::Null;
  command.stdout_mode = sys::OutputMode::Null;
  command.stderr_mode = sys::OutputMode::Null;
  if (auto child = sys::Child::spawn(command)) child->release();
}

}  // namespace

int run_helper(const MoveRequest& request, const MoverEnvironment& environment) {
  start_logging(environment);
  std::optional<store::WorkspaceLock> held;
  // An empty expected<void> still converts to true on success; the error is read only in the other
  // branch.
  if (auto moved = move_folder(request, environment, held)) {
    diag::info(kTarget, "data folder moved", {{"to", request.target}});
  } else {
    diag::warn(kTarget, "data folder not moved", {{"to", request.target}, {"error", moved.error()}});
    (void)sys::write_private(request.from / kFailedFile, Failed{request.target.string(), moved.error()}.text());
  }
  relaunch(environment);
  held.reset();
  return 0;
}

}  // namespace korvale_desktop::desk::data_move
