#pragma once

// Helpers every component's tests share: a fresh folder per test, whole-file
// reads and writes, an environment variable set for one scope, and waiting
// for a condition without fixed sleeps.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// A fresh folder under the system temp folder, removed with everything in it
// at the end of the scope (folders a test made unwritable included).
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& child) const { return path_ / child; }

 private:
  std::filesystem::path path_;
};

// The whole file, or nothing when it cannot be read.
std::optional<std::string> read_file(const std::filesystem::path& path);

// The running processes (zombies aside) whose environment holds `pair`
// ("NAME=value"): found whatever PID namespace numbered them, since /proc
// shows them all from outside.
std::vector<pid_t> running_with(const std::string& pair);

// The whole file, or "" when it cannot be read.
std::string read_text(const std::filesystem::path& path);

// The names in a folder, sorted, for "nothing else was left behind" checks.
std::vector<std::string> names_in(const std::filesystem::path& folder);

// Replaces the file with `bytes`, creating missing folders.
void write_file(const std::filesystem::path& path, const std::string& bytes);

// Makes `home` a home folder as a new user gets it: the files of /etc/skel
// copied in (the folder made when missing).
void stock_home(const std::filesystem::path& home);

// Sets (or, with nothing, removes) an environment variable until the end of
// the scope, then puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  // A null value removes it.
  ScopedEnv(std::string name, const char* value)
      : ScopedEnv(std::move(name), value != nullptr ? std::optional<std::string>(value) : std::nullopt) {}
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Sets the process's umask until the end of the scope, so a test of file
// modes does not depend on the one it was started with.
class ScopedUmask {
 public:
  explicit ScopedUmask(unsigned mask);
  ~ScopedUmask();
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  unsigned old_;
};

// The permission bits of a path itself (a link's own, not its target's);
// 0 when it does not exist.
unsigned mode_of(const std::filesystem::path& path);

// Until the end of the scope no write may take a file of this process past
// `bytes` (it fails with EFBIG), as writes fail on a full disk, only without
// needing one. Process-wide: for tests that run alone.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(unsigned long long bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  unsigned long long old_soft_ = 0;
  void (*old_handler_)(int) = nullptr;
};

// Root ignores file modes, so tests that rely on a refused write check this.
bool running_as_root();

// Descriptors the process has open, and its threads (the main one
// included), as /proc lists them; 0 when the process is not there.
size_t open_descriptors(pid_t pid);
size_t thread_count(pid_t pid);
// This process's threads whose name (as the kernel keeps it: 15 bytes)
// starts with `prefix`: what a test counts to see that an owner joined the
// threads it started.
size_t threads_named(std::string_view prefix);

// The children of `parent` that have ended and wait to be reaped (zombies),
// as /proc lists them.
std::vector<pid_t> zombie_children(pid_t parent);

// A line of /proc/<pid>/status in KiB ("VmRSS", "VmHWM"); 0 when the
// process or the line is not there.
size_t status_kib(pid_t pid, std::string_view field);

// Whether the process runs under AddressSanitizer, whose allocator keeps
// freed memory by design: its resident size then says little about what
// the program itself holds.
bool sanitized(pid_t pid);

// Polls `condition` until it holds or the time is up; true when it held.
// Whether a Unix socket at `path` takes a connection now. A server's
// socket file appears at bind, a moment before it listens: wait for this,
// not for the file.
bool unix_socket_accepts(const std::filesystem::path& path);

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(20),
                std::chrono::milliseconds step = std::chrono::milliseconds(5));

}  // namespace test_support
