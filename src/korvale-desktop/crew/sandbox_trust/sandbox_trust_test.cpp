/*
 * Checks repository keys, the trust records for sandbox setups, layer commands and merge tests,
 * and the palette's trust command against real files in a temporary folder. The usual path is a
 * refused or recorded first check, then a trust call, then a check that passes, with the error
 * kind and the user's text compared on the way. Calls share state only through the JSON file, so
 * several tests overwrite it with broken text to reach the refusals for an unreadable record.
 */
#include "korvale-desktop/crew/sandbox_trust/sandbox_trust.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "layers/setup/config.h"
#include "test_support/test_support.h"

namespace korvale_desktop::crew::sandbox_trust {
namespace {

namespace fs = std::filesystem;

// Two different texts with the length of a real fingerprint. check takes the fingerprint as a
// plain string, so no setup has to be hashed here.
const std::string kA(64, 'a');
const std::string kB(64, 'b');

// GoogleTest builds a new fixture object for each test, so every test gets its own temporary
// folder and no record carries over.
class SandboxTrust : public ::testing::Test {
 public:
  // Git is not run: repository_key looks only at the kind of ".git", its "gitdir:" line and the
  // folder names. The state folder is not made here, so the first save has to create it.
  void SetUp() override { fs::create_directories(project() / ".git" / "worktrees" / "task-1"); }
  fs::path state() const { return dir / "state"; }
  fs::path project() const { return dir / "p"; }
  fs::path file() const { return state() / kFileName; }
  test_support::TempDir dir;
};

TEST_F(SandboxTrust, EveryWorktreeOfARepositoryHasOneKey) {
  const fs::path layer = dir / "layer";
  // The first line lacks "gitdir:" and must be skipped. The named path's parent is called
  // "worktrees", so the key is two levels up, at "p/.git".
  test_support::write_file(
      layer / ".git", "# written by git\ngitdir: " + (project() / ".git" / "worktrees" / "task-1").string() + "\n");
  // The expected key is canonical too, because the temporary folder may itself be reached through
  // a symbolic link.
  const std::string key = fs::canonical(project() / ".git").string();
  EXPECT_EQ(repository_key(project()), key);
  EXPECT_EQ(repository_key(layer), key);

  const fs::path slash = dir / "slash";
  // With the final slash the path's last part is empty. Unless that is dropped first, the parent
  // is "task-1" instead of "worktrees" and the key stays inside the worktree entry.
  test_support::write_file(slash / ".git", "gitdir: " + (project() / ".git" / "worktrees" / "task-1").string() + "/\n");
  EXPECT_EQ(repository_key(slash), key);

  const fs::path relative = dir / "relative";
  // A relative path counts from the worktree's folder, not from the working folder. The missing
  // final newline also shows that the last line is still read.
  test_support::write_file(relative / ".git", "gitdir: ../p/.git/worktrees/task-1");
  EXPECT_EQ(repository_key(relative), key);

  const fs::path plain = dir / "plain";
  fs::create_directories(plain);
  EXPECT_EQ(repository_key(plain), fs::canonical(plain).string());
}

TEST_F(SandboxTrust, TheFirstStartRecordsAChangeIsRefusedUntilTrusted) {
  // No file exists yet, so this check passes and records kA.
  ASSERT_TRUE(check(state(), project(), kA));
  const std::string key = repository_key(project());
  EXPECT_EQ(test_support::read_text(file()), "{\n  \"" + key + "\": \"" + kA + "\"\n}");
  struct stat mode {};
  ASSERT_EQ(::stat(file().c_str(), &mode), 0);
  // Only the owner may read or write the record.
  EXPECT_EQ(mode.st_mode & 0777, 0600u);
  const std::string before = test_support::read_text(file());
  ASSERT_TRUE(check(state(), project(), kA));
  EXPECT_EQ(test_support::read_text(file()), before);

  auto changed = check(state(), project(), kB);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().kind(), TrustError::Kind::SetupChanged);
  EXPECT_EQ(changed.error().text(),
            "this project's sandbox setup changed since agents last started here (.korvale/layers.toml, its dev "
            "container or Dockerfile). Review the change, then choose “Trust this project's sandbox setup” in the "
            "command palette, then restart the agent (right-click → Restart)");
  // A refused check must not record the new fingerprint, or simply trying again would pass without
  // the user's consent.
  EXPECT_EQ(test_support::read_text(file()), before);
  // Replaces kA under the same key, which is why the next check passes with kB.
  ASSERT_TRUE(trust(state(), project(), kB));
  EXPECT_TRUE(check(state(), project(), kB));
}

TEST_F(SandboxTrust, HostValuesAndAnUnreadableRecordAsk) {
  auto first = check(state(), project(), kA, /*first_use_asks=*/true);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().kind(), TrustError::Kind::SetupPassesHost);
  EXPECT_TRUE(first.error().text().starts_with("this project's sandbox setup passes values of this computer"))
      << first.error().text();
  // Nothing may be recorded on this refusal either: the next start would find its own fingerprint
  // and pass.
  EXPECT_FALSE(fs::exists(file()));

