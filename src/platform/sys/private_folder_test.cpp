/*
 * Tests private_folder on real folders, with a fresh temporary parent for each case. A missing
 * folder must come out as 0700 and be accepted when asked for again. Anything unsuitable planted
 * at the name must be refused with the reason in the error text, and planted folders must keep
 * their mode.
 */
#include "platform/sys/private_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "test_support/test_support.h"

namespace sys {
namespace {

using test_support::mode_of;
using test_support::TempDir;
namespace fs = std::filesystem;

TEST(PrivateFolder, AMissingFolderIsMadeForItsOwnerAloneWhateverTheUmask) {
  for (const unsigned mask : {0u, 022u, 0777u}) {
    TempDir tmp;
    // Set after the temporary folder is made, so the mask bears on private_folder's work and not
    // on the parent.
    test_support::ScopedUmask umask(mask);
    ASSERT_TRUE(private_folder(tmp / "korvale", ::geteuid())) << "umask " << mask;
    EXPECT_EQ(mode_of(tmp / "korvale"), 0700u) << "umask " << mask;
    EXPECT_TRUE(private_folder(tmp / "korvale", ::geteuid())) << "taken again as it is";
  }
}

// What another user, or an earlier mistake, may have left at the name: each
// is refused with a sentence naming the folder, and left as it was.
TEST(PrivateFolder, ALinkAFileAWideFolderOrAnotherUsersFolderIsRefused) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> plant;
    const char* says;
    unsigned mode_after;  // of the name itself, 0 when not a plain folder
  };
  const uid_t me = ::geteuid();
  const uid_t other = me == 0 ? 4242 : me;  // only root can give a folder away
  const Case cases[] = {
      {"a link to a folder of ours",
       [](const fs::path& at) {
         // The target would pass by itself, being ours and 0700, so only the link can be the
         // reason for the refusal.
         fs::create_directory(at.string() + "-real");
         ::chmod((at.string() + "-real").c_str(), 0700);
         fs::create_directory_symlink(at.string() + "-real", at);
       },
       "is a symbolic link", 0},
      {"a dangling link",
       [](const fs::path& at) { fs::create_directory_symlink(at.string() + "-nowhere", at); },
       "is a symbolic link", 0},
      {"a file", [](const fs::path& at) { test_support::write_file(at, "x"); }, "is not a folder", 0},
      {"a folder others may enter",
       [](const fs::path& at) {
         // The chmod that follows sets the exact mode, which a umask could have cut at creation;
         // 0755 & 077 leaves 055, so the folder counts as open.
         fs::create_directory(at);
         ::chmod(at.c_str(), 0755);
       },
       "is open to other users (mode 0755)", 0755},
      {"a folder its group may write",
       [](const fs::path& at) {
         fs::create_directory(at);
         ::chmod(at.c_str(), 0770);
       },
       "is open to other users (mode 0770)", 0770},
      {"another user's folder",
       [other](const fs::path& at) {
         // Mode 0700 leaves the owner as the only ground for refusal; a group of -1 tells chown to
         // keep the group.
         fs::create_directory(at);
         ::chmod(at.c_str(), 0700);
         (void)!::chown(at.c_str(), other, static_cast<gid_t>(-1));
       },
       "belongs to another user (uid 4242)", 0700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without root the chown gives the folder to its present owner, so it would be accepted and
    // the case would prove nothing.
    if (std::string_view(c.says).starts_with("belongs") && me != 0) continue;  // needs root to plant
    TempDir tmp;
    const fs::path at = tmp / "korvale-1000";
    c.plant(at);
    auto taken = private_folder(at, me);
    ASSERT_FALSE(taken);
    EXPECT_NE(taken.error().text().find(at.string() + " " + c.says), std::string::npos) << taken.error().text();
    if (c.mode_after != 0) {
      EXPECT_EQ(mode_of(at), c.mode_after) << "a refused folder is left as it was";
    }
  }
}

TEST(PrivateFolder, AFolderWithoutItsParentIsAnError) {
  TempDir tmp;
  // mkdir makes one level only, so the missing parent comes back as ENOENT.
  auto taken = private_folder(tmp / "missing" / "korvale", ::geteuid());
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().code(), ENOENT);
}

}  // namespace
}  // namespace sys
