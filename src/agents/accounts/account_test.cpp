#include <gtest/gtest.h>

#include "agents/accounts/account.h"
#include "agents/accounts/account_launch.h"

namespace agents::accounts {
namespace {

AgentAccount account(std::string id, std::string label, Credential credential) {
  return {.id = std::move(id), .preset = "claude_code", .label = std::move(label), .credential = std::move(credential)};
}

std::string outcome(const AgentAccount& a) {
  auto checked = check(a);
  return checked ? "ok" : checked.error().text();
}

TEST(AccountCheck, RulesInOrderWithTheirTexts) {
  const std::string sixty = std::string(58, 'a') + "éé";  // 60 characters, 62 bytes
  struct Case {
    AgentAccount account;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {account("work-2", "Work", OwnFolder{}), "ok"},
      {account("Work", "Work", OwnFolder{}), "account id \"Work\" is invalid"},
      {account("", "Work", OwnFolder{}), "account id \"\" is invalid"},
      {account(std::string(65, 'a'), "Work", OwnFolder{}),
       "account id \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\" is invalid"},
      {account("a\"b", "Work", OwnFolder{}), "account id \"a\\\"b\" is invalid"},
      {account("w", "  \t ", OwnFolder{}), "an account needs a name"},
      {account("w", " " + sixty + " ", OwnFolder{}), "ok"},
      {account("w", sixty + "é", OwnFolder{}), "an account name is at most 60 characters"},
      {account("w", "Pool", KeyPool{.keys = 0}), "a key pool holds 1 to 16 keys"},
      {account("w", "Pool", KeyPool{.keys = 17}), "a key pool holds 1 to 16 keys"},
      {account("w", "Pool", KeyPool{.keys = 1}), "ok"},
      {account("w", "Pool", KeyPool{.keys = 16, .rotate_on_limit = true}), "ok"},
      {account("w", "End", Endpoint{"https://"}), "the endpoint must be an http:// or https:// address"},
      {account("w", "End", Endpoint{"http://"}), "the endpoint must be an http:// or https:// address"},
      {account("w", "End", Endpoint{"https://a b"}), "the endpoint must be an http:// or https:// address"},
      {account("w", "End", Endpoint{"https://a\u00a0b"}), "the endpoint must be an http:// or https:// address"},
      {account("w", "End", Endpoint{"ftp://host"}), "the endpoint must be an http:// or https:// address"},
      {account("w", "End", Endpoint{"https://api.example.invalid/v1"}), "ok"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(c.account), c.expected) << c.account.id << " / " << c.account.label;
}

// A token sent to another machine over plain HTTP travels in clear.
TEST(AccountCheck, PlainHttpOnlyToThisComputer) {
  const std::string refused =
      "an http:// endpoint must be on this computer (localhost, 127.0.0.1 or [::1]); use https:// for another "
      "machine";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://localhost:8080/v1", "ok"},
      {"http://LocalHost", "ok"},
      {"http://127.0.0.1", "ok"},
      {"http://127.8.9.10:99/x", "ok"},
      {"http://[::1]:4000/", "ok"},
      {"http://user@127.0.0.1/", "ok"},
      {"http://api.example.invalid/v1", refused},
      {"http://10.0.0.5:8080", refused},
      {"http://localhost.example.invalid", refused},
      {"http://127.0.0.1.example.invalid/", refused},
      {"http://127.0.0.1@evil.example.invalid/", refused},
      {"http://[::2]/", refused},
      {"http://[::1", refused},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(outcome(account("w", "End", Endpoint{url})), expected) << url;
}

manifest::Manifest built_in_named(std::string_view id) {
  auto all = manifest::built_in();
  for (manifest::Manifest& m : *all) {
    if (m.id == id) return m;
  }
  return {};
}

using Vars = std::vector<std::pair<std::string, std::string>>;
using Names = std::vector<std::string>;

TEST(AccountLaunch, OwnFolderSetsEachConfigVariable) {
  auto out = account_launch(built_in_named("open_code"), account("w", "W", OwnFolder{}), "/acc", std::nullopt);
  ASSERT_TRUE(out.has_value()) << out.error().text();
  EXPECT_EQ(out->set, (Vars{{"XDG_DATA_HOME", "/acc/data"},
                            {"XDG_CONFIG_HOME", "/acc/config"},
                            {"XDG_STATE_HOME", "/acc/state"},
                            {"XDG_CACHE_HOME", "/acc/cache"}}));
  EXPECT_TRUE(out->remove.empty());
  EXPECT_TRUE(out->args.empty());

  manifest::Manifest bare = built_in_named("open_code");
  bare.account.config_dir = {"HOME="};
  EXPECT_EQ(account_launch(bare, account("w", "W", OwnFolder{}), "/acc", std::nullopt)->set,
            (Vars{{"HOME", "/acc"}}));
}

TEST(AccountLaunch, SecretsGoToTheirVariablesAndClearTheRest) {
  auto claude = account_launch(built_in_named("claude_code"), account("w", "W", Endpoint{"https://e.invalid"}),
                               "/acc", std::string("s3cret"));
  ASSERT_TRUE(claude.has_value());
  EXPECT_EQ(claude->set, (Vars{{"ANTHROPIC_BASE_URL", "https://e.invalid"}, {"ANTHROPIC_AUTH_TOKEN", "s3cret"}}));
  EXPECT_EQ(claude->remove, (Names{"ANTHROPIC_API_KEY", "CLAUDE_CODE_OAUTH_TOKEN"}));

  auto codex = account_launch(built_in_named("codex"), account("w", "W", Endpoint{"http://127.0.0.1:1/"}), "/acc",
                              std::string("k"));
  ASSERT_TRUE(codex.has_value());
  EXPECT_EQ(codex->set, (Vars{{"OPENAI_BASE_URL", "http://127.0.0.1:1/"}, {"OPENAI_API_KEY", "k"}}));
  EXPECT_TRUE(codex->remove.empty());

  auto copilot = account_launch(built_in_named("copilot_cli"), account("w", "W", KeyPool{.keys = 2}), "/acc",
                                std::string("k"));
  ASSERT_TRUE(copilot.has_value());
  EXPECT_EQ(copilot->set, (Vars{{"COPILOT_GITHUB_TOKEN", "k"}}));
  EXPECT_EQ(copilot->remove, (Names{"GH_TOKEN", "GITHUB_TOKEN"}));
}

TEST(AccountLaunch, RefusalsNameTheAgentOrAccountNeverTheSecret) {
  const auto text = [](const manifest::Manifest& m, const AgentAccount& a, std::optional<std::string> secret) {
    auto out = account_launch(m, a, "/acc", secret);
    return out ? std::string("ok") : out.error().text();
  };
  manifest::Manifest no_folder = built_in_named("claude_code");
  no_folder.account.config_dir.clear();
  EXPECT_EQ(text(no_folder, account("w", "W", OwnFolder{}), std::nullopt), "Claude Code can't use an account folder");
  EXPECT_EQ(text(built_in_named("open_code"), account("w", "W", KeyPool{.keys = 1}), "k"),
            "OpenCode can't use API keys");
  EXPECT_EQ(text(built_in_named("grok"), account("w", "W", Endpoint{"https://x"}), "k"),
            "Grok can't use another endpoint");
  EXPECT_EQ(text(built_in_named("grok"), account("w", "Team key", KeyPool{.keys = 1}), std::nullopt),
            "Team key has no key in the keychain; add it again in Accounts");
  const std::string leaked =
      text(built_in_named("codex"), account("w", "W", Endpoint{"http://api.example.invalid"}), "s3cret");
  EXPECT_EQ(leaked.find("s3cret"), std::string::npos);
  EXPECT_TRUE(leaked.starts_with("an http:// endpoint must be on this computer")) << leaked;
}

}  // namespace
}  // namespace agents::accounts