  // Valid JSON of the wrong type, text that is not JSON, and an object whose value is not a
  // string.
  for (const char* broken : {"[]", "{not json", "{\"k\": 5}"}) {
    test_support::write_file(file(), broken);
    // load gives the same empty map as for a missing file. check has to tell the two apart, or a
    // damaged record would pass as a first start.
    EXPECT_TRUE(load(state()).empty()) << broken;
    auto refused = check(state(), project(), kA);
    ASSERT_FALSE(refused) << broken;
    EXPECT_EQ(refused.error().kind(), TrustError::Kind::SetupUnreadable) << broken;
    EXPECT_TRUE(
        refused.error().text().starts_with("the record of trusted sandbox setups (sandbox-trust.json) can't be read"))
        << refused.error().text();
    EXPECT_EQ(test_support::read_text(file()), broken);  // kept as it was until the user trusts
  }
  // The file still holds the last broken text, and trusting replaces it with a readable record.
  ASSERT_TRUE(trust(state(), project(), kA));
  EXPECT_TRUE(check(state(), project(), kA));
}

TEST_F(SandboxTrust, SavingWritesSortedPrettyJsonOrFails) {
  ASSERT_TRUE(save(state(), {}));
  EXPECT_EQ(test_support::read_text(file()), "{}");
  // Given as b, a and written as a, b: std::map orders its keys, so equal records give equal
  // bytes.
  ASSERT_TRUE(save(state(), {{"b", "2"}, {"a", "1"}}));
  EXPECT_EQ(test_support::read_text(file()), "{\n  \"a\": \"1\",\n  \"b\": \"2\"\n}");
  EXPECT_EQ(load(state()), (std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}}));

  // A plain file stands where the state folder should be, so no record can be created below it.
  test_support::write_file(dir / "not-a-folder", "x");
  auto failed = save(dir / "not-a-folder", {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), TrustError::Kind::NotSaved);
  EXPECT_TRUE(failed.error().text().starts_with("could not remember the sandbox setup: ")) << failed.error().text();
}

TEST_F(SandboxTrust, RepositoryCommandsAskFirstAndAfterAChange) {
  layers::setup::LayerConfig config;
  EXPECT_FALSE(has_commands(config));
  config.setup = "make setup";
  config.database = layers::setup::DatabaseHook{.create = "createdb x", .delete_ = std::nullopt, .env = "DATABASE_URL"};
  ASSERT_TRUE(has_commands(config));
  const std::string print = commands_fingerprint(config);
  EXPECT_EQ(print.size(), 64u);

  auto first = check_commands(state(), project(), print);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), TrustError(TrustError::Kind::CommandsNew));
  EXPECT_EQ(first.error().text(), "this project's layers.toml runs commands on this computer");
  ASSERT_TRUE(trust_commands(state(), project(), print));
  EXPECT_TRUE(check_commands(state(), project(), print));
  // check rewrites the whole file to add its entry, so the commands' entry must survive that
  // rewrite.
  ASSERT_TRUE(check(state(), project(), kA));  // the sandbox entry lives beside it
  EXPECT_TRUE(check_commands(state(), project(), print));

  // Only the delete command is new, yet the fingerprint must differ: every database command
  // counts, not just setup.
  config.database->delete_ = "dropdb x";
  const std::string changed = commands_fingerprint(config);
  EXPECT_NE(changed, print);
  auto refused = check_commands(state(), project(), changed);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), TrustError(TrustError::Kind::CommandsChanged));
  EXPECT_EQ(refused.error().text(), "this project's commands in .korvale/layers.toml changed since they last ran here");

  test_support::write_file(file(), "{");
  // An unreadable record fails closed.
  EXPECT_EQ(check_commands(state(), project(), print).error(), TrustError(TrustError::Kind::CommandsUnreadable));
}

