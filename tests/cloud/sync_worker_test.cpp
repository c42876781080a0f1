// The desktop's settings-sync worker against the stand-in: the key read
// from a keychain kept in memory, turned on (kept, audited, a first round
// at once), rounds that bring another computer's change here, a failed
// round, and turning off. One test, the whole life of one desktop's
// worker, in order. Beside it, the stores' side of a
// round: edits and adds that meet a file a round has just pulled.
#include <gtest/gtest.h>

#include <atomic>

#include "korvale-desktop/crew/accounts/testing/rig.h"
#include "korvale-desktop/crew/caps/caps_store.h"
#include "korvale-desktop/crew/roles/library.h"
#include "korvale-desktop/crew/roles/roles_file.h"
#include "korvale-desktop/cloud/sync/settings_sync.h"
#include "secrets/secret_error.h"
#include "settings_sync/backups.h"
#include "secrets/testing/memory_store.h"
#include "sync_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::optional<std::string> changed(korvale_desktop::cloud::sync::ChangeReply reply) {
  auto answer = reply.wait();
  if (!answer) return "the job never ran";
  if (!*answer) return answer->error().text();
  return std::nullopt;
}

TEST(SyncWorker, FollowsTheKeyThroughOnRoundsAndOff) {
  std::atomic<korvale_desktop::cloud::sync::SignedIn> signed_in{korvale_desktop::cloud::sync::SignedIn::Unknown};
  const auto sync = std::make_shared<korvale_desktop::cloud::sync::SyncWorker>();
  // Before start: nothing is offered and nothing changes.
  EXPECT_EQ(sync->available(), std::string(korvale_desktop::cloud::sync::kNoService));
  EXPECT_EQ(sync->status(), korvale_desktop::cloud::sync::Status{});
  EXPECT_EQ(sync->turn_off().error(), korvale_desktop::cloud::sync::KeyChangeError::not_loaded());
  EXPECT_EQ(sync->turn_off().error().text(), korvale_desktop::cloud::sync::kNotLoaded);

  sync_test::HereAndThere ann;
  ASSERT_TRUE(ann.start());
  auto& [service_dir, here, there, service, client, ann_here, ann_there] = ann;

  auto keychain = std::make_shared<secrets::testing::MemorySecretStore>();
  std::vector<std::string> audited;
  keychain->set_locked(true);
  sync->start(here.path(), service.url(),
              std::make_shared<account::Account>(client, std::make_unique<sync_test::MemorySession>(ann_here)),
              {.keychain = keychain,
               .audit = [&](audit::Action a) { audited.push_back(a.kind()); },
               .start_thread = false,
               .signed_in = [&] { return signed_in.load(); }});

  // A locked keychain: the read fails, says why, and is tried again.
  EXPECT_EQ(sync->available(), std::string(korvale_desktop::cloud::sync::kReading));
  EXPECT_FALSE(sync->reread_key());
  const std::string locked = std::string(korvale_desktop::cloud::sync::kReadFailed) + secrets::kLockedText;
  EXPECT_EQ(sync->available(), locked);
  EXPECT_EQ(sync->status().problem, locked);
  keychain->set_locked(false);
  EXPECT_TRUE(sync->reread_key());
  EXPECT_EQ(sync->status(), korvale_desktop::cloud::sync::Status{});
  signed_in = korvale_desktop::cloud::sync::SignedIn::Unknown;
  EXPECT_EQ(sync->available(), std::string(korvale_desktop::cloud::sync::kSignInUnknown));
  signed_in = korvale_desktop::cloud::sync::SignedIn::Out;
  EXPECT_EQ(sync->available(), std::string(korvale_desktop::cloud::sync::kSignInFirst));
  signed_in = korvale_desktop::cloud::sync::SignedIn::In;
  EXPECT_EQ(sync->available(), std::nullopt);

  // Off: a round sends nothing.
  test_support::write_file(here / "agent-caps.json", R"({"schema_version":1,"caps":{"codex":2}})");
  const std::string held_before = service.sync_held();
  sync->round();
  EXPECT_EQ(service.sync_held(), held_before);

  // On: the code goes into the keychain, the change is audited, and the
  // round at once sends this computer's settings, sealed.
  const auto key = *settings_sync::SyncKey::generate();
  auto reply = sync->set_key(key);
  ASSERT_TRUE(reply);
  EXPECT_EQ(changed(std::move(*reply)), std::nullopt);
  EXPECT_EQ(keychain->get("sync", "key").value_or(std::nullopt), std::optional(key.code()));
  EXPECT_EQ(sync->pending_change(), std::nullopt);
  EXPECT_EQ(audited, std::vector<std::string>{"sync_turned_on"});
  ASSERT_TRUE(test_support::wait_until([&] { return sync->status().last_ok_ms.has_value(); }, 30s))
      << sync->status().problem.value_or("no round");
  EXPECT_TRUE(sync->status().on);
  EXPECT_NE(service.sync_held(), held_before);
  EXPECT_EQ(service.sync_held().find("codex"), std::string::npos) << "the service holds only sealed blobs";

  // The other computer takes it, changes the roles, and the next round
  // here brings the change.
  auto pulled = settings_sync::run_once(client, ann_there, there.path(), key, sync_test::wall_ms());
  ASSERT_TRUE(pulled) << pulled.error().to_string();
  EXPECT_EQ(test_support::read_text(there / "agent-caps.json"), test_support::read_text(here / "agent-caps.json"));
  const std::string roles = R"({"schema_version":2,"roles":[{"name":"Tester","instructions":"Test it."}]})";
  test_support::write_file(there / "agent-roles.json", roles);
  ASSERT_TRUE(settings_sync::run_once(client, ann_there, there.path(), key, sync_test::wall_ms()));
  sync->round();
  EXPECT_EQ(test_support::read_text(here / "agent-roles.json"), roles);
  EXPECT_EQ(sync->status().problem, std::nullopt);

  // A version this build cannot read: the file here stays as it is and
  // the pulled copy is kept aside.
  const std::string caps_here = test_support::read_text(here / "agent-caps.json");
  test_support::write_file(there / "agent-caps.json", R"(["codex"])");
  ASSERT_TRUE(settings_sync::run_once(client, ann_there, there.path(), key, sync_test::wall_ms()));
  sync->round();
  EXPECT_EQ(sync->status().problem, std::nullopt);
  EXPECT_EQ(test_support::read_text(here / "agent-caps.json"), caps_here);
  const auto aside = test_support::names_in(here / std::string(settings_sync::kBackupFolder));
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_TRUE(aside[0].starts_with("agent-caps.remote-")) << aside[0];

  // A blob sealed under another code: that document is refused and said
  // to be, the round still counts as done, and the refusal stands while
  // each round makes it again, until a version of it is taken.
  const auto other = *settings_sync::SyncKey::generate();
  ASSERT_TRUE(client.sync_put(ann_there, "agent-accounts", sync_test::wall_ms(),
                              other.seal("agent-accounts", R"({"schema_version":1,"accounts":[]})").value()));
  sync->round();
  EXPECT_EQ(sync->status().problem, std::nullopt);
  EXPECT_EQ(sync->status().refused,
            std::vector<std::string>{"Agent accounts could not be opened with this computer's sync code: it was "
                                     "changed on its way, or another computer seals with a different code. It is "
                                     "asked for again each round"});
  sync->round();
  EXPECT_EQ(sync->status().refused.size(), 1u);
  ASSERT_TRUE(client.sync_put(ann_there, "agent-accounts", sync_test::wall_ms(),
                              key.seal("agent-accounts", R"({"schema_version":1,"accounts":[]})").value()));
  sync->round();
  EXPECT_EQ(sync->status().refused, std::vector<std::string>{});

  // A round that fails keeps the last success and says why.
  const auto last_ok = sync->status().last_ok_ms;
  service.stop();
  sync->round();
  EXPECT_EQ(sync->status().last_ok_ms, last_ok);
  EXPECT_TRUE(sync->status().problem.has_value());

  // Off: the key leaves the keychain, the files stay.
  reply = sync->turn_off();
  ASSERT_TRUE(reply);
  EXPECT_EQ(changed(std::move(*reply)), std::nullopt);
  EXPECT_EQ(keychain->get("sync", "key").value_or("(an error)"), std::nullopt);
  EXPECT_EQ(sync->status(), korvale_desktop::cloud::sync::Status{});
  EXPECT_EQ(audited, (std::vector<std::string>{"sync_turned_on", "sync_turned_off"}));
  EXPECT_EQ(test_support::read_text(here / "agent-roles.json"), roles);

  // A keychain that refuses the write: nothing changes but the answer.
  keychain->fail_with(secrets::SecretError::refused("no"));
  reply = sync->set_key(key);
  ASSERT_TRUE(reply);
  auto answer = reply->wait();
  ASSERT_TRUE(answer && !*answer);
  EXPECT_EQ(answer->error(),
            korvale_desktop::cloud::sync::KeyChangeError::not_kept(secrets::SecretError::refused("no")));
  const std::string refused = answer->error().text();
  EXPECT_TRUE(refused.starts_with("The sync key could not be kept in the keychain: ")) << refused;
  EXPECT_FALSE(sync->status().on);
  EXPECT_EQ(audited.size(), 2u);
}

