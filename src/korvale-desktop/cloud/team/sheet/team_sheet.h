// The team sheet: where a person starts or joins an organisation and, as
// its owner or an admin, manages members, invitations, the policy,
// directory sync, single sign-on and domains. It keeps no copy of the
// organisation: every render reads the team's status afresh.
//
//   sheet_ = cx.app().create<TeamSheet>(palette, team);
//   sheet_.update(app, [](TeamSheet& s, auto& cx) { s.open(cx); });
//   root.child(gui::view(sheet_));
//
// One action at a time (busy); each runs its service call and a team round
// on the background executor and comes back through a weak handle, putting
// its notice or its error in the one message line at the foot. An error is
// also drawn under the control that failed (its place), which the person
// has just pressed and so sees, wherever the sheet is scrolled. The directory token
// and the typed client secret live only in the sheet and are dropped when
// it closes; neither reaches a log or a file.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "entitlement/org_view.h"
#include "korvale-desktop/cloud/team/error.h"
#include "platform/gui/app.h"
#include "platform/gui/window.h"
#include "ui_kit/motion.h"
#include "ui_kit/text_field.h"
#include "ui_tokens/palette.h"

namespace korvale_desktop::cloud::team {
class Team;
}
namespace korvale_desktop::crew::roles {
class Roles;
}

namespace korvale_desktop::cloud::team {

inline constexpr std::string_view kSections[] = {"Start an organisation", "Members", "Policy",
                                                 "Directory sync", "Single sign-on", "Shared"};

inline constexpr std::string_view kClaimEmpty = "Type the domain to claim first.";
inline constexpr std::string_view kClaimBusy = "Wait for the current change to finish, then claim the domain.";
inline constexpr std::string_view kSaveBusy = "Wait for the current change to finish, then save the policy.";
inline constexpr std::string_view kNotCopied = "The clipboard did not take it; select the text and copy it by hand.";

// Where an action failed, and why: "create", "invite", "invitation:<org
// id>", "member:<account id>", "invite:<address>", "policy", "directory",
// "directory-token", "sso", "domains", "domain:<name>" or "leave".
struct Failure {
  std::string place;
  std::string text;
  friend bool operator==(const Failure&, const Failure&) = default;
};

struct DirectoryReveal {
  std::string scim_url;
  std::string token;  // shown once; never logged or kept in a file
};

class TeamSheet {
 public:
  using Cx = gui::Cx<TeamSheet>;
  using Job = std::function<std::expected<void, TeamError>()>;

  // `team` is the organisation's state the sheet draws and acts on;
  // `roles` the library whose team roles it counts (none: none).
  TeamSheet(Cx& cx, const ui_tokens::Palette& palette, std::shared_ptr<team::Team> team,
            std::shared_ptr<crew::roles::Roles> roles = nullptr);

  gui::Element render(gui::Window& window, Cx& cx);

  void open(Cx& cx);
  void close(Cx& cx);
  void create(Cx& cx);
  void invite(Cx& cx);
  void directory_on(Cx& cx);
  void sso_on(Cx& cx);
  // The draft stays until the service took it, so a refused save keeps the edits.
  void save_policy(Cx& cx);
  void claim(Cx& cx);
  void start_policy_edit(const entitlement::OrgPolicy& policy, Cx& cx);
  void toggle_preset(const std::string& id, Cx& cx);
  void directory_off(Cx& cx);
  // Copies `text`; the message says so only when the clipboard holds it.
  void copy(std::string place, const std::string& text, std::string_view notice, Cx& cx);
  // One action of the control at `place`: nothing while busy; its notice
  // (if any) or error ends in the message line, an error by the control too.
  // A field the action emptied gets `typed` back when the action failed and
  // the field is still empty, so nothing typed is lost to a refusal.
  void run(std::string place, std::optional<std::string> notice, Job job, Cx& cx,
           std::optional<std::pair<gui::Handle<ui_kit::text_field::TextField>, std::string>> typed = std::nullopt);

  bool shown() const { return sheet_.state == ui_kit::motion::SheetState::Open; }
  bool busy() const { return busy_; }
  const std::optional<std::string>& message() const { return message_; }
  const std::optional<Failure>& failure() const { return failure_; }
  const std::optional<entitlement::OrgPolicy>& policy_draft() const { return policy_draft_; }
  const std::optional<DirectoryReveal>& directory_reveal() const { return directory_reveal_; }
  entitlement::org::OrgRole invite_role() const { return invite_role_; }

  const std::shared_ptr<team::Team>& team() const { return team_; }

 private:
  struct View;
  void forget();
  // The message line and the line under the control both say `text`.
  void failed(std::string place, std::string text);

  ui_tokens::Palette palette_;
  std::shared_ptr<team::Team> team_;
  std::shared_ptr<crew::roles::Roles> roles_;
  ui_kit::motion::Sheet sheet_;
  gui::FocusHandle focus_;
  // Set by open(): the keyboard moves to the sheet when it next draws.
  bool focus_pending_ = false;
  gui::ScrollHandle scroll_;
  bool busy_ = false;
  std::optional<std::string> message_;
  std::optional<Failure> failure_;  // the last action's, until the next starts
  bool reveal_failure_ = false;     // scroll it into view at the next render
  std::optional<entitlement::OrgPolicy> policy_draft_;
  std::optional<DirectoryReveal> directory_reveal_;
  entitlement::org::OrgRole invite_role_ = entitlement::org::OrgRole::Member;
  gui::Handle<ui_kit::text_field::TextField> org_name_field_;
  gui::Handle<ui_kit::text_field::TextField> invite_email_field_;
  gui::Handle<ui_kit::text_field::TextField> remote_hosts_field_;
  gui::Handle<ui_kit::text_field::TextField> models_field_;
  gui::Handle<ui_kit::text_field::TextField> domain_field_;
  gui::Handle<ui_kit::text_field::TextField> issuer_field_;
  gui::Handle<ui_kit::text_field::TextField> client_id_field_;
  gui::Handle<ui_kit::text_field::TextField> client_secret_field_;
  std::vector<gui::Subscription> subscriptions_;
};

}  // namespace korvale_desktop::cloud::team
