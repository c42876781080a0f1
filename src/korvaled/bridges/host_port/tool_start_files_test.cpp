#include "korvaled/bridges/host_port/tool_start_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "test_support/test_support.h"

namespace korvaled::bridges {
namespace {

namespace fs = std::filesystem;

unsigned mode_of(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

TEST(ToolStartFiles, WritesEveryFilePrivatelyAndMendsWhatWasLost) {
  test_support::TempDir temp;
  const fs::path folder = temp / "shell-start";
  ToolStartFiles files(folder, "/opt/k/bin");
  ASSERT_EQ(files.ensure(), folder);
  EXPECT_EQ(mode_of(folder), 0700u);
  const auto expected = pty::start_files::keeping_on_path("/opt/k/bin");
  for (const auto& sub : pty::start_files::folders()) EXPECT_EQ(mode_of(folder / sub), 0700u) << sub;
  for (const auto& file : expected) {
    EXPECT_EQ(test_support::read_file(folder / file.name), file.text) << file.name;
    EXPECT_EQ(mode_of(folder / file.name), 0600u) << file.name;
  }

  // Lost, changed, opened up or replaced by a link: written again, and the
  // link's target is left as it was.
  test_support::write_file(temp / "elsewhere", "untouched");
  fs::remove(folder / expected[0].name);
  test_support::write_file(folder / expected[1].name, "changed");
  ASSERT_EQ(::chmod((folder / expected[2].name).c_str(), 0644), 0);
  fs::remove(folder / expected[3].name);
  fs::create_symlink(temp / "elsewhere", folder / expected[3].name);
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  ASSERT_EQ(files.ensure(), folder);
  EXPECT_EQ(mode_of(folder), 0700u);
  for (const auto& file : expected) {
    EXPECT_EQ(test_support::read_file(folder / file.name), file.text) << file.name;
    EXPECT_EQ(mode_of(folder / file.name), 0600u) << file.name;
  }
  EXPECT_EQ(test_support::read_file(temp / "elsewhere"), "untouched");
}

TEST(ToolStartFiles, RefusesAFolderItCannotTrust) {
  struct Case {
    std::string name;
    std::function<void(const fs::path& folder, const fs::path& elsewhere)> make;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"a link to a folder", [](const fs::path& f, const fs::path& e) { fs::create_symlink(e, f); },
       "is a symbolic link"},
      {"a file", [](const fs::path& f, const fs::path&) { test_support::write_file(f, ""); }, "is not a folder"},
      {"a link as the zsh folder",
       [](const fs::path& f, const fs::path& e) {
         fs::create_directory(f);
         fs::create_symlink(e, f / "zsh");
       },
       "is a symbolic link"},
  };
  for (const auto& c : cases) {
    test_support::TempDir temp;
    const fs::path folder = temp / "shell-start";
    fs::create_directory(temp / "elsewhere");
    c.make(folder, temp / "elsewhere");
    ToolStartFiles files(folder, "/opt/k/bin");
    const auto made = files.ensure();
    ASSERT_FALSE(made) << c.name;
    EXPECT_NE(made.error().text().find(c.error), std::string::npos) << c.name << ": " << made.error().text();
    EXPECT_EQ(made.error().code, Error::Code::Refused) << c.name;
    EXPECT_TRUE(test_support::names_in(temp / "elsewhere").empty()) << c.name << ": written through the link";
  }
  if (test_support::running_as_root()) {
    test_support::TempDir temp;
    const fs::path folder = temp / "shell-start";
    fs::create_directory(folder);
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    const auto made = ToolStartFiles(folder, "/opt/k/bin").ensure();
    ASSERT_FALSE(made);
    EXPECT_NE(made.error().text().find("belongs to another user"), std::string::npos) << made.error().text();
    EXPECT_EQ(made.error().code, Error::Code::Refused);
    EXPECT_TRUE(test_support::names_in(folder).empty());
  }
}

}  // namespace
}  // namespace korvaled::bridges
