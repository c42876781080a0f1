// The organisation's documents pulled into a state folder from the
// stand-in: the files written and removed, the cursor kept, and the
// clears on a change of organisation and on a reset of the feed.
#include <gtest/gtest.h>

#include <algorithm>

#include "account/sign_in.h"
#include "account/team.h"
#include "service.h"
#include "test_support/test_support.h"

namespace {

using account::Client;
namespace team = account::team;
namespace fs = std::filesystem;

// Signs an account in the way a person would: begin_sign_in makes the service write a mail, and
// the text of the file named after the address in the mail folder is handed to finish_sign_in as
// the proof. The mail must be read after begin_sign_in has succeeded, and the request from that
// call ties the two steps together.
std::string sign_in(const Client& client, const fs::path& dir, const std::string& email) {
  auto start = account::begin_sign_in(client, email, std::nullopt);
  if (!start) {
    // The helper returns a string, and gtest's ASSERT macros only work in functions returning
    // void, so a failure is recorded here and an empty session goes back to the caller, whose test
    // carries on.
    ADD_FAILURE() << start.error().message();
    return "";
  }
  auto session = account::finish_sign_in(client, email, start->request,
                                         test_support::read_text(dir / "mail" / email), "dev", "box");
  EXPECT_TRUE(session);
  return session.value_or("");
}

// Each test gets its own running service, state folder and signed-in account. The account belongs
// to no organisation until a test creates one.
class TeamPull : public ::testing::Test {
 protected:
  // The service has to be started before the client is built, since the client takes its URL, and
  // the sign-in needs both.
  void SetUp() override {
    ASSERT_TRUE(service_.start());
    client_ = Client::with_redirects(service_.url(), "1", 10);
    session_ = sign_in(client_, service_dir_.path(), "ann@acme.test");
  }
  fs::path folder() const { return state_.path() / "team"; }
  // A missing shared.json is read as empty text, which read_state turns into a default TeamState,
  // so "no file" and "no organisation, cursor 0" look the same to the tests.
  team::TeamState kept() const { return team::read_state(test_support::read_file(folder() / "shared.json").value_or("")); }
  // Counts only requests for the feed itself, told by the path with its query. Other calls a pull
  // makes are left out, and service_.forget() starts the record over.
  int feed_requests() const {
    int n = 0;
    for (const auto& r : service_.received()) n += r.target.starts_with("/v1/org/shared?") ? 1 : 0;
    return n;
  }

