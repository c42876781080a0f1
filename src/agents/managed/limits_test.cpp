/*
 * Runs the managed-settings reader against a temporary folder laid out like the real one, then
 * passes the limits it finds to check(). The tests cover the merge order of Claude Code's files,
 * the fallback between Codex's two files, and the file name that ends up in each message. A table
 * of broken files shows that doubt about one agent's settings stops its launches that skip
 * permissions or run read-only, while plain launches and the other agent go on.
 */
#include "agents/managed/limits.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "agents/managed/dropin.h"
#include "test_support/test_support.h"

namespace agents::native {
namespace {

namespace fs = std::filesystem;
namespace preset = model::node::preset;
using model::node::AgentLaunch;
using test_support::write_file;

// A stand-in for /etc with the two agents' folders.
struct Managed : ::testing::Test {
  test_support::TempDir root;
  fs::path claude = root / "claude-code";
  fs::path codex = root / "codex";
  // Reads the files afresh on each call, so a test can write another file and ask again.
  NativeLimits limits() { return read_from(claude, codex); }
};

const AgentLaunch kSkip{.skip_permissions = true};
const AgentLaunch kReadOnly{.read_only = true};
const AgentLaunch kPlain{};

TEST_F(Managed, NothingManagedAllowsEveryLaunch) {
  // Neither folder exists at this point, so absent settings must give the same value as a default
  // NativeLimits, with nothing marked unreadable.
  EXPECT_EQ(limits(), NativeLimits{});
  for (const AgentLaunch& launch : {kSkip, kReadOnly, kPlain}) {
    EXPECT_EQ(check(preset::Codex{}, launch, limits()), std::nullopt);
    EXPECT_EQ(check(preset::ClaudeCode{}, launch, limits()), std::nullopt);
  }
}

TEST_F(Managed, ClaudeFilesMergeNestedKeyFirstAndNameTheFileBehindIt) {
  write_file(claude / "managed-settings.json", R"({"permissions":{"disableBypassPermissionsMode":"disable"}})");
  // This file is merged later but sets the top-level key, which leaves the nested "disable" in
  // force.
  write_file(claude / "managed-settings.d" / "20-b.json", R"({"disableBypassPermissionsMode":"enable"})");
  NativeLimits got = limits();
  EXPECT_TRUE(got.bypass_disabled);
  EXPECT_EQ(got.claude_file, claude / "managed-settings.json");
  EXPECT_EQ(check(preset::ClaudeCode{}, kSkip, got),
            "this computer's Claude Code managed settings turn off skipping permission prompts (" +
                (claude / "managed-settings.json").string() + "); turn off Skip permissions for this agent");
  // With read-only set as well, the ban on skipping prompts does not apply, since check() tests it
  // for launches that are not read-only.
  EXPECT_EQ(check(preset::ClaudeCode{}, AgentLaunch{.skip_permissions = true, .read_only = true}, got), std::nullopt);

  write_file(claude / "managed-settings.d" / "10-a.json", R"({"disableBypassPermissionsMode":"disable"})");
  write_file(claude / "managed-settings.d" / "30-c.json", R"({"permissions":{"disableBypassPermissionsMode":"disable"}})");
  // Several files now set the limit by themselves. The search runs from the last one merged, so
  // "30-c.json" is named and not the main file.
  EXPECT_EQ(limits().claude_file, claude / "managed-settings.d" / "30-c.json");
}

TEST_F(Managed, OnlyJsonNamedDropInsAndOnlyBooleanHookSwitches) {
  // Each of the first three files fails for its own reason: an extension in capitals, a name that
  // is nothing but the extension, and a string where a boolean is needed.
  write_file(claude / "managed-settings.d" / "a.JSON", R"({"disableAllHooks":true})");
  write_file(claude / "managed-settings.d" / ".json", R"({"disableAllHooks":true})");
  write_file(claude / "managed-settings.d" / "b.json", R"({"allowManagedHooksOnly":"true"})");
  EXPECT_FALSE(limits().hooks_restricted);
  write_file(claude / "managed-settings.d" / "c.json", R"({"allowManagedHooksOnly":true})");
  NativeLimits got = limits();
  EXPECT_TRUE(got.hooks_restricted);
  EXPECT_EQ(got.claude_file, claude / "managed-settings.d" / "c.json");
}

TEST(DropIns, ExtensionRule) {
  test_support::TempDir dir;
  for (const char* name : {"10-policy.json", "readme.md", ".json", "a.json.bak", "a.b.json"}) {
    write_file(dir / name, "{}");
  }
  std::vector<std::string> names;
  for (const fs::path& p : dropin_files(dir.path()).files) names.push_back(p.filename());
  // The listing comes in the system's order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"10-policy.json", "a.b.json"}));
  EXPECT_FALSE(dropin_files(dir / "none").incomplete);
}

TEST(Merge, ArraysWithoutRepeatsObjectsMemberByMember) {
  json::Tree target = *json::parse_tree(R"({"a":[1,2],"o":{"x":1},"s":"old"})");
  // One merge goes through each rule: the array gains 3 once although the source holds it twice,
  // the objects keep both members, and the string gives way to an object.
  merge(target, *json::parse_tree(R"({"a":[2,3,3],"o":{"y":2},"s":{"now":"object"}})"));
  EXPECT_EQ(json::write(target), R"({"a":[1,2,3],"o":{"x":1,"y":2},"s":{"now":"object"}})");
}

TEST_F(Managed, CodexLimitsAndTheirMessages) {
  write_file(codex / "requirements.toml", "allowed_sandbox_modes = [\"read-only\"]\n");
  const std::string requirements = (codex / "requirements.toml").string();
  EXPECT_EQ(check(preset::Codex{}, kSkip, limits()),
            "this computer's Codex requirements don't allow running without approvals and sandbox (" + requirements +
                "); turn off Skip permissions for this agent");
  // The same file lets a read-only launch pass: "read-only" is in the sandbox list, and without an
  // approval list "never" is allowed.
  EXPECT_EQ(check(preset::Codex{}, kReadOnly, limits()), std::nullopt);
  EXPECT_EQ(check(preset::ClaudeCode{}, kSkip, limits()), std::nullopt);

  write_file(codex / "requirements.toml", "allowed_approval_policies = []\n");
  EXPECT_NE(check(preset::Codex{}, kReadOnly, limits()), std::nullopt);  // an empty list holds nothing

  // A plain string under the list key is no list, so it sets no limit. It stays in place while the
  // config file is added below, which shows that the single "approval_policy" is then used.
  write_file(codex / "requirements.toml", "allowed_approval_policies = \"never\"\n");
  EXPECT_EQ(limits().allowed_approval_policies, std::nullopt);
  write_file(codex / "managed_config.toml", "approval_policy = \"on-request\"\n");
  EXPECT_EQ(limits().allowed_approval_policies, std::vector<std::string>{"on-request"});
}

// An unreadable or unparsable managed file does not lift its limits: the
// launches it could forbid are refused, naming it.
TEST_F(Managed, BrokenManagedFilesRefuseWhatTheyCouldForbid) {
  // Each case plants one broken file, says which agent it concerns and gives the path, relative to
  // the root, that the refusal must name. A folder standing where a file should be serves as the
  // unreadable one.
  const struct {
    std::string name;
    std::function<void(Managed&)> plant;
    bool codex;
    fs::path named;
  } cases[] = {
      {"unparsable requirements", [](Managed& m) { write_file(m.codex / "requirements.toml", "allowed = [\n"); },
       true, "codex/requirements.toml"},
      {"unreadable requirements", [](Managed& m) { fs::create_directories(m.codex / "requirements.toml"); }, true,
       "codex/requirements.toml"},
      {"unparsable managed config", [](Managed& m) { write_file(m.codex / "managed_config.toml", "= x"); }, true,
       "codex/managed_config.toml"},
      {"unparsable claude file", [](Managed& m) { write_file(m.claude / "managed-settings.json", "{\"permissions\":"); },
       false, "claude-code/managed-settings.json"},
      {"claude file not an object", [](Managed& m) { write_file(m.claude / "managed-settings.json", "[1]"); }, false,
       "claude-code/managed-settings.json"},
      {"unreadable drop-in",
       [](Managed& m) {
         // A good file sorted ahead of the broken one shows that the refusal names the file at
         // fault and not the first in the folder.
         write_file(m.claude / "managed-settings.d" / "10-ok.json", "{}");
         ASSERT_EQ(::mkfifo((m.claude / "managed-settings.d" / "20-fifo.json").c_str(), 0600), 0);
       },
       false, "claude-code/managed-settings.d/20-fifo.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both folders are cleared so that a file left by the case before can't cause or hide a
    // refusal.
    fs::remove_all(claude);
    fs::remove_all(codex);
    c.plant(*this);
    const NativeLimits got = limits();
    const model::node::AgentPreset affected = c.codex ? model::node::AgentPreset(preset::Codex{})
                                                      : model::node::AgentPreset(preset::ClaudeCode{});
    const model::node::AgentPreset other = c.codex ? model::node::AgentPreset(preset::ClaudeCode{})
                                                   : model::node::AgentPreset(preset::Codex{});
    for (const AgentLaunch& launch : {kSkip, kReadOnly}) {
      auto refusal = check(affected, launch, got);
      ASSERT_TRUE(refusal);
      EXPECT_NE(refusal->find("(" + (root / c.named).string() + ")"), std::string::npos) << *refusal;
      EXPECT_NE(refusal->find("can't be read"), std::string::npos) << *refusal;
      // The broken file belongs to one agent, so the same launch of the other one must still pass.
      EXPECT_EQ(check(other, launch, got), std::nullopt);
    }
    EXPECT_EQ(check(affected, kPlain, got), std::nullopt);
  }
}

TEST_F(Managed, ReadableLimitBeatsTheBrokenFileInTheMessage) {
  // The folder makes the requirements unreadable, so the config file supplies both the limit and
  // the name. Its "untrusted" becomes a list of one that lacks "never", and check() reports this
  // known limit before it comes to the unreadable file.
  fs::create_directories(codex / "requirements.toml");
  write_file(codex / "managed_config.toml", "approval_policy = \"untrusted\"\n");
  const NativeLimits got = limits();
  EXPECT_EQ(got.codex_file, codex / "managed_config.toml");
  EXPECT_EQ(check(preset::Codex{}, kReadOnly, got),
            "this computer's Codex requirements don't allow the read-only sandbox without approvals (" +
                (codex / "managed_config.toml").string() + "), which a review pass or read-only role needs");
}

}  // namespace
}  // namespace agents::native
