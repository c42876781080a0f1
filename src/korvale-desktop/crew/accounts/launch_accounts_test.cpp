/*
 * Checks how the store's answers reach a launch: a first call that starts a key read and has to
 * wait, a later one that gets the key, and refusals for an unknown account or no store at all.
 */
#include "korvale-desktop/crew/accounts/launch_accounts.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "korvale-desktop/crew/accounts/testing/rig.h"

namespace korvale_desktop::crew::accounts {
namespace {

using launch::LaunchError;
using testing::claude_manifest;
using testing::Rig;

TEST(AgentAccountsLaunch, AKeyBeingReadHoldsTheLaunchAndAFailureRefusesIt) {
  Rig rig;
  auto store = rig.open();
  ASSERT_TRUE(rig.add(*store, "Pool", agents::accounts::KeyPool{1, true}, {"sk-1"}));
  LaunchAccounts accounts(store);

  auto waiting = accounts.account_part(claude_manifest(), "claude-code-1", "c:1", false);
  ASSERT_FALSE(waiting);
  EXPECT_EQ(waiting.error(),
            (LaunchError{LaunchError::Kind::Waiting, "reading the key of Pool from the keychain"}));
  // Lets the worker finish the read; until its outcome is recorded, the same call would answer
  // Waiting again.
  rig.drain();
  auto part = accounts.account_part(claude_manifest(), "claude-code-1", "c:1", false);
  ASSERT_TRUE(part) << part.error().text;
  EXPECT_NE(std::ranges::find(part->set, std::pair<std::string, std::string>{"ANTHROPIC_API_KEY", "sk-1"}),
            part->set.end());

  // This id was never added, and gets the same refusal as a removed account.
  auto gone = accounts.account_part(claude_manifest(), "claude-code-9", "c:1", false);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), LaunchError::refused("its account was removed; choose another (right-click → Account)"));
}

TEST(AgentAccountsLaunch, BeforeTheStoreIsLoadedALaunchUnderAnAccountIsRefused) {
  // With no store, the refusal comes before the id is looked up.
  LaunchAccounts accounts;
  auto part = accounts.account_part(claude_manifest(), "claude-code-1", "c:1", false);
  ASSERT_FALSE(part);
  EXPECT_EQ(part.error(), LaunchError::refused("accounts are not loaded"));
}

}  // namespace
}  // namespace korvale_desktop::crew::accounts
