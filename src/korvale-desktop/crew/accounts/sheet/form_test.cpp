// The add form read into the store's request, the texts about adding and
// removing, and which agents and kinds the manifests offer.
#include "korvale-desktop/crew/accounts/sheet/form.h"

#include <gtest/gtest.h>

#include "korvale-desktop/crew/accounts/sheet/offers.h"

namespace korvale_desktop::crew::accounts {
namespace {

namespace preset = model::node::preset;
using agents::accounts::AgentAccount;
using agents::accounts::Credential;
using agents::accounts::Endpoint;
using agents::accounts::KeyPool;
using agents::accounts::OwnFolder;
using model::node::AgentPreset;

// One row of the table: a form, and either the request or the refusal expected from it. When
// refused has text, label, credential and secrets are not looked at.
struct FormCase {
  const char* what;
  FormInput form;
  // The request's label, credential and secrets, or the refusal.
  std::string label;
  Credential credential;
  std::vector<std::string> secrets;
  // Empty when the form is to be accepted.
  std::string refused;
};

// Calls read_form with no store behind it. That is why seventeen keys and a key of 3000 bytes
// count as accepted here: read_form asks only whether there is a key at all.
TEST(AccountsForm, ReadsTheFormIntoTheStoresRequest) {
  // Kept in a variable because FormInput holds a view: a temporary string written in the row would
  // be gone before the loop reads it.
  const std::string big(3000, 'k');
  // Rows that don't set rotate_on_limit get FormInput's default, so their pools expect true; one
  // row sets false to show that the choice is carried over.
  const FormCase cases[] = {
      {"a blank name is the agent and the kind", {.preset = preset::Codex{}, .kind = CredentialKind::OwnFolder, .name = "  \t"},
       "Codex (Its own folder)", OwnFolder{}, {}, ""},
      {"a typed name is trimmed", {.preset = preset::ClaudeCode{}, .kind = CredentialKind::KeyPool, .name = " Work ", .keys = "k1"},
       "Work", KeyPool{1, true}, {"k1"}, ""},
      {"keys split at spaces, line breaks and tabs, in typed order",
       {.preset = preset::ClaudeCode{}, .kind = CredentialKind::KeyPool, .rotate_on_limit = false, .keys = "  a1 b2\nc3\td4  "},
       "Claude Code (API keys)", KeyPool{4, false}, {"a1", "b2", "c3", "d4"}, ""},
      {"keys split at a no-break space too", {.preset = preset::Grok{}, .kind = CredentialKind::KeyPool, .keys = "a1\u00a0b2"},
       "Grok (API keys)", KeyPool{2, true}, {"a1", "b2"}, ""},
      {"seventeen keys go to the store, which refuses them",
       {.preset = preset::Codex{}, .kind = CredentialKind::KeyPool, .keys = "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17"},
       "Codex (API keys)", KeyPool{17, true},
       {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16", "17"}, ""},
      {"a long key goes to the store whole", {.preset = preset::Codex{}, .kind = CredentialKind::KeyPool, .keys = big},
       "Codex (API keys)", KeyPool{1, true}, {big}, ""},
      {"a key list of blanks", {.preset = preset::Codex{}, .kind = CredentialKind::KeyPool, .keys = " \n\t "}, "", {}, {},
       std::string(kNoKeys)},
      {"endpoint: address and token trimmed",
       {.preset = preset::ClaudeCode{}, .kind = CredentialKind::Endpoint, .base_url = " https://llm.example/v1 ", .token = " t0k "},
       "Claude Code (Another endpoint)", Endpoint{"https://llm.example/v1"}, {"t0k"}, ""},
      {"endpoint: a blank token is told before a bad address",
       {.preset = preset::ClaudeCode{}, .kind = CredentialKind::Endpoint, .base_url = "ftp:// x", .token = "  "}, "", {}, {},
       std::string(kNoToken)},
      {"endpoint: a token with a space inside goes to the store as typed",
       {.preset = preset::ClaudeCode{}, .kind = CredentialKind::Endpoint, .base_url = "https://a", .token = "t 1"},
       "Claude Code (Another endpoint)", Endpoint{"https://a"}, {"t 1"}, ""},
      {"own folder ignores the secret fields",
       {.preset = preset::OpenCode{}, .kind = CredentialKind::OwnFolder, .name = "Home", .keys = "k", .token = "t"},
       "Home", OwnFolder{}, {}, ""},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto request = read_form(c.form);
    if (!c.refused.empty()) {
      // Fatal, since error() may be called only on a request that holds no value.
      ASSERT_FALSE(request);
      EXPECT_EQ(request.error().text(), c.refused);
      continue;
    }
    // Fatal as well: the checks below go through ->, which is undefined on a refused request.
    ASSERT_TRUE(request) << request.error().text();
    EXPECT_EQ(request->preset, c.form.preset);
    EXPECT_EQ(request->label, c.label);
    EXPECT_EQ(request->credential, c.credential);
    EXPECT_EQ(request->secrets, c.secrets);
  }
}

// Compares whole sentences, so an id, an address or a key count that found its way into one would
// fail the test.
TEST(AccountsForm, MessagesNameTheAccountByItsLabelOnly) {
  // Id, agent and label have different texts in each account, so a message built from the wrong
  // one shows up.
  const AgentAccount folder{"codex-1", "codex", "Home", OwnFolder{}};
  const AgentAccount pool{"claude-code-2", "claude_code", "Work", KeyPool{2, true}};
  const AgentAccount endpoint{"gemini-cli-1", "gemini_cli", "Proxy", Endpoint{"https://proxy.example"}};
  // The program's only account: its new agents take it by themselves; one
  // of several: the user chooses on each agent.
  struct Added {
    // A reference to one of the accounts above, which live until the end of the test.
    const AgentAccount& account;
    std::string_view program;
    bool only_one;
    std::string_view said;
  };
  // The four rows pair own folder or not with only account or not, so both sign-in endings and
  // both openings are seen together.
  const Added added[] = {
      {folder, "Codex", true,
       "Added Home. New Codex agents start on it (sign in there once); for one already on the canvas, right-click it "
       "→ Account."},
      {endpoint, "Gemini CLI", true,
       "Added Proxy. New Gemini CLI agents start on it; for one already on the canvas, right-click it → Account."},
      {pool, "Claude Code", false,
       "Added Work. New Claude Code agents start on this computer's sign-in: choose an account on each (right-click → "
       "Account)."},
      {folder, "Codex", false,
       "Added Home. New Codex agents start on this computer's sign-in: choose an account on each (right-click → "
       "Account) and sign in there once."},
  };
  for (const Added& a : added) EXPECT_EQ(added_message(a.account, a.program, a.only_one), a.said) << a.said;
  EXPECT_EQ(removed_message("Work"), "Removed Work.");
  // An empty label is put in as it is, and no other name takes its place.
  EXPECT_EQ(removed_message(""), "Removed .");
  EXPECT_EQ(removal_prompt(folder),
            "Remove Home? Agents on it go back to this computer's sign-in; its folder (login and history) stays.");
  EXPECT_EQ(removal_prompt(pool),
            "Remove Work? Its keys leave the keychain; agents on it go back to this computer's sign-in.");
  // A token is kept in the keychain as pool keys are, so an endpoint gets the same question as a
  // pool.
  EXPECT_EQ(removal_prompt(endpoint),
            "Remove Proxy? Its keys leave the keychain; agents on it go back to this computer's sign-in.");
}

// The built-in manifests with one agent's account table replaced.
manifests::Manifests patched(std::string_view id, agents::manifest::AccountVars vars) {
  // Works on a copy of the list, so the built-in manifests stay as they are for the other tests.
  // An id that is not in the list changes nothing.
  auto list = std::make_shared<std::vector<agents::manifest::Manifest>>(*manifests::built_in());
  for (auto& m : *list) {
    // Replaces the whole table and merges nothing: a kind whose variable is missing from vars is
    // no longer offered, and {} takes away all three.
    if (m.id == id) m.account = vars;
  }
  return list;
}

// Takes the manifest itself out, where patched keeps it with another table. The two reach
// different refusals in offers: no manifest found, and a manifest without the variable.
manifests::Manifests without(std::string_view id) {
  auto list = std::make_shared<std::vector<agents::manifest::Manifest>>(*manifests::built_in());
  std::erase_if(*list, [&](const auto& m) { return m.id == id; });
  return list;
}

// Gives plain strings, so a failed comparison prints the agents' names in order.
std::vector<std::string> labels(const std::vector<AgentPreset>& presets) {
  std::vector<std::string> out;
  for (const auto& p : presets) out.emplace_back(p.label());
  return out;
}

TEST(AccountsOffers, AgentsThatCanHaveAccountsFollowTheManifests) {
  EXPECT_EQ(labels(account_presets(manifests::built_in())), (std::vector<std::string>{"Claude Code", "Codex", "OpenCode", "Grok",
                                                                  "Antigravity", "Copilot CLI", "Gemini CLI"}));
  // An agent whose table offers nothing, or that has no manifest, is left out.
  EXPECT_EQ(labels(account_presets(patched("grok", {}))),
            (std::vector<std::string>{"Claude Code", "Codex", "OpenCode", "Antigravity", "Copilot CLI", "Gemini CLI"}));
  EXPECT_EQ(labels(account_presets(without("codex"))),
            (std::vector<std::string>{"Claude Code", "OpenCode", "Grok", "Antigravity", "Copilot CLI", "Gemini CLI"}));
  // The shell is never offered, even with an account table of its own.
  agents::manifest::AccountVars folder;
  // One folder variable is enough for offers to accept an own folder, so what keeps the shell out
  // below is the skip in account_presets.
  folder.config_dir = {"HOME"};
  // Seven is the length of the built-in list above: the shell added nothing and no agent was lost.
  EXPECT_EQ(account_presets(patched("shell", folder)).size(), 7u);
  // A custom command is refused for being custom, even when it is made with the text "codex",
  // whose own manifest does offer a folder.
  EXPECT_FALSE(offers(manifests::built_in(), preset::Custom{"codex", {}}, CredentialKind::OwnFolder));

  const auto built_in = account_presets(manifests::built_in());
  EXPECT_EQ(agent_label(built_in, "copilot_cli"), "Copilot CLI");
  EXPECT_EQ(agent_label(built_in, "retired_agent"), "retired_agent");
  // The label is looked up only in the list passed in. Codex is missing from this one, so its id
  // comes back and not "Codex".
  EXPECT_EQ(agent_label(account_presets(without("codex")), "codex"), "codex");
}

// Sends each starting kind through both functions, which agree while the kind is offered and part
// ways in what they fall back to.
TEST(AccountsOffers, KindFollowsTheChosenAgent) {
  const auto m = manifests::built_in();
  // Leaves Codex a single kind that is not the own folder. Only such an agent can tell "first kind
  // offered" from "own folder whatever is offered".
  const auto only_endpoint = patched("codex", {.config_dir = {}, .api_key = {}, .base_url = "OPENAI_BASE_URL", .token = {}, .clear = {}});
  struct Case {
    const char* what;
    manifests::Manifests manifests;
    AgentPreset chosen;
    // current goes into both calls; after_chip is what kind_for_agent gives and after_open what
    // kind_on_open gives.
    CredentialKind current, after_chip, after_open;
  };
  // The fourth row traced: KeyPool is not offered, so the chip tries OwnFolder, KeyPool and
  // Endpoint in turn and stops at Endpoint, while opening doesn't search and takes OwnFolder.
  const Case cases[] = {
      {"offered: stays", m, preset::ClaudeCode{}, CredentialKind::Endpoint, CredentialKind::Endpoint, CredentialKind::Endpoint},
      {"OpenCode offers only its folder", m, preset::OpenCode{}, CredentialKind::KeyPool, CredentialKind::OwnFolder,
       CredentialKind::OwnFolder},
      {"Grok has no endpoint: the chip takes its folder", m, preset::Grok{}, CredentialKind::Endpoint,
       CredentialKind::OwnFolder, CredentialKind::OwnFolder},
      {"only an endpoint: the chip finds it, opening falls back to the folder", only_endpoint, preset::Codex{},
       CredentialKind::KeyPool, CredentialKind::Endpoint, CredentialKind::OwnFolder},
      {"no manifest: the chip leaves the kind", without("codex"), preset::Codex{}, CredentialKind::KeyPool,
       CredentialKind::KeyPool, CredentialKind::OwnFolder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(kind_for_agent(c.manifests, c.chosen, c.current), c.after_chip);
    EXPECT_EQ(kind_on_open(c.manifests, c.chosen, c.current), c.after_open);
  }
}

}  // namespace
}  // namespace korvale_desktop::crew::accounts
