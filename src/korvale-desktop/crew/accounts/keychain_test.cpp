// The store against the system keychain: a Secret Service of the test's own
// (secrets/testing/secret_service.h). The process opens its keychain once,
// on the bus named at its first use, so each case runs in a process of its
// own: a death test re-runs this program for its statement, which makes the
// service before anything touches the keychain.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "korvale-desktop/crew/accounts/accounts_store.h"
#include "korvale-desktop/crew/accounts/testing/rig.h"
#include "secrets/keychain.h"
#include "secrets/testing/secret_service.h"
#include "test_support/test_support.h"

namespace korvale_desktop::crew::accounts {
namespace {

using secrets::testing::SecretService;

// What went wrong, or "" when nothing did.
std::string add_read_and_remove_a_pool() {
  SecretService service;
  service.start_keychain();
  test_support::TempDir root;
  desk::keychain_jobs::Worker worker("agent-accounts-keychain");
  auto store = Accounts::load(root.path(), {.keychain = std::make_shared<secrets::Keychain>(), .worker = &worker});
  const std::vector<std::string> keys = {"sk-real-key-0", "sk-real-key-1", "sk-real-key-2"};

  auto reply = store->add(testing::kClaude, "Pool", agents::accounts::KeyPool{3, true}, keys);
  if (!reply) return "refused: " + reply.error().text();
  auto added = reply->wait();
  if (!added) return "the add job never answered";
  if (!*added) return "not added: " + added->error().text();
  for (size_t i = 0; i < keys.size(); ++i) {
    const std::string user = "claude-code-1:key" + std::to_string(i);
    auto found = service.lookup(user);
    if (found != keys[i]) return "secret-tool found " + found.value_or("nothing") + " for " + user;
  }
  // A launch records the key it takes in the keys file.
  (void)store->for_launch(testing::claude_manifest(), "claude-code-1", "c:1", false);
  (void)worker.run<int>([] { return 0; }).wait();
  for (const auto name : {kAccountsFile, kKeysFile}) {
    const std::string text = test_support::read_text(root / name);
    if (text.empty()) return std::string(name) + " was not written";
    if (text.find("sk-real") != std::string::npos) return std::string(name) + " holds a key: " + text;
  }
  auto part = store->for_launch(testing::claude_manifest(), "claude-code-1", "c:1", false);
  if (testing::set_value(part, "ANTHROPIC_API_KEY") != keys[0]) return "the launch did not get the first key";

  auto removed = store->remove("claude-code-1");
  if (!removed) return "remove refused: " + removed.error().text();
  auto done = removed->wait();
  if (!done || !*done) return "not removed";
  if (auto left = service.lookup("claude-code-1:key1")) return "a removed key is still there";
  return "";
}

TEST(AgentAccountsKeychain, AThreeKeyPoolIsKeptInTheSystemKeychainAndNoKeyInAFile) {
  if (!SecretService::available()) {
    GTEST_SKIP() << "needs dbus-daemon, gnome-keyring-daemon and secret-tool (scripts/setup)";
  }
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const std::string failure = add_read_and_remove_a_pool();
        if (!failure.empty()) std::fprintf(stderr, "%s\n", failure.c_str());
        std::_Exit(failure.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace korvale_desktop::crew::accounts
