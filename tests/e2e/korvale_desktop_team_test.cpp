// An organisation run from two real desktops on one stand-in cloud
// service, each under Xvfb with its own state folder, home and keychain:
// the owner starts the organisation and invites the member from the team
// sheet; the member signs in by the e-mailed code and joins from theirs;
// the owner allows only Codex in the sheet's policy editor, and within one
// team round the member's desktop refuses Claude Code and still starts a
// shell; a role and an arrangement the owner shares reach the member's
// lists and are used there; the owner changes the member's role and
// removes them, and a save the member's stale sheet still offers is
// refused by the service. An invite that a broken gateway fails is said
// under the Invite row, in view.
//
// The sheets are driven by the keyboard: the counts of Tab presses follow
// the controls each sheet shows to its viewer, in order.
#include "two_desktops.h"

#include <map>
#include <tuple>

#include "model/arrangement.h"
#include "review_pair.h"

namespace {

using namespace desktop_e2e;
namespace ma = model::arrangement;
using Json = nlohmann::json;

constexpr const char* kOwner = "ann@acme.test";
constexpr const char* kMember = "bo@acme.test";
constexpr const char* kInstructions = "Read the whole diff before you answer.";
constexpr std::string_view kClaudeRefusal = "Claude Code can't start: your organisation does not allow claude_code agents";
// One team round comes 60 s after the last one ended; a little more for
// the round itself.
constexpr auto kOneRound = 75s;


class Organisation : public TwoDesktops {
 protected:
  Organisation() : TwoDesktops("owner", "member", {.agent_stand_ins = true}) {}

  // The member's entry in a kept organisation view; null when absent.
  static Json member_in(Json org, const std::string& email) {
    if (!org.is_object() || !org["members"].is_array()) return Json();
    for (auto& m : org["members"]) {
      if (m["email"] == email) return m;
    }
    return Json();
  }

  // Opens the team sheet and waits for the round its opening runs, seen at
  // the stand-in as one more request of `method` and `path`.
  void open_team(CloudDesk& desk, std::string_view method, std::string_view path) {
    const std::size_t before = requests(method, path);
    desk.palette("Team");
    ASSERT_TRUE(test_support::wait_until([&] { return requests(method, path) > before; }, 60s))
        << "the sheet's round did not reach the service";
    std::this_thread::sleep_for(1s);
    desk.settled();
  }

  // The Share button of the only card of the arrangement library: the
  // fourth word of the card's button row (Stamp, Rename, Delete, Share),
  // found from the row's pixels.
  std::optional<ScreenPoint> library_share_button(CloudDesk& desk) {
    const e2e::Shot shot = desk.settled();
    const int area_width = shot.width - static_cast<int>(wb::kSidebarWidth);
    const float left = static_cast<float>(area_width - 16 - 272);
    // Inside the card (12 in from the panel, 8 of padding), clear of its border.
    const ScreenPoint from = desk.in_window(desk.area_point(left + 16, 278));
    const ScreenPoint to = desk.in_window(desk.area_point(left + 256, 294));
    std::map<uint32_t, int> seen;
    for (int y = from.y; y < to.y; ++y) {
      for (int x = from.x; x < to.x; ++x) ++seen[shot.at(x, y)];
    }
    uint32_t background = 0;
    int most = 0;
    for (const auto& [colour, n] : seen) {
      if (n > most) std::tie(background, most) = std::pair{colour, n};
    }
    std::vector<std::pair<int, int>> words;  // first and last column of ink
    for (int x = from.x; x < to.x; ++x) {
      bool ink = false;
      for (int y = from.y; y < to.y && !ink; ++y) ink = shot.at(x, y) != background;
      if (!ink) continue;
      if (!words.empty() && x - words.back().second <= 6) {
        words.back().second = x;
      } else {
        words.emplace_back(x, x);
      }
    }
    if (words.size() < 4) return std::nullopt;
    const auto [wx, wy] = desk.x_->origin(desk.window_);
    return ScreenPoint{wx + (words[3].first + words[3].second) / 2, wy + (from.y + to.y) / 2};
  }

