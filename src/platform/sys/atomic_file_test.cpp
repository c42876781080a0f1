/*
 * Runs the atomic writers on real files, usually in a temporary folder, and judges each outcome by
 * the target's bytes, its mode and the names left beside it. The before_rename hook is the way
 * into the middle of a write: it runs between the flush and the rename, where one hook records the
 * temporary file in globals and another kills the process. Tests that read those globals do so
 * after the write has returned. Tests that fork leave the child through _exit or a signal, so the
 * test's own cleanup runs in the parent alone.
 */
#include "platform/sys/atomic_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "test_support/test_support.h"

namespace sys {
namespace {

using test_support::names_in;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;
namespace fs = std::filesystem;

// The umask can only be read by setting it, so a throwaway value goes in and the old one straight
// back. It belongs to the whole process: a file another thread creates between the two calls would
// get 022.
mode_t current_umask() {
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

using test_support::mode_of;
using test_support::ScopedUmask;

// Records what the temporary file looked like just before the rename.
std::atomic<mode_t> seen_temp_mode{0};
// A plain string, so it may be read only once the write that fills it has returned; the hook runs
// on the thread that called the write.
std::string seen_temp_name;
void record_temp(const fs::path& temporary) {
  seen_temp_mode = mode_of(temporary);
  // The last component alone, so a test can compare it with a prefix or rebuild it under a folder
  // of its own.
  seen_temp_name = temporary.filename();
}

const AtomicWrite kRecording{.before_rename = record_temp};

TEST(WriteAtomic, CreatesMissingFoldersAndTheFile) {
  TempDir tmp;
  ASSERT_TRUE(write_atomic(tmp / "a/b/c/doc.json", "{}\n"));
  EXPECT_EQ(read_file(tmp / "a/b/c/doc.json"), "{}\n");
  // The listing is the whole folder, so a temporary file left under whatever name would fail this
  // too.
  EXPECT_EQ(names_in(tmp / "a/b/c"), std::vector<std::string>{"doc.json"});
}

TEST(WriteAtomic, ReplacesTheWholeFileAndLeavesNoTemporary) {
  TempDir tmp;
  // Longer than its replacement: bytes written over it in place would leave its tail behind "new".
  write_file(tmp / "a.json", "a much longer earlier content");
  ASSERT_TRUE(write_atomic(tmp / "a.json", "new"));
  EXPECT_EQ(read_file(tmp / "a.json"), "new");
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"a.json"});
}

// A replacement streamed in pieces: the target keeps its old bytes until
// the commit, and a stream dropped before it leaves neither a change nor a
// temporary file.
TEST(AtomicStream, TheTargetChangesOnlyAtTheCommit) {
  TempDir tmp;
  write_file(tmp / "big", "old");
  {
    // Never committed: the end of this block destroys the stream, whose destructor unlinks the
    // temporary file.
    auto stream = AtomicStream::open(tmp / "big", {.mode = kPrivateMode});
    ASSERT_TRUE(stream) << stream.error().text();
    ASSERT_TRUE(stream->append("half"));
    EXPECT_EQ(read_file(tmp / "big"), "old");
    EXPECT_EQ(mode_of(stream->temporary()) & 0777, kPrivateMode);
  }
  EXPECT_EQ(read_file(tmp / "big"), "old");
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"big"});

  auto stream = AtomicStream::open(tmp / "big");
  ASSERT_TRUE(stream);
  for (const char* piece : {"one ", "two ", "three"}) ASSERT_TRUE(stream->append(piece));
  ASSERT_TRUE(stream->commit());
  EXPECT_EQ(read_file(tmp / "big"), "one two three");
  // The stream is still alive here, so it was the rename that took the temporary name away, not
  // the destructor.
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"big"});
}

TEST(WriteAtomic, EmptyBytesMakeAnEmptyFile) {
  TempDir tmp;
  write_file(tmp / "f", "old contents");
  // With no bytes the write loop does not run once; the freshly created file is renamed over the
  // target at length zero.
  ASSERT_TRUE(write_atomic(tmp / "f", ""));
  EXPECT_EQ(read_file(tmp / "f"), "");
}