  test_support::TempDir service_dir_;
  test_support::TempDir state_;
  // Declared after service_dir_ because its options take that folder's path, and destroyed before
  // the folder is removed. Pages of two make a feed of three or four documents span more than one
  // page.
  cloud_standin::Service service_{cloud_standin::Options{.dir = service_dir_.path(), .page_size = 2}};
  Client client_;
  std::string session_;
};

TEST(TeamFiles, SharedNamesMapOntoFilesOnlyWhenSafe) {
  const fs::path root = "/s";
  EXPECT_EQ(team::shared_path(root, "role:reviewer"), root / "team" / "roles" / "reviewer.json");
  EXPECT_EQ(team::shared_path(root, "arrangement:two-up"), root / "team" / "arrangements" / "two-up.json");
  // Each name breaks one rule: an empty, upper-case, dotted or spaced name, a second colon, a path
  // step, an unknown or miswritten kind, or a name Windows reserves for a device.
  for (const char* none : {"role:", "role:Reviewer", "role:a.b", "role:con", "role:com7", "role:lpt0", "theme:dark",
                           "roles:x", "Role:x", "role:a:b", "role:../x", "role", "role:a b"}) {
    EXPECT_EQ(team::shared_path(root, none), std::nullopt) << none;
  }
  // The device rule matches whole names with a single digit, so com7 is refused while com10 and
  // console pass. The length limit is 64 characters: 64 pass, 65 do not.
  EXPECT_TRUE(team::shared_path(root, "role:com10"));
  EXPECT_TRUE(team::shared_path(root, "role:console"));
  EXPECT_TRUE(team::shared_path(root, "role:" + std::string(64, 'a')));
  EXPECT_FALSE(team::shared_path(root, "role:" + std::string(65, 'a')));
}

// A missing cursor counts as 0, fields may come by position in an array, and unknown fields are
// ignored. Anything malformed, a repeated field or trailing text included, gives the whole default
// state and not a half-read one.
TEST(TeamFiles, PullStateReadsLeniently) {
  EXPECT_EQ(team::read_state(R"( {"org":"o1"} )"), (team::TeamState{"o1", 0}));
  EXPECT_EQ(team::read_state(R"(["o1",7])"), (team::TeamState{"o1", 7}));
  EXPECT_EQ(team::read_state(R"({"org":"o1","cursor":3,"x":[1]})"), (team::TeamState{"o1", 3}));
  for (const char* bad : {"", "{", R"({"org":1})", R"({"org":"a","org":"b"})", R"({"cursor":-1})", "{} x"}) {
    EXPECT_EQ(team::read_state(bad), team::TeamState{}) << bad;
  }
  EXPECT_EQ(team::write_state({"o1", 42}), R"({"org":"o1","cursor":42})");
}

TEST_F(TeamPull, NoOrganisationLeavesNothingButTheState) {
  auto report = team::pull(client_, session_, state_.path());
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_FALSE(report->org);
  EXPECT_FALSE(report->cleared);
  EXPECT_FALSE(fs::exists(folder() / "org.json"));
  EXPECT_EQ(kept(), team::TeamState{});
  // With no organisation there is nothing to ask for, so the pull ends before it reaches the feed.
  EXPECT_EQ(feed_requests(), 0);
}

// Whatever the umask lets through, the organisation's files are the
// user's alone from their first write, and so are the folders made for them.
TEST_F(TeamPull, EveryFileAndFolderItWritesIsPrivate) {
  // Under 022 a plainly created file would get 0644 and a folder 0755, so the modes checked below
  // can only come from the pull setting them itself.
  test_support::ScopedUmask umask{022};
  ASSERT_TRUE(client_.create_org(session_, "Acme"));
  for (const char* name : {"role:reviewer", "arrangement:two-up"}) {
    ASSERT_TRUE(client_.shared_put(session_, name, 1, std::string("body of ") + name));
  }
  auto report = team::pull(client_, session_, state_.path());
  ASSERT_TRUE(report) << report.error().message();
  std::vector<std::string> seen;
  for (const auto& entry : fs::recursive_directory_iterator(folder())) {
    const auto mode = test_support::mode_of(entry.path()) & 0777;
    seen.push_back(fs::relative(entry.path(), folder()).string());
    EXPECT_EQ(mode, entry.is_directory() ? 0700u : 0600u) << entry.path();
  }
  // Directory iteration has no fixed order, so the names are sorted before they are compared.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"arrangements", "arrangements/two-up.json", "org.json", "roles",
                                            "roles/reviewer.json", "shared.json"}));
  // The recursive iterator yields only what lies inside the folder, so the folder's own mode is
  // checked apart.
  EXPECT_EQ(test_support::mode_of(folder()) & 0777, 0700u);
}

TEST_F(TeamPull, DocumentsArriveWithdrawAndTheCursorMovesPastSkippedNames) {
  auto org = client_.create_org(session_, "Acme");
  ASSERT_TRUE(org);
  for (const char* name : {"role:reviewer", "theme:dark", "arrangement:two-up", "role:Bad"}) {
    ASSERT_TRUE(client_.shared_put(session_, name, 1, std::string("body of ") + name));
  }
  auto report = team::pull(client_, session_, state_.path());
  ASSERT_TRUE(report) << report.error().message();
  ASSERT_TRUE(report->org);
  EXPECT_EQ(report->org->name, "Acme");
  EXPECT_EQ(report->changed, (std::vector<std::string>{"role:reviewer", "arrangement:two-up"}));
  EXPECT_EQ(test_support::read_text(folder() / "roles" / "reviewer.json"), "body of role:reviewer");
  EXPECT_EQ(test_support::read_text(folder() / "arrangements" / "two-up.json"), "body of arrangement:two-up");
  // Four puts give positions 1 to 4. Two of the names map to no file, yet the cursor still reaches
  // 4, so skipped names are not fetched again on every pull.
  EXPECT_EQ(kept(), (team::TeamState{org->id, 4}));
  EXPECT_EQ(team::last_org(state_.path()), report->org);

  // Withdrawn: the file goes; a withdrawn file that never came is no error.
  ASSERT_TRUE(client_.shared_put(session_, "role:reviewer", 2, ""));
  ASSERT_TRUE(client_.shared_put(session_, "role:ghost", 2, ""));
  // Emptying the record makes index 1 below the second request of the next pull, which must
  // continue from the kept cursor, 4.
  service_.forget();
  auto again = team::pull(client_, session_, state_.path());
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(again->changed, (std::vector<std::string>{"role:reviewer", "role:ghost"}));
  EXPECT_FALSE(again->cleared);
  EXPECT_FALSE(fs::exists(folder() / "roles" / "reviewer.json"));
  EXPECT_TRUE(fs::exists(folder() / "arrangements" / "two-up.json"));
  EXPECT_EQ(service_.received().at(1).target, "/v1/org/shared?since=4");
}