// A store edited after a round pulled its file and before the store read
// it again: the edit goes onto the pulled file instead of writing the
// store's older copy over it.
TEST(SyncWorker, AnEditAfterARoundPulledTheFileKeepsWhatWasPulled) {
  sync_test::HereAndThere ann;
  ASSERT_TRUE(ann.start());
  auto& [service_dir, here, there, service, client, ann_here, ann_there] = ann;
  const auto key = sync_test::test_key(3);

  korvale_desktop::crew::caps::Caps caps(here.path());
  korvale_desktop::crew::roles::Roles roles(here.path());
  ASSERT_TRUE(roles.notice() == std::nullopt);
  test_support::write_file(there / "agent-caps.json", R"({"codex":3})");
  const std::string tester = R"({"schema_version":2,"roles":[{"name":"Tester","instructions":"Test it."}]})";
  test_support::write_file(there / "agent-roles.json", tester);
  ASSERT_TRUE(settings_sync::run_once(client, ann_there, there.path(), key, sync_test::wall_ms()));
  auto pulled = settings_sync::run_once(client, ann_here, here.path(), key, sync_test::wall_ms());
  ASSERT_TRUE(pulled) << pulled.error().to_string();
  ASSERT_EQ(pulled->pulled.size(), 2u);

  EXPECT_EQ(caps.set("claude_code", 2), std::nullopt);
  EXPECT_EQ(caps.all(), (korvale_desktop::crew::caps::CapMap{{"claude_code", 2}, {"codex", 3}}));
  EXPECT_EQ(korvale_desktop::crew::caps::read(here / "agent-caps.json").caps, caps.all());

  ASSERT_TRUE(roles.change_own([](std::vector<agents::roles::AgentRole>& own) {
    own.push_back(agents::roles::AgentRole{.name = "Auditor", .instructions = "Look, do not touch."});
  }));
  const auto own = korvale_desktop::crew::roles::read(here.path()).doc.roles;
  ASSERT_EQ(own.size(), 2u);
  EXPECT_EQ(own[0].name, "Tester");
  EXPECT_EQ(own[1].name, "Auditor");
}

