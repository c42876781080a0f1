// The team sheet's state and operations: opening and closing, the action
// runner, and the set-up actions (start, invite, directory sync, single
// sign-on, policy, domains) with what each does before the runner.
#include "korvale-desktop/cloud/team/sheet/team_sheet.h"

#include "account/addresses.h"
#include "account/client.h"
#include "korvale-desktop/cloud/team/team.h"
#include "korvale-desktop/cloud/team/sheet/policy_choices.h"
#include "korvale-desktop/cloud/team/sheet/team_sheet_view.h"
#include "platform/text/utf8.h"

namespace korvale_desktop::cloud::team {
namespace {

using ui_kit::text_field::TextField;
using ui_kit::text_field::TextFieldEvent;
using entitlement::org::OrgRole;

constexpr float kFieldTextSize = 13;

gui::Handle<TextField> make_field(TeamSheet::Cx& cx, const ui_tokens::Palette& palette, const char* label,
                                  std::uint64_t limit, bool masked = false) {
  auto field = cx.create<TextField>("", limit, palette, kFieldTextSize);
  field.update(cx.app(), [&](TextField& f, auto&) {
    f.with_label(label);
    f.masked = masked;
  });
  return field;
}

// Returns its own copy, so the text outlives a later empty() on the same field and can go into a
// background job.
std::string trimmed_text(const gui::Handle<TextField>& field, gui::App& app) {
  return std::string(text::trim(field.read(app).state.text));
}

// An action, not a test: callers take trimmed_text() first when they still need the words.
void empty(const gui::Handle<TextField>& field, gui::App& app) {
  field.update(app, [](TextField& f, auto& fcx) { f.take_text(fcx); });
}

// The editable form of a list: {a, b} becomes "a, b". An absent list gives empty text, in line
// with the "empty: any" in the field labels.
std::string joined(const std::optional<std::vector<std::string>>& list) {
  std::string out;
  if (!list) return out;
  for (const auto& entry : *list) {
    if (!out.empty()) out += ", ";
    out += entry;
  }
  return out;
}

}  // namespace

TeamSheet::TeamSheet(Cx& cx, const ui_tokens::Palette& palette, std::shared_ptr<team::Team> team,
                     std::shared_ptr<crew::roles::Roles> roles)
    : palette_(palette), team_(std::move(team)), roles_(std::move(roles)), focus_(cx.focus_handle()) {
  org_name_field_ = make_field(cx, palette_, "Organisation name", 80);
  invite_email_field_ = make_field(cx, palette_, "Email to invite", 254);
  remote_hosts_field_ = make_field(cx, palette_, "Remote hosts allowed (comma-separated; empty: any)", 4000);
  models_field_ = make_field(cx, palette_, "Models allowed (comma-separated; empty: any)", 4000);
  domain_field_ = make_field(cx, palette_, "Email domain (example.com)", 253);
  issuer_field_ = make_field(cx, palette_, "Issuer URL (https://…)", 512);
  client_id_field_ = make_field(cx, palette_, "Client ID", 256);
  client_secret_field_ = make_field(cx, palette_, "Client secret", 512, /*masked=*/true);
  // Submitting from the keyboard is wired up for this field and the invite field only; the others
  // go through their buttons. The subscriptions are kept in a member so that they last as long as
  // the sheet.
  subscriptions_.push_back(cx.subscribe(org_name_field_, [](TeamSheet& s, const TextFieldEvent& e, Cx& c) {
    if (e.kind == TextFieldEvent::Submit) s.create(c);
    if (e.kind == TextFieldEvent::Cancel) s.close(c);
  }));
  subscriptions_.push_back(cx.subscribe(invite_email_field_, [](TeamSheet& s, const TextFieldEvent& e, Cx& c) {
    if (e.kind == TextFieldEvent::Submit) s.invite(c);
    if (e.kind == TextFieldEvent::Cancel) s.close(c);
  }));
}

// Each showing starts without a draft or an error and scrolled to the top. When available() has a
// text, render() leaves out the organisation part and this message stands in its place.
void TeamSheet::open(Cx& cx) {
  sheet_.open();
  message_ = team_->available();
  failure_.reset();
  policy_draft_.reset();
  scroll_.set_offset({0, 0});
  focus_pending_ = true;
  // The refresh belongs to no control, so its place is empty and matches no row. Having no notice,
  // it leaves the message set above alone, and its job reports success whatever the round did.
  if (!busy_)
    run(
        "", std::nullopt,
        [team = team_] {
          team->round();
          return std::expected<void, TeamError>{};
        },
        cx);
  cx.notify();
}

// Has no context to work with, so it drops only plain state; the typed secret sits in a text field
// and is emptied next to the call in close().
void TeamSheet::forget() {
  policy_draft_.reset();
  directory_reveal_.reset();
}

void TeamSheet::close(Cx& cx) {
  sheet_.dismiss_and_forget(
      cx, [](TeamSheet& s) -> ui_kit::motion::Sheet& { return s.sheet_; },
      [](TeamSheet& s, Cx& c) {
        s.forget();
        empty(s.client_secret_field_, c.app());
      });
}

// The message takes a copy before the text is moved into the failure. busy_ is left alone, so a
// refusal raised while another action runs doesn't end that action, and callers have to notify.
void TeamSheet::failed(std::string place, std::string text) {
  message_ = text;
  failure_ = Failure{std::move(place), std::move(text)};
  reveal_failure_ = true;
}

// The common path for actions that yield only success or an error. busy_ is set before the job
// starts and cleared on both outcomes, which keeps it to one job at a time. A call while busy is
// dropped without a word, so a caller that empties a field, or wants to say something, must test
// busy_ first. A job should own all it captures, because the sheet may be gone while it works.
void TeamSheet::run(std::string place, std::optional<std::string> notice, Job job, Cx& cx,
                    std::optional<std::pair<gui::Handle<TextField>, std::string>> typed) {
  if (busy_) return;
  busy_ = true;
  failure_.reset();
  cx.spawn_background(std::move(job))
      .then(cx.weak(), [place = std::move(place), notice = std::move(notice), typed = std::move(typed)](
                           TeamSheet& s, std::expected<void, TeamError> outcome, Cx& c) {
        s.busy_ = false;
        if (!outcome) {
          s.failed(place, outcome.error().text());
          // Gives the words back only to a field that is still empty. If "Acme" was refused but
          // the person has begun typing "Beta" meanwhile, "Beta" stays.
          if (typed && typed->first.read(c.app()).state.text.empty()) {
            typed->first.update(c.app(), [&](TextField& f, auto& fcx) { f.set_text(typed->second, fcx); });
          }
        } else if (notice) {
          s.message_ = *notice;
        }
        c.notify();
      })
      .detach();
  cx.notify();
}

void TeamSheet::create(Cx& cx) {
  std::string name = trimmed_text(org_name_field_, cx.app());
  // The busy test has to come before the field is emptied: run() would return at once, and the
  // name would be gone with no job to give it back.
  if (name.empty() || busy_) return;
  empty(org_name_field_, cx.app());
  run("create", "Your organisation is ready.",
      view_job(team_, [name](const account::Client& c, std::string_view s) { return c.create_org(s, name); }), cx,
      std::pair(org_name_field_, name));
}

// Follows the same order as create(). The role is copied into the job, so flipping the switch
// while the request is out affects only the next invitation.
void TeamSheet::invite(Cx& cx) {
  std::string email = trimmed_text(invite_email_field_, cx.app());
  if (email.empty() || busy_) return;
  empty(invite_email_field_, cx.app());
  run("invite", "Invited. They join from the Team sheet after signing in with that address.",
      view_job(team_, [email, role = invite_role_](const account::Client& c,
                                                   std::string_view s) { return c.invite(s, email, role); }),
      cx, std::pair(invite_email_field_, email));
}

// Can't use run(), whose jobs return no value, because this one brings back an address and a
// token. It therefore keeps the same rules itself: one action at a time, the old error cleared,
// busy_ dropped on both outcomes.
void TeamSheet::directory_on(Cx& cx) {
  if (busy_) return;
  busy_ = true;
  failure_.reset();
  cx.notify();
  cx.spawn_background([team = team_]() -> std::expected<DirectoryReveal, TeamError> {
      std::string url = team->service_url();
      std::optional<account::DirectoryStart> started;
      auto done =
          team->act([&](const account::Client& c, std::string_view s) -> std::expected<void, account::AccountError> {
            auto answer = c.directory_enable(s);
            if (!answer) return std::unexpected(answer.error());
            // Handed out through the captured variable, because the lambda given to act() returns
            // only success or an error. It is read below only after done has been checked.
            started = std::move(*answer);
            return {};
          });
      if (!done) return std::unexpected(done.error());
      while (!url.empty() && url.back() == '/') url.pop_back();
      return DirectoryReveal{url + started->path, std::move(started->token)};
    })
      .then(cx.weak(), [](TeamSheet& s, std::expected<DirectoryReveal, TeamError> outcome, Cx& c) {
        s.busy_ = false;
        if (outcome) {
          s.directory_reveal_ = std::move(*outcome);
          s.message_ = "Directory sync is on. Copy the token now: it is shown only once.";
        } else {
          s.failed("directory", outcome.error().text());
        }
        c.notify();
      })
      .detach();
}

void TeamSheet::directory_off(Cx& cx) {
  directory_reveal_.reset();
  run(
      "directory", "Directory sync is off. Members stay.", [team = team_] { return team->directory_off(); }, cx);
}

// Has its own continuation because success must empty the secret field, for which run() has no
// hook. All three fields keep their text while the request is out and after a failure, so a
// correction needs no retyping.
void TeamSheet::sso_on(Cx& cx) {
  if (busy_) return;
  std::string issuer = trimmed_text(issuer_field_, cx.app());
  std::string client_id = trimmed_text(client_id_field_, cx.app());
  std::string secret = trimmed_text(client_secret_field_, cx.app());
  busy_ = true;
  failure_.reset();
  cx.notify();
  cx.spawn_background(view_job(team_,
                               [issuer, client_id, secret](const account::Client& c, std::string_view s) {
                                 return c.sso_enable(s, issuer, client_id, secret);
                               }))
      .then(cx.weak(),
            [](TeamSheet& s, std::expected<void, TeamError> outcome, Cx& c) {
              s.busy_ = false;
              if (outcome) {
                empty(s.client_secret_field_, c.app());
                s.message_ = "Single sign-on is on: addresses at your verified domains sign in through your provider.";
              } else {
                s.failed("sso", outcome.error().text());
              }
              c.notify();
            })
      .detach();
}

// The fields and the draft are filled from the same copy, so they start in step, and text left
// from an earlier edit is replaced.
void TeamSheet::start_policy_edit(const entitlement::OrgPolicy& policy, Cx& cx) {
  entitlement::OrgPolicy copy = policy.clone();
  const std::string hosts = joined(copy.remote_hosts);
  const std::string models = joined(copy.allowed_models);
  remote_hosts_field_.update(cx.app(), [&](TextField& f, auto& fcx) { f.set_text(hosts, fcx); });
  models_field_.update(cx.app(), [&](TextField& f, auto& fcx) { f.set_text(models, fcx); });
  policy_draft_ = std::move(copy);
  cx.notify();
}

// Starting with no list, ticking a gives {a} and ticking b gives {a, b}. Unticking both empties
// the list, which is then dropped, so the policy returns to any agent and not to none.
void TeamSheet::toggle_preset(const std::string& id, Cx& cx) {
  if (policy_draft_) {
    auto& list = policy_draft_->allowed_presets;
    if (!list) {
      list = std::vector<std::string>{id};
    } else if (auto it = std::find(list->begin(), list->end(), id); it != list->end()) {
      list->erase(it);
      if (list->empty()) list.reset();
    } else {
      list->push_back(id);
    }
  }
  cx.notify();
}

void TeamSheet::save_policy(Cx& cx) {
  if (!policy_draft_) return;
  // A save while busy is answered under the Save row and not silently ignored; the draft and the
  // fields stay for the next try.
  if (busy_) {
    failed("policy", std::string(kSaveBusy));
    return cx.notify();
  }
  // Starting from the draft sends back unchanged what the editor doesn't show, such as the
  // telemetry cap and the update channel. The two lists come from the text fields, since the draft
  // still holds their values from when editing began.
  entitlement::OrgPolicy policy = policy_draft_->clone();
  policy.remote_hosts = list(remote_hosts_field_.read(cx.app()).state.text);
  policy.allowed_models = list(models_field_.read(cx.app()).state.text);
  busy_ = true;
  failure_.reset();
  cx.notify();
  cx.spawn_background(
        view_job(team_, [policy](const account::Client& c, std::string_view s) { return c.set_org_policy(s, policy); }))
      .then(cx.weak(),
            [](TeamSheet& s, std::expected<void, TeamError> outcome, Cx& c) {
              s.busy_ = false;
              if (outcome) {
                // Confirmed by the service: the summary shows what it holds now.
                s.policy_draft_.reset();
                s.message_ = "Policy saved.";
              } else {
                s.failed("policy", outcome.error().text());
              }
              c.notify();
            })
      .detach();
}

// Each refusal leaves the typed text in place; the field is emptied only when the request is about
// to start. A name without a dot, such as "intranet", is refused even if domain_syntax() accepts
// it.
void TeamSheet::claim(Cx& cx) {
  std::string domain = trimmed_text(domain_field_, cx.app());
  if (domain.empty()) {
    failed("domains", std::string(kClaimEmpty));
  } else if (busy_) {
    failed("domains", std::string(kClaimBusy));  // the typed domain stays for the next try
  } else if (!account::domain_syntax(domain) || domain.find('.') == std::string::npos) {
    failed("domains", std::string(account::kNotADomain));
  } else {
    empty(domain_field_, cx.app());
    return run(
        "domains", "Add the TXT record shown, then check it.", [team = team_, domain] { return team->domain_add(domain); },
        cx, std::pair(domain_field_, domain));
  }
  cx.notify();
}

void TeamSheet::copy(std::string place, const std::string& text, std::string_view notice, Cx& cx) {
  cx.app().write_clipboard(gui::ClipboardItem{.text = text});
  // Success is judged by reading the clipboard back and comparing. There is no busy test, since
  // copying calls no service and can go on beside a running action.
  const auto held = cx.app().read_clipboard();
  if (held && held->text == text) {
    message_ = std::string(notice);
    failure_.reset();
  } else {
    failed(std::move(place), std::string(kNotCopied));
  }
  cx.notify();
}

}  // namespace korvale_desktop::cloud::team