TEST_F(TeamPull, AResetOnTheSecondPageClearsWhatTheFirstWrote) {
  ASSERT_TRUE(client_.create_org(session_, "Acme"));
  for (const char* name : {"role:a", "role:b", "role:c"}) ASSERT_TRUE(client_.shared_put(session_, name, 1, "x"));
  ASSERT_TRUE(team::pull(client_, session_, state_.path()));
  ASSERT_TRUE(client_.shared_put(session_, "role:d", 1, "x"));
  service_.reset_feed();
  auto report = team::pull(client_, session_, state_.path());
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_TRUE(report->cleared);
  EXPECT_FALSE(fs::exists(folder() / "roles"));
  // Cursor 0 makes the next pull start over: it reports all four documents, a to d, though three
  // had been pulled before the reset.
  EXPECT_EQ(kept().cursor, 0u);
  // The next pull reads the whole feed again.
  auto whole = team::pull(client_, session_, state_.path());
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->changed.size(), 4u);
}

TEST_F(TeamPull, AnotherOrganisationClearsTheFolderFirst) {
  ASSERT_TRUE(client_.create_org(session_, "Acme"));
  fs::create_directories(folder() / "roles");
  test_support::write_file(folder() / "roles" / "old.json", "{}");
  // The folder claims to belong to another organisation at position 9. That position means nothing
  // in Acme's feed, and keeping it would pass over Acme's first nine entries, so it must fall back
  // to 0 along with the files.
  test_support::write_file(folder() / "shared.json", R"({"org":"org_elsewhere","cursor":9})");
  auto report = team::pull(client_, session_, state_.path());
  ASSERT_TRUE(report);
  EXPECT_TRUE(report->cleared);
  EXPECT_FALSE(fs::exists(folder() / "roles" / "old.json"));
  EXPECT_EQ(kept().cursor, 0u);
  // Leaving: the view goes, and the documents with it.
  ASSERT_TRUE(client_.invite(session_, "bo@acme.test", entitlement::org::OrgRole::Member));
  const std::string bo = sign_in(client_, service_dir_.path(), "bo@acme.test");
  ASSERT_TRUE(client_.accept_invitation(bo, report->org->id));
  ASSERT_TRUE(client_.shared_put(session_, "role:kept", 1, "x"));
  ASSERT_TRUE(team::pull(client_, bo, state_.path()));
  EXPECT_TRUE(fs::exists(folder() / "roles" / "kept.json"));
  // Leaves at the service only. The state folder still holds the organisation's files until the
  // next pull finds the account in none.
  ASSERT_TRUE(client_.send_session(bo, "POST", "/v1/org/leave", std::nullopt));
  auto left = team::pull(client_, bo, state_.path());
  ASSERT_TRUE(left);
  EXPECT_FALSE(left->org);
  EXPECT_TRUE(left->cleared);
  EXPECT_FALSE(fs::exists(folder() / "org.json"));
  EXPECT_EQ(kept(), team::TeamState{});
}

TEST_F(TeamPull, AFailedWriteKeepsThePositionBeforeIt) {
  ASSERT_TRUE(client_.create_org(session_, "Acme"));
  // Pulling the still empty feed first records Acme in shared.json, so the next pull starts from a
  // known organisation at cursor 0.
  ASSERT_TRUE(team::pull(client_, session_, state_.path()));
  for (const char* name : {"role:a", "role:b", "arrangement:c"}) ASSERT_TRUE(client_.shared_put(session_, name, 1, "x"));
  // A file where the folder should be: no user, root included, writes into it.
  test_support::write_file(folder() / "arrangements", "in the way");
  auto report = team::pull(client_, session_, state_.path());
  ASSERT_FALSE(report);
  EXPECT_TRUE(report.error().message().starts_with("the team's documents could not be kept here: "))
      << report.error().message();
  // role:a and role:b took positions 1 and 2 and were written; arrangement:c at 3 failed. Keeping
  // 2 means a later pull asks for position 3 again, where a cursor of 3 would lose that document
  // for good.
  EXPECT_EQ(kept().cursor, 2u);
}

TEST(TeamFiles, LastOrgIsNoneForMissingEmptyOrIncompleteFiles) {
  test_support::TempDir state;
  EXPECT_FALSE(team::last_org(state.path()));
  test_support::write_file(state / "team" / "org.json", "");
  EXPECT_FALSE(team::last_org(state.path()));
  // Well-formed JSON, but with no id, so it cannot name an organisation and is treated like a
  // missing file.
  test_support::write_file(state / "team" / "org.json", R"({"name":"n","role":"owner","members":[],"policy":{}})");
  EXPECT_FALSE(team::last_org(state.path()));
}

}  // namespace
