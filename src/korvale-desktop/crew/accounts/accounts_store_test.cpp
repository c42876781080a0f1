/*
 * Drives the store through whole adds, removals and launches against a test keychain that can be
 * held, locked or made to fail. An add or removal is either refused at once or gives a reply to
 * wait on; rig.add does the waiting and gives the finished result. A launch that needs a key first
 * answers Waiting, rig.drain lets the queued reads finish, and asking again gives the outcome.
 * Each test has its own Rig, and so its own state folder. Opening a second store on that folder,
 * or reading its files, shows whether the files say what memory says.
 */
#include "korvale-desktop/crew/accounts/accounts_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "korvale-desktop/crew/accounts/testing/rig.h"
#include "test_support/test_support.h"

namespace korvale_desktop::crew::accounts {
namespace {

namespace fs = std::filesystem;
using agents::accounts::Endpoint;
using agents::accounts::KeyPool;
using agents::accounts::OwnFolder;
using secrets::SecretError;
using testing::claude_manifest;
using testing::kClaude;
using testing::Rig;
using testing::set_value;
using test_support::write_file;

// The launch's own opening followed by the words of locked_text. Other keychain failures open
// differently, with "could not be read from the keychain", so the two cannot be swapped in the
// checks.
const std::string kLockedFetch =
    "its key could not be read: The keychain could not be used: it is locked: unlock it (for example in Passwords and "
    "Keys, or KWallet), then try again";

// The ids in stored order, which the tests rely on to see where a new account was put.
std::vector<std::string> ids(const Accounts& store) {
  std::vector<std::string> out;
  for (const auto& account : store.snapshot().accounts) out.push_back(account.id);
  return out;
}

// No file is made by opening the store; the first add writes it. The exact text also fixes the
// first id of a program, "claude-code-1".
TEST(AgentAccountsStore, WithNoFileItIsEmptyAndTheFirstSaveWritesSchemaVersionOne) {
  Rig rig;
  auto store = rig.open();
  EXPECT_TRUE(store->snapshot().loaded);
  EXPECT_TRUE(store->snapshot().accounts.empty());
  EXPECT_FALSE(store->notice());
  auto added = rig.add(*store, "Home", OwnFolder{});
  ASSERT_TRUE(added) << added.error().text();
  EXPECT_EQ(rig.file(kAccountsFile),
            "{\n  \"schema_version\": 1,\n  \"accounts\": [\n    {\n      \"id\": \"claude-code-1\",\n"
            "      \"preset\": \"claude_code\",\n      \"label\": \"Home\",\n      \"credential\": {\n"
            "        \"type\": \"own_folder\"\n      }\n    }\n  ]\n}");
  EXPECT_TRUE(fs::is_directory(rig.root / "accounts" / "claude-code-1")) << "an own folder is made when added";
  // Readable and writable by the owner alone.
  EXPECT_EQ(test_support::mode_of(rig.root / kAccountsFile), 0600u);
  EXPECT_FALSE(store->snapshot().adding);
}

// A new id is the lowest free number, not one past the highest: with 1 removed and 2 in use, the
// third account becomes claude-code-1. It is still added at the end, so the order is 2, then 1.
TEST(AgentAccountsStore, IdsCountUpPerProgramAndAFreedOneIsTakenAgain) {
  Rig rig;
  auto store = rig.open();
  ASSERT_TRUE(rig.add(*store, "One", OwnFolder{}));
  ASSERT_TRUE(rig.add(*store, "Two", KeyPool{1, true}, {"sk-two"}));
  EXPECT_EQ(ids(*store), (std::vector<std::string>{"claude-code-1", "claude-code-2"}));
  auto removed = store->remove("claude-code-1");
  ASSERT_TRUE(removed);
  // The removal must be finished before the next add, because the account holds its id until then.
  ASSERT_EQ(removed->wait(), RemoveResult{});
  auto again = rig.add(*store, "Three", OwnFolder{});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->id, "claude-code-1");
  EXPECT_EQ(ids(*store), (std::vector<std::string>{"claude-code-2", "claude-code-1"}));
  EXPECT_EQ(ids(*rig.open()), ids(*store)) << "the file says what memory says";
}

// These refusals come from add itself and not through a reply, so nothing may have been queued,
// marked or written by then.
TEST(AgentAccountsStore, RefusesAtOnceWhatTheChecksRefuse) {
  struct Case {
    std::string name;
    model::node::AgentPreset preset;
    std::string label;
    Credential credential;
    std::vector<std::string> secrets;
    std::string refusal;
  };
  // The long name is 61 characters, one over the limit. The pool of two given one key has a valid
  // credential and a valid key; it is the count of secrets that does not fit.
  const std::vector<Case> cases = {
      {"no name", kClaude, "   ", OwnFolder{}, {}, "an account needs a name"},
      {"a long name", kClaude, std::string(61, 'n'), OwnFolder{}, {}, "an account name is at most 60 characters"},
      {"an empty pool", kClaude, "P", KeyPool{0, true}, {}, "a key pool holds 1 to 16 keys"},
      {"a bad endpoint", kClaude, "E", Endpoint{"ftp://x"}, {"t"}, "the endpoint must be an http:// or https:// address"},
      {"a key with a space", kClaude, "P", KeyPool{1, true}, {"sk one"}, "a key can't contain spaces or line breaks"},
      {"a pool short of keys", kClaude, "P", KeyPool{2, true}, {"sk-1"}, "a key pool needs its keys"},
      {"an endpoint without its token", kClaude, "E", Endpoint{"https://x.invalid"}, {}, "an endpoint needs its token"},
      {"a program without API keys", model::node::AgentPreset{testing::preset::OpenCode{}}, "P", KeyPool{1, true},
       {"k"}, "OpenCode can't use API keys"},
      {"a shell", model::node::AgentPreset{testing::preset::Shell{}}, "S", OwnFolder{}, {},
       "Shell can't use an account folder"},
  };
  // One store serves all the cases, so a refusal that left its marker set would turn the next
  // case's text into the one about an add already under way.
  Rig rig;
  auto store = rig.open();
  for (const Case& c : cases) {
    auto reply = store->add(c.preset, c.label, c.credential, c.secrets);
    ASSERT_FALSE(reply) << c.name;
    EXPECT_EQ(reply.error().text(), c.refusal) << c.name;
    EXPECT_FALSE(store->snapshot().adding) << c.name;
  }
  EXPECT_TRUE(rig.keychain->calls().empty());
  EXPECT_FALSE(fs::exists(rig.root / kAccountsFile));
}

// Holding the keychain keeps both jobs unfinished, so the markers can be seen from this thread.
// Adds exclude one another whatever the account, while removals exclude one another per account,
// and an add and a removal may be under way together.
TEST(AgentAccountsStore, OneAddAtATimeAndOneRemoveOfAnAccount) {
  Rig rig;
  auto store = rig.open();
  ASSERT_TRUE(rig.add(*store, "Old", KeyPool{1, true}, {"sk-old"}));
  rig.keychain->hold();
  auto first = store->add(kClaude, "New", KeyPool{1, true}, {"sk-new"});
  ASSERT_TRUE(first);
  // The id is settled when the add is queued, not when it finishes; 1 is in use, so it is 2.
  EXPECT_EQ(store->snapshot().adding, "claude-code-2");
  auto second = store->add(kClaude, "Other", OwnFolder{}, {});
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), ChangeError(ChangeError::Kind::AddingAlready));
  EXPECT_EQ(second.error().text(), "An account is being added already.");

  auto removing = store->remove("claude-code-1");
  ASSERT_TRUE(removing);
  EXPECT_EQ(store->snapshot().removing, (std::set<std::string>{"claude-code-1"}));
  auto twice = store->remove("claude-code-1");
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error(), ChangeError(ChangeError::Kind::RemovingAlready));
  EXPECT_EQ(twice.error().text(), "It is being removed already.");
  EXPECT_FALSE(first->ready()) << "nothing waited for the keychain on this thread";

  rig.keychain->release();
  // Two layers: the outer value says that the job answered at all, the inner one that the account
  // was added.
  EXPECT_TRUE(first->wait().value().has_value());
  EXPECT_EQ(removing->wait(), RemoveResult{});
  EXPECT_FALSE(store->snapshot().adding);
  EXPECT_TRUE(store->snapshot().removing.empty());
  // With the marker gone, a further removal finds no account, so the answer changes from
  // RemovingAlready to Gone.
  auto gone = store->remove("claude-code-1");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), ChangeError(ChangeError::Kind::Gone));
  EXPECT_EQ(gone.error().text(), "That account is gone already.");
  EXPECT_EQ(rig.keychain->items(), (std::map<std::string, std::string>{{"claude-code-2:key0", "sk-new"}}));
}