TEST_F(SandboxTrust, TheMergeTestsCommandsAreTrustedApartFromTheLayers) {
  layers::setup::LayerConfig config;
  config.setup = "make deps";
  // Only a test command is found, no check, so the listing below has no line for a check.
  const layers::setup::TestCommands found{"layers.toml", std::nullopt, "sh -c 'grep -q ok state.txt'"};
  const std::string print = merge_test_fingerprint(config, found);
  EXPECT_EQ(print.size(), 64u);
  EXPECT_EQ(merge_test_listing(config, found), "\nsetup: make deps\ntest: sh -c 'grep -q ok state.txt'");
  EXPECT_EQ(merge_test_listing({.copy = {}}, std::nullopt), "");

  // The layers' trust of the same repository does not count for the merge test.
  ASSERT_TRUE(trust_commands(state(), project(), commands_fingerprint(config)));
  // MergeTestNew, not MergeTestChanged, shows that the layers' entry was not even looked at as an
  // earlier value.
  auto first = check_merge_test(state(), project(), print);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), TrustError(TrustError::Kind::MergeTestNew));
  EXPECT_EQ(first.error().text(), "a merge test runs this project's own commands on this computer");
  ASSERT_TRUE(trust_merge_test(state(), project(), print));
  EXPECT_TRUE(check_merge_test(state(), project(), print));
  EXPECT_TRUE(check_commands(state(), project(), commands_fingerprint(config)));  // still there

  // A command found in another project file, or a changed one, asks again.
  struct Case {
    std::optional<layers::setup::TestCommands> commands;
  };
  // No commands at all, both commands from another file, and the same test with a check added. A
  // refusal leaves the record alone, so each round is compared with the same trusted print and
  // gives MergeTestChanged.
  for (const Case& c : {Case{std::nullopt}, Case{layers::setup::TestCommands{"Cargo.toml", "cargo check", "cargo test"}},
                        Case{layers::setup::TestCommands{"layers.toml", "true", found.test}}}) {
    const std::string other = merge_test_fingerprint(config, c.commands);
    EXPECT_NE(other, print);
    auto changed = check_merge_test(state(), project(), other);
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error(), TrustError(TrustError::Kind::MergeTestChanged));
    EXPECT_EQ(changed.error().text(), "this project's test commands changed since a merge test last ran here");
  }
  test_support::write_file(file(), "[");
  EXPECT_EQ(check_merge_test(state(), project(), print).error(), TrustError(TrustError::Kind::MergeTestUnreadable));
}

TEST_F(SandboxTrust, ThePaletteTrustsTheCurrentSetup) {
  test_support::write_file(project() / ".korvale" / "layers.toml", "[sandbox]\nimage = \"node\"\n");
  EXPECT_EQ(trust_project(state(), project()), "Agents in this project now start with its current sandbox setup.");
  // One entry only: the palette trusts the sandbox setup and records nothing for commands.
  EXPECT_EQ(load(state()).size(), 1u);
  // The unclosed table header makes the configuration unreadable, so the notice names the file
  // instead of confirming trust.
  test_support::write_file(project() / ".korvale" / "layers.toml", "[sandbox\n");
  EXPECT_EQ(trust_project(state(), project()), "This project's sandbox setup can't be read (.korvale/layers.toml).");
}

}  // namespace
}  // namespace korvale_desktop::crew::sandbox_trust
