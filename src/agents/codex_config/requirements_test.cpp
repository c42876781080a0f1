/*
 * Checks the managed-settings decision, the cloud cache scan and the two questions about the
 * user's own config. codex_managed is tested with values in memory, while the cache and project
 * trust tests use real files, folders and a symlink under a temporary directory. Several tests
 * start from an accepted input and change one thing, so a failure points at one rule. In the cache
 * test the steps build on each other and must keep their order.
 */
#include "agents/codex_config/requirements.h"

#include <gtest/gtest.h>

#include "agents/codex_config/trust.h"
#include "test_support/test_support.h"

namespace agents::launch {
namespace {

namespace fs = std::filesystem;
using outside_files::FileText;
using State = FileText::State;

const FileText kMissing{State::Missing};
const FileText kUnreadable{State::Unreadable};
FileText text(std::string t) { return {State::Text, std::move(t)}; }

// Flattens the variant to one string, so a row can state its expected result as text and a wrong
// key fails as well as a wrong alternative. The last line takes Restricts for granted: a new
// alternative needs its own branch above it, or std::get throws.
std::string describe(const CodexManaged& m) {
  if (std::holds_alternative<CodexManaged::Unmanaged>(m.value)) return "unmanaged";
  if (std::holds_alternative<CodexManaged::NotChecked>(m.value)) return "not checked";
  if (std::holds_alternative<CodexManaged::CannotCheck>(m.value)) return "cannot check";
  return "restricts " + std::get<CodexManaged::Restricts>(m.value).key;
}

// The first rows fix which key is reported. "allowed_domains" wins over a "sandbox_mode" written
// above it, since the order of the key list counts and not that of the text, and keys nested in
// tables or in arrays of tables are found too. The two "not [ toml" rows differ only in the other
// file: with a restricting key there the key is reported, without one the answer is "cannot
// check". The "macos" rows show that presence alone decides there.
TEST(CodexManagedCheck, FirstRestrictingKeyOrTheCautiousAnswer) {
  const struct {
    std::string_view os;
    FileText requirements;
    FileText config;
    bool cloud;
    std::string want;
  } cases[] = {
      {"linux", kMissing, text("sandbox_mode = \"workspace-write\"\n"), false, "restricts sandbox_mode"},
      {"linux", text("[a.b.c]\nnetwork = 1\n"), kMissing, false, "restricts network"},
      {"linux", text("sandbox_mode = \"x\"\nallowed_domains = []\n"), kMissing, false, "restricts allowed_domains"},
      {"linux", text("[[rules]]\ndomains = [\"a\"]\n"), text("sandbox_mode = \"x\""), false, "restricts domains"},
      {"linux", text("not [ toml"), text("domains = 1"), false, "restricts domains"},
      {"linux", text("not [ toml"), text("model = \"m\""), false, "cannot check"},
      {"linux", kUnreadable, kMissing, false, "cannot check"},
      {"linux", text("model = \"m\""), kMissing, false, "unmanaged"},
      {"linux", kMissing, kMissing, true, "cannot check"},
      {"macos", kMissing, kMissing, false, "unmanaged"},
      {"macos", kUnreadable, kMissing, false, "not checked"},
      {"macos", kMissing, kMissing, true, "not checked"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe(codex_managed(c.os, c.requirements, c.config, c.cloud)), c.want)
        << c.os << " " << c.requirements.text << " | " << c.config.text;
  }
}

TEST(CodexCloudManaged, CacheFilesWithRequirementsOrThatCannotBeRead) {
  test_support::TempDir dir;
  // A home that does not exist has no cache, so it is not taken for one that cannot be listed.
  EXPECT_FALSE(native::codex_cloud_managed(dir / "none"));
  const fs::path home = dir / "home";
  fs::create_directories(home);
  test_support::write_file(home / "config.toml", "x = 1");
  // Holds invalid JSON on purpose: had the name matched, the content would have made the answer
  // true. The name lacks the dash after "managed-config".
  test_support::write_file(home / "managed-config.json", "not json, and not a cache name");
  EXPECT_FALSE(native::codex_cloud_managed(home));

  // The one shape that counts as free of requirements: both tables present, each with an empty
  // list.
  const std::string empty =
      R"({"signed_payload":{"bundle":{"requirements_toml":{"enterprise_managed":[]},"config_toml":{"enterprise_managed":[]}}}})";
  test_support::write_file(home / "managed-config-a.json", empty);
  EXPECT_FALSE(native::codex_cloud_managed(home));
  // A filled list, a missing "requirements_toml" table and broken JSON each count as holding
  // requirements. The harmless "managed-config-a.json" stays in place, so one holding file is
  // enough whatever the others say.
  for (const std::string& holding :
       {std::string(R"({"signed_payload":{"bundle":{"requirements_toml":{"enterprise_managed":["r"]},"config_toml":{"enterprise_managed":[]}}}})"),
        std::string(R"({"signed_payload":{"bundle":{"config_toml":{"enterprise_managed":[]}}}})"),
        std::string("{broken")}) {
    test_support::write_file(home / "cloud-config-bundle-cache.json", holding);
    EXPECT_TRUE(native::codex_cloud_managed(home)) << holding;
  }
  // Removed first, since "{broken" is still in it and would make the next answer true by itself.
  fs::remove(home / "cloud-config-bundle-cache.json");
  fs::create_directories(home / "managed-config-b.json");  // exists, cannot be read as a file
  EXPECT_TRUE(native::codex_cloud_managed(home));
}

TEST(CodexHooksTrusted, AllFiveLaunchHooksNeedARecord) {
  std::string config = "[hooks.state]\n";
  for (std::string_view event : kLaunchHookEvents) {
    // The key needs both the "<session-flags>" marker and the ending ":<event>:0:0"; the program
    // path before them is not compared.
    config += "\"/bin/korvale <session-flags> hook:" + std::string(event) + ":0:0\" = { trusted_hash = \"h\" }\n";
  }
  EXPECT_TRUE(codex_hooks_trusted(config));
  // Starting at size - 2 skips the final line feed, so this finds the one that ends the fourth
  // record. Keeping last + 1 characters leaves the header and four whole records.
  const size_t last = config.rfind('\n', config.size() - 2);
  EXPECT_FALSE(codex_hooks_trusted(config.substr(0, last + 1)));  // four of five
  std::string empty_hash = config;
  // rfind changes the last record alone, so the four valid ones before it must not make up for it.
  empty_hash.replace(empty_hash.rfind("\"h\""), 3, "\"\"");
  EXPECT_FALSE(codex_hooks_trusted(empty_hash));
  std::string no_flags = config;
  no_flags.replace(no_flags.rfind("<session-flags>"), 15, "<flags>");
  EXPECT_FALSE(codex_hooks_trusted(no_flags));
  EXPECT_FALSE(codex_hooks_trusted("not [ toml"));
  EXPECT_FALSE(codex_hooks_trusted("hooks = 1"));
}

TEST(CodexSandboxLeftToCodex, ProjectTrustDecidesUnlessTheFileTakesTheChoice) {
  test_support::TempDir dir;
  const fs::path real = dir / "real";
  fs::create_directories(real);
  fs::create_directory_symlink(real, dir / "link");
  // The extra text goes above the [projects] header, so plain keys in it belong to the root table
  // and not to the project.
  auto config = [&](std::string extra, const fs::path& project, std::string level) {
    return extra + "\n[projects.\"" + project.string() + "\"]\ntrust_level = \"" + level + "\"\n";
  };
  // "untrusted" passes as well as "trusted"; the next call adds only a profile to the same file
  // and fails.
  EXPECT_TRUE(codex_sandbox_left_to_codex(config("sandbox_mode = \"workspace-write\"", real, "untrusted"), real, {}));
  EXPECT_FALSE(codex_sandbox_left_to_codex(
      config("sandbox_mode = \"workspace-write\"\nprofile = \"p\"", real, "untrusted"), real, {}));
  EXPECT_FALSE(codex_sandbox_left_to_codex(config("sandbox_mode = \"read-only\"", real, "trusted"), real, {}));
  EXPECT_FALSE(codex_sandbox_left_to_codex(config("[features]\nnetwork_proxy = 1", real, "trusted"), real, {}));
  EXPECT_FALSE(codex_sandbox_left_to_codex(config("", real, "maybe"), real, {}));
  // The entry names the real folder and the launch uses the symlink, so the match depends on
  // resolving the path.
  EXPECT_TRUE(codex_sandbox_left_to_codex(config("", real, "trusted"), dir / "link", {}));
  // "other" does not exist and has no entry, so the lookup moves on to the main root, whose level
  // then decides, here and in the next line.
  EXPECT_TRUE(codex_sandbox_left_to_codex(config("", real, "trusted"), dir / "other", real));
  EXPECT_FALSE(codex_sandbox_left_to_codex(config("", real, "maybe"), dir / "other", real));
  EXPECT_FALSE(codex_sandbox_left_to_codex("not [ toml", real, {}));
}

// A new user's first launch in a folder: Codex asks "Trust this folder?" as
// it starts (or, outside a repository, takes its workspace sandbox), so the
// choice is still Codex's and the launch may let the bridge in.
TEST(CodexSandboxLeftToCodex, AFolderCodexWasNeverToldAboutIsLeftToCodex) {
  test_support::TempDir dir;
  const fs::path fresh = dir / "fresh";
  fs::create_directories(fresh);
  const std::string other = "[projects.\"" + (dir / "other").string() + "\"]\ntrust_level = \"trusted\"\n";
  const std::string named = "[projects.\"" + fresh.string() + "\"]\n";
  struct Case {
    std::string config;
    bool left;
  };
  // An entry for another folder leaves the choice open, while one that names this folder without a
  // trust level closes it. In the fourth row "sandbox_mode" stands before the table header, which
  // keeps it a root key.
  const Case cases[] = {
      {"", true},
      {"model = \"m\"\n", true},
      {other, true},
      {"sandbox_mode = \"workspace-write\"\n" + other, true},
      {"profile = \"p\"\n", false},
      {"sandbox_mode = \"read-only\"\n", false},
      {named + "note = 1\n", false},  // named, yet with no trust level
      {"projects = 1\n", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(codex_sandbox_left_to_codex(c.config, fresh, {}), c.left) << c.config;
  }
}

}  // namespace
}  // namespace agents::launch