TEST(WriteAtomic, RefusesTargetsWithoutFolderOrName) {
  struct Case {
    fs::path target;
    std::string text;
  };
  // "/" and "" leave no parent to write in, while "." is dropped as a component and leaves a
  // relative path without a name. The length 8 keeps the NUL and the "b" after it, which a plain
  // literal would lose. All are refused before a folder or temporary file is made.
  const std::vector<Case> cases = {
      {"/", "path has no parent directory"},
      {"", "path has no parent directory"},
      {"/tmp/x/..", "path has no file name"},
      {".", "path has no file name"},
      {std::string("/tmp/a\0b", 8), "file name contained an unexpected NUL byte"},
  };
  for (const auto& c : cases) {
    auto written = write_atomic(c.target, "x");
    ASSERT_FALSE(written) << c.target;
    EXPECT_EQ(written.error().text(), c.text) << c.target;
    EXPECT_EQ(written.error().code(), EINVAL);
  }
}

TEST(WriteAtomic, TrailingSeparatorsAndDotsNameTheSameFile) {
  TempDir tmp;
  // Empty and "." components are dropped, so the last ones left are "d" and "f.txt": the folder is
  // made and the file written inside it.
  ASSERT_TRUE(write_atomic(tmp.path().string() + "/d//f.txt/.", "one"));
  EXPECT_EQ(read_file(tmp / "d/f.txt"), "one");
}

TEST(WriteAtomic, ReplacesWithFreshPermissionsAndReplacesALinkNotItsTarget) {
  TempDir tmp;
  write_file(tmp / "f", "old");
  ::chmod((tmp / "f").c_str(), 0600);
  ASSERT_TRUE(write_atomic(tmp / "f", "new"));
  EXPECT_EQ(read_file(tmp / "f"), "new");
  // The old file's 0600 is not carried over, as the target is now a new file: under umask 022 it
  // has 0644.
  EXPECT_EQ(mode_of(tmp / "f"), 0666 & ~current_umask());

  write_file(tmp / "pointee", "keep me");
  fs::create_symlink(tmp / "pointee", tmp / "link");
  // A rename replaces the name itself and does not follow a link there, so the pointee is not
  // touched.
  ASSERT_TRUE(write_atomic(tmp / "link", "replaced"));
  EXPECT_FALSE(fs::is_symlink(tmp / "link"));
  EXPECT_EQ(read_file(tmp / "link"), "replaced");
  EXPECT_EQ(read_file(tmp / "pointee"), "keep me");
}

TEST(WriteAtomic, PrivateModeHoldsFromTheFirstByteWhateverTheUmask) {
  // Under 0777 the temporary file is created with no permissions at all; the descriptor is already
  // open for writing, so fchmod can still give it 0600 and the bytes still go in.
  for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{0777}}) {
    TempDir tmp;
    write_file(tmp / "token", "old, readable by all");
    ::chmod((tmp / "token").c_str(), 0644);
    ScopedUmask umask(mask);
    // Cleared each round, or the 0600 recorded in the round before could pass for this one's.
    seen_temp_mode = 0;
    ASSERT_TRUE(write_atomic(tmp / "token", "secret", {.mode = kPrivateMode, .before_rename = record_temp}));
    EXPECT_EQ(seen_temp_mode.load(), 0600) << "umask " << mask;  // before the rename, bytes already in
    EXPECT_EQ(mode_of(tmp / "token"), 0600) << "umask " << mask;
    EXPECT_EQ(read_file(tmp / "token"), "secret");
  }
}

