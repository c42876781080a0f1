#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agents/accounts/accounts_doc.h"
#include "agents/accounts/clean_secret.h"
#include "agents/accounts/credential_text.h"
#include "agents/accounts/key_rotation.h"

namespace agents::accounts {
namespace {

std::string pool_account(const std::string& id, const std::string& label) {
  return R"({"id":")" + id + R"(","preset":"codex","label":")" + label +
         R"(","credential":{"type":"key_pool","keys":2}})";
}

std::vector<std::string> ids(const AccountsDoc& doc) {
  std::vector<std::string> out;
  for (const AgentAccount& a : doc.accounts) out.push_back(a.id);
  return out;
}

TEST(AccountsDoc, ReadsTheVersionUnderEitherNameAndInTheArrayForm) {
  struct Case {
    std::string text;
    uint32_t version;
    std::vector<std::string> ids;
  };
  const std::vector<Case> cases = {
      {"{}", 1, {}},
      {"  {\"version\": 3}\n", 3, {}},
      {R"({"schema_version": 4, "accounts": [)" + pool_account("a", "A") + "]}", 4, {"a"}},
      {"[2, [" + pool_account("a", "A") + "," + pool_account("b", "B") + "]]", 2, {"a", "b"}},
      {"[5]", 5, {}},
      {R"({"accounts": [], "extra": {"anything": [1, 2]}})", 1, {}},
  };
  for (const Case& c : cases) {
    auto doc = AccountsDoc::parse(c.text);
    ASSERT_TRUE(doc) << c.text << ": " << doc.error().text();
    EXPECT_EQ(doc->schema_version, c.version) << c.text;
    EXPECT_EQ(ids(*doc), c.ids) << c.text;
  }
}

TEST(AccountsDoc, AnAccountThatBreaksTheRulesIsDroppedAndTheRestKeepTheirOrder) {
  const std::string text = R"({"accounts": [)" + pool_account("first", "First") + "," +
                           pool_account("second", std::string(61, 'x')) + "," + pool_account("third", "Third") + "," +
                           R"({"id":"plain","preset":"codex","label":"Plain",)"
                           R"("credential":{"type":"endpoint","base_url":"http://10.0.0.1:8080"}}]})";
  auto doc = AccountsDoc::parse(text);
  ASSERT_TRUE(doc) << doc.error().text();
  EXPECT_EQ(ids(*doc), (std::vector<std::string>{"first", "third"}));
  // What was there before the rules dropped any, and what fails to read
  // fails alike.
  EXPECT_EQ(AccountsDoc::stored_count(text), 4u);
  EXPECT_EQ(AccountsDoc::stored_count("[2, [" + pool_account("a", "A") + "]]"), 1u);
  EXPECT_FALSE(AccountsDoc::stored_count(R"({"accounts": 3})"));
}

TEST(AccountsDoc, ReadsEachCredentialWithItsDefaults) {
  auto doc = AccountsDoc::parse(R"({"accounts": [
      {"id":"own","preset":"claude_code","label":"Own","credential":{"type":"own_folder","note":1}},
      {"id":"pool","preset":"codex","label":"Pool","credential":{"type":"key_pool","keys":3}},
      {"id":"fixed","preset":"codex","label":"Fixed","credential":{"type":"key_pool","keys":2,"rotate_on_limit":false}},
      {"id":"local","preset":"codex","label":"Local","credential":{"type":"endpoint","base_url":"http://127.0.0.1:11434"}},
      {"id":"far","preset":"codex","label":"Far","credential":{"type":"endpoint","base_url":"https://llm.example"}}]})");
  ASSERT_TRUE(doc) << doc.error().text();
  ASSERT_EQ(doc->accounts.size(), 5u);
  EXPECT_EQ(doc->accounts[0].credential, Credential(OwnFolder{}));
  EXPECT_EQ(doc->accounts[1].credential, Credential(KeyPool{.keys = 3, .rotate_on_limit = true}));
  EXPECT_EQ(doc->accounts[2].credential, Credential(KeyPool{.keys = 2, .rotate_on_limit = false}));
  EXPECT_EQ(doc->accounts[3].credential, Credential(Endpoint{"http://127.0.0.1:11434"}));
  EXPECT_EQ(doc->accounts[4].credential, Credential(Endpoint{"https://llm.example"}));
}

TEST(AccountsDoc, ADocumentOfTheWrongShapeLoadsNothing) {
  const std::string good = pool_account("a", "A");
  const std::vector<std::string> cases = {
      "",
      "{",
      "{} x",
      "[]",
      R"({"version": 1, "schema_version": 1})",
      R"({"schema_version": 1, "schema_version": 2})",
      R"({"accounts": [)" + good + "], \"accounts\": []}",
      R"({"accounts": [{"id":"a","id":"b","preset":"codex","label":"A","credential":{"type":"own_folder"}}]})",
      R"({"accounts": [{"id":"a","preset":"codex","label":"A","credential":{"type":"own_folder","x":1,"x":2}}]})",
      R"({"accounts": [{"id":"a","label":"A","credential":{"type":"own_folder"}}]})",
      R"({"accounts": [{"id":"a","preset":"codex","label":"A"}]})",
      R"({"accounts": [{"id":"a","preset":"codex","label":"A","credential":{}}]})",
      R"({"accounts": [{"id":"a","preset":"codex","label":"A","credential":{"type":"KEY_POOL","keys":1}}]})",
      R"({"accounts": [{"id":"a","preset":"codex","label":"A","credential":{"type":"token"}}]})",
      R"({"accounts": [{"id":"a","preset":"codex","label":"A","credential":"own_folder"}]})",
      R"({"accounts": [{"id":"a","preset":"codex","label":"A","credential":{"type":"key_pool"}}]})",
      R"({"accounts": [{"id":"a","preset":"codex","label":"A","credential":{"type":"key_pool","keys":4294967296}}]})",
      R"({"accounts": [{"id":"a","preset":"codex","label":"A","credential":{"type":"key_pool","keys":1.5}}]})",
      R"({"accounts": [{"id":"a","preset":"codex","label":"A","credential":{"type":"endpoint"}}]})",
      R"({"version": -1})",
      R"({"accounts": {}})",
  };
  for (const std::string& text : cases) {
    auto doc = AccountsDoc::parse(text);
    ASSERT_FALSE(doc) << text;
    EXPECT_TRUE(doc.error().position) << text << ": " << doc.error().text();
  }
}

