// Settings sync between two real desktops under Xvfb, one person signed in
// on both with the same address, each with a keychain of its own: A turns
// sync on in the sync sheet and B enters A's code in its own; then both
// hold A's caps, roles, agent accounts (which carry no keys) and
// arrangements, a change on B reaches A at the next rounds, and an
// arrangement deleted on A goes from B. The service holds only sealed
// blobs, and the code is in no log and no file of either computer. A
// computer that was away while both changed one file takes the service's
// version and keeps its own aside; a desktop killed in the middle of a
// round finishes the next one.
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "model/arrangement.h"
#include "review_pair.h"
#include "service.h"
#include "settings_sync/sync_state.h"
#include "two_desktops.h"

namespace {

using namespace desktop_e2e;
namespace ma = model::arrangement;

constexpr const char* kEmail = "ann@example.test";
// The pause between two rounds of a desktop here, in place of the minute.
constexpr std::chrono::milliseconds kRoundEvery{3000};
// A change made on one computer is on the other after at most two rounds;
// the rest is room for slow sanitized builds.
constexpr auto kTwoRounds = 2 * kRoundEvery + 120s;

const std::vector<std::string> kSynced = {"agent-caps.json", "agent-roles.json", "agent-accounts.json",
                                          "arrangements/plan.json"};

ma::Arrangement plan() {
  ma::Arrangement a;
  a.name = "Plan";
  a.nodes = {{plan_note(), std::string("# Plan\n")}};
  return a;
}

class DesktopSync : public TwoDesktops {
 protected:
  DesktopSync() : TwoDesktops("a", "b", {.sync_every = kRoundEvery}) {}

  std::size_t sync_puts() const { return requests("PUT", "/v1/sync/"); }
  static bool same(const CloudDesk& one, const CloudDesk& other, const std::string& name) {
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

  // A's settings, one file of each kind.
  void write_settings() {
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
  }
  static void start_signed_in(CloudDesk& desk) {
    ASSERT_NO_FATAL_FAILURE(desk.start());
    ASSERT_NO_FATAL_FAILURE(desk.sign_in(kEmail));
  }
  // "Turn on sync" in the sheet, after "Close" and "Use a code from another
  // computer"; the code it kept, with the sheet still showing it.
  static std::string turn_on(CloudDesk& desk) {
    desk.palette("Sync settings");
    desk.keep("sync-off");
    desk.tab(3);
    desk.press();
    EXPECT_TRUE(test_support::wait_until([&] { return desk.secret("sync:key").has_value(); }, 60s))
        << "no sync key in the keychain";
    return desk.secret("sync:key").value_or("");
  }
  // "Use a code from another computer", then the code and Enter.
  static void use_code(CloudDesk& desk, const std::string& code) {
    desk.palette("Sync settings");
    desk.tab(2);
    desk.press();
    desk.type(code + "\n");
    ASSERT_TRUE(test_support::wait_until([&] { return desk.secret("sync:key") == code; }, 60s))
        << "the code was not kept";
  }
  // Both signed in, A's settings on both, both sheets closed; the code.
  std::string join() {
    write_settings();
    start_signed_in(a_);
    if (HasFatalFailure()) return "";
    start_signed_in(b_);
    if (HasFatalFailure()) return "";
    const std::string code = turn_on(a_);
    a_.keep("sync-code-shown");
    // Its round at once sends the four files.
    EXPECT_TRUE(test_support::wait_until([&] { return sync_puts() >= kSynced.size(); }, 60s)) << sync_puts();
    a_.press(XK_Escape);
    use_code(b_, code);
    if (HasFatalFailure()) return "";
    for (const std::string& name : kSynced) {
      EXPECT_TRUE(test_support::wait_until([&] { return same(a_, b_, name); }, 60s)) << name << " did not reach B";
    }
    b_.keep("sync-on-with-code");
    b_.press(XK_Escape);
    return code;
  }
  // An accounts file holding one key pool account named `label`.
  static std::string accounts_with(const std::string& label) {
    return fmt::format(R"({{
  "schema_version": 1,
  "accounts": [
    {{"id": "claude-code-1", "preset": "claude_code", "label": "{}",
     "credential": {{"type": "key_pool", "keys": 2, "rotate_on_limit": true}}}}
  ]
}})",
                       label);
  }
  // "sync.json" as the round reads it; no agreements when it does not read.
  static settings_sync::SyncState agreed(const CloudDesk& desk) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return settings_sync::read_state(test_support::read_text(desk.file("sync.json")),
                                     std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
  }
  // The names of the documents the service holds for the one address.
  std::vector<std::string> held_names() const {
    std::vector<std::string> names;
    const auto held = nlohmann::json::parse(cloud_->sync_held());
    for (const auto& [address, docs] : held.items()) {
      for (const auto& [name, doc] : docs.items()) names.push_back(name);
    }
    return names;
  }
  // The copies of its own versions a computer kept aside, with what each
  // holds (beside each, the agreed version it was made from).
  static std::map<std::string, std::string> kept_aside(const CloudDesk& desk) {
    std::map<std::string, std::string> out;
    for (const auto& name : test_support::names_in(desk.file("sync-backups"))) {
      if (name.find(".local-") == std::string::npos) continue;
      out[name] = test_support::read_text(desk.file("sync-backups") / name);
    }
    return out;
  }
  // A roles file of the one role every test starts with and `more`.
  static std::string roles_with(const std::string& more) {
    return fmt::format(R"({{
  "schema_version": 2,
  "roles": [{{"name": "Auditor", "instructions": "Look at the change, do not touch it."}},
            {{"name": "{}", "instructions": "Made on one computer only."}}]
}})",
                       more);
  }

  CloudDesk& a_ = first_;
  CloudDesk& b_ = second_;
};