TEST(WriteAtomic, PrivateWritesMakeTheMissingFoldersOnTheWayTheirOwners) {
  // A mask of 0777 would not do here: "open" would be made without permissions, and an ordinary
  // user could not create "doc" in it.
  for (const mode_t mask : {mode_t{0}, mode_t{022}}) {
    TempDir tmp;
    ::chmod(tmp.path().c_str(), 0755);
    ScopedUmask umask(mask);
    ASSERT_TRUE(write_private(tmp / "state/workspaces/w1.json", "{}"));
    EXPECT_EQ(mode_of(tmp / "state"), 0700u) << "umask " << mask;
    EXPECT_EQ(mode_of(tmp / "state/workspaces"), 0700u) << "umask " << mask;
    EXPECT_EQ(mode_of(tmp / "state/workspaces/w1.json"), 0600u) << "umask " << mask;
    // Only missing folders get the private mode; one that was already there keeps its own.
    EXPECT_EQ(mode_of(tmp.path()), 0755u) << "umask " << mask;
    // Without a folder mode the folders are the umask's, as before.
    ASSERT_TRUE(write_atomic(tmp / "open/doc", "x"));
    EXPECT_EQ(mode_of(tmp / "open"), 0777 & ~mask) << "umask " << mask;
  }
}

TEST(WriteAtomic, TemporaryFileIsHiddenAndNamedAfterTheTarget) {
  TempDir tmp;
  ASSERT_TRUE(write_atomic(tmp / "settings.json", "{}", kRecording));
  // Stops before the counter, whose value depends on how many writes this process made earlier.
  const std::string prefix = ".settings.json.tmp-" + std::to_string(::getpid()) + "-";
  EXPECT_TRUE(seen_temp_name.starts_with(prefix)) << seen_temp_name;
}

TEST(WriteAtomic, ReadersSeeOldOrNewNeverPartial) {
  TempDir tmp;
  const fs::path target = tmp / "doc";
  // Each version is one letter repeated, so a short read or a mix of the two equals neither.
  const std::string a(256 * 1024, 'a');
  const std::string b(256 * 1024, 'b');
  write_file(target, a);

  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!stop) {
      auto seen = read_file(target);
      // A missing file counts as torn as well: the rename swaps the entry in one step, so the name
      // is there throughout.
      if (!seen || (*seen != a && *seen != b)) ++torn;
    }
  });
  std::vector<std::thread> writers;
  for (const std::string* bytes : {&a, &b}) {
    // The pointer is captured by value because the loop variable is gone while the thread still
    // runs; the strings it points to outlive the join.
    writers.emplace_back([&target, bytes] {
      for (int i = 0; i < 20; ++i) ASSERT_TRUE(write_atomic(target, *bytes));
    });
  }
  // The writers end first, so the reader is kept going through all 40 replacements.
  for (auto& w : writers) w.join();
  stop = true;
  reader.join();

  EXPECT_EQ(torn.load(), 0);
  const auto last = read_file(target);
  EXPECT_TRUE(last == a || last == b);
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"doc"});  // no temporary left
}

TEST(WriteAtomic, TwoProcessesWritingOneTargetBothSucceed) {
  TempDir tmp;
  const fs::path target = tmp / "shared.json";
  // The child starts with a copy of the name counter, so both processes may use the same numbers;
  // the pid in the temporary name keeps them apart.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child reports through its exit status, since a failed expectation recorded in its memory
    // would not reach the parent.
    bool ok = true;
    for (int i = 0; i < 50; ++i) ok = ok && write_atomic(target, "from child").has_value();
    ::_exit(ok ? 0 : 1);
  }
  bool ok = true;
  for (int i = 0; i < 50; ++i) ok = ok && write_atomic(target, "from parent").has_value();
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const auto last = read_file(target);
  EXPECT_TRUE(last == "from child" || last == "from parent") << last.value_or("<none>");
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"shared.json"});
}

// SIGKILL cannot be caught, so no destructor runs and the temporary file stays, as in a real
// crash.
[[noreturn]] void die_now(const fs::path&) {
  ::raise(SIGKILL);
  ::_exit(99);
}

