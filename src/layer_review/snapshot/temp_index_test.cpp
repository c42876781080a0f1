/*
 * Checks on a real temporary folder that each index gets its own private folder, that the folder
 * goes with its owner even after a move, and that copying refuses links, folders, missing sources
 * and existing targets. Both tests look at what is left on disk as well as at the returned value.
 */
#include "layer_review/snapshot/temp_index.h"

#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include <string>

#include "test_support/test_support.h"

namespace layer_review::snapshot_files {
namespace {

namespace fs = std::filesystem;

TEST(TempIndex, PrivateFolderPerIndexNamedByProcessAndCounterGoneWithTheOwner) {
  const test_support::TempDir root;
  fs::path first_folder;
  {
    auto first = TempIndex::make(root.path());
    auto second = TempIndex::make(root.path());
    ASSERT_TRUE(first && second);
    // Kept outside the block, though the assertions on it run while the owners still live.
    first_folder = first->path().parent_path();
    EXPECT_NE(first_folder, second->path().parent_path());
    EXPECT_EQ(first_folder.parent_path(), root.path());
    EXPECT_TRUE(first_folder.filename().string().starts_with("korvale-snapshot-"));
    EXPECT_EQ(test_support::mode_of(first_folder), 0700u);

    const std::string prefix = "korvale-snapshot-" + std::to_string(::getpid()) + "-";
    const std::string a = first->path().filename().string();
    const std::string b = second->path().filename().string();
    ASSERT_TRUE(a.starts_with(prefix) && a.ends_with(".idx")) << a;
    ASSERT_TRUE(b.starts_with(prefix) && b.ends_with(".idx")) << b;
    // Cuts the counter out of the name: the prefix ends with the dash after the pid, and 4 is the
    // length of ".idx".
    const auto number = [&](const std::string& name) {
      return std::stoul(name.substr(prefix.size(), name.size() - prefix.size() - 4));
    };
    // Compared as a difference, since the counter runs for the whole process and earlier indexes
    // may have raised it.
    EXPECT_EQ(number(b), number(a) + 1);

    // What git leaves there goes too.
    test_support::write_file(first->path(), "index");
    test_support::write_file(fs::path(first->path().string() + ".lock"), "lock");
    // `moved` is destroyed first and removes the folder with both files; the emptied `first` then
    // has nothing to remove.
    TempIndex moved(std::move(*first));
    EXPECT_EQ(moved.path().parent_path(), first_folder);
  }
  EXPECT_TRUE(test_support::names_in(root.path()).empty());
  // Making the path absolute does not need it to exist, so the failure comes from `mkdtemp`, which
  // creates no parent folders.
  const auto missing = TempIndex::make(root / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code(), ENOENT);
  EXPECT_EQ(missing.error().text(), "could not make a private folder in " + (root / "missing").string() +
                                        ": No such file or directory");
}

TEST(CopyIndex, NeverThroughALinkNorOverAnything) {
  const test_support::TempDir dir;
  test_support::write_file(dir / "index", "bytes");
  EXPECT_TRUE(copy_index(dir / "index", dir / "copy"));
  EXPECT_EQ(test_support::read_text(dir / "copy"), "bytes");
  EXPECT_EQ(test_support::mode_of(dir / "copy"), 0600u);

  fs::create_symlink(dir / "index", dir / "link");
  EXPECT_FALSE(copy_index(dir / "link", dir / "from-link"));
  EXPECT_FALSE(fs::exists(dir / "from-link"));
  // A link planted at the target is not written through.
  fs::create_symlink(dir / "victim", dir / "planted");
  // The link dangles, so following it would create "victim". `O_EXCL` fails on the link itself.
  EXPECT_FALSE(copy_index(dir / "index", dir / "planted"));
  EXPECT_FALSE(fs::exists(dir / "victim"));
  EXPECT_FALSE(copy_index(dir / "index", dir / "copy"));  // exists already
  // The failed copy must not have unlinked the file that was in its way.
  EXPECT_EQ(test_support::read_text(dir / "copy"), "bytes");
  EXPECT_FALSE(copy_index(dir / "missing", dir / "other"));
  // A folder can be opened for reading, so it is the regular-file check that refuses it, before
  // the target is created.
  EXPECT_FALSE(copy_index(dir.path(), dir / "other"));  // a folder
  EXPECT_FALSE(fs::exists(dir / "other"));
}

}  // namespace
}  // namespace layer_review::snapshot_files