// The second of three writes fails. The undo deletes all three names, including key1, whose write
// failed, and key2, which was never tried; this relies on a missing entry counting as deleted.
TEST(AgentAccountsStore, AFailedKeychainWriteLeavesNoKeyAndNoAccount) {
  Rig rig;
  auto store = rig.open();
  rig.keychain->fail_set(2, SecretError::refused("disk quota"));
  auto added = rig.add(*store, "Pool", KeyPool{3, true}, {"sk-a", "sk-b", "sk-c"});
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().kind(), ChangeError::Kind::KeysNotKept);
  EXPECT_EQ(added.error().text(), "The keys could not be kept in the keychain: the keychain refused: disk quota");
  EXPECT_TRUE(rig.keychain->items().empty());
  EXPECT_EQ(rig.keychain->calls(),
            (std::vector<std::string>{"set claude-code-1:key0", "set claude-code-1:key1", "delete claude-code-1:key0",
                                      "delete claude-code-1:key1", "delete claude-code-1:key2"}));
  EXPECT_TRUE(store->snapshot().accounts.empty());
  EXPECT_FALSE(store->snapshot().adding);
  EXPECT_FALSE(fs::exists(rig.root / kAccountsFile));
}

// Here the keychain write works and the file write does not, so the undo has to cover both memory
// and keychain while leaving the first account and its key alone.
TEST(AgentAccountsStore, AFailedSaveTakesTheAccountOutOfMemoryAndItsKeysOutOfTheKeychain) {
  Rig rig;
  auto store = rig.open();
  ASSERT_TRUE(rig.add(*store, "Kept", KeyPool{1, true}, {"sk-kept"}));
  // A folder where the file goes: the rename over it fails, even for root.
  fs::remove(rig.root / kAccountsFile);
  fs::create_directories(rig.root / kAccountsFile / "in-the-way");
  auto added = rig.add(*store, "Lost", Endpoint{"https://llm.example.invalid"}, {"tok-lost"});
  ASSERT_FALSE(added);
  // NotSaved and not FileKept: the store had no refusal from its last read, so it is the write
  // itself that fails.
  EXPECT_EQ(added.error().kind(), ChangeError::Kind::NotSaved);
  EXPECT_TRUE(added.error().text().starts_with("the accounts were not saved: ")) << added.error().text();
  EXPECT_EQ(ids(*store), (std::vector<std::string>{"claude-code-1"}));
  EXPECT_EQ(rig.keychain->items(), (std::map<std::string, std::string>{{"claude-code-1:key0", "sk-kept"}}));
  EXPECT_FALSE(store->snapshot().adding);
}

