#include "korvaled/server/checkout_watch.h"

#include <gtest/gtest.h>

#include "files/testing/git_test_repo.h"

namespace korvaled::server {
namespace {

// Each move is told once, at the first look after it; a folder outside a
// checkout is refused, and so is one past the most a connection watches.
TEST(CheckoutWatches, EachMoveIsToldOnceAtTheNextLook) {
  const files::testing::GitRepo repo;
  repo.init();
  repo.git({"commit", "-q", "--allow-empty", "-m", "first"});
  CheckoutWatches watches;
  ASSERT_TRUE(watches.watch("~/app", repo.path()));
  EXPECT_EQ(watches.moved(), std::vector<std::string>{});
  repo.git({"commit", "-q", "--allow-empty", "-m", "second"});
  EXPECT_EQ(watches.moved(), std::vector<std::string>{"~/app"});
  EXPECT_EQ(watches.moved(), std::vector<std::string>{});
  // Watched again: from its mark now.
  repo.git({"commit", "-q", "--allow-empty", "-m", "third"});
  ASSERT_TRUE(watches.watch("~/app", repo.path()));
  EXPECT_EQ(watches.moved(), std::vector<std::string>{});

  test_support::TempDir plain;
  EXPECT_EQ(watches.watch("~/plain", plain.path()).error().message, "the project folder is not in a git checkout");
  for (std::size_t i = 1; i < CheckoutWatches::kMost; ++i) {
    ASSERT_TRUE(watches.watch("~/app/" + std::to_string(i), repo.path()));
  }
  EXPECT_EQ(watches.watch("~/one-more", repo.path()).error().message,
            "this connection watches as many checkouts as it may");
  EXPECT_TRUE(watches.watch("~/app", repo.path())) << "watching one again is no new one";
}

}  // namespace
}  // namespace korvaled::server
