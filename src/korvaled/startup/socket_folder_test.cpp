/*
 * Tests the socket key and the choice of folder on real folders under a temporary directory. The
 * effective user id is passed in as the service's own, so the ownership checks see folders this
 * process made. Modes are set explicitly, and the results are compared by parent path, key and
 * mode.
 */
#include "korvaled/startup/socket_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "test_support/test_support.h"

namespace korvaled::startup {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

// One folder is reached directly, through a link and through "..", and has to give one key each
// time; a sibling folder has to give another.
TEST(SocketFolder, EachDataFolderHasItsOwnFolderWhicheverPathLeadsToIt) {
  TempDir tmp;
  fs::create_directories(tmp / "a");
  fs::create_directories(tmp / "b");
  fs::create_directory_symlink(tmp / "a", tmp / "link");
  const std::string a = socket_key(tmp / "a");
  EXPECT_EQ(a.size(), 16u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos) << a;
  EXPECT_NE(a, socket_key(tmp / "b"));
  EXPECT_EQ(a, socket_key(tmp / "link"));
  EXPECT_EQ(a, socket_key(tmp / "b" / ".." / "a"));
}

// Where the sockets go for each runtime folder; the shared temporary
// folder is a test folder here.
TEST(SocketFolder, TheRuntimeFolderWhenItIsFitElseTheTemporaryOne) {
  TempDir tmp;
  const uid_t me = ::geteuid();
  const fs::path temp = tmp / "tmp";
  fs::create_directories(temp);
  const fs::path own_temp = temp / ("korvale-" + std::to_string(me));
  // The mode is set by chmod after creation, so the umask has no say in it.
  auto folder_with = [&](const fs::path& made, unsigned mode) {
    fs::create_directories(made);
    ::chmod(made.c_str(), mode);
    return made;
  };
  struct Case {
    const char* what;
    std::optional<fs::path> runtime;
    fs::path parent;
  };
  // "private" needs a short test directory: "/xdg/korvale/", the 16-digit key, a slash and a
  // 39-byte name take 69 of the 107 bytes, leaving 38. "too deep" fails wherever the test runs,
  // since its 70-byte name alone passes the 67 bytes a folder may have.
  const Case cases[] = {
      {"none", std::nullopt, own_temp},
      {"private", folder_with(tmp / "xdg", 0700), tmp / "xdg" / "korvale"},
      {"open to others", folder_with(tmp / "open", 0711), own_temp},
      {"relative", fs::path("xdg"), own_temp},
      {"missing", tmp / "missing", own_temp},
      {"not UTF-8", folder_with(tmp / "bad-\xff", 0700), own_temp},
      {"too deep", folder_with(tmp / std::string(70, 'd'), 0700), own_temp},
  };
  for (const Case& c : cases) {
    // The state folder is never created, so this also covers a key taken from a missing path.
    auto got = socket_folder(tmp / "state", SocketPlaces{c.runtime, temp, me});
    ASSERT_TRUE(got) << c.what << ": " << got.error().message;
    EXPECT_EQ(got->parent_path(), c.parent) << c.what;
    EXPECT_EQ(got->filename(), socket_key(tmp / "state")) << c.what;
    EXPECT_EQ(test_support::mode_of(*got), 0700u) << c.what;
    EXPECT_EQ(test_support::mode_of(got->parent_path()), 0700u) << c.what;
  }
}

TEST(SocketFolder, AFolderOfOursThatIsOpenToOthersIsRefusedWithWhatToDo) {
  TempDir tmp;
  const uid_t me = ::geteuid();
  const fs::path own_temp = tmp / ("korvale-" + std::to_string(me));
  fs::create_directories(own_temp);
  ::chmod(own_temp.c_str(), 0777);
  auto got = socket_folder(tmp / "state", SocketPlaces{std::nullopt, tmp.path(), me});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message,
            "no safe folder for korvaled's sockets: " + own_temp.string() +
                " is open to other users (mode 0777), not 0700; remove it and korvaled makes it anew");
  // Refusal of the outer folder stops the work before the keyed folder is made in it.
  EXPECT_TRUE(test_support::names_in(own_temp).empty());
}

}  // namespace
}  // namespace korvaled::startup