TEST(AccountsDoc, GetMatchesTheIdExactly) {
  auto doc = AccountsDoc::parse(R"({"accounts": [)" + pool_account("work", "Work") + "]}");
  ASSERT_TRUE(doc);
  ASSERT_NE(doc->get("work"), nullptr);
  EXPECT_EQ(doc->get("work")->label, "Work");
  EXPECT_EQ(doc->get("Work"), nullptr);
  EXPECT_EQ(doc->get("wor"), nullptr);
}

TEST(KeyRotation, TakesEachAccountsKeysInTurn) {
  KeyRotation rotation;
  std::vector<uint32_t> first;
  for (int i = 0; i < 3; ++i) first.push_back(rotation.take("a", 3));
  EXPECT_EQ(rotation.take("b", 3), 0u);
  for (int i = 0; i < 2; ++i) first.push_back(rotation.take("a", 3));
  EXPECT_EQ(first, (std::vector<uint32_t>{0, 1, 2, 0, 1}));
  EXPECT_EQ(rotation.take("b", 3), 1u);

  // A pool that shrank brings a stale cursor back into range.
  KeyRotation shrinking;
  for (int i = 0; i < 4; ++i) shrinking.take("a", 5);
  EXPECT_EQ(shrinking.take("a", 2), 0u);
  EXPECT_EQ(shrinking.take("a", 2), 1u);
}

TEST(KeyRotation, AfterALimitGoesOnToTheNextKeyAndTheNextLaunchToTheOneAfter) {
  struct Case {
    uint32_t keys;
    uint32_t current;
    uint32_t continues_on;
    uint32_t next_take;
  };
  const std::vector<Case> cases = {
      {3, 2, 0, 1}, {3, 0, 1, 2}, {3, 1, 2, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}, {2, 4294967295u, 0, 1},
  };
  for (const Case& c : cases) {
    KeyRotation rotation;
    rotation.take("a", c.keys);  // the cursor before plays no part
    EXPECT_EQ(rotation.after("a", c.keys, c.current), c.continues_on) << c.keys << " " << c.current;
    EXPECT_EQ(rotation.take("a", c.keys), c.next_take) << c.keys << " " << c.current;
  }
  KeyRotation fresh;
  EXPECT_EQ(fresh.after("new", 3, 0), 1u);
  EXPECT_EQ(fresh.take("new", 3), 2u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(fresh.take("empty", 0), 0u);
}

TEST(CredentialText, SaysWhatTheCredentialIs) {
  EXPECT_EQ(describe(OwnFolder{}), "its own folder");
  EXPECT_EQ(describe(KeyPool{.keys = 1}), "1 API key");
  EXPECT_EQ(describe(KeyPool{.keys = 2}), "a pool of 2 API keys");
  EXPECT_EQ(describe(KeyPool{.keys = 0}), "a pool of 0 API keys");
  EXPECT_EQ(describe(Endpoint{"https://llm.example/v1 "}), "https://llm.example/v1 ");
}

TEST(CleanSecret, TrimsTheEndsAndRefusesSpaceInsideOrTooLong) {
  const std::string at_limit(kMaxKeyBytes, 'k');
  struct Case {
    std::string entered;
    std::string expected;  // the key kept, or the error text
  };
  const std::vector<Case> cases = {
      {"  sk-abc\n", "sk-abc"},
      {"\u3000sk-abc\u00a0", "sk-abc"},
      {"sk-\u00e9t\u00e9", "sk-\u00e9t\u00e9"},
      {"sk abc", "a key can't contain spaces or line breaks"},
      {"sk\tabc", "a key can't contain spaces or line breaks"},
      {"sk\u00a0abc", "a key can't contain spaces or line breaks"},
      {"sk\u2028abc", "a key can't contain spaces or line breaks"},
      {" \r\n\t", "a key can't contain spaces or line breaks"},
      {"", "a key can't contain spaces or line breaks"},
      {at_limit, at_limit},
      {at_limit + "k", "a key is at most 2560 bytes"},
      {at_limit + " k", "a key can't contain spaces or line breaks"},
      {std::string(kMaxKeyBytes - 1, 'k') + "\u00e9", "a key is at most 2560 bytes"},
  };
  for (const Case& c : cases) {
    auto cleaned = clean_secret(c.entered);
    EXPECT_EQ(cleaned ? *cleaned : cleaned.error().text(), c.expected) << c.entered.substr(0, 40);
  }
}

}  // namespace
}  // namespace agents::accounts
