/*
 * Runs tighten_data_folder on real folder trees and compares modes afterwards. Left builds a tree
 * with overly wide modes, a project checkout and links leading outside; one test checks what has
 * to be narrowed, another what has to stay. The last covers a data folder that is itself a
 * project, and one that does not exist.
 */
#include "store/tighten.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "test_support/test_support.h"

namespace store::tighten {
namespace {

using test_support::TempDir;
using test_support::write_file;
namespace fs = std::filesystem;

using test_support::mode_of;

// The S_IFDIR bit selects a folder over a file. The separate chmod sets the exact mode, which
// creation alone would leave subject to the umask.
void put(const fs::path& path, mode_t mode) {
  if (mode & S_IFDIR) {
    fs::create_directories(path);
  } else {
    write_file(path, "x");
  }
  ::chmod(path.c_str(), mode & 07777);
}

// A data folder as an older build left it, beside a project and a user's
// own files that links inside it point at.
struct Left {
  // Has to come before data and outside, whose initializers use it.
  TempDir dir;
  fs::path data = dir / "data";
  fs::path outside = dir / "own";
  Left() {
    put(outside, S_IFDIR | 0755);
    put(outside / "notes.txt", 0644);
    put(data, S_IFDIR | 0755);
    put(data / "workspace-groups.json", 0644);
    put(data / "desktop-id", 0664);
    // Already private, so it must not add to the changed count.
    put(data / "secret", 0600);
    put(data / "workspaces", S_IFDIR | 0755);
    put(data / "workspaces/w1.json", 0666);
    put(data / "logs", S_IFDIR | 0775);
    put(data / "logs/desktop.2025-01-01.log", 0644);
    put(data / "bin", S_IFDIR | 0755);
    put(data / "bin/tool", 0755);
    // A layer's checkout of the project: the project's own modes.
    for (const char* folder : {"worktrees", "worktrees/w1", "worktrees/w1/main", "worktrees/w1/main/checkouts",
                               "worktrees/w1/main/checkouts/fix"}) {
      put(data / folder, S_IFDIR | 0755);
    }
    // A plain file here, as in a git worktree, and a folder in the project test below; either one
    // marks a checkout.
    put(data / "worktrees/w1/main/checkouts/fix/.git", 0644);
    put(data / "worktrees/w1/main/checkouts/fix/src", S_IFDIR | 0755);
    put(data / "worktrees/w1/main/checkouts/fix/src/main.c", 0644);
    fs::create_symlink(outside / "notes.txt", data / "link-to-file");
    fs::create_directory_symlink(outside, data / "link-to-folder");
  }
};

TEST(TightenDataFolder, GroupAndOthersLoseEveryBitAndTheOwnerKeepsTheirs) {
  Left left;
  const Tightened done = tighten_data_folder(left.data);
  struct Case {
    const char* path;
    mode_t mode;
  };
  for (const Case& c : {Case{"", 0700}, Case{"workspace-groups.json", 0600}, Case{"desktop-id", 0600},
                        Case{"secret", 0600}, Case{"workspaces", 0700}, Case{"workspaces/w1.json", 0600},
                        Case{"logs", 0700}, Case{"logs/desktop.2025-01-01.log", 0600}, Case{"bin", 0700},
                        Case{"bin/tool", 0700}, Case{"worktrees", 0700}, Case{"worktrees/w1/main/checkouts", 0700}}) {
    EXPECT_EQ(mode_of(left.data / c.path), c.mode) << c.path;
  }
  // The data folder, five files (groups, desktop-id, w1.json, the log, the tool) and seven folders
  // (workspaces, logs, bin, and worktrees down to checkouts) make 13. Adding an entry with wide
  // modes to Left changes this number.
  EXPECT_EQ(done.changed, 13u);
  EXPECT_EQ(done.failed, 0u) << done.first_error.value_or("");
  EXPECT_EQ(tighten_data_folder(left.data).changed, 0u) << "nothing left to do the second time";
}

TEST(TightenDataFolder, LinksProjectCheckoutsAndWhatLiesOutsideAreLeftAlone) {
  Left left;
  (void)tighten_data_folder(left.data);
  struct Case {
    fs::path path;
    mode_t mode;
  };
  // Its parent checkouts is narrowed to 0700, but the walk stops here, so the .git file and
  // everything beside it keep their modes.
  const fs::path checkout = left.data / "worktrees/w1/main/checkouts/fix";
  for (const Case& c :
       {Case{left.outside, 0755}, Case{left.outside / "notes.txt", 0644}, Case{checkout, 0755},
        Case{checkout / ".git", 0644}, Case{checkout / "src", 0755}, Case{checkout / "src/main.c", 0644}}) {
    // The outside entries are reachable from the data folder only through the two links, so a
    // changed mode there would mean a link was followed.
    EXPECT_EQ(mode_of(c.path), c.mode) << c.path;
  }
  EXPECT_TRUE(fs::is_symlink(left.data / "link-to-file"));
}

TEST(TightenDataFolder, AFolderThatIsAProjectIsNotTouchedAndAMissingOneIsAFailure) {
  TempDir dir;
  put(dir / "project", S_IFDIR | 0755);
  put(dir / "project/.git", S_IFDIR | 0755);
  put(dir / "project/README", 0644);
  // The .git check comes before any narrowing, so not even the top folder is changed.
  EXPECT_EQ(tighten_data_folder(dir / "project").changed, 0u);
  EXPECT_EQ(mode_of(dir / "project"), 0755u);
  EXPECT_EQ(mode_of(dir / "project/README"), 0644u);

  // Failing to open the folder itself is counted as one failure, and the error gives the path
  // followed by the call that failed.
  const Tightened missing = tighten_data_folder(dir / "nowhere");
  EXPECT_EQ(missing.failed, 1u);
  ASSERT_TRUE(missing.first_error);
  EXPECT_TRUE(missing.first_error->starts_with((dir / "nowhere").string() + ": open: ")) << *missing.first_error;
}

}  // namespace
}  // namespace store::tighten