TEST_F(DesktopSync, ACodeFromTheFirstComputerBringsItsSettingsAndBothStayInStep) {
  const std::string code = join();
  ASSERT_FALSE(HasFailure());
  ASSERT_EQ(code.size(), 43u);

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


// Each sheet where a lost change was made says so while it shows, and
// Bring mine back puts back what B did over what A did: both accounts'
// words and both roles end up on both computers.
TEST_F(DesktopSync, AComputerAwayWhileBothChangedAFileTakesTheServicesVersionAndKeepsItsOwnAside) {
  join();
  ASSERT_FALSE(HasFailure());

  // B is away while A's changes go up and B's own are made: the caps, an
  // agent account's name and a role added on each.
  b_.stop();
  const std::size_t puts = sync_puts();
  const std::string from_a = R"({"codex": 7})";
  const std::string from_b = R"({"codex": 6})";
  test_support::write_file(a_.file("agent-caps.json"), from_a);
  test_support::write_file(a_.file("agent-accounts.json"), accounts_with("Alpha-only"));
  test_support::write_file(a_.file("agent-roles.json"), roles_with("Alpha-role"));
  ma::Arrangement renamed = plan();
  renamed.name = "Plan from A";
  test_support::write_file(a_.file("arrangements/plan.json"), ma::write_pretty(renamed));
  ASSERT_TRUE(test_support::wait_until([&] { return sync_puts() >= puts + 4; }, kTwoRounds)) << "A's changes did not go up";
  test_support::write_file(b_.file("agent-caps.json"), from_b);
  test_support::write_file(b_.file("agent-accounts.json"), accounts_with("Beta-only"));
  test_support::write_file(b_.file("agent-roles.json"), roles_with("Beta-clash"));
  renamed.name = "Plan from B";
  test_support::write_file(b_.file("arrangements/plan.json"), ma::write_pretty(renamed));

  // Back: the versions at the service win, and B's stay in its copies.
  ASSERT_NO_FATAL_FAILURE(b_.start());
  EXPECT_TRUE(test_support::wait_until(
      [&] {
        return test_support::read_text(b_.file("agent-caps.json")) == from_a && same(a_, b_, "agent-accounts.json") &&
               same(a_, b_, "agent-roles.json") && same(a_, b_, "arrangements/plan.json");
      },
      kTwoRounds))
      << "B holds " << test_support::read_text(b_.file("agent-caps.json"));
  const auto copies = kept_aside(b_);
  ASSERT_EQ(copies.size(), 4u) << fmt::format("{}", fmt::join(test_support::names_in(b_.file("sync-backups")), " "));
  auto copy = copies.begin();
  EXPECT_TRUE(copy->first.starts_with("agent-accounts.local-")) << copy->first;
  EXPECT_NE(copy->second.find("Beta-only"), std::string::npos);
  ++copy;
  EXPECT_TRUE(copy->first.starts_with("agent-caps.local-")) << copy->first;
  EXPECT_EQ(copy->second, from_b);
  ++copy;
  EXPECT_TRUE(copy->first.starts_with("agent-roles.local-")) << copy->first;
  EXPECT_NE(copy->second.find("Beta-clash"), std::string::npos);
  ++copy;
  EXPECT_TRUE(copy->first.starts_with("arrangement-plan.local-")) << copy->first;
  EXPECT_NE(copy->second.find("Plan from B"), std::string::npos);
  EXPECT_EQ(test_support::read_text(a_.file("agent-caps.json")), from_a);
  EXPECT_EQ(kept_aside(a_), (std::map<std::string, std::string>{}));

  // The sheets where the changes were made say where each went while they
  // show: the agent accounts, the roles, the caps under the running agents
  // and the arrangement library.
  for (const auto& [command, shot] : std::vector<std::pair<std::string, std::string>>{
           {"Agent accounts", "accounts-sheet-replaced"},
           {"Agent roles", "roles-sheet-replaced"},
           {"Running agents", "caps-replaced"},
           {"Show arrangements", "library-replaced"}}) {
    b_.palette(command);
    b_.settled(1500ms);  // quiet for longer than a heartbeat, which brings the notice
    b_.keep(shot);
    b_.escape();
  }
  b_.palette("Hide arrangements");
  // The sync sheet lists all four, each with the way back and a dismissal;
  // its first control is the first line's way back, the accounts'.
  b_.palette("Sync settings");
  b_.keep("sync-sheet-replaced");
  b_.tab(1);
  b_.press();
  b_.keep("sync-sheet-brought-back");
  b_.escape();
  // Opened again, the roles' line is the second: the caps' comes first,
  // with its two buttons (Bring mine back, Dismiss).
  b_.palette("Sync settings");
  b_.tab(3);
  b_.press();
  b_.keep("sync-sheet-roles-brought-back");
  b_.escape();
  EXPECT_NE(test_support::read_text(b_.file("agent-accounts.json")).find("Beta-only"), std::string::npos);
  for (const char* role : {"Auditor", "Alpha-role", "Beta-clash"}) {
    EXPECT_NE(test_support::read_text(b_.file("agent-roles.json")).find(role), std::string::npos) << role;
  }
  // The next rounds carry them to A, A's role kept.
  EXPECT_TRUE(test_support::wait_until(
      [&] {
        const std::string roles = test_support::read_text(a_.file("agent-roles.json"));
        return test_support::read_text(a_.file("agent-accounts.json")).find("Beta-only") != std::string::npos &&
               roles.find("Beta-clash") != std::string::npos && roles.find("Alpha-role") != std::string::npos;
      },
      kTwoRounds))
      << "A holds " << test_support::read_text(a_.file("agent-accounts.json"))
      << test_support::read_text(a_.file("agent-roles.json"));
  EXPECT_EQ(test_support::read_text(b_.file("agent-caps.json")), from_a);
  // A's account name was changed on both: B's words went over A's, and A
  // is told on its accounts sheet.
  a_.palette("Agent accounts");
  a_.settled(1500ms);
  a_.keep("accounts-sheet-brought-back-over");
  a_.escape();
  EXPECT_EQ(kept_aside(a_).size(), 1u);
}

TEST_F(DesktopSync, ADesktopKilledInTheMiddleOfARoundFinishesTheNextOne) {
  write_settings();
  ASSERT_NO_FATAL_FAILURE(start_signed_in(a_));
  // The round that follows turning on sends one file, then waits on the
  // service's answer for the next while the desktop is killed.
  cloud_->hold_sync_puts(1);
  ASSERT_EQ(turn_on(a_).size(), 43u);
  ASSERT_TRUE(cloud_->wait_sync_put_held()) << "no upload reached the service";
  a_.kill();
  cloud_->release_sync_puts();
  const auto torn = agreed(a_);
  EXPECT_EQ(torn.docs.size(), 0u) << "no round ended before the kill";

  ASSERT_NO_FATAL_FAILURE(a_.start());
  ASSERT_TRUE(test_support::wait_until([&] { return agreed(a_).docs.size() == kSynced.size(); }, kTwoRounds))
      << test_support::read_text(a_.file("sync.json"));
  for (const auto& [name, agreement] : agreed(a_).docs) EXPECT_FALSE(agreement.hash.empty()) << name;
  EXPECT_EQ(held_names(), (std::vector<std::string>{"agent-accounts", "agent-caps", "agent-roles",
                                                    "arrangement:plan"}));
  EXPECT_EQ(kept_aside(a_), (std::map<std::string, std::string>{})) << "its own uploads came back unchanged";
}

}  // namespace