// Three operations meet the lock in three ways: the add fails, the removal is accepted and fails
// through its reply, and the launch waits first and then gives the text. None may leave a marker
// behind.
TEST(AgentAccountsStore, ALockedKeychainRefusesEveryJobWithItsText) {
  Rig rig;
  auto store = rig.open();
  ASSERT_TRUE(rig.add(*store, "Pool", KeyPool{1, true}, {"sk-1"}));
  rig.keychain->set_locked(true);
  auto own = rig.add(*store, "Own", OwnFolder{});
  ASSERT_FALSE(own);
  EXPECT_EQ(own.error(), ChangeError(ChangeError::Kind::KeychainLocked)) << "even an own folder, which keeps no key";
  EXPECT_EQ(own.error().text(), locked_text());
  EXPECT_FALSE(store->snapshot().adding);
  auto removed = store->remove("claude-code-1");
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->wait(), RemoveResult(std::unexpected(ChangeError(ChangeError::Kind::KeychainLocked))));
  // The account stays, since dropping it without deleting its key would leave an entry in the
  // keychain that no account names.
  EXPECT_EQ(ids(*store), (std::vector<std::string>{"claude-code-1"}));
  EXPECT_TRUE(store->snapshot().removing.empty());

  EXPECT_EQ(store->for_launch(claude_manifest(), "claude-code-1", "c:1", false), ForLaunch(Waiting{}));
  rig.drain();
  EXPECT_EQ(store->for_launch(claude_manifest(), "claude-code-1", "c:1", false), ForLaunch(kLockedFetch));
}