  CloudDesk& owner_ = first_;
  CloudDesk& member_ = second_;
};

TEST_F(Organisation, TwoDesktopsRunOneOrganisationItsPolicyAndWhatItShares) {
  // The owner's own role and arrangement, to share later.
  test_support::write_file(owner_.state() / "agent-roles.json",
                           std::string(R"({"schema_version": 2, "roles": [{"name": "Diff reader", "instructions": ")") +
                               kInstructions + R"("}]})");
  test_support::write_file(owner_.state() / "arrangements" / "review-pair.json", ma::write_pretty(review_pair()));
  ASSERT_NO_FATAL_FAILURE(owner_.start());
  ASSERT_NO_FATAL_FAILURE(member_.start());

  // The owner signs in and starts the organisation: the name field is the
  // sheet's first control while there is none.
  ASSERT_NO_FATAL_FAILURE(owner_.sign_in(kOwner));
  ASSERT_NO_FATAL_FAILURE(open_team(owner_, "GET", "/v1/org/invitations"));
  owner_.keep("sheet-signed-in");
  owner_.focus_sheet();
  owner_.tab(1);
  owner_.type("Acme\n");
  ASSERT_TRUE(test_support::wait_until([&] { return owner_.org().is_object(); }, 60s)) << "no organisation";
  EXPECT_EQ(owner_.org()["name"], "Acme");
  EXPECT_EQ(last_body("POST", "/v1/orgs"), R"({"name":"Acme"})");

  // The invite field comes first now: the owner's own row has no buttons.
  owner_.focus_sheet();
  owner_.tab(1);
  owner_.type(std::string(kMember) + "\n");
  ASSERT_TRUE(test_support::wait_until([&] { return requests("POST", "/v1/org/invites") == 1; }, 60s));
  EXPECT_EQ(last_body("POST", "/v1/org/invites"), R"({"email":"bo@acme.test","role":"member"})");
  owner_.keep("sheet-invited");
  owner_.escape();  // in the invite field: its Cancel closes the sheet

  // The member signs in by code and joins from the invitation's row:
  // Decline, then Join.
  ASSERT_NO_FATAL_FAILURE(member_.sign_in(kMember));
  ASSERT_NO_FATAL_FAILURE(open_team(member_, "GET", "/v1/org/invitations"));
  member_.keep("sheet-invitation");
  member_.focus_sheet();
  member_.tab(2);
  member_.press();
  ASSERT_TRUE(test_support::wait_until([&] { return member_.org().is_object(); }, 60s)) << "the member did not join";
  EXPECT_EQ(member_.org()["role"], "member");
  const std::string org_id = member_.org()["id"];
  EXPECT_EQ(requests("POST", "/v1/org/invitations/" + org_id + "/accept"), 1u);
  member_.keep("sheet-joined");
  member_.focus_sheet();
  member_.escape();

  // The owner shares the role from the roles sheet (its row's first
  // button) and the arrangement from the library's card.
  owner_.palette("Agent roles");
  owner_.keep("roles");
  owner_.tab(1);
  owner_.press();
  ASSERT_TRUE(test_support::wait_until([&] { return requests("PUT", "/v1/org/shared/role") == 1; }, 60s))
      << "the role was not shared";
  EXPECT_NE(last_body("PUT", "/v1/org/shared/role").find(kInstructions), std::string::npos);
  owner_.escape();
  owner_.palette("Show arrangements");
  owner_.keep("library");
  const auto share = library_share_button(owner_);
  ASSERT_TRUE(share) << "no Share button on the library's card";
  owner_.x_->click(share->x, share->y);
  ASSERT_TRUE(test_support::wait_until([&] { return requests("PUT", "/v1/org/shared/arrangement") == 1; }, 60s))
      << "the arrangement was not shared";
  owner_.keep("library-shared");

  // The owner's sheet once its round knows the member: Make admin, Make
  // owner and Remove on the member's row, the invite field, As member,
  // Invite, then Change policy.
  ASSERT_NO_FATAL_FAILURE(open_team(owner_, "GET", "/v1/org/shared"));
  ASSERT_TRUE(test_support::wait_until([&] { return !member_in(owner_.org(), kMember).is_null(); }, 60s));
  owner_.settled();
  owner_.focus_sheet();
  owner_.tab(7);
  owner_.press();
  // The editor: the two choices, then the agents' chips in the manifests'
  // order (Claude Code, then Codex), the two list fields, Cancel, Save.
  owner_.focus_sheet();
  owner_.tab(10);
  owner_.press();
  owner_.keep("policy-editor");
  owner_.tab(9);
  owner_.press();
  ASSERT_TRUE(test_support::wait_until([&] { return requests("PUT", "/v1/org/policy") == 1; }, 60s))
      << "the policy was not saved";
  Json sent = Json::parse(last_body("PUT", "/v1/org/policy"), nullptr, false);
  EXPECT_EQ(sent["allowed_presets"], Json::array({"codex"})) << sent.dump();
  EXPECT_EQ(sent["org_id"], org_id);
  owner_.keep("policy-saved");

  // Within one team round the member's desktop holds the policy and what
  // the owner shared.
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        Json org = member_.org();
        return org.is_object() && org["policy"]["allowed_presets"] == Json::array({"codex"}) &&
               !test_support::names_in(member_.team("roles")).empty() &&
               !test_support::names_in(member_.team("arrangements")).empty();
      },
      kOneRound))
      << "the member's round did not bring the policy and the shared documents";

  // Claude Code is refused with the policy's words; a shell still starts.
  member_.palette("New agent: Claude Code");
  EXPECT_TRUE(test_support::wait_until([&] { return member_.logged(kClaudeRefusal); }, 60s)) << kClaudeRefusal;
  EXPECT_FALSE(member_.started("claude")) << "the refused Claude Code was started";
  auto with_shell = member_.add_terminal(60, 60);
  ASSERT_TRUE(with_shell) << "no terminal was added";
  const model::StoredNode shell = with_shell->nodes.back();
  EXPECT_TRUE(test_support::wait_until([&] { return member_.host_runs(member_.peer(shell.id)); }, 60s))
      << "the shell did not start";

  // The shared arrangement is in the member's palette and stamps.
  const std::size_t nodes_before = member_.document()->nodes.size();
  member_.palette("Review pair");
  std::optional<model::workspace::WorkspaceDocument> stamped;
  ASSERT_TRUE(test_support::wait_until(
      [&] { return (stamped = member_.document()) && stamped->nodes.size() == nodes_before + 2; }, 60s))
      << "the shared arrangement did not stamp";
  EXPECT_EQ(stamped->nodes[nodes_before].title, "Plan");
  EXPECT_EQ(stamped->nodes[nodes_before + 1].kind, model::NodeKind::Rectangle);
  member_.keep("stamped");
  member_.palette("Agent roles");
  member_.keep("roles");
  member_.escape();

  // The shared role: a Codex node that has it gets its instructions at
  // launch (the desktop started again on a canvas holding that node).
  member_.stop();
  auto doc = member_.document();
  ASSERT_TRUE(doc);
  // The shell's frame, now a Codex under the role, with an id of its own.
  model::StoredNode coder = shell;
  coder.id = model::NodeId{doc->next_node_id};
  coder.title = "Coder";
  coder.agent_preset = model::node::preset::Codex{};
  coder.agent_role = "Diff reader";
  doc->nodes = {coder};
  doc->next_node_id = coder.id.value + 1;
  test_support::write_file(member_.canvas_file_, ::json::write(*doc));
  ASSERT_NO_FATAL_FAILURE(member_.start());
  ASSERT_TRUE(test_support::wait_until([&] { return member_.started("codex"); }, 120s)) << "Codex did not start";
  const auto args = member_.args_of("codex");
  EXPECT_TRUE(std::ranges::any_of(args, [](const std::string& a) {
    return a.starts_with("developer_instructions=") && a.find(kInstructions) != std::string::npos;
  })) << "the role's instructions did not reach the launch";

  // The owner makes the member an admin (the row's first button)...
  owner_.focus_sheet();
  owner_.tab(1);
  owner_.press();
  ASSERT_TRUE(test_support::wait_until([&] { return member_in(owner_.org(), kMember)["role"] == "admin"; }, 60s))
      << "the role was not changed";
  EXPECT_EQ(last_body("PUT", "/v1/org/members/"), R"({"role":"admin"})");
  // ...whose sheet, once its round has run, offers what an admin may do.
  ASSERT_NO_FATAL_FAILURE(open_team(member_, "GET", "/v1/org/shared"));
  ASSERT_TRUE(test_support::wait_until([&] { return member_.org()["role"] == "admin"; }, 60s));
  member_.settled();
  member_.keep("sheet-admin");

  // Made a member again, with the admin's sheet still open: the policy
  // editor it still shows (invite field, Invite, Change policy; then the
  // choices) sends a change the service refuses, and the sheet says so.
  owner_.focus_sheet();
  owner_.tab(1);
  owner_.press();
  ASSERT_TRUE(test_support::wait_until([&] { return member_in(owner_.org(), kMember)["role"] == "member"; }, 60s));
  member_.focus_sheet();
  member_.tab(3);
  member_.press();
  member_.focus_sheet();
  member_.tab(4);
  member_.press();  // "Forbid typing into another agent's terminal"
  member_.tab(11);
  member_.press();
  ASSERT_TRUE(test_support::wait_until([&] { return requests("PUT", "/v1/org/policy") == 2; }, 60s))
      << "the member's save did not reach the service";
  member_.tab(2);  // Leave, then Close: the message line above it comes into view
  member_.keep("sheet-refused");

  // The owner removes the member (the row's third button); the refused
  // change never landed, and the member's next round leaves the
  // organisation's files behind.
  owner_.focus_sheet();
  owner_.tab(3);
  owner_.press();
  ASSERT_TRUE(test_support::wait_until([&] { return member_in(owner_.org(), kMember).is_null(); }, 60s))
      << "the member was not removed";
  EXPECT_EQ(requests("DELETE", "/v1/org/members/"), 1u);
  EXPECT_EQ(owner_.org()["policy"]["forbid_raw_input"], false);
  owner_.keep("sheet-removed");
  EXPECT_TRUE(test_support::wait_until([&] { return !fs::exists(member_.team("org.json")); }, kOneRound))
      << "the removed member still keeps the organisation";
  EXPECT_TRUE(test_support::names_in(member_.team("roles")).empty());
}

