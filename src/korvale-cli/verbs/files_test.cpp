/*
 * Exercises the tilde expansion by itself, then the whole verb against real temporary folders with
 * a made-up environment. The cases cover order and filtering, the wording of refusals, and the two
 * ways a folder can have nothing to list.
 */
#include "korvale-cli/verbs/files.h"

#include <sys/stat.h>
#include <sys/time.h>

#include <gtest/gtest.h>

#include "korvale-cli/testing/test_tool.h"
#include "test_support/test_support.h"

namespace korvale_cli::files {
namespace {

using korvale_cli::testing::TestTool;
using Env = std::map<std::string, std::string>;

// Sets both times to a whole second, so two files can be given exactly equal times. ASSERT_EQ
// needs a function returning void, and a failure leaves only this helper, not the test that called
// it.
void set_mtime(const std::filesystem::path& path, time_t seconds) {
  const timeval times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::lutimes(path.c_str(), times), 0);
}

TEST(ToolFiles, TildeExpansion) {
  EXPECT_EQ(expanded("~", "/home/ada"), "/home/ada");
  EXPECT_EQ(expanded("~/shared", "/home/ada"), "/home/ada/shared");
  // Mixed and repeated separators after the tilde collapse, so the rest still lands under the home
  // folder.
  EXPECT_EQ(expanded("~//\\shared", "/home/ada"), "/home/ada/shared");
  // Another user's home is not looked up; the text comes back as it was.
  EXPECT_EQ(expanded("~bob/shared", "/home/ada"), "~bob/shared");
  EXPECT_EQ(expanded("~/shared", std::nullopt), "~/shared");
  EXPECT_EQ(expanded("/srv/x", "/home/ada"), "/srv/x");
}

TEST(ToolFiles, ListsRegularFilesOldestFirst) {
  test_support::TempDir temp;
  const auto shared = temp.path() / "home" / ".korvale" / "files";
  test_support::write_file(shared / "b.txt", "b");
  test_support::write_file(shared / "a.txt", "a");
  test_support::write_file(shared / "c.txt", "c");
  // The hidden file, the folder and the link made here must all be missing from the listing.
  test_support::write_file(shared / ".hidden", "h");
  std::filesystem::create_directories(shared / "folder");
  std::filesystem::create_symlink(shared / "a.txt", shared / "link.txt");
  set_mtime(shared / "b.txt", 1000);
  set_mtime(shared / "a.txt", 2000);
  // Same second as a.txt, so the path has to decide: b (1000) comes first, then a and c (both
  // 2000) by name.
  set_mtime(shared / "c.txt", 2000);

  TestTool t(Env{{"KORVALE_FILES", "~/.korvale/files"}, {"HOME", (temp.path() / "home").string()}});
  const std::string root = (temp.path() / "home").string();
  EXPECT_EQ(run(t.tool, {}),
            root + "/.korvale/files/b.txt\n" + root + "/.korvale/files/a.txt\n" + root + "/.korvale/files/c.txt\n");
}

TEST(ToolFiles, Refusals) {
  const std::string restart = "this terminal doesn't know the canvas's shared files; restart it from Korvale";
  TestTool unset;
  EXPECT_EQ(run(unset.tool, {}).error(), restart);
  TestTool blank(Env{{"KORVALE_FILES", " \t "}});
  EXPECT_EQ(run(blank.tool, {}).error(), restart);
  const std::vector<std::string> extra = {"x"};
  // This tool's setting is blank as well, so getting the usage text shows that the words are
  // checked before the environment.
  EXPECT_EQ(run(blank.tool, extra).error(), "usage: korvale files");

  // A folder that is there but is no folder, untrimmed in the text.
  test_support::TempDir temp;
  test_support::write_file(temp.path() / "plain", "x");
  // The parent is a regular file, so opening the folder fails with ENOTDIR. ENOENT would have
  // given an empty listing instead of an error. The trailing space must survive, which is why the
  // expected text has two spaces before "can't".
  TestTool spaced(Env{{"KORVALE_FILES", (temp.path() / "plain").string() + "/files "}});
  EXPECT_EQ(run(spaced.tool, {}).error(),
            (temp.path() / "plain").string() + "/files  can't be read: Not a directory (os error 20)");
}

// Nothing shared yet: a project whose shared folder was never made, or one
// made empty, lists nothing.
TEST(ToolFiles, NothingSharedListsNothing) {
  test_support::TempDir temp;
  std::filesystem::create_directories(temp.path() / "empty");
  // The first folder does not exist and the second exists with nothing in it; both must succeed
  // with empty output.
  for (const auto& folder : {temp.path() / "proj" / ".korvale" / "files", temp.path() / "empty"}) {
    TestTool tool(Env{{"KORVALE_FILES", folder.string()}});
    EXPECT_EQ(run(tool.tool, {}), "") << folder;
  }
}

}  // namespace
}  // namespace korvale_cli::files