// A removal also has to clear what terminals hold of the account: their key records and their
// reads.
TEST(AgentAccountsStore, RemovingDropsKeysInUseAndFetchesAndAMissingEntryCountsAsDeleted) {
  Rig rig;
  auto store = rig.open();
  ASSERT_TRUE(rig.add(*store, "Pool", KeyPool{2, true}, {"sk-1", "sk-2"}));
  ASSERT_EQ(store->for_launch(claude_manifest(), "claude-code-1", "c:1", false), ForLaunch(Waiting{}));
  rig.drain();
  // The first launch from a fresh pool takes index 0 and records it.
  EXPECT_EQ(store->key_index("c:1"), 0u);
  (void)rig.keychain->delete_("claude-code-1", "key0");  // gone behind the store's back
  auto removed = store->remove("claude-code-1");
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->wait(), RemoveResult{});
  EXPECT_TRUE(rig.keychain->items().empty());
  EXPECT_FALSE(store->key_index("c:1"));
  // The emptied map is written out too, so a restart does not bring the record back.
  EXPECT_EQ(rig.file(kKeysFile), "{}");
  // The terminal still names the removed account, and the answer is a text for the user, not a
  // wait for a key that cannot come.
  EXPECT_EQ(store->for_launch(claude_manifest(), "claude-code-1", "c:1", false),
            ForLaunch(std::string("its account was removed; choose another (right-click → Account)")));
}

// Keys are handed out in turn to terminals without a usable record: c:1 gets index 0 and c:2 index
// 1. The relaunch of c:1 uses its record and does not move the turn, so c:9, whose recorded 5 does
// not fit a pool of 3, gets index 2.
TEST(AgentAccountsStore, APoolTerminalKeepsItsKeyAndTakesANewOneWhenItsRecordNoLongerFits) {
  Rig rig;
  write_file(rig.root / kAccountsFile,
             R"({"accounts":[{"id":"claude-code-1","preset":"claude_code","label":"Pool","credential":{"type":"key_pool","keys":3}}]})");
  // Recorded when the pool had more keys.
  write_file(rig.root / kKeysFile, R"({"c:9":{"account":"claude-code-1","index":5}})");
  // The accounts file was written by hand, so no add has put the keys in the keychain; they are
  // set under the names the store will ask for.
  for (int k = 0; k < 3; ++k) (void)rig.keychain->set("claude-code-1", key_slot(k), "sk-" + std::to_string(k));
  // Opened after both files are in place, since loading is what reads the keys file.
  auto store = rig.open();
  // One full launch: ask, let the read finish, ask again, then report it launched. The last step
  // drops the key from memory, so a relaunch has to choose and read again rather than reuse the
  // finished read.
  auto launch = [&](std::string_view peer) {
    ForLaunch part = store->for_launch(claude_manifest(), "claude-code-1", peer, false);
    if (part == ForLaunch(Waiting{})) {
      rig.drain();
      part = store->for_launch(claude_manifest(), "claude-code-1", peer, false);
    }
    store->launched(peer);
    return set_value(part, "ANTHROPIC_API_KEY");
  };
  EXPECT_EQ(launch("c:1"), "sk-0");
  EXPECT_EQ(launch("c:2"), "sk-1") << "terminals spread over the pool";
  EXPECT_EQ(launch("c:1"), "sk-0") << "a relaunch keeps its key";
  EXPECT_EQ(launch("c:9"), "sk-2") << "an index out of range takes the next key";
  EXPECT_EQ(store->key_index("c:9"), 2u);
  // Read from disk, to show that the new index replaced the old 5 there as well.
  EXPECT_EQ(read_keys(rig.root.path()).at("c:9"), (KeyRecord{"claude-code-1", 2}));
  // Index 1 is shown as key 2 of 3.
  EXPECT_EQ(store->key_in_use("c:2"), (KeyInUse{"Pool", 2, 3}));
}

