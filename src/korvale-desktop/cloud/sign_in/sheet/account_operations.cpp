// The account panel's operations: sending the code, signing in with it,
// single sign-on through the loopback listener, saving the display name and
// signing out. Each runs its service and keychain work as a background job
// and ends in `after` on the UI thread.
#include <thread>

#include "account/sign_in.h"
#include "korvale-desktop/cloud/sign_in/sheet/account_panel.h"
#include "korvale-desktop/cloud/sign_in/sheet/signed_in.h"
#include "korvale-desktop/cloud/sign_in/profile_text.h"
#include "platform/text/utf8.h"

namespace korvale_desktop::cloud::sign_in {

namespace {

using account::AccountError;
using Outcome = std::optional<AccountError>;

// Retries come after the first try: at most six calls, with five pauses that add up to ten
// seconds.
constexpr int kSsoRetries = 5;
constexpr auto kSsoRetryPause = std::chrono::seconds(2);

// What the background job of send_code hands to the UI thread. The listener is optional because a
// sign-in by code works without one.
struct Started {
  std::expected<account::SignInStart, AccountError> start;
  std::optional<account::loopback::SsoListener> listener;
};

// Keeps the session, then the profile of the address signed in with: the
// sign-in calls answer a session only, and the display name is known here
// once it is saved from this panel.
Outcome keep_and_remember(account::Account& acct, LocalAccount& local, const std::string& email,
                          const std::string& session) {
  // The session goes first, so a store that refuses it leaves no profile for an account that is
  // not signed in. If saving the profile fails, the session stays kept and the error is returned.
  if (auto kept = acct.keep_session(session); !kept) return kept.error();
  if (auto saved = local.save_profile(Profile{account_id_for(email), email, std::nullopt}); !saved) return saved.error();
  return std::nullopt;
}

// The finishing job's outcome: not yet, dropped (a newer sign-in began), or
// done with success or an error.
struct SsoOutcome {
  enum class Kind { NotYet, Dropped, Done } kind = Kind::Done;
  // Read for Done alone, where empty means success.
  Outcome error;
};

std::string trimmed(std::string_view text) { return std::string(text::trim(text)); }

}  // namespace

// Asks the service to begin a sign-in, and its answer picks the way on: a code to type, or single
// sign-on in the browser. On failure the step stays as it was.
void AccountPanel::send_code(Cx& cx) {
  const std::string email = trimmed(email_field_.read(cx.app()).state.text);
  if (email.empty() || busy_) return;
  busy_ = true;
  ended_ = false;
  cx.spawn_background([account = deps_.account, email] {
      // The error is a placeholder, since an expected must hold something; both ways out of the
      // job replace it.
      Started started{std::unexpected(AccountError::bad_answer()), std::nullopt};
      // Bound before the request because the request carries its port. A failed bind is not an
      // error yet: the request goes without a port.
      if (auto bound = account::loopback::SsoListener::bind()) started.listener = std::move(*bound);
      // Asked before the service is, so that no sign-in is begun whose session could not be
      // stored.
      if (auto available = account->store().available(); !available) {
        started.start = std::unexpected(available.error());
        return started;
      }
      started.start = account::begin_sign_in(account->client(), email,
                                             started.listener ? std::optional(started.listener->port()) : std::nullopt);
      return started;
    })
      .then(cx.weak(), [email](AccountPanel& p, Started started, Cx& c) {
        p.message_.reset();
        if (!started.start) return p.after(started.start.error(), c);
        if (!started.start->sso) {
          // A new number makes a single sign-on still being finished out of date; finish_sso
          // compares it before keeping a session.
          p.attempt_->fetch_add(1);
          p.step_ = step::Code{email, started.start->request};
          // Only now is the code field drawn; after a failure the keys
          // stay in the email field.
          p.focus_later(p.code_field_.read(c.app()).focus_handle, c);
          return p.after(std::nullopt, c);
        }
        // Without a listener the browser's result could not come back, so the step is left alone.
        // The port message is set after the after-step, and only if that left no message of its
        // own.
        if (!started.listener) {
          p.after(std::nullopt, c);
          if (!p.message_) p.message_ = std::string(kPortMessage);
          return c.notify();
        }
        p.attempt_->fetch_add(1);
        c.app().open_url(*started.start->sso);
        p.step_ = step::Sso{email, started.start->request, *started.start->sso};
        // The watcher is a task of its own: its first look comes after the after-step.
        c.defer([listener = std::move(*started.listener), request = started.start->request, email,
                 deadline = std::chrono::steady_clock::now() + p.deps_.sso_limit](AccountPanel& panel, Cx& pcx) {
          panel.watch_sso(listener, request, email, deadline, pcx);
        });
        p.after(std::nullopt, c);
      })
      .detach();
  cx.notify();
}

// Trades the typed code for a session and keeps it. `code_step` points into `step_`, so the job
// takes copies of its fields. After an error the step stays at the code, which can be tried again.
void AccountPanel::sign_in(Cx& cx) {
  const auto* code_step = std::get_if<step::Code>(&step_);
  if (code_step == nullptr) return;
  const std::string code = trimmed(code_field_.read(cx.app()).state.text);
  if (code.empty() || busy_) return;
  busy_ = true;
  cx.spawn_background([account = deps_.account, local = deps_.local, email = code_step->email,
                       request = code_step->request, code, name = deps_.device_name,
                       team_round = deps_.team_round]() -> Outcome {
      if (auto available = account->store().available(); !available) return available.error();
      auto session = account::finish_sign_in(account->client(), email, request, code, local->device_id(), name);
      if (!session) return session.error();
      auto kept = keep_and_remember(*account, *local, email, *session);
      // An Outcome holds an error or nothing, so `!kept` means success here, the reverse of the
      // expected values tested in keep_and_remember.
      if (!kept && team_round) team_round();
      return kept;
    })
      .then(cx.weak(), [](AccountPanel& p, Outcome outcome, Cx& c) {
        if (!outcome) {
          p.step_ = step::Email{};
          // The used code leaves the field, so no later frame holds it.
          p.code_field_.update(c.app(), [](ui_kit::text_field::TextField& f, auto& fcx) { f.take_text(fcx); });
          if (p.deps_.audit) p.deps_.audit(audit::Action::signed_in());
        }
        p.after(outcome, c);
      })
      .detach();
  cx.notify();
}

// One round of waiting for the browser. Each round blocks a background thread for one slice,
// returns to the UI thread and starts the next, so a sign-in dropped by the user is noticed within
// about a slice. The deadline is handed on unchanged, so more rounds do not extend it.
void AccountPanel::watch_sso(account::loopback::SsoListener listener, std::string request, std::string email,
                             std::chrono::steady_clock::time_point deadline, Cx& cx) {
  if (std::chrono::steady_clock::now() >= deadline) {
    step_ = step::Email{};
    message_ = std::string(kTooLong);
    return cx.notify();
  }
  cx.spawn_background([listener, slice = deps_.sso_slice] { return listener.wait(slice); })
      .then(cx.weak(), [listener, request = std::move(request), email = std::move(email), deadline](
                           AccountPanel& p, std::optional<std::string> done, Cx& c) mutable {
        const auto* sso = std::get_if<step::Sso>(&p.step_);
        // The panel has left this step or begun another request: the chain of rounds ends here
        // without touching the panel.
        if (sso == nullptr || sso->request != request) return;
        if (!done) return p.watch_sso(std::move(listener), std::move(request), std::move(email), deadline, c);
        // The number is read on the UI thread right after the request was matched, so it belongs
        // to this very sign-in.
        p.finish_sso(std::move(listener), std::move(request), std::move(email), deadline, std::move(*done),
                     p.attempt_->load(), c);
      })
      .detach();
}

// Turns the browser's completion into a session. The job loops over unreachable errors alone;
// other errors end it at once. The attempt number is checked twice, in the job before the session
// is kept and again on the UI thread.
void AccountPanel::finish_sso(account::loopback::SsoListener listener, std::string request, std::string email,
                              std::chrono::steady_clock::time_point deadline, std::string completion,
                              std::uint64_t attempt, Cx& cx) {
  cx.spawn_background([account = deps_.account, local = deps_.local, email, request, completion,
                       name = deps_.device_name, current = attempt_, attempt, team_round = deps_.team_round] {
      for (int tries = 0;; ++tries) {
        Outcome error;
        if (auto available = account->store().available(); !available) {
          error = available.error();
        } else {
          auto finished = account::finish_sso(account->client(), email, request, completion, local->device_id(), name);
          // The call went through but carries no session yet: the UI side goes back to listening
          // under the same deadline.
          if (finished && !*finished) return SsoOutcome{SsoOutcome::Kind::NotYet, std::nullopt};
          if (finished) {
            // A newer sign-in began meanwhile: this one's session is not kept.
            if (current->load() != attempt) return SsoOutcome{SsoOutcome::Kind::Dropped, std::nullopt};
            auto kept = keep_and_remember(*account, *local, email, **finished);
            if (!kept && team_round) team_round();
            return SsoOutcome{SsoOutcome::Kind::Done, kept};
          }
          error = finished.error();
        }
        // `tries` starts at 0, so the sixth unreachable answer, at 5, is the one reported.
        if (error->kind != AccountError::Kind::Unreachable || tries >= kSsoRetries) {
          return SsoOutcome{SsoOutcome::Kind::Done, error};
        }
        std::this_thread::sleep_for(kSsoRetryPause);
      }
    })
      .then(cx.weak(), [listener, request, email, deadline, attempt](AccountPanel& p, SsoOutcome outcome, Cx& c) mutable {
        // A newer sign-in may have begun after the job's own check. Going on would throw its step
        // back to the email field.
        if (outcome.kind == SsoOutcome::Kind::Dropped || p.attempt_->load() != attempt) return;
        if (outcome.kind == SsoOutcome::Kind::NotYet) {
          const auto* sso = std::get_if<step::Sso>(&p.step_);
          if (sso == nullptr || sso->request != request) return;
          return p.watch_sso(std::move(listener), std::move(request), std::move(email), deadline, c);
        }
        // Success and failure both leave the single sign-on step; after an error the person starts
        // over from the email.
        p.step_ = step::Email{};
        if (!outcome.error && p.deps_.audit) p.deps_.audit(audit::Action::signed_in());
        p.after(outcome.error, c);
      })
      .detach();
}

// Saves the name in two locked parts with the service call between them, so the account lock is
// not held while the network is waited on. The second part checks that the account is still the
// one the first part read.
void AccountPanel::save_name(Cx& cx) {
  if (busy_ || !editing_name_) return;
  busy_ = true;
  const std::string text = name_field_.read(cx.app()).state.text;
  cx.spawn_background([account = deps_.account, local = deps_.local, sign_in = deps_.sign_in, text]() -> Outcome {
      std::string session;
      std::string id;
      std::uint64_t changes = 0;
      {
        // Session, account id and change count are read under one lock, so they describe the same
        // moment.
        auto guard = account->lock();
        auto stored = account->store().get();
        if (!stored) return stored.error();
        if (!*stored) return AccountError::not_signed_in();
        session = **stored;
        auto profile = local->profile();
        if (!profile) return AccountError::not_signed_in();
        id = profile->account;
        changes = account->changes();
      }
      auto who = account::set_name(account->client(), session, text);
      if (!who) {
        sign_in->note_refusal(who.error(), session);
        return who.error();
      }
      auto guard = account->lock();
      // With a count of 4 read before and 5 now, the account changed during the call. The service
      // has the new name, but writing the profile could overwrite that of another sign-in, so the
      // job ends as a success without saving.
      if (account->changes() != changes) return std::nullopt;
      auto again = account->store().get();
      if (!again) return again.error();
      if (*again != session) return std::nullopt;
      // Counted under the same lock as the save, so another job that compares counts sees that the
      // profile moved on.
      account->count_change();
      if (auto saved = local->save_profile(Profile{id, who->email, who->name}); !saved) return saved.error();
      return std::nullopt;
    })
      .then(cx.weak(),
            [](AccountPanel& p, Outcome outcome, Cx& c) {
              // Editing ends on success alone; after an error the field stays open for another
              // try.
              if (!outcome) {
                p.editing_name_ = false;
                if (p.shown()) p.refocus_ = true;
              }
              p.after(outcome, c);
            })
      .detach();
  cx.notify();
}

// Signs out and forgets the local profile. A failed sign-out is reported ahead of a failed forget,
// and either one skips the team round and the audit entry.
void AccountPanel::sign_out(Cx& cx) {
  busy_ = true;
  cx.spawn_background([account = deps_.account, local = deps_.local, team_round = deps_.team_round]() -> Outcome {
      std::optional<AccountError> forgot;
      // The callback writes to `forgot` by reference, so it has to run before sign_out returns;
      // the result is read right after.
      auto signed_out = account->sign_out(local->device_id(), [&] {
        if (auto removed = local->forget(); !removed) forgot = removed.error();
      });
      if (!signed_out) return signed_out.error();
      if (forgot) return forgot;
      // Only a sign-out that went through changes the organisation state.
      if (team_round) team_round();
      return std::nullopt;
    })
      .then(cx.weak(), [](AccountPanel& p, Outcome outcome, Cx& c) {
        if (!outcome && p.deps_.audit) p.deps_.audit(audit::Action::signed_out());
        p.after(outcome, c);
      })
      .detach();
  cx.notify();
}

void AccountPanel::start_edit(Cx& cx) {
  std::string name;
  if (signed_in_ && profile_) {
    // The stored name passes the same test as for showing. One that is refused, for instance for a
    // hidden character, starts the edit with an empty field.
    if (auto accepted = sign_in::display_name(profile_->name)) name = *accepted;
  }
  name_field_.update(cx.app(), [&](ui_kit::text_field::TextField& f, auto& fcx) { f.set_text(name, fcx); });
  editing_name_ = true;
  message_.reset();
  focus_later(name_field_.read(cx.app()).focus_handle, cx);
}

}  // namespace korvale_desktop::cloud::sign_in