// The pixels of the failure line's colour (the dark theme's danger text,
// ff6467, with its anti-aliased edges) in a shot.
std::size_t failure_ink(const e2e::Shot& shot) {
  return shot.count(0, 0, shot.width, shot.height, [](uint32_t px) {
    const int r = static_cast<int>((px >> 16) & 0xff), g = static_cast<int>((px >> 8) & 0xff);
    const int b = static_cast<int>(px & 0xff);
    return r > 200 && g < 140 && b < 140;
  });
}

// The service behind a broken gateway fails an invite: the sheet says so
// in red under the Invite row the owner just used, with the sheet scrolled
// as it was, not only in the message line at its foot.
TEST_F(Organisation, AFailedInviteIsSaidUnderTheInviteRow) {
  ASSERT_NO_FATAL_FAILURE(owner_.start());
  ASSERT_NO_FATAL_FAILURE(owner_.sign_in(kOwner));
  ASSERT_NO_FATAL_FAILURE(open_team(owner_, "GET", "/v1/org/invitations"));
  owner_.focus_sheet();
  owner_.tab(1);
  owner_.type("Acme\n");
  ASSERT_TRUE(test_support::wait_until([&] { return owner_.org().is_object(); }, 60s)) << "no organisation";
  const std::size_t before = failure_ink(owner_.settled());

  cloud_->add_fault({"POST", "/v1/org/invites", 502});
  owner_.focus_sheet();
  owner_.tab(1);
  owner_.type(std::string(kMember) + "\n");
  ASSERT_TRUE(test_support::wait_until([&] { return requests("POST", "/v1/org/invites") == 1; }, 60s));
  ASSERT_TRUE(test_support::wait_until([&] { return failure_ink(owner_.settled()) > before + 200; }, 60s))
      << "no failure line came into view";
  owner_.keep("invite-failed");
  if (const char* folder = std::getenv("KORVALE_E2E_SHOTS"); folder == nullptr) {
    write_ppm(owner_.settled(), fs::temp_directory_path() / "korvale_team_invite_failed.ppm");
  }

  // The next invite goes through, and the line goes.
  cloud_->clear_faults();
  owner_.focus_sheet();
  owner_.tab(1);
  owner_.press();
  ASSERT_TRUE(test_support::wait_until([&] { return requests("POST", "/v1/org/invites") == 2; }, 60s));
  ASSERT_TRUE(test_support::wait_until([&] { return failure_ink(owner_.settled()) <= before; }, 60s));
  owner_.keep("invite-after");
}

}  // namespace