// A process killed between writing the temporary file and renaming it.
TEST(WriteAtomic, CrashBeforeTheRenameLeavesTheTargetWhole) {
  for (const bool target_existed : {true, false}) {
    TempDir tmp;
    const fs::path target = tmp / "canvas.json";
    if (target_existed) write_file(target, "{\"old\": true}\n");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      (void)write_atomic(target, std::string(100000, 'n'), {.before_rename = die_now});
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Shows that the child died in the hook, with its file complete but not renamed, and did not
    // reach its normal exit.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    if (target_existed) {
      EXPECT_EQ(read_file(target), "{\"old\": true}\n");
    } else {
      EXPECT_FALSE(fs::exists(target));
    }
    // Only the dead process's temporary file is there besides it; the next
    // write goes through regardless.
    ASSERT_TRUE(write_atomic(target, "{\"new\": true}\n"));
    EXPECT_EQ(read_file(target), "{\"new\": true}\n");
    const auto names = names_in(tmp.path());
    // The target and the dead child's leftover. The leftover is expected first, as "." sorts
    // before "c", and carries the child's pid rather than this one's.
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(names[0].starts_with(".canvas.json.tmp-" + std::to_string(child) + "-")) << names[0];
  }
}

// A crashed process with the same pid may have left the very name this
// process would use next: that file is skipped, not deleted or refused.
TEST(WriteAtomic, StaleTemporaryWithTheNextNameIsLeftAlone) {
  TempDir tmp;
  ASSERT_TRUE(write_atomic(tmp / "f", "1", kRecording));
  const std::string used = seen_temp_name;
  const size_t dash = used.rfind('-');
  // The counter goes up by one for each name tried, so after ".f.tmp-123-7" the next write to "f"
  // tries ".f.tmp-123-8". Both writes must have the same target, as its name is part of the
  // prefix.
  const uint64_t next = std::stoull(used.substr(dash + 1)) + 1;
  const std::string stale = used.substr(0, dash + 1) + std::to_string(next);
  write_file(tmp / stale, "left by a crash");

  // The exclusive create meets the stale file, gets EEXIST and moves on to the following number.
  ASSERT_TRUE(write_atomic(tmp / "f", "2"));
  EXPECT_EQ(read_file(tmp / "f"), "2");
  EXPECT_EQ(read_file(tmp / stale), "left by a crash");
}

TEST(WriteAtomic, RenameOntoAFolderFailsAtOnceAndCleansUp) {
  TempDir tmp;
  fs::create_directories(tmp / "target/inside");
  auto written = write_atomic(tmp / "target", "x");
  ASSERT_FALSE(written);
  // EISDIR is not among the errors worth waiting for, so the first refusal is final and the
  // dropped stream removes its file.
  EXPECT_EQ(written.error().code(), EISDIR);
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"target"});
}

TEST(WriteAtomic, FolderThatCannotBeMadeIsReported) {
  TempDir tmp;
  write_file(tmp / "file", "x");
  // "file" is no folder, so making "file/sub" fails before a temporary file is created.
  auto written = write_atomic(tmp / "file/sub/doc", "x");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().code(), ENOTDIR);
  EXPECT_EQ(read_file(tmp / "file"), "x");
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"file"}) << "nothing left behind";
}

// Sets or clears the immutable attribute; false where it is not allowed.
bool set_immutable(const fs::path& path, bool on) {
  // Read-only is enough for the ioctl, and an immutable file could not be opened for writing when
  // the flag is to be cleared.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  // The present flags are read first so that setting them back changes this one bit and keeps the
  // others.
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

// An immutable target refuses the rename with "operation not permitted"
// every time: the rename is tried 8 times with pauses of 5 to 100 ms.
TEST(WriteAtomic, RenameRefusedAsNotPermittedIsRetriedThenGivenUp) {
  TempDir tmp;
  write_file(tmp / "locked", "kept");
  if (!set_immutable(tmp / "locked", true)) GTEST_SKIP() << "cannot set the immutable attribute here";
  const auto start = std::chrono::steady_clock::now();
  auto written = write_atomic(tmp / "locked", "new");
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // Cleared before the first assertion: one that returned early would leave a file the temporary
  // folder could not delete.
  set_immutable(tmp / "locked", false);

  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().code(), EPERM);
  // Eight attempts have seven pauses between them, doubling up to the cap: 5 + 10 + 20 + 40 + 80 +
  // 100 + 100 = 355.
  EXPECT_GE(elapsed, std::chrono::milliseconds(355));  // the pauses alone
  EXPECT_EQ(read_file(tmp / "locked"), "kept");
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"locked"});
}

}  // namespace
}  // namespace sys