// An account being added here while a round pulls another computer's
// account of the id it was given: both are listed once, the one added here
// under the next free id with its key.
class SyncStores : public sync_test::SyncRounds {};

TEST_F(SyncStores, AnAddWhoseIdARoundPullsMeanwhileMovesToTheNextFreeIdWithItsKey) {
  namespace accounts = korvale_desktop::crew::accounts;
  test_support::write_file(a_.file("agent-accounts.json"), R"({"schema_version": 1, "accounts": [
    {"id": "claude-code-1", "preset": "claude_code", "label": "Laptop", "credential": {"type": "own_folder"}}]})");
  round_ok(a_);

  accounts::testing::Rig rig;
  auto store = rig.open();
  rig.keychain->hold();
  auto reply = store->add(accounts::testing::kClaude, "Desk", agents::accounts::KeyPool{1, true}, {"sk-desk"});
  ASSERT_TRUE(reply) << reply.error().text();
  EXPECT_EQ(store->snapshot().adding, "claude-code-1");
  ASSERT_TRUE(test_support::wait_until([&] { return rig.keychain->waiting() == 1; }));
  // B's round, over the folder of the store.
  auto pulled = settings_sync::run_once(client_, b_.session, rig.root.path(), key_, sync_test::wall_ms());
  ASSERT_TRUE(pulled) << pulled.error().to_string();
  EXPECT_EQ(pulled->pulled, std::vector<std::string>{"agent-accounts"});
  rig.keychain->release();
  auto added = reply->wait();
  ASSERT_TRUE(added && *added) << (added ? added->error().text() : std::string("no reply"));
  EXPECT_EQ((*added)->id, "claude-code-2");

  std::vector<std::pair<std::string, std::string>> listed;
  for (const auto& account : store->snapshot().accounts) listed.emplace_back(account.id, account.label);
  const std::vector<std::pair<std::string, std::string>> both = {{"claude-code-1", "Laptop"}, {"claude-code-2", "Desk"}};
  EXPECT_EQ(listed, both);
  listed.clear();
  for (const auto& account : rig.open()->snapshot().accounts) listed.emplace_back(account.id, account.label);
  EXPECT_EQ(listed, both) << "the file says what memory says";
  EXPECT_EQ(rig.keychain->items(), (std::map<std::string, std::string>{{"claude-code-2:key0", "sk-desk"}}))
      << "the pulled account holds no key of the one added here";
  EXPECT_FALSE(store->snapshot().adding);
}

// The clock's milliseconds as the rounds stamp them.
TEST(SyncWorker, NowIsTheWallClockInMilliseconds) {
  const std::uint64_t before = sync_test::wall_ms();
  const std::uint64_t now = korvale_desktop::cloud::sync::now_ms();
  EXPECT_GE(now, before);
  EXPECT_LE(now, sync_test::wall_ms());
}

}  // namespace
