/*
 * Starts the mover once the target and the lock are settled. hand_over() passes this program's
 * path, or the failure to read it, to hand_over_with(), whose order matters: refusals that change
 * nothing, then making and probing the target, then the lock, then the child process. After a
 * successful start the lock stays in `held_`, which is what keeps the mover waiting until the
 * desktop has gone.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "korvale-desktop/desk/data_move/data_move.h"
#include "platform/sys/process.h"
#include "store/lock.h"

namespace korvale_desktop::desk::data_move {

namespace fs = std::filesystem;

namespace {

using Kind = MoveError::Kind;

std::string errno_text(int code) { return std::generic_category().message(code); }

// Makes and removes a real file, since permission bits alone would not show a read-only mount.
std::expected<void, MoveError> prove_writable(const fs::path& target) {
  const fs::path probe = target / ".korvale-write-test";
  // O_EXCL fails on a name that is already there, so the unlink below can't take a file that this
  // call did not make.
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  // Stops at the first call that fails, so errno is read for that one.
  if (fd < 0 || ::close(fd) != 0 || ::unlink(probe.c_str()) != 0) {
    return std::unexpected(MoveError(Kind::TargetNotWritable, errno_text(errno), target));
  }
  return {};
}

}  // namespace

std::string MoveError::text() const {
  switch (kind_) {
    case Kind::SetByEnvironment:
      return "KORVALE_STATE_DIR sets the data folder; change it there.";
    case Kind::SetByCommandLine:
      return "--state-dir sets the data folder; change it there.";
    case Kind::TargetRefused:
    case Kind::Locked:
      return detail_;
    case Kind::TargetNotMade:
      return fmt::format("{} can't be made: {}", target_.string(), detail_);
    case Kind::TargetNotWritable:
      return fmt::format("Korvale can't write to {}: {}", target_.string(), detail_);
    case Kind::NoProgram:
      return fmt::format("the program's own path can't be read: {}", detail_);
    case Kind::NotStarted:
      return fmt::format("the move did not start: {}", detail_);
  }
  // The switch covers each Kind without a default; this line serves a value outside the
  // enumeration.
  return detail_;
}

std::expected<void, MoveError> HandOver::hand_over(const store::StateRoot& root, const fs::path& target) {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  // Passed on rather than returned at once, so a refused root or target is reported ahead of it.
  if (ec) return hand_over_with(root, target, std::unexpected(MoveError(Kind::NoProgram, ec.message())));
  return hand_over_with(root, target, self);
}

std::expected<void, MoveError> HandOver::hand_over_with(const store::StateRoot& root, const fs::path& target,
                                                        const std::expected<fs::path, MoveError>& program) {
  // These three refusals stand before create_directories, so none of them leaves a new folder
  // behind.
  if (root.origin == store::RootOrigin::Environment) return std::unexpected(MoveError(Kind::SetByEnvironment));
  if (root.origin == store::RootOrigin::CommandLine) return std::unexpected(MoveError(Kind::SetByCommandLine));
  if (auto refused = check_target(root.dir, target)) return std::unexpected(MoveError(Kind::TargetRefused, *refused));
  std::error_code ec;
  // Makes the parents too; a folder that already exists is no error.
  fs::create_directories(target, ec);
  if (ec) return std::unexpected(MoveError(Kind::TargetNotMade, ec.message(), target));
  if (auto written = prove_writable(target); !written) return written;

  // `held_` is read and changed from here on, so calls from several threads take turns.
  std::lock_guard guard(mutex_);
  const fs::path lock_file = root.dir / kLockFile;
  // Taken again by an earlier hand-over of this process only for the same folder.
  if (held_ && held_->path() != lock_file) held_.reset();
  // A lock kept from an earlier call for the same folder is used again, not acquired a second
  // time.
  if (!held_) {
    auto lock = store::WorkspaceLock::acquire(lock_file);
    if (!lock) return std::unexpected(MoveError(Kind::Locked, lock.error().text()));
    held_.emplace(std::move(*lock));
  }
  if (!program) {
    held_.reset();
    return std::unexpected(program.error());
  }
  sys::Command command;
  command.program = program->string();
  command.args = {"--move-data", target.string(),       "--from", fs::absolute(root.dir, ec).string(),
                  "--lock",      held_->path().string()};
  command.env_remove = {"KORVALE_STATE_DIR"};
  // A session of its own and null streams cut the mover loose from the desktop's terminal, as it
  // has to go on after the desktop ends.
  command.group = sys::ProcessGroup::NewSession;
  command.stdin_mode = sys::StdinMode::Null;
  command.stdout_mode = sys::OutputMode::Null;
  command.stderr_mode = sys::OutputMode::Null;
  auto child = sys::Child::spawn(command);
  if (!child) {
    // Nothing waits for the lock now; a later try must be able to take it.
    held_.reset();
    return std::unexpected(MoveError(Kind::NotStarted, sys::Error::from_errno(child.error().code()).text()));
  }
  // `held_` is left filled on this path; giving the lock up here would let the mover begin while
  // the desktop still runs.
  child->release();
  return {};
}

}  // namespace korvale_desktop::desk::data_move
