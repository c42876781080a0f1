/*
 * Surrounds tests of a real service with a controlled environment and cleans up after them. The
 * fixture saves and replaces a few environment variables, and at its end kills whatever holds the
 * run folder's lock before it puts them back. The lock file is the one sign of life used
 * throughout: a probe that can take the lock means nobody holds it. LockHolder makes the opposite
 * case, a lock held by a foreign process, and the last two functions read a process's state from
 * /proc.
 */
#include "host_client/testing/local_service.h"

#include <signal.h>

#include <cstdlib>
#include <thread>

#include "host_client/endpoint.h"
#include "host_client/service_os.h"
#include "store/file_io.h"
#include "store/lock.h"

namespace host_client::testing {

using namespace std::chrono_literals;

namespace {

// An entry without a value is removed from the environment for the life of the fixture, not set to
// empty.
const std::vector<std::pair<std::string, std::optional<std::string>>> kQuietEnv = {
    {"KORVALE_NO_LOGIN_ENV", "1"},
    {"KORVALE_SHELL", "/bin/sh"},
    {"KORVALE_STATE_DIR", std::nullopt},
};

// The probe takes the lock itself for a moment; the temporary that holds it is gone when the
// function returns.
bool lock_free(const std::filesystem::path& run_dir) {
  return store::WorkspaceLock::acquire(run_dir / endpoint::kLockFile).has_value();
}

}  // namespace

LocalServiceFixture::LocalServiceFixture(std::filesystem::path data_dir) : data_dir_(std::move(data_dir)) {
  for (const auto& [name, value] : kQuietEnv) {
    const char* old = std::getenv(name.c_str());
    // Copied before the change below, as setenv and unsetenv may invalidate the pointer from
    // getenv. An unset variable is saved as nullopt, so the destructor unsets it again.
    saved_env_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
}

LocalServiceFixture::~LocalServiceFixture() {
  end_service();
  for (const auto& [name, value] : saved_env_) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
}

void LocalServiceFixture::end_service() {
  if (!std::filesystem::exists(run_dir() / endpoint::kLockFile) || lock_free(run_dir())) return;
  // 500 turns of 20 ms, about ten seconds in all. The holders are looked up afresh and killed on
  // every 25th turn, roughly twice a second, so a process that takes the lock in between is caught
  // as well.
  for (int i = 0; i < 500 && !lock_free(run_dir()); ++i) {
    if (i % 25 == 0) {
      for (const auto pid : service::platform::os::lock_holders(run_dir() / endpoint::kLockFile)) {
        ::kill(static_cast<pid_t>(pid), SIGKILL);
      }
    }
    std::this_thread::sleep_for(20ms);
  }
  // Its socket folder lies outside the data folder: it goes with the service.
  const auto info = endpoint::RuntimeFiles{run_dir()}.read_endpoint();
  const auto sockets = info ? endpoint::socket_folder(*info) : std::nullopt;
  // Removed only when it is a folder apart from the run folder and the lock is free, so a service
  // that outlived the loop keeps its socket.
  if (sockets && *sockets != run_dir() && lock_free(run_dir())) {
    std::error_code ignored;
    std::filesystem::remove_all(*sockets, ignored);
  }
}

LockHolder::LockHolder(const std::filesystem::path& lock_file) {
  std::filesystem::create_directories(lock_file.parent_path());
  sys::Command command;
  command.program = "flock";
  command.args = {lock_file.string(), "sleep", "60"};
  command.stdout_mode = sys::OutputMode::Null;
  command.stderr_mode = sys::OutputMode::Null;
  command.group = sys::ProcessGroup::NewGroup;
  auto child = sys::Child::spawn(command);
  if (!child) return;
  child_.emplace(std::move(*child));
  // Held once a probe of our own is refused.
  for (int i = 0; i < 500; ++i) {
    // Returning earlier would let a test run before flock has the lock. The wait ends after about
    // five seconds even if the lock was never seen held.
    if (!store::WorkspaceLock::acquire(lock_file)) break;
    std::this_thread::sleep_for(10ms);
  }
}

LockHolder::~LockHolder() {
  if (child_) {
    (void)child_->kill();
    (void)child_->wait();
  }
}

pid_t LockHolder::pid() const { return child_ ? child_->pid() : -1; }

std::vector<std::string> command_line(pid_t pid) {
  std::vector<std::string> args;
  auto bytes = store::read_file("/proc/" + std::to_string(pid) + "/cmdline");
  // An unreadable or absent file gives an empty list, not an error.
  if (!bytes || !*bytes) return args;
  std::string current;
  for (const char c : **bytes) {
    // The kernel ends each argument with a NUL: "sleep\0" "60\0" gives two entries, and an empty
    // argument is kept as an empty string.
    if (c == '\0') {
      args.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  return args;
}

std::string fd_target(pid_t pid, int fd) {
  std::error_code error;
  // With the error_code overload a process or descriptor that is gone yields an empty string and
  // does not throw.
  return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), error).string();
}

}  // namespace host_client::testing
