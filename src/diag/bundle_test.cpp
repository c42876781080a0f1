#include "diag/bundle.h"

#include <gtest/gtest.h>

#include <map>

#include "test_support/test_support.h"

namespace diag::bundle {
namespace {

TEST(SupportRedaction, TakesOutWhatNamesTheUserAndTheirKeys) {
  const Redaction who{"/home/alice", "alice"};
  struct Case {
    std::string text;
    std::string redacted;
  };
  const std::vector<Case> cases = {
      {"open /home/alice/.local/share/korvale/w.json", "open ~/.local/share/korvale/w.json"},
      {"user alice started; malice stays", "user <user> started; malice stays"},
      {"mail alice.b+x@example.co.uk now", "mail <email> now"},
      {"an @ alone, a@b and x@y. stay", "an @ alone, a@b and x@y. stay"},
      {"Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.e30.abc", "Authorization: Bearer <redacted>"},
      {"bearer short", "bearer short"},
      {"key sk-ant-api03-AbCdEf123456 used", "key <key> used"},
      {"OPENAI sk-proj_abcdefgh12 done", "OPENAI <key> done"},
      {"push with ghp_abcdefghijklmnopqrstuvwxyz0123456789", "push with <key>"},
      {"github_pat_11ABCDEFG0123456789_abcdef", "<key>"},
      {"task-risk-free and desk-1 stay", "task-risk-free and desk-1 stay"},
      {"api_key=0123456789abcdef0123", "api_key=<redacted>"},
      {R"({"access_token": "QUJDREVGR0hJSktMTU5PUFFSU1RVVldY"})", R"({"access_token": "<redacted>"})"},
      {"client_secret: 'c2VjcmV0c2VjcmV0c2VjcmV0'", "client_secret: '<redacted>'"},
      {"SECRET=AAAABBBBCCCCDDDD", "SECRET=<redacted>"},
      {"token=short1234", "token=short1234"},
      {"keys are fine: no value here", "keys are fine: no value here"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact(c.text, who), c.redacted) << c.text;
}

TEST(SupportRedaction, ShortHomeAndUserNamesStay) {
  std::map<std::string, const char*> env = {{"HOME", "/"}, {"USER", "al"}};
  const auto lookup = [&](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second;
  };
  EXPECT_EQ(Redaction::from_env(lookup), (Redaction{std::nullopt, std::nullopt}));
  EXPECT_EQ(redact("/ and al", Redaction::from_env(lookup)), "/ and al");

  // USERPROFILE wins even when too short, and a name that is not UTF-8 counts as unset.
  env = {{"USERPROFILE", "C:"}, {"HOME", "/home/bob"}, {"USERNAME", "\xff\xfe\xfd"}, {"USER", "bob"}};
  EXPECT_EQ(Redaction::from_env(lookup), (Redaction{std::nullopt, "bob"}));
  env = {{"HOME", "/home/bob"}, {"USER", "bob"}};
  EXPECT_EQ(Redaction::from_env(lookup), (Redaction{"/home/bob", "bob"}));
}

TEST(SupportBundle, HoldsTheBuildTheCrashAndTheLogsEndsRedacted) {
  test_support::TempDir tmp;
  const auto data = tmp / "data";
  test_support::write_file(data / "last-crash.json", R"({"program":"korvaled","reason":"SIGSEGV"})");
  test_support::write_file(data / "logs" / "desktop.2026-01-01.log", "old day\n");
  std::string lines;
  for (int i = 0; i < 300; ++i) lines += "line " + std::to_string(i) + "\n";
  test_support::write_file(data / "logs" / "desktop.2026-01-02.log", lines + "opened " + data.string() + "/w.json\n");
  const std::string text = collect(data, "0.1.0 (abc)", Redaction{data.string(), std::nullopt});
  EXPECT_NE(text.find("Build: 0.1.0 (abc)\n"), std::string::npos);
  EXPECT_NE(text.find("Data folder: ~\n"), std::string::npos);
  EXPECT_NE(text.find(R"({"program":"korvaled","reason":"SIGSEGV"})"), std::string::npos);
  EXPECT_NE(text.find("The end of desktop.2026-01-02.log:\nline 101\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("line 100\n"), std::string::npos);
  EXPECT_NE(text.find("opened ~/w.json\n"), std::string::npos);
  EXPECT_EQ(text.find("old day"), std::string::npos);
  EXPECT_NE(text.find("Background service log\nNo log file was found.\n"), std::string::npos);

  test_support::TempDir empty;
  EXPECT_NE(collect(empty.path(), "x", {}).find("Last crash\nNo crash is recorded.\n"), std::string::npos);
}

}  // namespace
}  // namespace diag::bundle
