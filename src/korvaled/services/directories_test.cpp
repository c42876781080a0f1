/*
 * Checks the choice of roots, the listing of sub-folders with its refusals and size limit, and the
 * path comparison. Apart from the plain text comparisons, the tests build real folders in a
 * TempDir and use their canonical paths as roots, because list compares and returns resolved
 * paths.
 */
#include "korvaled/services/directories.h"

#include <gtest/gtest.h>

#include "test_support/test_support.h"

namespace korvaled::services::directories {
namespace {

namespace fs = std::filesystem;
namespace dir = host_wire::directory;
using test_support::TempDir;

// Reduces a listing to its names in listed order, so that tests can compare the sorting directly.
std::vector<std::string> names(const dir::Listed& listed) {
  std::vector<std::string> out;
  for (const auto& e : listed.entries) out.push_back(e.name);
  return out;
}

TEST(RunnableRoots, ComeFromTheVariableElseHome) {
  TempDir a;
  TempDir b;
  const auto canon = [](const fs::path& p) { return fs::canonical(p); };
  // A variable that is set but empty wins over a usable home folder and gives no roots.
  EXPECT_TRUE(runnable_roots(std::string(), a.path().string()).empty());
  EXPECT_EQ(runnable_roots(std::nullopt, a.path().string()), std::vector<fs::path>{canon(a.path())});
  EXPECT_TRUE(runnable_roots(std::nullopt, std::nullopt).empty());
  // The five pieces are a good folder, a relative name, an empty piece, a missing folder and a
  // second good folder. Only the first and last survive, in that order.
  const std::string list = a.path().string() + ":relative::" + (a / "missing").string() + ":" + b.path().string();
  EXPECT_EQ(runnable_roots(list, std::nullopt), (std::vector<fs::path>{canon(a.path()), canon(b.path())}));
}

TEST(DirectoryList, ListsSubfoldersInsideTheRootsOnly) {
  TempDir root_dir;
  // The temporary folder may itself be reached through a link; without canonical the expected
  // texts could differ from the resolved ones.
  const fs::path root = fs::canonical(root_dir.path());
  for (const char* d : {"A", "b", ".git", "a", "sub/deeper"}) fs::create_directories(root / d);
  test_support::write_file(root / "file.txt", "x");
  fs::create_directory_symlink(root / "b", root / "link");
  const std::vector<fs::path> roots{root};

  auto top = list(dir::List{}, roots);
  ASSERT_TRUE(top) << top.error().message;
  EXPECT_EQ(top->directory, root.string());
  // The parent of the only root lies outside the roots, so it is not offered as a way up.
  EXPECT_EQ(top->parent, std::nullopt);
  const auto got = names(*top);
  // Equal lower-cased names keep the system's order, whichever it was.
  ASSERT_EQ(got.size(), 5u);
  // The first two entries are "A" and "a" in either order, so the comparison starts at the third.
  // The count of five already shows that file.txt and the link to "b" are left out.
  EXPECT_EQ(std::vector<std::string>(got.begin() + 2, got.end()), (std::vector<std::string>{"b", "sub", ".git"}));
  EXPECT_TRUE(top->entries.back().hidden);

  // The folder and `enter` are joined to root/sub. Its parent is the root, which is allowed and
  // therefore reported.
  auto entered = list(dir::List{root.string(), "sub"}, roots);
  ASSERT_TRUE(entered);
  EXPECT_EQ(entered->parent, root.string());
  EXPECT_EQ(names(*entered), std::vector<std::string>{"deeper"});

  for (const char* bad : {"..", ".", "a/b", ""}) {
    EXPECT_EQ(list(dir::List{root.string(), std::string(bad)}, roots).error().message,
              "not a folder name: \"" + std::string(bad) + "\"");
  }
  EXPECT_EQ(list(dir::List{"relative", std::nullopt}, roots).error().message, "not an absolute path");
  // The link points to a folder inside the roots, so it is refused for being a link and not for
  // where it leads.
  EXPECT_EQ(list(dir::List{(root / "link").string(), std::nullopt}, roots).error().message,
            "a symlinked folder is not listed");
  EXPECT_EQ(list(dir::List{root.parent_path().string(), std::nullopt}, roots).error().message,
            "outside the folders this host allows");
  EXPECT_EQ(list(dir::List{(root / "file.txt").string(), std::nullopt}, roots).error().message, "not a folder");
  EXPECT_EQ(list(dir::List{}, {}).error().message, "this host allows no project folders");
  // Every refusal reaches the desktop as not_found.
  EXPECT_EQ(list(dir::List{}, {}).error().code, host_wire::ErrorCode::NotFound);
  // Only the path in front of the message is compared, since the rest is the system's own error
  // text.
  EXPECT_TRUE(list(dir::List{(root / "nope").string(), std::nullopt}, roots)
                  .error()
                  .message.starts_with((root / "nope").string() + ": "));
}

TEST(DirectoryList, StopsAtTwoThousandSubfolders) {
  // Tries both sides of the limit: 2000 folders fit without truncation, while 2001 give 2000
  // entries and the flag.
  for (std::size_t count : {kListingLimit, kListingLimit + 1}) {
    TempDir root_dir;
    const fs::path root = fs::canonical(root_dir.path());
    for (std::size_t i = 0; i < count; ++i) fs::create_directory(root / ("d" + std::to_string(i)));
    auto listed = list(dir::List{}, {root});
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->entries.size(), kListingLimit);
    EXPECT_EQ(listed->truncated, count > kListingLimit);
  }
}

TEST(DirectoryInside, ComparesWholeComponents) {
  EXPECT_TRUE(inside("/home/ann/src", {"/home/ann"}));
  EXPECT_TRUE(inside("/home/ann", {"/home/ann"}));
  // The first nine characters match the root, but the next one is 'a' and not '/', so this is a
  // sibling.
  EXPECT_FALSE(inside("/home/anna", {"/home/ann"}));
  EXPECT_TRUE(inside("/x", {"/"}));
}

}  // namespace
}  // namespace korvaled::services::directories