// The two launches are made for the records they leave behind; their answers do not matter here.
TEST(AgentAccountsStore, NextKeyMovesOnAroundThePoolAndOnlyForPoolsOfTwoOrMore) {
  Rig rig;
  auto store = rig.open();
  ASSERT_TRUE(rig.add(*store, "Three", KeyPool{3, true}, {"a", "b", "c"}));
  ASSERT_TRUE(rig.add(*store, "One", KeyPool{1, true}, {"d"}));
  (void)store->for_launch(claude_manifest(), "claude-code-1", "c:1", false);
  (void)store->for_launch(claude_manifest(), "claude-code-2", "c:2", false);
  rig.drain();
  store->restore_key("c:1", 2);
  EXPECT_EQ(store->key_index("c:1"), 2u);
  // From index 2 in a pool of 3 the next is 0, returned as key 1 of 3. The two checks that follow
  // look at the same index counted from 0, in memory and on disk.
  EXPECT_EQ(store->next_key("c:1"), (std::pair<uint32_t, uint32_t>{1, 3}));
  EXPECT_EQ(store->key_index("c:1"), 0u);
  EXPECT_EQ(read_keys(rig.root.path()).at("c:1").index, 0u);
  // A pool of one has nowhere to move to, so nothing is returned.
  EXPECT_EQ(store->next_key("c:2"), std::nullopt);
  EXPECT_EQ(store->key_in_use("c:2"), std::nullopt) << "a single key is not shown";
  EXPECT_EQ(store->next_key("c:none"), std::nullopt);
  store->restore_key("c:none", 1);
  EXPECT_FALSE(store->key_index("c:none")) << "restore_key makes no entry";
  store->forget("c:1");
  EXPECT_FALSE(store->key_index("c:1"));
  EXPECT_FALSE(read_keys(rig.root.path()).contains("c:1"));
}

// A terminal has one read at a time, tied to an account and key. Asking again for the same one
// joins the read under way, asking for another replaces it, and a result that no longer matches is
// not kept. The count of "get" calls tells these apart where the answers alone, all Waiting, would
// not.
TEST(AgentAccountsStore, AKeyReadIsQueuedOnceReportedOnceAndALateResultForAnotherAccountDropped) {
  Rig rig;
  auto store = rig.open();
  ASSERT_TRUE(rig.add(*store, "A", KeyPool{1, true}, {"sk-a"}));
  ASSERT_TRUE(rig.add(*store, "B", Endpoint{"https://b.example.invalid"}, {"tok-b"}));
  const auto& manifest = claude_manifest();
  // Counts reads only; the adds above have already put "set" calls in the same list.
  auto gets = [&] {
    size_t n = 0;
    for (const auto& call : rig.keychain->calls()) n += call.starts_with("get ") ? 1 : 0;
    return n;
  };

  // Asked twice while it runs: one read.
  rig.keychain->hold();
  EXPECT_EQ(store->for_launch(manifest, "claude-code-1", "c:1", false), ForLaunch(Waiting{}));
  EXPECT_EQ(store->for_launch(manifest, "claude-code-1", "c:1", false), ForLaunch(Waiting{}));
  // The node is switched to B while A's read runs.
  EXPECT_EQ(store->for_launch(manifest, "claude-code-2", "c:1", false), ForLaunch(Waiting{}));
  rig.keychain->release();
  rig.drain();
  // Three requests, two reads: one for A, asked for twice, and one for B.
  EXPECT_EQ(gets(), 2u);
  // The hook runs for the dropped result too, so a wake means that a read has ended, not that a
  // key is ready.
  EXPECT_EQ(rig.woken.load(), 2);
  ForLaunch b = store->for_launch(manifest, "claude-code-2", "c:1", false);
  // An endpoint launch sets two variables: the token comes from the keychain, the address from the
  // account itself.
  EXPECT_EQ(set_value(b, "ANTHROPIC_AUTH_TOKEN"), "tok-b");
  EXPECT_EQ(set_value(b, "ANTHROPIC_BASE_URL"), "https://b.example.invalid");
  EXPECT_EQ(store->for_launch(manifest, "claude-code-1", "c:1", false), ForLaunch(Waiting{}))
      << "A's late result was dropped: it is read afresh";
  rig.drain();
  EXPECT_EQ(gets(), 3u);

  // A failure is told once, then read again.
  rig.keychain->fail_with(SecretError::refused("no such collection"));
  // The read for A has finished by now. Without this its key would be given at once and the
  // failing keychain never asked.
  store->forget("c:1");
  EXPECT_EQ(store->for_launch(manifest, "claude-code-1", "c:1", false), ForLaunch(Waiting{}));
  rig.drain();
  EXPECT_EQ(store->for_launch(manifest, "claude-code-1", "c:1", false),
            ForLaunch(std::string("its key could not be read from the keychain: the keychain refused: no such collection")));
  // Telling the failure used it up, so the same question now queues a new read. That makes five:
  // the two for A and B, A afresh, and two failed ones.
  EXPECT_EQ(store->for_launch(manifest, "claude-code-1", "c:1", false), ForLaunch(Waiting{}));
  rig.drain();
  EXPECT_EQ(gets(), 5u);
}

