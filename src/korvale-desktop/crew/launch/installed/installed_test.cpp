/*
 * Checks ProgramLookup, the built-in manifests and the launch helpers declared beside them, mostly
 * through tables of cases with expected values written out by hand. The lookup tests drive one
 * object through a sequence of calls, so later checks in a test depend on the state that earlier
 * ones left. Programs, folders and links are made in temporary folders, and the worktree tests run
 * real git there. The expected lists and the indexes into a scan follow the order of the built-in
 * presets, so adding or moving a kind means changing them together.
 */
#include "korvale-desktop/crew/launch/installed/installed.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "korvale-desktop/crew/launch/installed/agent_programs.h"
#include "layers/git.h"
#include "test_support/test_support.h"

namespace korvale_desktop::crew::launch {
namespace {

namespace fs = std::filesystem;
namespace preset = model::node::preset;
using model::node::AgentPreset;
using test_support::TempDir;

// Sets the executable bits that the installed check asks for; a plain write_file serves as the
// counter-example below.
void write_program(const fs::path& path, const std::string& script = "#!/bin/sh\nexit 0\n") {
  test_support::write_file(path, script);
  ::chmod(path.c_str(), 0755);
}

std::vector<std::string> keys(const std::vector<AgentPreset>& presets) {
  std::vector<std::string> out;
  for (const auto& p : presets) out.emplace_back(p.key());
  return out;
}

TEST(AgentKinds, TheProgramsAHostIsAskedForAndTheReadOnlyKinds) {
  std::vector<std::pair<std::string, std::string>> programs;
  for (const auto& [kind, program] : agent_programs(manifests::built_in())) programs.emplace_back(kind.key(), program);
  // Compared in order. A kind's key and its program need not match: antigravity runs agy.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"claude_code", "claude"}, {"codex", "codex"},         {"open_code", "opencode"}, {"grok", "grok"},
      {"antigravity", "agy"},    {"copilot_cli", "copilot"}, {"gemini_cli", "gemini"}};
  EXPECT_EQ(programs, expected);
  // read_only_presets does not skip Shell by its type as the other walks do; Shell is absent
  // because no manifest gives it a read-only part.
  EXPECT_EQ(keys(read_only_presets(manifests::built_in())), (std::vector<std::string>{"claude_code", "codex", "gemini_cli"}));
}

TEST(InstalledAgents, NothingInstalledGivesSevenFalsePairsAndTheFirstScanIsKept) {
  ProgramLookup lookup;
  TempDir temp;
  fs::create_directories(temp / "bin");
  lookup.set_process_environment({(temp / "bin").string(), std::nullopt});
  // Leaves the kept scan null, so the next call must scan, and it does so along the empty folder
  // set just above.
  lookup.set_lookup(std::nullopt, std::nullopt, nullptr);

  const Installed first = lookup.installed_agents(manifests::built_in());
  ASSERT_NE(first, nullptr);
  std::vector<std::pair<std::string, bool>> seen;
  for (const auto& [kind, installed] : *first) seen.emplace_back(kind.key(), installed);
  const std::vector<std::pair<std::string, bool>> none = {
      {"claude_code", false}, {"codex", false},       {"open_code", false}, {"grok", false},
      {"antigravity", false}, {"copilot_cli", false}, {"gemini_cli", false}};
  EXPECT_EQ(seen, none);

  // Installed after the first look: only a recheck sees it.
  write_program(temp / "bin/codex");
  // Compares the shared pointers, so it proves that the very same list came back and not an equal
  // one from a second scan.
  EXPECT_EQ(lookup.installed_agents(manifests::built_in()), first);
  // Without Shell, index 0 is claude_code and index 1 is codex.
  EXPECT_TRUE((*scan(manifests::built_in(), (temp / "bin").string()))[1].second);
  // A file that is not executable is no installed program.
  test_support::write_file(temp / "bin/claude", "#!/bin/sh\n");
  EXPECT_FALSE((*scan(manifests::built_in(), (temp / "bin").string()))[0].second);

  // The path and the scan are given together because set_lookup stores both as they come and does
  // not check one against the other.
  lookup.set_lookup(std::nullopt, (temp / "bin").string(), scan(manifests::built_in(), (temp / "bin").string()));
  EXPECT_TRUE((*lookup.installed_agents(manifests::built_in()))[1].second);
  EXPECT_EQ(lookup.resolve("codex"), temp / "bin/codex");
  EXPECT_EQ(lookup.resolve("grok").error().kind(), agents::resolve::ResolveError::Kind::NotInstalled);
  ASSERT_TRUE(lookup.resolve_launch("codex"));
  EXPECT_EQ(lookup.resolve_launch("codex")->program, temp / "bin/codex");
}

TEST(InstalledAgents, WidenedPathOnlyWhenTheLookupPathDiffersAndIsText) {
  ProgramLookup lookup;
  struct Case {
    const char* name;
    std::optional<std::string> process;
    std::optional<std::string> lookup;
    std::optional<std::string> widened;
  };
  // The byte 0xFF cannot occur in UTF-8, so the last row is refused before the two paths are
  // compared. With no PATH of the process's own there is nothing to compare, and the lookup path
  // is returned.
  const std::vector<Case> cases = {
      {"the same bytes", "/usr/bin:/bin", "/usr/bin:/bin", std::nullopt},
      {"no lookup yet", "/usr/bin:/bin", std::nullopt, std::nullopt},
      {"wider", "/usr/bin:/bin", "/home/u/.local/bin:/usr/bin:/bin", "/home/u/.local/bin:/usr/bin:/bin"},
      {"no PATH of its own", std::nullopt, "/usr/bin", "/usr/bin"},
      {"not UTF-8", "/usr/bin", "/home/\xff/bin", std::nullopt},
  };
  for (const Case& c : cases) {
    // One lookup serves all the rows, so both values are set anew each time; an absent one clears
    // what the row before left.
    lookup.set_process_environment({c.process, std::nullopt});
    lookup.set_lookup(std::nullopt, c.lookup, nullptr);
    EXPECT_EQ(lookup.widened_path(), c.widened) << c.name;
  }
}

TEST(InstalledAgents, InstalledFromNeedsAKnownVersionAndALowestOne) {
  ProgramLookup lookup;
  EXPECT_FALSE(lookup.installed_from("claude", "1.0")) << "not probed yet";
  lookup.store_version("claude", std::nullopt);
  lookup.store_version("codex", "codex-cli 0.174.2");
  struct Case {
    const char* program;
    std::optional<std::string> lowest;
    bool from;
  };
  // The stored text is "codex-cli 0.174.2": it meets 0.174 and 0.174.2 but not 0.175. claude was
  // stored as not found and gemini was never stored, and both must give false.
  const std::vector<Case> cases = {
      {"claude", "0.0.1", false}, {"claude", std::nullopt, false}, {"codex", "0.174", true}, {"codex", "0.174.2", true},
      {"codex", "0.175", false},  {"codex", std::nullopt, false},  {"gemini", "0.1", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lookup.installed_from(c.program, c.lowest), c.from) << c.program << " " << c.lowest.value_or("(none)");
  }
  lookup.store_version("codex", "codex-cli 0.175.0");
  EXPECT_TRUE(lookup.installed_from("codex", "0.175")) << "a later store replaces the entry";
}

// A launch waits for its agent's version while a probe runs that may still
// store it, and goes once it is stored along the path in force or no probe
// runs; "not found" along this process's own PATH waits for the login
// shell's PATH.
TEST(InstalledAgents, AVersionIsSettledOnceStoredOrWhenNoProbeRuns) {
  // The steps build on one another: the generation is 0 until set_lookup makes it 1, and a probe
  // is counted in and out twice.
  ProgramLookup lookup;
  const std::string program = "agent-probed-in-this-test";
  EXPECT_TRUE(lookup.version_settled(program)) << "no probe runs";
  lookup.versions_probe_started();
  EXPECT_FALSE(lookup.version_settled(program));
  const std::uint64_t before = lookup.versions_stored();
  lookup.store_version(program, "1.0.0");
  EXPECT_TRUE(lookup.version_settled(program)) << "probed, found";
  EXPECT_GT(lookup.versions_stored(), before);
  lookup.store_version(program + "-2", std::nullopt);
  EXPECT_FALSE(lookup.version_settled(program + "-2")) << "not found along this process's PATH alone";
  // This name is never stored; it waits only because a running probe might still store it.
  EXPECT_FALSE(lookup.version_settled(program + "-3"));
  const std::uint64_t ended = lookup.versions_stored();
  lookup.versions_probe_ended();
  EXPECT_TRUE(lookup.version_settled(program + "-3")) << "the probe ended without it";
  EXPECT_FALSE(lookup.version_settled(program + "-2")) << "the login shell's PATH is still to be looked along";
  EXPECT_GT(lookup.versions_stored(), ended) << "the launches that waited try again";

  // The login shell's PATH looked along: what its probe stores settles.
  lookup.versions_probe_started();
  // Called while a probe counts as running. The generation goes from 0 to 1, and the entries
  // stored so far stay but still answer for 0.
  lookup.set_lookup("/login/bin", "/login/bin", nullptr);
  EXPECT_FALSE(lookup.version_settled(program)) << "an answer along the older path, while the newer one is probed";
  EXPECT_FALSE(lookup.version_settled(program + "-2"));
  // Stamped with generation 1, so even "not found" settles although the probe has not ended.
  lookup.store_version(program + "-2", std::nullopt);
  EXPECT_TRUE(lookup.version_settled(program + "-2")) << "probed along the login PATH, nothing found";
  lookup.versions_probe_ended();
  // The entry still belongs to generation 0. It settles through the last return of
  // version_settled, which accepts an older answer once no probe runs.
  EXPECT_TRUE(lookup.version_settled(program)) << "found earlier, and no probe runs";
}

// Checks the 8-4-4-4-12 text form: 36 characters, dashes at 8, 13, 18 and 23, and hex digits
// elsewhere. Uppercase digits are refused.
bool uuid_v4_shaped(const std::string& id) {
  if (id.size() != 36) return false;
  for (size_t i = 0; i < id.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    // One comparison catches both a missing dash and a dash out of place.
    if (dash != (id[i] == '-')) return false;
    if (!dash && !((id[i] >= '0' && id[i] <= '9') || (id[i] >= 'a' && id[i] <= 'f'))) return false;
  }
  // Character 14 is the version digit. Character 19 holds the variant, whose top two bits are 10,
  // which leaves 8, 9, a or b.
  return id[14] == '4' && std::string_view("89ab").find(id[19]) != std::string_view::npos;
}

TEST(AssignedSession, OnlyForAgentsWhoseIdTheDesktopChoosesAndOnlyOnce) {
  const auto node_of = [](std::optional<AgentPreset> preset) {
    model::StoredNode node;
    node.agent_preset = std::move(preset);
    node.agent_account_id = "work";
    return node;
  };
  struct Case {
    const char* name;
    model::StoredNode node;
    bool assigned;
  };
  model::StoredNode started = node_of(preset::ClaudeCode{});
  // The same preset as the first row, so only the existing session can make the answer none.
  started.agent_session = model::node::AgentSession{.id = "given"};
  const std::vector<Case> cases = {
      {"Claude Code", node_of(preset::ClaudeCode{}), true},
      {"Grok", node_of(preset::Grok{}), true},
      {"Codex (no first arguments)", node_of(preset::Codex{}), false},
      {"a shell (no manifest)", node_of(preset::Shell{}), false},
      {"a custom command", node_of(preset::Custom{"vim", {}}), false},
      {"no agent", node_of(std::nullopt), false},
      {"a session already", started, false},
  };
  for (const Case& c : cases) {
    const auto session = assigned_session(manifests::built_in(), c.node);
    ASSERT_EQ(session.has_value(), c.assigned) << c.name;
    if (!session) continue;
    EXPECT_TRUE(uuid_v4_shaped(session->id.value_or(""))) << session->id.value_or("");
    // The account is carried over from the node, while `launched` stays false because choosing an
    // id is not yet a start.
    EXPECT_EQ(session->account_id, "work");
    EXPECT_EQ(session->id_source, model::node::IdSource::Assigned);
    EXPECT_EQ(session->previous_id, std::nullopt);
    EXPECT_FALSE(session->launched);
    EXPECT_FALSE(session->pick);
  }
  const auto built_in = manifests::built_in();
  // Two equal nodes must get different ids, so an id cannot be derived from the node. Reading
  // through the results relies on Grok being assigned one, which the table above checks.
  EXPECT_NE(assigned_session(built_in, node_of(preset::Grok{}))->id, assigned_session(built_in, node_of(preset::Grok{}))->id);
}

TEST(SandboxName, LettersAndDigitsOfTheIdTheRootsHashAndTheNode) {
  struct Case {
    std::string id;
    std::string root;
    uint64_t node;
    std::string name;
  };
  // A name joins up to eight letters and digits of the id, the last eight hex digits of the root's
  // hash and the node number. ws_7f3a-9b21-cc04 becomes ws7f3a9b21cc04 and is cut to ws7f3a9b; for
  // root "a" the hash ends in 8601ec8c. An id without letters or digits leaves the first part
  // empty, so the name begins with a dash. The last row's node is the largest 64-bit number, which
  // must be printed unsigned.
  const std::vector<Case> cases = {
      {"ws_7f3a-9b21-cc04", "", 42, "ws7f3a9b-84222325-42"},
      // FNV-1a of "a" is af63dc4c8601ec8c.
      {"Ab", "a", 0, "Ab-8601ec8c-0"},
      {"--", "a", 18446744073709551615ULL, "-8601ec8c-18446744073709551615"},
  };
  for (const Case& c : cases) {
    // The middle value, "name", is the same in each row and shows up in no result.
    EXPECT_EQ(sandbox_name({c.id, "name", c.root}, model::NodeId{c.node}), c.name);
  }
}

TEST(CliPath, TheToolBesideTheHostServiceWhenItIsARegularFile) {
  ProgramLookup lookup;
  TempDir temp;
  fs::create_directories(temp / "bin");
  // korvaled itself is never created: cli_path uses only the folder it would be in.
  lookup.set_process_environment({std::nullopt, temp / "bin/korvaled"});
  EXPECT_EQ(lookup.cli_path(), std::nullopt) << "missing";
  fs::create_directories(temp / "bin/korvale");
  EXPECT_EQ(lookup.cli_path(), std::nullopt) << "a folder";
  // The folder has to go before the link can take its name. What comes back at the end is the
  // link's own path, not that of its target.
  fs::remove(temp / "bin/korvale");
  test_support::write_file(temp / "elsewhere/korvale", "tool");
  fs::create_symlink(temp / "elsewhere/korvale", temp / "bin/korvale");
  EXPECT_EQ(lookup.cli_path(), (temp / "bin/korvale").string()) << "a link to a file is followed";
}

class MainWorktree : public ::testing::Test {
 protected:
  // The runner reads no user or system configuration: the identity a
  // commit needs is given here.
  void git(const fs::path& dir, std::vector<std::string> args) {
    // git takes its -c options only before the subcommand, so they go in front of the caller's
    // arguments.
    args.insert(args.begin(), {"-c", "user.name=Test", "-c", "user.email=test@korvale.invalid"});
    auto ran = layers::git::Git(dir).run(args);
    // A failed ASSERT returns from this helper alone; the calling test goes on and may fail again
    // further down.
    ASSERT_TRUE(ran) << ran.error().text();
  }
  TempDir temp;
};

TEST_F(MainWorktree, TheMainCheckoutOfARepositoryAndOfItsLinkedWorktree) {
  fs::create_directories(temp / "main/sub");
  git(temp / "main", {"init", "-q"});
  // The linked worktree needs a commit to check out, and an empty one gives it that without any
  // files.
  git(temp / "main", {"commit", "-q", "--allow-empty", "-m", "first"});
  git(temp / "main", {"worktree", "add", "-q", (temp / "linked").string()});
  git(temp.path(), {"init", "-q", "--bare", (temp / "bare.git").string()});
  fs::create_directories(temp / "plain");
  // The answers are compared with the resolved path, since the temporary folder may itself be
  // reached through a link.
  const fs::path main = fs::canonical(temp / "main");

  EXPECT_EQ(main_worktree_root(temp / "main"), main);
  EXPECT_EQ(main_worktree_root(temp / "main/sub"), main);
  // Asked from the linked checkout, the answer is the main one and not the folder asked about.
  EXPECT_EQ(main_worktree_root(temp / "linked"), main);
  EXPECT_EQ(main_worktree_root(temp / "bare.git"), std::nullopt);
  EXPECT_EQ(main_worktree_root(temp / "plain"), std::nullopt);
  // A folder that does not exist gives none, just as one outside git does, and no exception.
  EXPECT_EQ(main_worktree_root(temp / "missing"), std::nullopt);
}

TEST(BwrapSearch, OnTheSearchPathOutsideTheExcludedFolder) {
  TempDir temp;
  fs::create_directories(temp / "empty");
  fs::create_directories(temp / "folder/bwrap");
  write_program(temp / "system/bwrap");
  write_program(temp / "project/bin/bwrap");
  // Shares the text "project" with the excluded folder without being inside it, so the exclusion
  // has to compare whole path components and not leading characters.
  write_program(temp / "projectx/bin/bwrap");
  fs::create_directories(temp / "linked");
  fs::create_symlink(temp / "system/bwrap", temp / "linked/bwrap");
  fs::create_directories(temp / "dangling");
  fs::create_symlink(temp / "nowhere", temp / "dangling/bwrap");
  const auto at = [&](const char* folder) { return (temp / folder).string(); };
  struct Case {
    const char* name;
    std::optional<std::string> path;
    std::optional<fs::path> excluded;
    std::optional<fs::path> found;
  };
  // Entries are tried from left to right. In the fourth row the empty folder has no bwrap, the
  // "::" adds an entry that yields nothing, and system wins before project/bin is reached. The
  // trailing slash of project/bin/ must not weaken the exclusion. In the last row the link's own
  // path is returned, not its target.
  const std::vector<Case> cases = {
      {"no search path", std::nullopt, std::nullopt, std::nullopt},
      {"empty and relative entries", ":system:./system:", std::nullopt, std::nullopt},
      {"a folder named bwrap", at("folder"), std::nullopt, std::nullopt},
      {"the first regular file", at("empty") + "::" + at("system") + ":" + at("project/bin"), std::nullopt,
       temp / "system/bwrap"},
      {"inside the excluded folder", at("project/bin") + ":" + at("system"), temp / "project", temp / "system/bwrap"},
      {"the excluded folder itself", at("project") + "/bin:" + at("system"), temp / "project/bin/",
       temp / "system/bwrap"},
      {"a sibling sharing the prefix", at("projectx/bin"), temp / "project", temp / "projectx/bin/bwrap"},
      {"a link is followed, a dangling one is not", at("dangling") + ":" + at("linked"), std::nullopt,
       temp / "linked/bwrap"},
  };
  for (const Case& c : cases) EXPECT_EQ(bwrap_on_path(c.path, c.excluded), c.found) << c.name;
}

TEST(BwrapSearch, CodexsOwnBwrapInAReleaseFolder) {
  TempDir temp;
  const fs::path releases = temp / "packages/standalone/releases";
  EXPECT_FALSE(codex_release_has_bwrap(releases)) << "no folder";
  fs::create_directories(releases / "0.170/codex-resources");
  // Here bwrap is a folder, 0.170 has none, and the stray entry is no release folder at all; the
  // search must pass over the three without finding or failing.
  fs::create_directories(releases / "0.171/codex-resources/bwrap");
  test_support::write_file(releases / "stray", "a file");
  EXPECT_FALSE(codex_release_has_bwrap(releases)) << "no regular bwrap";
  // One release with a regular file is enough, and an empty file counts, so its content plays no
  // part.
  test_support::write_file(releases / "0.174/codex-resources/bwrap", "");
  EXPECT_TRUE(codex_release_has_bwrap(releases));
}

}  // namespace
}  // namespace korvale_desktop::crew::launch
