// Settings-sync rounds of two computers over one stand-in: they converge, a
// change or an arrangement's deletion on one reaches the other in one
// round, both changed while one was away, and what the service gets to see.
#include <gtest/gtest.h>

#include "account/remote_doc.h"
#include "platform/base64/base64url.h"
#include "platform/json/tree.h"
#include "settings_sync/backups.h"
#include "settings_sync/documents.h"
#include "sync_fixture.h"

namespace sync_test {
namespace {

using Names = std::vector<std::string>;

constexpr const char* kAccounts = R"({"schema_version":1,"accounts":[{"name":"zebra-work","kind":"api"}]})";
constexpr const char* kCaps = R"({"claude_code":3})";
constexpr const char* kRoles = R"({"roles":[{"name":"reviewer","text":"You read every diff twice, lighthouse"}]})";
constexpr const char* kArrangement = R"({"name":"two-up","nodes":[]})";

TEST_F(SyncRounds, TwoComputersConvergeAndQuietRoundsSendNothing) {
  test_support::write_file(a_.file("agent-caps.json"), kCaps);
  test_support::write_file(a_.file("agent-roles.json"), kRoles);
  test_support::write_file(a_.file("arrangements/two-up.json"), kArrangement);
  test_support::write_file(b_.file("agent-accounts.json"), kAccounts);
  // Never synced: other files, arrangement files named otherwise, the state.
  test_support::write_file(a_.file("agent-keys.json"), "{}");
  test_support::write_file(a_.file("settings.json"), "{}");
  test_support::write_file(a_.file("arrangements/Two.json"), "{}");
  test_support::write_file(a_.file("arrangements/notes.txt"), "x");

  auto first = round_ok(a_);
  EXPECT_EQ(first, (sync::Report{{}, {"agent-caps", "agent-roles", "arrangement:two-up"}, {}}));
  EXPECT_EQ(calls("GET", "/v1/sync?since=0"), 1);
  auto second = round_ok(b_);
  EXPECT_EQ(second.pulled, (Names{"agent-caps", "agent-roles", "arrangement:two-up"}));
  EXPECT_EQ(second.pushed, (Names{"agent-accounts"}));
  auto third = round_ok(a_);
  EXPECT_EQ(third, (sync::Report{{"agent-accounts"}, {}, {}}));

  for (const char* file : {"agent-accounts.json", "agent-caps.json", "agent-roles.json", "arrangements/two-up.json"}) {
    EXPECT_EQ(test_support::read_text(a_.file(file)), test_support::read_text(b_.file(file))) << file;
  }
  EXPECT_FALSE(fs::exists(b_.file("agent-keys.json")));
  EXPECT_EQ(test_support::names_in(b_.file("arrangements")), (Names{"two-up.json"}));

  // Quiet rounds list once each, send nothing and keep the new cursor.
  const int sent = puts();
  const std::uint64_t cursor = a_.kept().cursor;
  EXPECT_EQ(round_ok(a_), sync::Report{});
  EXPECT_EQ(round_ok(b_), sync::Report{});
  EXPECT_EQ(puts(), sent);
  EXPECT_GT(cursor, 0u);
  EXPECT_EQ(a_.kept().cursor, b_.kept().cursor);
  // Both agree on each version and the stamp sealed in it; each knows
  // which it sent itself.
  const auto agreed = [](const Computer& c) {
    std::map<std::string, std::pair<std::string, std::optional<std::uint64_t>>> out;
    for (const auto& [name, agreement] : c.kept().docs) out[name] = {agreement.hash, agreement.sealed_ms};
    return out;
  };
  EXPECT_EQ(agreed(a_), agreed(b_));
  EXPECT_EQ(a_.kept().docs.at("agent-caps").hash, sync::hash(kCaps));
  EXPECT_EQ(a_.kept().docs.at("agent-caps").pushed_ms, a_.kept().docs.at("agent-caps").sealed_ms);
  EXPECT_EQ(b_.kept().docs.at("agent-caps").pushed_ms, std::nullopt);
}

TEST_F(SyncRounds, AChangeOnOneComputerReachesTheOtherInOneRound) {
  test_support::write_file(a_.file("agent-caps.json"), kCaps);
  round_ok(a_);
  round_ok(b_);
  test_support::write_file(b_.file("agent-caps.json"), R"({"claude_code":5})");
  EXPECT_EQ(round_ok(b_).pushed, (Names{"agent-caps"}));
  EXPECT_EQ(round_ok(a_), (sync::Report{{"agent-caps"}, {}, {}}));
  EXPECT_EQ(test_support::read_text(a_.file("agent-caps.json")), R"({"claude_code":5})");
  // What a round wrote is agreed: it does not go back up.
  const int sent = puts();
  round_ok(a_);
  EXPECT_EQ(puts(), sent);
}

TEST_F(SyncRounds, AnArrangementRemovedOnOneComputerGoesOnTheOther) {
  test_support::write_file(a_.file("arrangements/two-up.json"), kArrangement);
  test_support::write_file(a_.file("agent-roles.json"), kRoles);
  round_ok(a_);
  round_ok(b_);
  fs::remove(a_.file("arrangements/two-up.json"));
  fs::remove(a_.file("agent-roles.json"));
  // The fixed documents are never deleted at the service.
  EXPECT_EQ(round_ok(a_), (sync::Report{{}, {"arrangement:two-up"}, {}}));
  EXPECT_EQ(a_.kept().docs.at("arrangement:two-up").hash, "");
  EXPECT_EQ(round_ok(b_), (sync::Report{{}, {}, {"arrangement:two-up"}}));
  EXPECT_FALSE(fs::exists(b_.file("arrangements/two-up.json")));
  EXPECT_TRUE(fs::exists(b_.file("agent-roles.json")));
  // Agreed or not, what the service's deletion removed is kept aside.
  const auto copies = test_support::names_in(b_.file(std::string(sync::kBackupFolder)));
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_TRUE(copies[0].starts_with("arrangement-two-up.agreed-")) << copies[0];
  EXPECT_EQ(test_support::read_text(b_.file(std::string(sync::kBackupFolder)) / copies[0]), kArrangement);
  const int sent = puts();
  round_ok(a_);
  round_ok(b_);
  EXPECT_EQ(puts(), sent);
  // A later version of the roles brings a's file back.
  test_support::write_file(b_.file("agent-roles.json"), R"({"roles":[]})");
  round_ok(b_);
  EXPECT_EQ(round_ok(a_).pulled, (Names{"agent-roles"}));
  EXPECT_EQ(test_support::read_text(a_.file("agent-roles.json")), R"({"roles":[]})");
}

// An arrangements folder that cannot be listed is not an empty one: the
// round ends before it sends anything, so no other computer loses them.
TEST_F(SyncRounds, AnArrangementsFolderThatCannotBeListedEndsTheRoundWithoutDeletions) {
  test_support::write_file(a_.file("arrangements/two-up.json"), kArrangement);
  round_ok(a_);
  round_ok(b_);
  fs::remove_all(a_.file("arrangements"));
  test_support::write_file(a_.file("arrangements"), "not a folder");
  const int sent = puts();
  auto report = round(a_);
  ASSERT_FALSE(report);
  EXPECT_TRUE(report.error().to_string().starts_with("the arrangements could not be listed: "))
      << report.error().to_string();
  EXPECT_EQ(puts(), sent);
  EXPECT_EQ(round_ok(b_), sync::Report{});
  EXPECT_TRUE(fs::exists(b_.file("arrangements/two-up.json")));
}

TEST_F(SyncRounds, CallsCarryTheCursorAndACompactStampedBlob) {
  test_support::write_file(a_.file("agent-caps.json"), kCaps);
  round_ok(a_);
  const std::uint64_t stamp = stamp_;
  const std::uint64_t cursor = a_.kept().cursor;
  round_ok(a_);
  std::vector<cloud_standin::Received> calls;
  for (const auto& r : service_.received()) {
    if (r.target.starts_with("/v1/sync")) calls.push_back(r);
  }
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].target, "/v1/sync?since=0");
  EXPECT_EQ(calls[1].method, "PUT");
  EXPECT_EQ(calls[1].target, "/v1/sync/agent-caps");
  const std::string head = "{\"updated_ms\":" + std::to_string(stamp) + ",\"blob\":\"";
  EXPECT_TRUE(calls[1].body.starts_with(head)) << calls[1].body;
  EXPECT_EQ(calls[2].target, "/v1/sync?since=" + std::to_string(cursor));
}

