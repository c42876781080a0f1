/*
 * Pins down the built-in manifests and the rules that parse, validate and env_name keep. The
 * built-ins are loaded through built_in and compared with expected values. The rule tests then
 * take the codex manifest, change a copy and compare the message validate returns. The parse tests
 * instead edit one small TOML text, so a shape error is met before validation starts. No state is
 * shared between tests beyond the constant texts, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <functional>

#include "agents/manifest/manifest.h"

namespace agents::manifest {
namespace {

// Returns a copy the caller may change freely. The streamed error text is evaluated only when the
// check fails, which matters because error() may not be called on an expected that holds a value.
Manifest built_in_named(std::string_view id) {
  auto all = built_in();
  EXPECT_TRUE(all.has_value()) << all.error().text();
  for (Manifest& m : *all) {
    if (m.id == id) return m;
  }
  // ADD_FAILURE records the failure and carries on, which suits a function that returns a value,
  // since the ASSERT macros can only be used in void functions. The caller then gets an empty
  // manifest, and its own checks are likely to fail as well.
  ADD_FAILURE() << "no built-in manifest " << id;
  return {};
}

TEST(BuiltInManifests, AllSevenLoadInOrderAndPassUnderTheirNames) {
  auto all = built_in();
  ASSERT_TRUE(all.has_value()) << all.error().text();
  std::vector<std::string> ids;
  for (const Manifest& m : *all) ids.push_back(m.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"claude_code", "codex", "open_code", "grok", "antigravity",
                                           "copilot_cli", "gemini_cli"}));
  for (const BuiltInText& text : built_in_texts()) {
    // The same texts load under their own names, so the id rule is the one left to break here. The
    // text for codex, for instance, must give "manifest someone_else is invalid: id codex does not
    // match someone_else".
    auto other = parse("someone_else", text.toml);
    ASSERT_FALSE(other.has_value());
    EXPECT_EQ(other.error().text(),
              "manifest someone_else is invalid: id " + std::string(text.name) + " does not match someone_else");
  }
}

TEST(BuiltInManifests, CarryTheValuesLaunchesRelyOn) {
  const Manifest claude = built_in_named("claude_code");
  EXPECT_EQ(claude.instructions, InstructionStyle(FlagInstructions{"--append-system-prompt"}));
  EXPECT_EQ(claude.hooks, HookStyle::ClaudeSettings);
  ASSERT_TRUE(claude.approval.has_value());
  // These are raw terminal bytes: a carriage return is what the Enter key sends, and 0x1b is what
  // Escape sends.
  EXPECT_EQ(claude.approval->approve, "\r");
  EXPECT_EQ(claude.approval->deny, "\x1b");
  // The placeholder stays unfilled in the manifest, as a separate argument after its option.
  EXPECT_EQ(claude.session.first, (std::vector<std::string>{"--session-id", "{id}"}));

  const Manifest codex = built_in_named("codex");
  EXPECT_EQ(codex.instructions, InstructionStyle(CodexConfigInstructions{}));
  EXPECT_TRUE(codex.read_only_windows_no_store_powershell);
  EXPECT_EQ(codex.bridge_sandbox.size(), 12u);
  EXPECT_EQ(codex.read_only_bridge_sandbox_linux.size(), 18u);
  // Index 11 is the twelfth argument, so inserting one before it moves this check to another
  // string. The raw literal keeps the inner quotes, and both placeholders are still unfilled.
  EXPECT_EQ(codex.bridge_sandbox_linux[11], R"(permissions.{profile}.network.domains={ {bridge_ip} = "allow" })");
  // The rule tests lean on this: with no token variable, removing api_key from codex is enough to
  // leave base_url without a secret.
  EXPECT_FALSE(codex.account.token.has_value());
  EXPECT_TRUE(codex.session.first.empty());

  const Manifest copilot = built_in_named("copilot_cli");
  EXPECT_EQ(copilot.instructions, InstructionStyle(DirInstructions{"COPILOT_CUSTOM_INSTRUCTIONS_DIRS"}));
  EXPECT_FALSE(built_in_named("open_code").approval.has_value());
  EXPECT_EQ(built_in_named("open_code").account.config_dir.size(), 4u);

  // Which kinds can be held to read-only, answer approvals by key, and have
  // bridge arguments.
  std::vector<std::string> read_only, approval, bridge;
  // The ids are collected in the order built_in returns them, so the expected lists below depend
  // on that order as well as on membership.
  const auto all = built_in();
  for (const Manifest& m : *all) {
    if (!m.read_only.empty()) read_only.push_back(m.id);
    if (m.approval) approval.push_back(m.id);
    // Either list is enough to count as having bridge arguments, so a manifest that gained
    // sandbox_choices alone would also show up here.
    if (!m.bridge_sandbox.empty() || !m.sandbox_choices.empty()) bridge.push_back(m.id);
  }
  EXPECT_EQ(read_only, (std::vector<std::string>{"claude_code", "codex", "gemini_cli"}));
  EXPECT_EQ(approval, (std::vector<std::string>{"claude_code", "codex", "copilot_cli", "gemini_cli"}));
  EXPECT_EQ(bridge, (std::vector<std::string>{"codex"}));
}

// One row of the rule table: a label for failure output, an edit applied to a copy of a valid
// manifest, and the exact message expected from validate.
struct RuleCase {
  const char* what;
  std::function<void(Manifest&)> change;
  const char* message;  // nullptr: still valid
};

// Each rule broken alone on the manifest that uses most of the format.
TEST(ManifestValidate, EachRuleFailsWithItsText) {
  // Rows with nullptr mark the edge of a rule: a profile of 15 characters is refused and one of 16
  // passes, while an empty resume list passes although a filled one must contain {id}. Rows using
  // push_back keep codex's own arguments, so the required placeholders are still there and just
  // the added string is at fault. Rows that assign a whole list drop those placeholders on
  // purpose.
  const std::vector<RuleCase> cases = {
      {"program with a folder", [](Manifest& m) { m.program = "bin/codex"; }, "program must be a bare command name"},
      {"empty program", [](Manifest& m) { m.program = ""; }, "program must be a bare command name"},
      {"backslash program", [](Manifest& m) { m.program = "a\\b"; }, "program must be a bare command name"},
      {"empty session argument", [](Manifest& m) { m.session.continue_ = {"resume", ""}; },
       "session arguments cannot be empty"},
      {"resume without id", [](Manifest& m) { m.session.resume = {"--resume"}; }, "session.resume must use {id}"},
      {"no resume at all", [](Manifest& m) { m.session.resume = {}; }, nullptr},
      {"empty model flag", [](Manifest& m) { m.model_flag = ""; }, "model and skip flags cannot be empty"},
      {"empty skip flag", [](Manifest& m) { m.skip_flag = ""; }, "model and skip flags cannot be empty"},
      {"empty read-only argument", [](Manifest& m) { m.read_only.push_back(""); },
       "read-only arguments cannot be empty"},
      {"empty bridge argument", [](Manifest& m) { m.bridge_sandbox.push_back(""); },
       "bridge sandbox arguments cannot be empty"},
      {"bridge without socket", [](Manifest& m) { m.bridge_sandbox = {"-c", "x={profile}"}; },
       "bridge sandbox arguments must use {bridge_socket} and {profile}"},
      {"read-only bridge without profile", [](Manifest& m) { m.read_only_bridge_sandbox = {"{bridge_socket}"}; },
       "bridge sandbox arguments must use {bridge_socket} and {profile}"},
      {"empty linux bridge argument", [](Manifest& m) { m.bridge_sandbox_linux.push_back(""); },
       "bridge sandbox arguments cannot be empty"},
      {"linux bridge with unix_sockets", [](Manifest& m) { m.bridge_sandbox_linux.push_back("unix_sockets"); },
       "Linux bridge sandbox arguments must use {bridge_ip} and {profile}, and no socket"},
      {"linux bridge with a socket", [](Manifest& m) { m.bridge_sandbox_linux.push_back("{bridge_socket}"); },
       "Linux bridge sandbox arguments must use {bridge_ip} and {profile}, and no socket"},
      {"read-only linux bridge without ip", [](Manifest& m) { m.read_only_bridge_sandbox_linux = {"{profile}"}; },
       "Linux bridge sandbox arguments must use {bridge_ip} and {profile}, and no socket"},
      {"linux bridge without range end", [](Manifest& m) { m.bridge_sandbox_linux_until.reset(); },
       "bridge_sandbox_linux needs bridge_sandbox_linux_from and bridge_sandbox_linux_until"},
      {"bridge without range start", [](Manifest& m) { m.bridge_sandbox_from.reset(); },
       "bridge_sandbox needs bridge_sandbox_from and bridge_sandbox_until"},
      {"profile of 15", [](Manifest& m) { m.bridge_profile = "abcdefghijklmno"; },
       "bridge_profile must be a long name of lowercase letters, digits and dashes"},
      {"profile of 16", [](Manifest& m) { m.bridge_profile = "abcdefghijklmnop"; }, nullptr},
      {"profile with upper case", [](Manifest& m) { m.bridge_profile = "abcdefghijklmnoP"; },
       "bridge_profile must be a long name of lowercase letters, digits and dashes"},
      {"read-only bridge without choices", [](Manifest& m) { m.sandbox_choices = {}; },
       "read_only_bridge_sandbox needs sandbox_choices, so no user argument outranks it"},
      {"config_dir up a folder", [](Manifest& m) { m.account.config_dir = {"XDG_DATA_HOME=.."}; },
       "account.config_dir entry \"XDG_DATA_HOME=..\" is invalid"},
      {"config_dir with a path", [](Manifest& m) { m.account.config_dir = {"XDG_DATA_HOME=sub/dir"}; },
       "account.config_dir entry \"XDG_DATA_HOME=sub/dir\" is invalid"},
      {"config_dir lower case", [](Manifest& m) { m.account.config_dir = {"home"}; },
       "account.config_dir entry \"home\" is invalid"},
      {"config_dir escaped", [](Manifest& m) { m.account.config_dir = {"A\"\n"}; },
       "account.config_dir entry \"A\\\"\\n\" is invalid"},
      {"config_dir bare with =", [](Manifest& m) { m.account.config_dir = {"HOME="}; }, nullptr},
      {"api_key lower case", [](Manifest& m) { m.account.api_key = "openai_key"; },
       "account variable \"openai_key\" is not a variable name"},
      {"clear with a digit first", [](Manifest& m) { m.account.clear = {"1KEY"}; },
       "account variable \"1KEY\" is not a variable name"},
      {"install on two lines", [](Manifest& m) { m.install.unix = "curl x\nsh"; },
       "an install command must be one line of printable ASCII"},
      {"empty windows install", [](Manifest& m) { m.install.windows = ""; },
       "an install command must be one line of printable ASCII"},
      {"docs of bare https", [](Manifest& m) { m.install.docs = "https://"; }, nullptr},
      {"docs in plain http", [](Manifest& m) { m.install.docs = "http://example.invalid"; },
       "install.docs must be an https URL, one line of printable ASCII"},
      {"base_url without a secret variable", [](Manifest& m) { m.account.api_key.reset(); },
       "account.base_url needs a token or api_key variable"},
      {"own tool's rules file never named", [](Manifest& m) { m.own_tool_policy = "[[rule]]"; },
       "own_tool_allowed uses {own_tool_policy} exactly when own_tool_policy is given"},
      {"own tool's rules file named, none given", [](Manifest& m) { m.own_tool_allowed = {"--policy={own_tool_policy}"}; },
       "own_tool_allowed uses {own_tool_policy} exactly when own_tool_policy is given"},
      {"own tool's rules file named and given",
       [](Manifest& m) {
         // Both halves are set together here. The two rows before this one set one half each and
         // are refused, so the three rows cover the rule in both directions.
         m.own_tool_allowed = {"--policy", "{own_tool_policy}"};
         m.own_tool_policy = "[[rule]]";
       },
       nullptr},
  };
  const Manifest codex = built_in_named("codex");
  for (const RuleCase& c : cases) {
    // A fresh copy for each row keeps one broken rule from leaking into the next, where it could
    // be reported first and hide the rule under test.
    Manifest m = codex;
    c.change(m);
    auto checked = validate("codex", m);
    if (c.message == nullptr) {
      EXPECT_TRUE(checked.has_value()) << c.what << ": " << checked.error().message;
    } else {
      // This has to be an ASSERT, because the next lines call error(), which needs a failed
      // result. It also ends the whole test, so the rows after a wrongly accepted one are not
      // tried.
      ASSERT_FALSE(checked.has_value()) << c.what;
      EXPECT_EQ(checked.error().message, c.message) << c.what;
      EXPECT_EQ(checked.error().name, "codex");
    }
  }
}

// The base-url rule comes last: an earlier broken rule is the one told.
TEST(ManifestValidate, FirstBrokenRuleIsTheOneTold) {
  // Two rules are broken at once: base_url loses its secret variable and docs is not https. The
  // docs message must win, so moving the base_url check ahead of the install checks would fail
  // this test.
  Manifest m = built_in_named("codex");
  m.account.api_key.reset();
  m.install.docs = "http://x";
  EXPECT_EQ(validate("codex", m).error().message,
            "install.docs must be an https URL, one line of printable ASCII");
}

TEST(ManifestEnvName, AcceptsOnlyUpperCaseNames) {
  EXPECT_TRUE(env_name("CODEX_HOME"));
  // A leading underscore is fine, and a digit is accepted once it is not the first character; "1X"
  // below is refused for its position alone.
  EXPECT_TRUE(env_name("_X1"));
  EXPECT_FALSE(env_name(""));
  EXPECT_FALSE(env_name("1X"));
  EXPECT_FALSE(env_name("Home"));
  EXPECT_FALSE(env_name("A-B"));
}

// Holds the required keys plus one unknown key, which must be ignored. The [instructions] table
// comes last, so a key appended to this text would land in that table, while a key put in front of
// it belongs to the root.
constexpr std::string_view kSmallest = R"(
id = "tiny"
label = "Tiny"
program = "tiny"
model_flag = "-m"
skip_flag = "-y"
hooks = "none"
unknown_key = 5
[instructions]
style = "none"
)";

TEST(ManifestParse, ReadsTheSmallestManifestWithDefaults) {
  // The name has to equal the id in the text, or validation would refuse the manifest before the
  // defaults could be looked at.
  auto m = parse("tiny", kSmallest);
  ASSERT_TRUE(m.has_value()) << m.error().text();
  EXPECT_TRUE(m->models.empty());
  EXPECT_FALSE(m->approval.has_value());
  // With no [install] table all three members stay unset, which is what a default Install compares
  // equal to.
  EXPECT_EQ(m->install, Install{});
  EXPECT_EQ(m->bridge_profile, "");
}

TEST(ManifestParse, RefusesShapeErrorsUnderItsName) {
  // Root keys such as models are prepended so they do not fall into [instructions], and new tables
  // are appended. The replaced lengths match the text searched for: 14 characters for hooks =
  // "none" and for style = "none", 5 for label. Changing those lines in the small manifest means
  // changing the searches too.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"not toml", "id = "},
      {"duplicate key", "label = \"again\"\n" + std::string(kSmallest)},
      {"unknown hooks", std::string(kSmallest).replace(std::string(kSmallest).find("hooks = \"none\""), 14,
                                                        "hooks = \"magic\"")},
      {"flag style without flag", std::string(kSmallest).replace(std::string(kSmallest).find("style = \"none\""), 14,
                                                                  "style = \"flag\"")},
      {"unknown style", std::string(kSmallest).replace(std::string(kSmallest).find("style = \"none\""), 14,
                                                        "style = \"loud\"")},
      {"models not a list", std::string(kSmallest) + "\n[x]\n"},  // stays valid: unknown table
      {"wrong type", "models = 3\n" + std::string(kSmallest)},
      {"list of numbers", "reserved = [1]\n" + std::string(kSmallest)},
      {"missing label", std::string(kSmallest).replace(std::string(kSmallest).find("label"), 5, "lable")},
      {"approval without deny", std::string(kSmallest) + "\n[approval]\napprove = \"y\"\n"},
  };
  for (const auto& [what, text] : cases) {
    auto m = parse("tiny", text);
    // This row is picked out by its label, so renaming the label in the table alone would send it
    // to the refusal checks, which it would fail.
    if (what == "models not a list") {
      EXPECT_TRUE(m.has_value()) << what;
      continue;
    }
    ASSERT_FALSE(m.has_value()) << what;
    EXPECT_EQ(m.error().name, "tiny");
    // Beyond the fixed prefix the wording is left open, since messages for syntax errors and
    // duplicate keys come from the TOML library.
    EXPECT_FALSE(m.error().message.empty()) << what;
    EXPECT_TRUE(m.error().text().starts_with("manifest tiny is invalid: ")) << what;
  }
}

}  // namespace
}  // namespace agents::manifest