// Asking does not use the key up, so a launch may be prepared more than once; launched is what
// ends its stay in memory.
TEST(AgentAccountsStore, ALaunchedKeyLeavesMemoryAndTheNextLaunchReadsItAgain) {
  Rig rig;
  auto store = rig.open();
  ASSERT_TRUE(rig.add(*store, "A", KeyPool{1, true}, {"sk-a"}));
  EXPECT_EQ(store->for_launch(claude_manifest(), "claude-code-1", "c:1", false), ForLaunch(Waiting{}));
  rig.drain();
  EXPECT_EQ(set_value(store->for_launch(claude_manifest(), "claude-code-1", "c:1", false), "ANTHROPIC_API_KEY"), "sk-a");
  EXPECT_EQ(set_value(store->for_launch(claude_manifest(), "claude-code-1", "c:1", false), "ANTHROPIC_API_KEY"), "sk-a")
      << "kept until launched";
  store->launched("c:1");
  EXPECT_EQ(store->for_launch(claude_manifest(), "claude-code-1", "c:1", false), ForLaunch(Waiting{}));
}

// With no thread to run them, jobs are dropped unrun, and dropping one must undo its marker. For a
// key read this happens while for_launch still holds the store, the case in which the undo must
// not lock it a second time.
TEST(AgentAccountsStore, AWorkerThatCannotRunMakesALaunchWaitThenFailAndReleasesEveryMarker) {
  Rig rig;
  write_file(rig.root / kAccountsFile,
             R"({"accounts":[{"id":"claude-code-1","preset":"claude_code","label":"Pool","credential":{"type":"key_pool","keys":2}}]})");
  // Replaced before the store is opened, because the store takes its worker on loading. The
  // starter gives no thread.
  rig.worker = std::make_unique<desk::keychain_jobs::Worker>(
      "no-thread", [](const std::string&, std::function<void()>) -> std::optional<std::thread> { return std::nullopt; });
  auto store = rig.open();
  EXPECT_EQ(store->for_launch(claude_manifest(), "claude-code-1", "c:1", false), ForLaunch(Waiting{}));
  // The read is already marked as failed although the call said Waiting; the wake is what gets the
  // caller to ask again and find out.
  EXPECT_EQ(rig.woken.load(), 1);
  EXPECT_EQ(store->for_launch(claude_manifest(), "claude-code-1", "c:1", false),
            ForLaunch(std::string("its key could not be read from the keychain")));

  auto added = store->add(kClaude, "Own", OwnFolder{}, {});
  ASSERT_TRUE(added);
  // An empty reply is different from one that carries an error: the job never ran, so there is no
  // result to give.
  EXPECT_FALSE(added->wait().has_value()) << "the reply closes unanswered";
  EXPECT_FALSE(store->snapshot().adding) << "the user can try again";
  auto removed = store->remove("claude-code-1");
  ASSERT_TRUE(removed);
  EXPECT_FALSE(removed->wait().has_value());
  EXPECT_TRUE(store->snapshot().removing.empty());
  EXPECT_TRUE(rig.keychain->calls().empty());
}

