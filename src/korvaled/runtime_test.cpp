#include "korvaled/runtime.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/sys/unix_socket.h"
#include "test_support/test_support.h"

namespace korvaled::runtime {
namespace {

unsigned mode_of(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(Runtime, FolderIsRestrictedEvenWhenItExisted) {
  test_support::TempDir temp;
  const auto run = temp / "state" / "run";
  std::filesystem::create_directories(run);
  ::chmod(run.c_str(), 0755);
  ASSERT_TRUE(secure_runtime_dir(run));
  EXPECT_EQ(mode_of(run), 0700u);
}

TEST(Runtime, TokensAreTwoVersionFourUuids) {
  auto a = generate_token();
  auto b = generate_token();
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  ASSERT_EQ(a->size(), 64u);
  for (const size_t half : {size_t{0}, size_t{32}}) {
    EXPECT_EQ((*a)[half + 12], '4') << *a;
    EXPECT_NE(std::string("89ab").find((*a)[half + 16]), std::string::npos) << *a;
  }
  EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(Runtime, SecretsAreOwnerOnlyAndReplaced) {
  test_support::TempDir temp;
  const auto path = temp / "korvaled.token";
  test_support::write_file(path, "old");
  ::chmod(path.c_str(), 0644);
  ASSERT_TRUE(write_secret(path, "new-secret"));
  EXPECT_EQ(test_support::read_text(path), "new-secret");
  EXPECT_EQ(mode_of(path), 0600u);
}

TEST(Runtime, AddressTexts) {
  EXPECT_EQ(Address::unix_socket("/r/korvaled.sock").text(), "unix:/r/korvaled.sock");
  EXPECT_EQ(Address::unix_socket(std::string("/r/\xff.sock")).text(), "unix:/r/\xef\xbf\xbd.sock");
  EXPECT_EQ(Address::parse("pipe:name")->text(), "pipe:name");
  EXPECT_EQ(Address::parse("tcp:1").error(), "unknown korvaled address tcp:1");
}

TEST(Runtime, ListenReplacesALeftoverSocketAndRemovesItsFile) {
  test_support::TempDir temp;
  const auto path = temp / "korvaled.sock";
  {
    // A service that was killed left its socket file behind.
    auto leftover = sys::unix_listen(path.string(), 0644);
    ASSERT_TRUE(leftover);
    (void)leftover->release();
  }
  {
    auto listener = listen(Address::unix_socket(path));
    ASSERT_TRUE(listener) << listener.error().render();
    EXPECT_EQ(mode_of(path), 0600u);
  }
  EXPECT_FALSE(std::filesystem::exists(path)) << "a listener dropped at start-up removes its file";

  auto nul = listen(Address::unix_socket(std::string("/tmp/a\0b", 8)));
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error().causes.at(0), "filesystem paths cannot contain interior nuls");
}

}  // namespace
}  // namespace korvaled::runtime
