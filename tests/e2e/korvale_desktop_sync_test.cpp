// Settings sync between two real desktops under Xvfb, one person signed in
// on both with the same address, each with a keychain of its own: A turns
// sync on in the sync sheet and B enters A's code in its own; then both
// hold A's caps, roles, agent accounts (which carry no keys) and
// arrangements, a change on B reaches A at the next rounds, and an
// arrangement deleted on A goes from B. The service holds only sealed
// blobs, and the code is in no log and no file of either computer.
#include "model/arrangement.h"
#include "service.h"
#include "sync_desks.h"

namespace {

using namespace desktop_e2e;
namespace ma = model::arrangement;

constexpr const char* kEmail = "ann@example.test";
// A round a minute on each computer: a change made on one is on the other
// after at most two rounds, with room for slow sanitized builds.
constexpr auto kTwoRounds = 200s;

const std::vector<std::string> kSynced = {"agent-caps.json", "agent-roles.json", "agent-accounts.json",
                                          "arrangements/plan.json"};

ma::Arrangement plan() {
  ma::Arrangement a;
  a.name = "Plan";
  model::StoredNode note;
  note.id = model::NodeId{1};
  note.kind = model::NodeKind::MarkdownNote;
  note.title = "Plan";
  note.width = 300;
  note.height = 216;
  a.nodes = {{note, std::string("# Plan\n")}};
  return a;
}

class DesktopSync : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!secrets::testing::SecretService::available()) GTEST_SKIP() << "no dbus-daemon, gnome-keyring or secret-tool";
    cloud_.emplace(cloud_standin::Options{.dir = cloud_dir()});
    ASSERT_TRUE(cloud_->start());
    for (SyncDesk* desk : {&a_, &b_}) {
      desk->up(cloud_->url(), cloud_dir());
      if (desk->IsSkipped()) GTEST_SKIP() << "Xvfb is not available";
      if (HasFatalFailure()) return;
    }
  }
  void TearDown() override {
    b_.down();
    a_.down();
  }

  fs::path cloud_dir() const { return dir_.path() / "cloud"; }
  std::size_t sync_puts() const {
    std::size_t n = 0;
    for (const auto& r : cloud_->received()) n += r.method == "PUT" && r.target.starts_with("/v1/sync/") ? 1 : 0;
    return n;
  }
  static bool same(const SyncDesk& one, const SyncDesk& other, const std::string& name) {
    return fs::exists(other.file(name)) &&
           test_support::read_text(one.file(name)) == test_support::read_text(other.file(name));
  }
  // Every file under `folder` that holds `text`.
  static std::vector<std::string> holding(const fs::path& folder, const std::string& text) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(folder, ec)) {
      if (entry.is_regular_file() && test_support::read_text(entry.path()).find(text) != std::string::npos) {
        out.push_back(entry.path().string());
      }
    }
    return out;
  }

  test_support::TempDir dir_;
  std::optional<cloud_standin::Service> cloud_;
  SyncDesk a_{"a"};
  SyncDesk b_{"b"};
};

TEST_F(DesktopSync, ACodeFromTheFirstComputerBringsItsSettingsAndBothStayInStep) {
  test_support::write_file(a_.file("agent-caps.json"), R"({"codex": 3})");
  test_support::write_file(a_.file("agent-roles.json"), R"({
  "schema_version": 2,
  "roles": [{"name": "Auditor", "instructions": "Look at the change, do not touch it."}]
})");
  test_support::write_file(a_.file("agent-accounts.json"), R"({
  "schema_version": 1,
  "accounts": [
    {"id": "claude-code-1", "preset": "claude_code", "label": "Work pool",
     "credential": {"type": "key_pool", "keys": 2, "rotate_on_limit": true}}
  ]
})");
  test_support::write_file(a_.file("arrangements/plan.json"), ma::write_pretty(plan()));

  ASSERT_NO_FATAL_FAILURE(a_.start());
  ASSERT_NO_FATAL_FAILURE(a_.sign_in(kEmail));
  ASSERT_NO_FATAL_FAILURE(b_.start());
  ASSERT_NO_FATAL_FAILURE(b_.sign_in(kEmail));

  // A: "Turn on sync", after "Close" and "Use a code from another computer".
  a_.palette("Sync settings");
  a_.keep("sync-off");
  a_.tab(3);
  a_.press();
  ASSERT_TRUE(test_support::wait_until([&] { return a_.secret("sync:key").has_value(); }, 60s))
      << "no sync key in A's keychain";
  const std::string code = *a_.secret("sync:key");
  ASSERT_EQ(code.size(), 43u);
  a_.keep("sync-code-shown");
  // Its round at once sends the four files.
  ASSERT_TRUE(test_support::wait_until([&] { return sync_puts() >= kSynced.size(); }, 60s)) << sync_puts();
  a_.press(XK_Escape);

  // B: "Use a code from another computer", then the code and Enter.
  b_.palette("Sync settings");
  b_.tab(2);
  b_.press();
  b_.type(code + "\n");
  ASSERT_TRUE(test_support::wait_until([&] { return b_.secret("sync:key") == code; }, 60s))
      << "B did not keep the code";
  for (const std::string& name : kSynced) {
    EXPECT_TRUE(test_support::wait_until([&] { return same(a_, b_, name); }, 60s)) << name << " did not reach B";
  }
  b_.keep("sync-on-with-code");
  b_.press(XK_Escape);

  // A change on B reaches A.
  test_support::write_file(b_.file("agent-caps.json"), R"({"codex": 5})");
  EXPECT_TRUE(test_support::wait_until([&] { return same(b_, a_, "agent-caps.json"); }, kTwoRounds))
      << "B's change did not reach A";

  // An arrangement deleted on A goes from B.
  fs::remove(a_.file("arrangements/plan.json"));
  EXPECT_TRUE(test_support::wait_until([&] { return !fs::exists(b_.file("arrangements/plan.json")); }, kTwoRounds))
      << "the deletion did not reach B";

  // Sealed end to end; the code stays in the keychains and on screen.
  for (const char* plain : {"Auditor", "Work pool", "codex", "Plan"}) {
    EXPECT_EQ(holding(cloud_dir(), plain), std::vector<std::string>{}) << plain;
  }
  EXPECT_EQ(holding(a_.state(), code), std::vector<std::string>{});
  EXPECT_EQ(holding(b_.state(), code), std::vector<std::string>{});
  EXPECT_FALSE(a_.logged(code));
  EXPECT_FALSE(b_.logged(code));
}

}  // namespace