// No key is needed, so the first call already gives the answer, with no Waiting before it.
TEST(AgentAccountsStore, OwnFolderLaunchesMakeTheFolderAndStayOnThisComputer) {
  Rig rig;
  auto store = rig.open();
  ASSERT_TRUE(rig.add(*store, "Home", OwnFolder{}));
  // Adding made the folder; removing it here shows that a launch makes it again.
  fs::remove_all(rig.root / "accounts");
  ForLaunch part = store->for_launch(claude_manifest(), "claude-code-1", "c:1", false);
  EXPECT_EQ(set_value(part, "CLAUDE_CONFIG_DIR"), (rig.root / "accounts" / "claude-code-1").string());
  EXPECT_TRUE(fs::is_directory(rig.root / "accounts" / "claude-code-1"));
  // The last argument marks a remote launch, which is refused because the folder exists on this
  // computer alone.
  EXPECT_EQ(store->for_launch(claude_manifest(), "claude-code-1", "c:1", true),
            ForLaunch(std::string("Home has its own folder on this computer, so it can't sign in on a remote host")));
  // Without an account there is nothing to set and nothing to report, which is a result of its own
  // and not an error.
  EXPECT_EQ(store->for_launch(claude_manifest(), std::nullopt, "c:1", false), ForLaunch(std::monostate{}));
  EXPECT_TRUE(rig.keychain->calls().empty());
}

// A read that finds no entry is a finished read without a secret, not a failed one, so the text
// names the account and says what to do.
TEST(AgentAccountsStore, AKeyMissingFromTheKeychainSaysToAddItAgain) {
  Rig rig;
  auto store = rig.open();
  ASSERT_TRUE(rig.add(*store, "Pool", KeyPool{1, true}, {"sk-1"}));
  (void)rig.keychain->delete_("claude-code-1", "key0");
  (void)store->for_launch(claude_manifest(), "claude-code-1", "c:1", false);
  rig.drain();
  EXPECT_EQ(store->for_launch(claude_manifest(), "claude-code-1", "c:1", false),
            ForLaunch(std::string("Pool has no key in the keychain; add it again in Accounts")));
}

// Every secret here contains the word "secret", so one search per file covers them all. The launch
// comes before the search so that the keys file is written and searched as well.
TEST(AgentAccountsStore, SecretsReachNeitherFileNorNotice) {
  Rig rig;
  auto store = rig.open();
  ASSERT_TRUE(rig.add(*store, "Pool", KeyPool{2, true}, {"  sk-secret-one\n", "sk-secret-two"}));
  ASSERT_TRUE(rig.add(*store, "Proxy", Endpoint{"https://p.example.invalid"}, {"tok-secret"}));
  (void)store->for_launch(claude_manifest(), "claude-code-1", "c:1", false);
  rig.drain();
  // The spaces before the key and the line feed after it are removed before it is stored; a space
  // within a key is refused instead.
  EXPECT_EQ(rig.keychain->items().at("claude-code-1:key0"), "sk-secret-one") << "kept trimmed";
  for (const auto& name : test_support::names_in(rig.root.path())) {
    // Folders have no text to search.
    if (fs::is_directory(rig.root / name)) continue;
    EXPECT_EQ(rig.file(name).find("secret"), std::string::npos) << name;
  }
  EXPECT_FALSE(store->notice());
}

// The refusal has to come before any job is queued. Were it left to the save, a new key would
// already be in the keychain by the time the file turned out to be closed to writing.
TEST(AgentAccountsStore, AFileFromANewerBuildIsUsedButNeverWritten) {
  Rig rig;
  const std::string text =
      R"({"schema_version":3,"accounts":[{"id":"claude-code-1","preset":"claude_code","label":"Pool","credential":{"type":"key_pool","keys":2}}]})";
  write_file(rig.root / kAccountsFile, text);
  auto store = rig.open();
  ASSERT_TRUE(store->notice());
  EXPECT_EQ(ids(*store), (std::vector<std::string>{"claude-code-1"}));
  const std::string refusal =
      "the accounts were not saved: agent-accounts.json was written by a newer version of Korvale and is kept as it "
      "is; update Korvale to change accounts";
  auto added = store->add(kClaude, "Other", KeyPool{1, true}, {"sk-1"});
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error(), ChangeError(ChangeError::Kind::FileKept, refusal));
  EXPECT_EQ(added.error().text(), refusal);
  auto removed = store->remove("claude-code-1");
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().text(), refusal);
  EXPECT_TRUE(rig.keychain->calls().empty()) << "no key went into the keychain";
  // Compared as text, so even rewriting the same accounts in another layout would fail.
  EXPECT_EQ(rig.file(kAccountsFile), text);
  // Its accounts still launch.
  EXPECT_EQ(store->for_launch(claude_manifest(), "claude-code-1", "c:1", false), ForLaunch(Waiting{}));
}