TEST_F(SyncRounds, BothChangedWhileOneWasAwayTheServiceVersionWinsAndTheOtherIsKept) {
  test_support::write_file(a_.file("agent-caps.json"), kCaps);
  round_ok(a_);
  round_ok(b_);
  const auto made_from = b_.kept().docs.at("agent-caps").sealed_ms;
  test_support::write_file(b_.file("agent-caps.json"), R"({"claude_code":7,"from":"b"})");
  test_support::write_file(a_.file("agent-caps.json"), R"({"claude_code":1,"from":"a"})");
  round_ok(a_);
  const int sent = puts();
  auto report = round_ok(b_);
  EXPECT_EQ(puts(), sent);
  EXPECT_EQ(test_support::read_text(b_.file("agent-caps.json")), R"({"claude_code":1,"from":"a"})");
  // This computer's version and the agreed one it was made from.
  const fs::path folder = b_.file(std::string(sync::kBackupFolder));
  const auto copies = test_support::names_in(folder);
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_TRUE(copies[0].starts_with("agent-caps.base-")) << copies[0];
  EXPECT_TRUE(copies[1].starts_with("agent-caps.local-")) << copies[1];
  // The round says which of this computer's versions lost, where it is,
  // what replaced it and when the version it was made from was sealed.
  sync::KeptAside lost{.name = "agent-caps", .copy = folder / copies[1], .base = folder / copies[0]};
  lost.over = R"({"claude_code":1,"from":"a"})";
  lost.agreed_ms = made_from;
  EXPECT_EQ(report, (sync::Report{{"agent-caps"}, {}, {}, {lost}}));
  // The pulled settings and the copies are the user's alone, as the stores
  // write them.
  for (const fs::path& written : {b_.file("agent-caps.json"), folder / copies[0], folder / copies[1]}) {
    EXPECT_EQ(fs::status(written).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
        << written;
  }
  EXPECT_EQ(test_support::read_text(folder / copies[1]), R"({"claude_code":7,"from":"b"})");
  EXPECT_EQ(test_support::read_text(folder / copies[0]), kCaps);
}

TEST_F(SyncRounds, TheServiceNeverSeesAPlaintextSettingNameOrRoleText) {
  test_support::write_file(a_.file("agent-accounts.json"), kAccounts);
  test_support::write_file(a_.file("agent-roles.json"), kRoles);
  test_support::write_file(a_.file("agent-caps.json"), kCaps);
  test_support::write_file(a_.file("arrangements/two-up.json"), kArrangement);
  round_ok(a_);
  round_ok(b_);
  fs::remove(a_.file("arrangements/two-up.json"));
  round_ok(a_);
  round_ok(b_);

  std::string seen = service_.sync_held() + test_support::read_text(service_dir_ / "requests.log");
  for (const auto& r : service_.received()) seen += r.target + "\n" + r.body + "\n";
  for (const char* secret : {"zebra-work", "lighthouse", "reviewer", "claude_code", "nodes"}) {
    EXPECT_EQ(seen.find(secret), std::string::npos) << secret;
  }
  // What it holds per document is a blob 28 bytes longer than the file.
  auto held = json::parse_tree(service_.sync_held()).value();
  const auto& docs = held.at("ann@acme.test");
  EXPECT_EQ(docs.size(), 5u);
  const std::string blob = docs.at("agent-roles").at("blob").get<std::string>();
  EXPECT_EQ(base64::decode_url(blob)->size(), std::string(kRoles).size() + 28);
  EXPECT_EQ(docs.at("arrangement:two-up").at("blob").get<std::string>(), "");
  // Its sealed deletion holds nothing but the seal.
  const std::string seal = docs.at("deleted:arrangement:two-up").at("blob").get<std::string>();
  EXPECT_EQ(base64::decode_url(seal)->size(), 28u);
}

TEST_F(SyncRounds, AFirstRoundTakesWhatIsNotNewerAndSendsTheRest) {
  test_support::write_file(a_.file("agent-caps.json"), kCaps);
  test_support::write_file(a_.file("agent-roles.json"), kRoles);
  round_ok(a_);
  // b was here before: its caps file was changed after a's upload, its roles
  // file before.
  test_support::write_file(b_.file("agent-caps.json"), R"({"codex":1})");
  test_support::write_file(b_.file("agent-roles.json"), R"({"roles":[]})");
  set_modified(b_.file("agent-caps.json"), stamp_ + 60'000);
  set_modified(b_.file("agent-roles.json"), stamp_ - 60'000);
  auto report = round_ok(b_);
  EXPECT_EQ(report.pulled, (Names{"agent-roles"}));
  EXPECT_EQ(report.pushed, (Names{"agent-caps"}));
  EXPECT_EQ(test_support::read_text(b_.file("agent-caps.json")), R"({"codex":1})");
  EXPECT_EQ(test_support::read_text(b_.file("agent-roles.json")), kRoles);
  // The roles file b had is not lost.
  const auto copies = test_support::names_in(b_.file(std::string(sync::kBackupFolder)));
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(test_support::read_text(b_.file(std::string(sync::kBackupFolder)) / copies[0]), R"({"roles":[]})");
  EXPECT_EQ(round_ok(a_).pulled, (Names{"agent-caps"}));
}

TEST_F(SyncRounds, DocumentsWithoutAFileAreIgnoredAndAnOlderStampIsNotTaken) {
  for (const char* name : {"agent-keys", "arrangement:Upper", "settings"}) {
    ASSERT_TRUE(client_.sync_put(a_.session, name, 5, key_.seal(name, "{}").value()));
  }
  EXPECT_EQ(round_ok(b_), sync::Report{});
  EXPECT_TRUE(test_support::names_in(b_.state()) == (Names{"sync.json", "sync.lock"}));
  EXPECT_TRUE(b_.kept().docs.empty());

  // The service keeps a newer stamp than this round's: nothing is agreed.
  ASSERT_TRUE(
      client_.sync_put(a_.session, "agent-caps", wall_ms() + 3'600'000, key_.seal("agent-caps", kCaps).value()));
  test_support::write_file(a_.file("agent-caps.json"), R"({"codex":2})");
  set_modified(a_.file("agent-caps.json"), wall_ms() + 7'200'000);
  auto report = round_ok(a_);
  EXPECT_EQ(report, sync::Report{});
  EXPECT_FALSE(a_.kept().docs.contains("agent-caps"));
}

// A blob that does not open under this computer's key (another key, or
// changed on its way) is refused alone: the others sync, nothing goes up
// over it, and it is asked for again until it opens.
TEST_F(SyncRounds, ABlobThatDoesNotOpenIsRefusedAloneAndAskedForAgain) {
  test_support::write_file(a_.file("agent-caps.json"), kCaps);
  round_ok(a_);
  round_ok(b_);
  const std::uint64_t cursor = b_.kept().cursor;
  ASSERT_TRUE(client_.sync_put(a_.session, "agent-roles", wall_ms(), test_key(1).seal("agent-roles", kRoles).value()));
  ASSERT_TRUE(
      client_.sync_put(a_.session, "agent-accounts", wall_ms(), key_.seal("agent-accounts", kAccounts).value()));
  test_support::write_file(b_.file("agent-roles.json"), R"({"roles":[]})");
  const int sent = puts();
  for (int i = 0; i < 2; ++i) {
    auto report = round(b_);
    ASSERT_TRUE(report) << report.error().to_string();
    EXPECT_EQ(report->refused, (std::vector<sync::Refused>{{"agent-roles", sync::unopened_reason("agent-roles")}}));
    EXPECT_EQ(report->pulled, (i == 0 ? Names{"agent-accounts"} : Names{}));
    EXPECT_EQ(b_.kept().cursor, cursor);
  }
  EXPECT_EQ(sync::unopened_reason("agent-roles"),
            "agent-roles could not be opened with this computer's sync code: it was changed on its way, or another "
            "computer seals with a different code. It is asked for again each round");
  EXPECT_EQ(test_support::read_text(b_.file("agent-accounts.json")), kAccounts);
  EXPECT_EQ(test_support::read_text(b_.file("agent-roles.json")), R"({"roles":[]})");
  EXPECT_EQ(puts(), sent);
  // Once the version listed opens, the round goes on past it.
  ASSERT_TRUE(client_.sync_put(a_.session, "agent-roles", wall_ms() + 1, key_.seal("agent-roles", kRoles).value()));
  auto report = round_ok(b_);
  EXPECT_TRUE(report.refused.empty());
  EXPECT_EQ(report.pulled, (Names{"agent-roles"}));
  EXPECT_GT(b_.kept().cursor, cursor);
}

TEST_F(SyncRounds, ServiceFailuresEndTheRoundWithTheClientsText) {
  auto signed_out = sync::run_once(client_, "sess_unknown", a_.state(), key_, wall_ms());
  ASSERT_FALSE(signed_out);
  ASSERT_NE(signed_out.error().as<sync::SyncError::Account>(), nullptr);
  EXPECT_EQ(signed_out.error().as<sync::SyncError::Account>()->error.kind, account::AccountError::Kind::NotSignedIn);
  EXPECT_FALSE(fs::exists(a_.file("sync.json")));

  service_.stop();
  auto away = sync::run_once(client_, a_.session, a_.state(), key_, wall_ms());
  ASSERT_FALSE(away);
  EXPECT_EQ(away.error().to_string(), away.error().as<sync::SyncError::Account>()->error.message());
  EXPECT_EQ(away.error().as<sync::SyncError::Account>()->error.kind, account::AccountError::Kind::Unreachable);
}

TEST_F(SyncRounds, AStateFileThatCannotBeWrittenEndsTheRound) {
  test_support::write_file(a_.file("agent-caps.json"), kCaps);
  test_support::write_file(a_.file("sync.json/in-the-way"), "");
  for (int i = 0; i < 2; ++i) {
    auto failed = round(a_);
    ASSERT_FALSE(failed);
    ASSERT_NE(failed.error().as<sync::SyncError::Local>(), nullptr);
    EXPECT_NE(failed.error().to_string().find("(os error "), std::string::npos) << failed.error().to_string();
  }
  // The upload was taken once; the second round found it and sent nothing.
  EXPECT_EQ(puts(), 1);
  EXPECT_EQ(test_support::read_text(a_.file("agent-caps.json")), kCaps);
}

TEST(SyncAnswers, AListOrADocumentThatIsNotWholeIsRefused) {
  const struct {
    const char* text;
    bool reads;
  } cases[] = {
      {R"({"docs":[],"cursor":0})", true},
      {R"({"docs":[{"name":"agent-caps","updated_ms":1,"blob":"","seq":2,"extra":1}],"cursor":9,"more":1})", true},
      {R"({"docs":[]})", false},
      {R"({"cursor":1})", false},
      {R"({"docs":{},"cursor":1})", false},
      {R"({"docs":[],"cursor":-1})", false},
      {R"({"docs":[],"cursor":1.0})", false},
      {R"({"docs":[{"name":"agent-caps","updated_ms":1,"blob":""}],"cursor":1})", false},
      {R"({"docs":[{"name":"agent-caps","updated_ms":-1,"blob":"","seq":1}],"cursor":1})", false},
      {R"({"docs":[{"name":"agent-caps","updated_ms":1,"blob":null,"seq":1}],"cursor":1})", false},
      {R"({"docs":[["agent-caps",1,"",1]],"cursor":1})", false},
      {R"([[],1])", false},
      {"null", false},
  };
  for (const auto& c : cases) {
    auto tree = json::parse_tree(c.text);
    ASSERT_TRUE(tree) << c.text;
    EXPECT_EQ(account::listing_from_tree(*tree).has_value(), c.reads) << c.text;
  }
  EXPECT_TRUE(
      account::remote_doc_from_tree(json::parse_tree(R"({"name":"a","updated_ms":1,"blob":"","seq":0})").value()));
  EXPECT_FALSE(account::remote_doc_from_tree(json::parse_tree(R"(["a",1,"",0])").value()));
}

}  // namespace
}  // namespace sync_test
