// The sections of an organisation on the team sheet: members and open
// invitations, the policy (summary or editor), directory sync, and single
// sign-on with the claimed domains. Buttons show by the viewer's role.
#include <fmt/format.h>

#include "account/addresses.h"
#include "korvale-desktop/cloud/team/sheet/policy_choices.h"
#include "korvale-desktop/cloud/team/sheet/team_sheet_view.h"
#include "ui_kit/choice.h"

namespace korvale_desktop::cloud::team {
namespace {

using entitlement::org::OrgRole;
using entitlement::org::role_name;

// Turns an allow list into words and keeps its two empty cases apart: no list at all means no
// limit and reads "any", while a list without entries allows nothing and reads "none". Labels
// replace the ids they know, and an id without a label is shown as it stands. With a label Alpha
// for id a, the list {a, b} becomes "Alpha, b".
std::string list_words(const std::optional<std::vector<std::string>>& list,
                       const std::vector<std::pair<std::string, std::string>>& labels = {}) {
  if (!list) return "any";
  if (list->empty()) return "none";
  std::string out;
  for (const auto& entry : *list) {
    std::string shown = entry;
    for (const auto& [id, label] : labels) {
      if (id == entry) {
        shown = label;
        break;
      }
    }
    if (!out.empty()) out += ", ";
    out += shown;
  }
  return out;
}

// An absent cap equals neither enumerator in these comparisons, so it falls through to the last
// line, as would any cap other than Off and Heartbeat.
std::string usage_words(const std::optional<entitlement::TelemetryCap>& cap) {
  if (cap == entitlement::TelemetryCap::Off) return "none";
  if (cap == entitlement::TelemetryCap::Heartbeat) return "crash heartbeat only";
  return "as each person chooses";
}

// A role change through the runner, with the role the button was drawn with.
void change_role(TeamSheet& t, TeamSheet::Cx& c, std::string account_id, OrgRole role, std::string notice) {
  // Built in its own statement because account_id is moved into the job's capture below. The text
  // must match the place members() gives the row, or an error would show only in the message line.
  std::string place = "member:" + account_id;
  t.run(std::move(place), std::move(notice),
        [team = t.team(), account_id = std::move(account_id), role] { return team->set_role(account_id, role); }, c);
}

}  // namespace

// Draws a row for each member, then, for anyone but a plain member, the invitations and the invite
// field. The org belongs to the status snapshot that render() holds for one drawing, so handlers
// capture copies of ids and addresses and not references into it. Each job is given the team's
// shared_ptr, since it runs in the background and must not lean on the sheet.
void TeamSheet::View::members(Items& body, const entitlement::org::OrgView& org) {
  const OrgRole viewer = org.role;
  body.child(heading("Members"));
  for (const auto& member : org.members) {
    gui::Block r = listing(fmt::format("{} · {}", member.email, role_name(member.role)), false);
    const std::string id = member.account_id;
    // Only an owner changes roles, and an owner's own row gets no buttons, so nothing here demotes
    // an owner directly; the role passes on through "Make owner" on another row.
    if (viewer == OrgRole::Owner && member.role != OrgRole::Owner) {
      const bool admin = member.role == OrgRole::Admin;
      // The target role is fixed when the button is drawn: an admin's button carries Member, a
      // member's carries Admin. If the role changes elsewhere before the click, the click still
      // asks for what its label said.
      r.child(button("team-role-" + id, admin ? "Make member" : "Make admin", [id, admin](TeamSheet& t, Cx& c) {
        change_role(t, c, id, admin ? OrgRole::Member : OrgRole::Admin, "Role changed.");
      }));
      r.child(button("team-owner-" + id, "Make owner", [id](TeamSheet& t, Cx& c) {
        change_role(t, c, id, OrgRole::Owner, "Ownership handed on; you are an admin now.");
      }));
    }
    // Wider than the test above: an admin gets this button too, but only on plain members. An
    // owner sees it on admins and members, and nobody sees it on an owner's row.
    if ((viewer == OrgRole::Owner && member.role != OrgRole::Owner) ||
        (viewer == OrgRole::Admin && member.role == OrgRole::Member)) {
      r.child(button("team-remove-" + id, "Remove", [id](TeamSheet& t, Cx& c) {
        t.run("member:" + id, "Removed from the organisation.",
              view_job(t.team(), [id](const account::Client& cl, std::string_view se) { return cl.remove_member(se, id); }),
              c);
      }, ui_tokens::ControlVariant::Danger));
    }
    add(body, std::move(r), "member:" + id);
  }
  // Plain members stop here, so they see the member list but neither the invitations nor the
  // invite row.
  if (viewer == OrgRole::Member) return;
  for (const auto& invite : org.invites) {
    gui::Block r = listing(fmt::format("{} · invited as {}", invite.email, role_name(invite.role)), false);
    const std::string email = invite.email;
    r.child(button("team-revoke-" + email, "Withdraw", [email](TeamSheet& t, Cx& c) {
      t.run("invite:" + email, "Invitation withdrawn.",
            view_job(t.team(), [email](const account::Client& cl, std::string_view se) { return cl.revoke_invite(se, email); }),
            c);
    }));
    add(body, std::move(r), "invite:" + email);
  }
  gui::Block r = field_row(s.invite_email_field_);
  // The role switch is drawn for an owner only. Its label shows the role in force, which starts as
  // Member, and a click flips it. The choice is kept in the sheet, so it also holds for later
  // invitations until flipped back.
  if (viewer == OrgRole::Owner) {
    r.child(button("team-invite-as", s.invite_role_ == OrgRole::Admin ? "As admin" : "As member", [](TeamSheet& t, Cx& c) {
      t.invite_role_ = t.invite_role_ == OrgRole::Admin ? OrgRole::Member : OrgRole::Admin;
      c.notify();
    }));
  }
  r.child(button("team-invite", "Invite", [](TeamSheet& t, Cx& c) { t.invite(c); }, ui_tokens::ControlVariant::Primary));
  add(body, std::move(r), "invite");
}

// Draws one of two forms. A manager with a draft gets the editor, which reads the draft and not
// org.policy, so edits survive redraws; everyone else gets the summary of the organisation's
// policy. Hosts and models are edited as text in their fields and enter the policy only in
// save_policy().
void TeamSheet::View::policy(Items& body, const entitlement::org::OrgView& org) {
  const bool manager = org.role == OrgRole::Owner || org.role == OrgRole::Admin;
  const auto choices = presets();
  body.child(heading("Policy"));
  if (s.policy_draft_ && manager) {
    const entitlement::OrgPolicy& draft = *s.policy_draft_;
    // Held whole: in a sheet taller than its frame a bare choice would be squeezed.
    auto held = [](gui::Element choice) {
      gui::Block b;
      b.flex_none().child(std::move(choice));
      return b;
    };
    body.child(held(ui_kit::primitives::choice::choice("team-policy-sandbox", "Skip permission prompts only in a sandbox",
                                                  s.palette_)
                   .checked(draft.sandbox_required_for_skip)
                   .on_click(on([](TeamSheet& t, Cx& c) {
                     // The draft is looked up again on click, since it may have been dropped after
                     // the drawing, for example when a save was confirmed. The tick changes only
                     // the draft; the service hears of it with "Save policy".
                     if (t.policy_draft_) t.policy_draft_->sandbox_required_for_skip = !t.policy_draft_->sandbox_required_for_skip;
                     c.notify();
                   }))));
    body.child(held(ui_kit::primitives::choice::choice("team-policy-raw", "Forbid typing into another agent's terminal",
                                                  s.palette_)
                   .checked(draft.forbid_raw_input)
                   .on_click(on([](TeamSheet& t, Cx& c) {
                     if (t.policy_draft_) t.policy_draft_->forbid_raw_input = !t.policy_draft_->forbid_raw_input;
                     c.notify();
                   }))));
    body.child(line("Agents allowed (none ticked: any):"));
    gui::Block chips;
    chips.row().flex_wrap().flex_none().gap(8);
    for (const auto& [id, label] : choices) {
      // Without a list no chip is ticked, which the line above explains as any agent.
      // toggle_preset() keeps to that by dropping the list when its last id is unticked.
      const bool ticked = draft.allowed_presets &&
                          std::find(draft.allowed_presets->begin(), draft.allowed_presets->end(), id) !=
                              draft.allowed_presets->end();
      chips.child(ui_kit::primitives::choice::choice("team-agent-" + id, label, s.palette_)
                      .checked(ticked)
                      .on_click(on([id](TeamSheet& t, Cx& c) { t.toggle_preset(id, c); })));
    }
    body.child(std::move(chips));
    for (const auto* f : {&s.remote_hosts_field_, &s.models_field_}) {
      gui::Block r = field_row(*f);
      body.child(std::move(r));
    }
    gui::Block r = buttons_row();
    r.child(button("team-policy-cancel", "Cancel", [](TeamSheet& t, Cx& c) {
      // Dropping the draft is all that cancelling takes: the next drawing falls back to the
      // summary, and start_policy_edit() refills both text fields when editing starts again.
      t.policy_draft_.reset();
      c.notify();
    }));
    r.child(button("team-policy-save", "Save policy", [](TeamSheet& t, Cx& c) { t.save_policy(c); },
                   ui_tokens::ControlVariant::Primary));
    add(body, std::move(r), "policy");
    return;
  }
  const entitlement::OrgPolicy& p = org.policy;
  body.child(line("Agents: " + list_words(p.allowed_presets, choices)));
  body.child(line("Models: " + list_words(p.allowed_models)));
  body.child(line("Remote hosts: " + list_words(p.remote_hosts)));
  body.child(line(std::string("Skipping permission prompts: ") +
                  (p.sandbox_required_for_skip ? "only in a sandbox" : "allowed")));
  body.child(line(std::string("Typing into another agent's terminal: ") + (p.forbid_raw_input ? "forbidden" : "allowed")));
  body.child(line("Usage data: " + usage_words(p.max_telemetry)));
  body.child(line("Update channel: " + p.update_channel.value_or("as each person chooses")));
  if (!s.policy_draft_ && manager) {
    gui::Block r = buttons_row();
    // The handler owns a clone of the policy as drawn, so editing starts from what the person was
    // looking at even if a newer one has arrived since.
    r.child(button("team-policy-edit", "Change policy",
                   [policy = p.clone()](TeamSheet& t, Cx& c) { t.start_policy_edit(policy, c); }));
    body.child(std::move(r));
  }
}

// render() calls this for owners and admins; the buttons are the owner's, and an admin only reads
// the state. Whichever button row is drawn has the place "directory", so errors from turning sync
// on or off land under it.
void TeamSheet::View::directory(Items& body, const entitlement::org::OrgView& org) {
  const bool owner = org.role == OrgRole::Owner;
  body.child(heading("Directory sync"));
  if (org.directory) {
    body.child(line(fmt::format("On: {} listed, {} active, {} not joined yet.", org.directory->users,
                                org.directory->active, org.directory->waiting)));
    if (owner) {
      gui::Block r = buttons_row();
      r.child(button("team-scim-token", "New directory token", [](TeamSheet& t, Cx& c) { t.directory_on(c); }));
      r.child(button("team-scim-off", "Turn off directory sync", [](TeamSheet& t, Cx& c) { t.directory_off(c); }));
      add(body, std::move(r), "directory");
    }
  } else {
    body.child(line("Connect Okta, Entra ID or another SCIM 2.0 provider: the people it lists are invited, and those "
                    "it turns off leave."));
    if (owner) {
      gui::Block r = buttons_row();
      r.child(button("team-scim-on", "Turn on directory sync", [](TeamSheet& t, Cx& c) { t.directory_on(c); }));
      add(body, std::move(r), "directory");
    } else {
      body.child(line("The owner turns it on."));
    }
  }
  // Set when directory_on() succeeds and dropped by directory_off() or forget(). The copy button
  // captures its own copy of the token, so the click doesn't depend on the reveal still being
  // there.
  if (s.directory_reveal_) {
    body.child(line("Base URL: " + s.directory_reveal_->scim_url, true));
    body.child(line("Token: " + s.directory_reveal_->token, true));
    gui::Block r = buttons_row();
    r.child(button("team-scim-copy", "Copy token", [token = s.directory_reveal_->token](TeamSheet& t, Cx& c) {
      t.copy("directory-token", token, "Token copied. Paste it into your identity provider as the bearer token.", c);
    }, ui_tokens::ControlVariant::Primary));
    add(body, std::move(r), "directory-token");
  }
}

// Lists the claimed domains first, then either the set-up fields, while org.sso is empty, or the
// provider in use. The domain rows are drawn in both states. An admin gets text without controls.
void TeamSheet::View::sso(Items& body, const entitlement::org::OrgView& org) {
  const bool owner = org.role == OrgRole::Owner;
  body.child(heading("Single sign-on"));
  body.child(line("Addresses at a domain your organisation has verified sign in through your identity provider (OIDC: "
                  "Okta, Entra ID, …), not with emailed codes. The owner keeps codes."));
  for (const auto& domain : org.domains) {
    gui::Block r = domain.verified
                       ? listing(fmt::format("{} · verified", domain.name), false)
                       : listing(fmt::format("{} · add the TXT record {} = {}", domain.name, domain.record_name,
                                             domain.record_value),
                                 true);
    const std::string name = domain.name;
    if (owner) {
      if (!domain.verified) {
        r.child(button("team-domain-copy-" + name, "Copy value",
                       [name, value = domain.record_value](TeamSheet& t, Cx& c) {
                         t.copy("domain:" + name, value, "The TXT value is copied.", c);
                       }));
        r.child(button("team-domain-check-" + name, "Check", [name](TeamSheet& t, Cx& c) {
          t.run("domain:" + name, "The domain is verified.",
                view_job(t.team(), [name](const account::Client& cl, std::string_view se) { return cl.domain_verify(se, name); }),
                c);
        }, ui_tokens::ControlVariant::Primary));
      }
      r.child(button("team-domain-remove-" + name, "Remove", [name](TeamSheet& t, Cx& c) {
        t.run("domain:" + name, "The domain is no longer claimed.",
              view_job(t.team(), [name](const account::Client& cl, std::string_view se) { return cl.domain_remove(se, name); }),
              c);
      }));
    }
    add(body, std::move(r), "domain:" + name);
  }
  if (owner) {
    gui::Block r = field_row(s.domain_field_);
    r.child(button("team-domain-add", "Claim", [](TeamSheet& t, Cx& c) { t.claim(c); }));
    // A refused claim has no row of its own, so its error goes to the shared place "domains";
    // actions on a listed domain use "domain:" and its name.
    add(body, std::move(r), "domains");
  }
  if (!org.sso) {
    if (owner) {
      body.child(
          line(fmt::format("Register Korvale with your provider as an OpenID Connect web app with the redirect "
                           "URI {}/v1/sso/callback, then enter its issuer, client id and secret.",
                           s.team()->service_url())));
      for (const auto* f : {&s.issuer_field_, &s.client_id_field_, &s.client_secret_field_}) {
        gui::Block r = field_row(*f);
        body.child(std::move(r));
      }
      gui::Block r = buttons_row();
      r.child(button("team-sso-on", "Turn on single sign-on", [](TeamSheet& t, Cx& c) { t.sso_on(c); },
                     ui_tokens::ControlVariant::Primary));
      add(body, std::move(r), "sso");
    } else {
      body.child(line("Off. The owner turns it on."));
    }
    return;
  }
  // The redirect sentence brings its own leading space, so without a URI the line ends cleanly
  // after the client. With issuer I, client C and redirect R it reads "On: through I (client C).
  // Redirect URI: R."
  body.child(line(fmt::format("On: through {} (client {}).{}", org.sso->issuer, org.sso->client_id,
                              org.sso->redirect_uri.empty() ? std::string()
                                                            : fmt::format(" Redirect URI: {}.", org.sso->redirect_uri))));
  if (owner) {
    gui::Block r = buttons_row();
    r.child(button("team-sso-off", "Turn off single sign-on", [](TeamSheet& t, Cx& c) {
      t.run("sso", "Single sign-on is off: codes again.", [team = t.team()] { return team->sso_off(); }, c);
    }));
    add(body, std::move(r), "sso");
  }
}

}  // namespace korvale_desktop::cloud::team