// The account has an id and nothing else, which makes the whole file unreadable. The store starts
// empty and may save, because the old text is out of the way under another name.
TEST(AgentAccountsStore, ABrokenFileIsMovedAsideAndTheNextSaveWritesAfreshBesideIt) {
  Rig rig;
  write_file(rig.root / kAccountsFile, R"({"accounts":[{"id":"x"}]})");
  auto store = rig.open();
  ASSERT_TRUE(store->notice());
  EXPECT_NE(store->notice()->find(".unreadable-"), std::string::npos) << *store->notice();
  ASSERT_TRUE(rig.add(*store, "New", OwnFolder{}));
  size_t kept = 0;
  for (const auto& name : test_support::names_in(rig.root.path())) {
    if (name.find(".unreadable-") != std::string::npos) {
      ++kept;
      EXPECT_EQ(rig.file(name), R"({"accounts":[{"id":"x"}]})");
    }
  }
  // Exactly one: the save after the move must not move or copy anything aside again.
  EXPECT_EQ(kept, 1u);
}

// The difference from a broken file is that nothing could be moved, so add refuses at once with
// FileKept and the folder must still be there afterwards.
TEST(AgentAccountsStore, AFileThatCannotBeReadIsNeverSavedOver) {
  Rig rig;
  fs::create_directories(rig.root / kAccountsFile);
  auto store = rig.open();
  ASSERT_TRUE(store->notice());
  auto added = store->add(kClaude, "New", OwnFolder{}, {});
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().kind(), ChangeError::Kind::FileKept);
  EXPECT_EQ(added.error().text(),
            "the accounts were not saved: agent-accounts.json could not be read and is kept as it is");
  EXPECT_TRUE(fs::is_directory(rig.root / kAccountsFile));
}

// Goes through the reload rules in an order that matters, since each step depends on whether file
// and memory agreed after the one before.
TEST(AgentAccountsStore, AReloadTakesAFileThatReadsOrIsGoneButNeverABrokenOne) {
  Rig rig;
  auto store = rig.open();
  ASSERT_TRUE(rig.add(*store, "Kept", OwnFolder{}));
  const std::vector<std::string> ids_before = ids(*store);

  write_file(rig.root / kAccountsFile, "{ not json");
  store->reload();
  EXPECT_EQ(ids(*store), ids_before) << "a broken file does not empty the store";
  ASSERT_TRUE(store->notice());
  EXPECT_NE(store->notice()->find(".unreadable-"), std::string::npos) << *store->notice();
  // No file is there now, but the last read failed, so its absence is not taken as a deletion.
  store->reload();
  EXPECT_EQ(ids(*store), ids_before) << "nor does the gap it leaves when moved aside";
  // The save writes both the kept account and the new one, and file and memory agree from here on.
  ASSERT_TRUE(rig.add(*store, "Next", OwnFolder{}));
  EXPECT_EQ(ids(*rig.open()), (std::vector<std::string>{"claude-code-1", "claude-code-2"}))
      << "the next save writes the kept accounts back";

  write_file(rig.root / kAccountsFile,
             R"({"accounts":[{"id":"codex-4","preset":"codex","label":"Synced","credential":{"type":"own_folder"}}]})");
  store->reload();
  // The file replaces memory whole and is not merged into it: both earlier accounts are gone.
  EXPECT_EQ(ids(*store), (std::vector<std::string>{"codex-4"}));
  EXPECT_FALSE(store->notice());

  // The last read succeeded, so this time the missing file does count as a deletion.
  fs::remove(rig.root / kAccountsFile);
  store->reload();
  EXPECT_EQ(ids(*store), std::vector<std::string>{}) << "a file removed since it was read takes its accounts along";
}

}  // namespace
}  // namespace korvale_desktop::crew::accounts
