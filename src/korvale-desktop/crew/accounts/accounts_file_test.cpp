/*
 * Turns file text into values and back and checks both directions, along with what happens to a
 * file that does not read. The accounts tests put a text under the file's name, call
 * read_accounts, look at the outcome, document and notice, and ask save_refusal whether that same
 * read leaves a save open. The keys tests do the like with read_keys, which shows a failure as an
 * empty map and, where a pointer is passed, a notice. Tests that count files moved aside take a
 * new temporary folder per case, so leftovers of one case never count in another. The writing
 * tests compare whole strings, so a change of indent, key order or final line feed fails them.
 */
#include "korvale-desktop/crew/accounts/accounts_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "diag/logging.h"
#include "diag/testing/logged.h"
#include "korvale-desktop/crew/accounts/testing/rig.h"
#include "test_support/test_support.h"

namespace korvale_desktop::crew::accounts {
namespace {

namespace fs = std::filesystem;
using agents::accounts::Endpoint;
using agents::accounts::KeyPool;
using agents::accounts::OwnFolder;
using test_support::TempDir;
using test_support::write_file;

using diag::testing::logged;

// Both ends of the name must match, while the seconds between them are left unchecked because they
// differ from run to run. A moved keys file has another prefix and is not found here.
std::vector<std::string> aside(const fs::path& root) {
  std::vector<std::string> names;
  for (const auto& name : test_support::names_in(root)) {
    if (name.starts_with("agent-accounts.json.unreadable-") && name.ends_with(".bak")) names.push_back(name);
  }
  return names;
}

// Dropping an account is not a parse failure: the outcome stays Read, there is no notice, and
// saving stays allowed. Compare the texts further down, where one account without a credential
// makes the whole file unreadable.
TEST(AgentAccountsFile, ReadsWhatParsesDroppingBadAccountsOneByOne) {
  struct Case {
    std::string name;
    std::string text;
    std::vector<std::string> ids;
    // Several cases carry no version field at all, and this default is also what they must read
    // as.
    uint32_t schema_version = 1;
  };
  // The one valid account, placed after a bad one in some cases and before it in others, so that
  // its survival does not depend on the order.
  const std::string good = R"({"id":"work","preset":"codex","label":"Work","credential":{"type":"own_folder"}})";
  // The pool of 17 is one key over the most a pool may hold, 16. In the array form the fields go
  // by position, so the 1 is the schema version and the inner list is the accounts.
  const std::vector<Case> cases = {
      {"an id with a capital letter", R"({"schema_version":1,"accounts":[)" + good +
                                          R"(,{"id":"Bad","preset":"codex","label":"B","credential":{"type":"own_folder"}}]})",
       {"work"}},
      {"an empty name", R"({"accounts":[{"id":"x","preset":"codex","label":"  ","credential":{"type":"own_folder"}},)" +
                            good + "]}",
       {"work"}},
      {"a pool of 17 keys",
       R"({"accounts":[{"id":"p","preset":"codex","label":"P","credential":{"type":"key_pool","keys":17}},)" + good +
           "]}",
       {"work"}},
      {"the array form", "[1,[" + good + "]]", {"work"}},
      {"\"version\" for the schema version", R"({"version":1,"accounts":[)" + good + "]}", {"work"}},
      {"no accounts at all", R"({"schema_version":1})", {}},
      {"unknown keys", R"({"schema_version":1,"colour":"red","accounts":[)" + good + "]}", {"work"}},
  };
  for (const Case& c : cases) {
    TempDir root;
    write_file(root / kAccountsFile, c.text);
    ReadAccounts read = read_accounts(root.path());
    EXPECT_EQ(read.outcome, ReadAccounts::Outcome::Read) << c.name;
    std::vector<std::string> ids;
    for (const auto& account : read.doc.accounts) ids.push_back(account.id);
    EXPECT_EQ(ids, c.ids) << c.name;
    EXPECT_EQ(read.doc.schema_version, c.schema_version) << c.name;
    EXPECT_FALSE(read.notice) << c.name;
    EXPECT_FALSE(save_refusal(read)) << c.name;
  }
}

// A pool with no "rotate_on_limit" must compare equal to KeyPool{2, true}; the default is on, not
// the false of a plain bool.
TEST(AgentAccountsFile, APoolWrittenWithoutRotateOnLimitRotates) {
  TempDir root;
  write_file(root / kAccountsFile,
             R"({"accounts":[{"id":"p","preset":"codex","label":"P","credential":{"type":"key_pool","keys":2}}]})");
  ReadAccounts read = read_accounts(root.path());
  // Fatal, because the next line indexes the first account.
  ASSERT_EQ(read.doc.accounts.size(), 1u);
  EXPECT_EQ(read.doc.accounts[0].credential, (Credential{KeyPool{2, true}}));
}

// These faults are ones of form, not of a value out of range, and a single one takes the whole
// file with it. Logging has to be set up before the first read, since the log is searched at the
// end.
TEST(AgentAccountsFile, AFileThatDoesNotParseIsLoggedMovedAsideAndTheUserTold) {
  TempDir logs;
  diag::init_logging_with_files("info", {}, logs / "logs", "test");
  // After the credentials that lack a field or have an unknown type come a text cut off midway,
  // bytes that are not UTF-8, and valid JSON that is a bare number.
  const std::vector<std::string> cases = {
      R"({"schema_version":1,"schema_version":1,"accounts":[]})",  // a key given twice
      R"({"accounts":[{"id":"p","preset":"codex","label":"P"}]})",  // no credential
      R"({"accounts":[{"id":"p","preset":"codex","label":"P","credential":{"type":"key_pool"}}]})",
      R"({"accounts":[{"id":"p","preset":"codex","label":"P","credential":{"type":"endpoint"}}]})",
      R"({"accounts":[{"id":"p","preset":"codex","label":"P","credential":{"type":"magic"}}]})",
      "{\"accounts\":[", "\xff\xfe", "42",
  };
  for (const std::string& text : cases) {
    TempDir root;
    write_file(root / kAccountsFile, text);
    ReadAccounts read = read_accounts(root.path());
    EXPECT_EQ(read.outcome, ReadAccounts::Outcome::MovedAside) << text;
    EXPECT_TRUE(read.doc.accounts.empty()) << text;
    EXPECT_EQ(read.doc.schema_version, 1u) << text;
    // The name has to be free again: that is why save_refusal lets a save through for MovedAside
    // but not for KeptInPlace.
    EXPECT_FALSE(fs::exists(root / kAccountsFile)) << text;
    const auto moved = aside(root.path());
    ASSERT_EQ(moved.size(), 1u) << text;
    // The moved file must hold the same text as before, so that the user can still recover
    // accounts from it.
    EXPECT_EQ(test_support::read_text(root / moved[0]), text);
    ASSERT_TRUE(read.notice) << text;
    EXPECT_NE(read.notice->find(moved[0]), std::string::npos) << *read.notice;
    EXPECT_FALSE(save_refusal(read)) << "the file is out of the way: " << text;
  }
  // Read once, after the loop. The text looked for belongs to the first case, the key given twice;
  // the log lines of the other cases are not checked.
  const std::string log = logged(logs / "logs");
  EXPECT_NE(log.find("agent accounts ignored error=\"the accounts file can't be read: duplicate field"),
            std::string::npos)
      << log;
}

// The counterpart to moving aside: the thing under the file's name stays there, so the refusal is
// what protects it. The refusal is compared in full because the store hands it to the user
// unchanged.
TEST(AgentAccountsFile, AFileThatCannotBeReadIsKeptInPlaceAndNeverSavedOver) {
  TempDir root;
  fs::create_directories(root / kAccountsFile);  // not a file: unreadable even to root
  ReadAccounts read = read_accounts(root.path());
  EXPECT_EQ(read.outcome, ReadAccounts::Outcome::KeptInPlace);
  ASSERT_TRUE(read.notice);
  EXPECT_NE(read.notice->find("is kept as it is"), std::string::npos) << *read.notice;
  EXPECT_EQ(save_refusal(read), "the accounts were not saved: agent-accounts.json could not be read and is kept as it is");
}

// Version 2 is one above kSchemaVersion. The outcome is still Read and the account is usable, so
// Read alone does not mean that saving is allowed; `newer` is what brings the refusal.
TEST(AgentAccountsFile, ANewerFileIsReadAndNeverToBeWritten) {
  TempDir root;
  write_file(root / kAccountsFile,
             R"({"schema_version":2,"accounts":[{"id":"w","preset":"codex","label":"W","credential":{"type":"own_folder"}}]})");
  ReadAccounts read = read_accounts(root.path());
  EXPECT_EQ(read.outcome, ReadAccounts::Outcome::Read);
  EXPECT_TRUE(read.newer);
  EXPECT_EQ(read.doc.schema_version, 2u);
  EXPECT_EQ(read.doc.accounts.size(), 1u);
  ASSERT_TRUE(read.notice);
  EXPECT_NE(read.notice->find("newer version of Korvale"), std::string::npos) << *read.notice;
  EXPECT_EQ(save_refusal(read),
            "the accounts were not saved: agent-accounts.json was written by a newer version of Korvale and is kept "
            "as it is; update Korvale to change accounts");
}

// The three accounts cover the three kinds of credential, each with its own fields after "type",
// and the quotes in the last label check the escaping.
TEST(AgentAccountsFile, WritesThePrettyFormThatReadsBack) {
  agents::accounts::AccountsDoc doc;
  EXPECT_EQ(accounts_text(doc), "{\n  \"schema_version\": 1,\n  \"accounts\": []\n}");
  doc.accounts = {
      {"claude-code-1", "claude_code", "Work", KeyPool{3, false}},
      {"codex-1", "codex", "Home", OwnFolder{}},
      {"claude-code-2", "claude_code", "Proxy \"x\"", Endpoint{"https://llm.example.invalid/v1"}},
  };
  const std::string text = accounts_text(doc);
  // "rotate_on_limit" is written even when false. Left out, it would read back as true and the
  // comparison at the end would fail.
  EXPECT_EQ(text,
            "{\n"
            "  \"schema_version\": 1,\n"
            "  \"accounts\": [\n"
            "    {\n"
            "      \"id\": \"claude-code-1\",\n"
            "      \"preset\": \"claude_code\",\n"
            "      \"label\": \"Work\",\n"
            "      \"credential\": {\n"
            "        \"type\": \"key_pool\",\n"
            "        \"keys\": 3,\n"
            "        \"rotate_on_limit\": false\n"
            "      }\n"
            "    },\n"
            "    {\n"
            "      \"id\": \"codex-1\",\n"
            "      \"preset\": \"codex\",\n"
            "      \"label\": \"Home\",\n"
            "      \"credential\": {\n"
            "        \"type\": \"own_folder\"\n"
            "      }\n"
            "    },\n"
            "    {\n"
            "      \"id\": \"claude-code-2\",\n"
            "      \"preset\": \"claude_code\",\n"
            "      \"label\": \"Proxy \\\"x\\\"\",\n"
            "      \"credential\": {\n"
            "        \"type\": \"endpoint\",\n"
            "        \"base_url\": \"https://llm.example.invalid/v1\"\n"
            "      }\n"
            "    }\n"
            "  ]\n"
            "}");
  EXPECT_EQ(agents::accounts::AccountsDoc::parse(text), doc);
}

TEST(AgentAccountsKeysFile, WritesPeersInByteOrderAndReadsOnlyWholeRecords) {
  TempDir root;
  EXPECT_TRUE(read_keys(root.path()).empty());
  EXPECT_EQ(keys_text({}), "{}");
  // Given with canvas-b first; the std::map sorts by key, so canvas-a leads in the text.
  const KeysInUse keys = {{"canvas-b:1", {"codex-1", 0}}, {"canvas-a:7", {"claude-code-1", 2}}};
  const std::string text = keys_text(keys);
  EXPECT_EQ(text,
            "{\n  \"canvas-a:7\": {\n    \"account\": \"claude-code-1\",\n    \"index\": 2\n  },\n"
            "  \"canvas-b:1\": {\n    \"account\": \"codex-1\",\n    \"index\": 0\n  }\n}");
  write_file(root / kKeysFile, text);
  EXPECT_EQ(read_keys(root.path()), keys);
  // A missing index, a missing account, a negative number for an unsigned index, an array where an
  // object belongs, and a cut-off text. Each leaves the map empty as a whole.
  for (const std::string bad : {R"({"p":{"account":"a"}})", R"({"p":{"index":1}})", R"({"p":{"account":"a","index":-1}})",
                                "[]", "{"}) {
    write_file(root / kKeysFile, bad);
    EXPECT_TRUE(read_keys(root.path()).empty()) << bad;
  }
}

// Unlike the accounts file, a folder under the keys file's name is moved aside as well, so both
// rounds must leave the name free for the next save.
TEST(AgentAccountsKeysFile, AFileThatDoesNotReadIsMovedAsideAndSaid) {
  for (const bool folder : {false, true}) {
    TempDir root;
    if (folder) {
      std::filesystem::create_directory(root / kKeysFile);  // unreadable also for root
    } else {
      write_file(root / kKeysFile, R"({"canvas-a:7":{"account":"claude-code-1"}})");
    }
    std::optional<std::string> notice;
    EXPECT_TRUE(read_keys(root.path(), &notice).empty()) << folder;
    ASSERT_TRUE(notice) << folder;
    EXPECT_FALSE(std::filesystem::exists(root / kKeysFile)) << folder;
    // This count hides the function of the same name, which would not find these files anyway, as
    // it looks for the accounts prefix.
    size_t aside = 0;
    for (const auto& entry : std::filesystem::directory_iterator(root.path())) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("agent-keys.json.unreadable-")) {
        ++aside;
        EXPECT_NE(notice->find(name), std::string::npos) << *notice;
      }
    }
    EXPECT_EQ(aside, 1u) << folder;
  }
  // A missing file is no news.
  TempDir empty;
  std::optional<std::string> notice;
  EXPECT_TRUE(read_keys(empty.path(), &notice).empty());
  EXPECT_FALSE(notice);
}

}  // namespace
}  // namespace korvale_desktop::crew::accounts
