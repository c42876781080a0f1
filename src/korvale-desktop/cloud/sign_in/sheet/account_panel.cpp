// The account panel's state: construction, opening and closing, the
// keychain reads that tell whether a session is kept, and the step after
// every account operation.
#include "korvale-desktop/cloud/sign_in/sheet/account_panel.h"

#include "diag/logging.h"
#include "korvale-desktop/cloud/sign_in/sheet/signed_in.h"
#include "secrets/secret_error.h"

namespace korvale_desktop::cloud::sign_in {

namespace {

using ui_kit::text_field::TextField;
using ui_kit::text_field::TextFieldEvent;

constexpr float kFieldTextSize = 13;
constexpr auto kTickDelay = std::chrono::seconds(60);

// A keychain answer, and the message an announced read puts up when the
// keychain cannot say.
struct KeychainRead {
  // 0 is signed out, 1 is signed in, and 2 is "cannot say", which is also what a read starts from.
  std::uint8_t answer = 2;
  std::optional<std::string> message;
};

}  // namespace

// The local account gives signed_in_ a first value; keychain_known_ stays false until a keychain
// read confirms or corrects it.
AccountPanel::AccountPanel(Cx& cx, const ui_tokens::Palette& palette, AccountPanelDeps deps)
    : deps_(std::move(deps)), palette_(palette), focus_(cx.focus_handle()) {
  email_field_ = cx.create<TextField>("", 254, palette_, kFieldTextSize);
  email_field_.update(cx.app(), [](TextField& f, auto&) { f.with_label("Email"); });
  code_field_ = cx.create<TextField>("", 12, palette_, kFieldTextSize);
  code_field_.update(cx.app(), [](TextField& f, auto&) { f.with_label("Code"); });
  name_field_ = cx.create<TextField>("", 64, palette_, kFieldTextSize);
  name_field_.update(cx.app(), [](TextField& f, auto&) { f.with_label("Name"); });
  subscriptions_.push_back(cx.subscribe(email_field_, [](AccountPanel& p, const TextFieldEvent& e, Cx& c) {
    if (e.kind == TextFieldEvent::Submit) p.send_code(c);
    if (e.kind == TextFieldEvent::Cancel) p.close(c);
  }));
  subscriptions_.push_back(cx.subscribe(code_field_, [](AccountPanel& p, const TextFieldEvent& e, Cx& c) {
    if (e.kind == TextFieldEvent::Submit) p.sign_in(c);
    if (e.kind == TextFieldEvent::Cancel) p.close(c);
  }));
  subscriptions_.push_back(cx.subscribe(name_field_, [](AccountPanel& p, const TextFieldEvent& e, Cx& c) {
    if (e.kind == TextFieldEvent::Submit) p.save_name(c);
    if (e.kind == TextFieldEvent::Cancel) {
      p.editing_name_ = false;
      p.focus_later(p.focus_, c);
    }
  }));
  effective_ = deps_.local->effective(now_seconds());
  if (deps_.publish) deps_.publish(effective_);
  // 0 tells the workers that the answer is not known yet; take_read replaces it.
  deps_.sign_in->set_signed_in(0);
  profile_ = deps_.local->profile();
  signed_in_ = deps_.local->signed_in();
  // Both loops are started once, here, and then re-arm themselves. Another call to either would
  // leave two timers running side by side.
  cx.defer([](AccountPanel& p, Cx& c) {
    p.tick(c);
    p.watch_refusals(c);
  });
}

void AccountPanel::watch_refusals(Cx& cx) {
  if (auto refused = deps_.sign_in->take_refused()) expire(std::move(*refused), cx);
  cx.spawn_after(kRefusalWatch, [](AccountPanel& p, Cx& c) { p.watch_refusals(c); }).detach();
}

void AccountPanel::expire(std::string refused, Cx& cx) {
  // The job holds shared pointers and not the panel, so the removal does not depend on the panel
  // still being there; only the step in then() does.
  cx.spawn_background([account = deps_.account, local = deps_.local, refused = std::move(refused),
                       team_round = deps_.team_round]() -> std::optional<std::string> {
      std::optional<std::string> email;
      {
        // One lock covers the comparison, the deletion and the profile, so nothing else that takes
        // it can store a new session in between. The block ends before team_round, which therefore
        // runs without the lock.
        auto guard = account->lock();
        auto stored = account->store().get();
        // A sign-in made since the refusal stands.
        if (!stored || !*stored || **stored != refused) return std::nullopt;
        account->count_change();
        if (auto removed = account->store().delete_(); !removed) return std::nullopt;
        // Read before forget, which removes the profile file.
        if (auto profile = local->profile()) email = profile->email;
        (void)local->forget();
      }
      diag::info("account", "the service no longer knows this computer's sign-in; it was removed here");
      if (team_round) team_round();
      // An empty string still means that the sign-in was removed, only with no address known.
      // nullopt means that the panel is to stay as it is.
      return email.value_or(std::string());
    })
      .then(cx.weak(), [](AccountPanel& p, std::optional<std::string> email, Cx& c) {
        if (!email) return;
        p.step_ = step::Email{};
        p.editing_name_ = false;
        // The address signed in with waits in the field for the next sign-in.
        if (!email->empty() && p.email_field_.read(c.app()).state.text.empty()) {
          p.email_field_.update(c.app(), [&](TextField& f, auto& fcx) { f.set_text(*email, fcx); });
        }
        // This clears message_, so the text to show has to be set after it. It also starts the
        // keychain read through which signed_in_ follows the deletion.
        p.after(std::nullopt, c);
        p.ended_ = true;
        p.message_ = std::string(kSignInAgain);
        if (p.shown()) p.focus_later(p.email_field_.read(c.app()).focus_handle, c);
        c.notify();
      })
      .detach();
}

// The timer goes on after the keychain has answered, because a later read started by after can
// make the answer unknown again.
void AccountPanel::tick(Cx& cx) {
  if (!keychain_known_) recheck(false, cx);
  cx.spawn_after(kTickDelay, [](AccountPanel& p, Cx& c) { p.tick(c); }).detach();
}

// Moving the focus takes a window, which render has, so the handle waits for the next draw. A
// second request before that replaces the first.
void AccountPanel::focus_later(const gui::FocusHandle& handle, Cx& cx) {
  pending_focus_ = handle;
  cx.notify();
}

void AccountPanel::open(Cx& cx) {
  sheet_.open();
  // A sign-in the service ended is said until the next one begins, also
  // to a person who opens the panel only later.
  message_ = ended_ ? std::optional(std::string(kSignInAgain)) : std::nullopt;
  // Announced, so that a keychain that cannot answer is explained in the panel; the reads from
  // tick stay silent.
  if (!keychain_known_) recheck(true, cx);
  effective_ = deps_.local->effective(now_seconds());
  profile_ = deps_.local->profile();
  editing_name_ = false;
  if (signed_in_) {
    focus_later(focus_, cx);
  } else if (std::holds_alternative<step::Code>(step_)) {
    focus_later(code_field_.read(cx.app()).focus_handle, cx);
  } else {
    focus_later(email_field_.read(cx.app()).focus_handle, cx);
  }
}

void AccountPanel::close(Cx& cx) {
  // step_ is left alone, so a person who closes the panel while a code is awaited finds the code
  // screen again.
  refocus_ = false;
  sheet_.dismiss_and_forget(
      cx, [](AccountPanel& p) -> ui_kit::motion::Sheet& { return p.sheet_; }, [](AccountPanel&, Cx&) {});
}

void AccountPanel::after(const std::optional<account::AccountError>& error, Cx& cx) {
  busy_ = false;
  effective_ = deps_.local->effective(now_seconds());
  profile_ = deps_.local->profile();
  if (deps_.publish) deps_.publish(effective_);
  message_ = error ? std::optional(error->message()) : std::nullopt;
  cx.notify();
  // Reads started here and in recheck share one counter, and a result is applied only if it is
  // newer than the last one applied. If read 1 is still running when read 2 is applied,
  // applied_seq_ is 2 and read 1 is dropped on arrival.
  const std::uint64_t seq = ++read_seq_;
  cx.spawn_background([account = deps_.account] { return read_signed_in(*account); })
      .then(cx.weak(), [seq](AccountPanel& p, std::uint8_t answer, Cx& c) {
        if (seq <= p.applied_seq_) return;
        p.applied_seq_ = seq;
        const bool was = p.signed_in_;
        p.take_read(answer);
        // The sign-in fields vanish once the signed-in screen is drawn, so the focus goes to the
        // panel itself.
        if (p.shown() && !was && p.signed_in_) p.refocus_ = true;
        c.notify();
      })
      .detach();
}

// One check runs at a time. An announced call that comes during a silent check only raises
// announce_, and the finishing step below sees to it.
void AccountPanel::recheck(bool announce, Cx& cx) {
  if (announce) announce_ = true;
  if (checking_) return;
  checking_ = true;
  const std::uint64_t seq = ++read_seq_;
  const bool flag = announce_;
  cx.spawn_background([account = deps_.account, flag] {
      KeychainRead read;
      read.answer = read_signed_in(*account);
      if (read.answer == 2 && flag) {
        // A keychain that is available but gave no answer is reported as locked; otherwise its own
        // error is shown.
        auto available = account->store().available();
        read.message = available ? "The keychain could not be read: " + std::string(secrets::kLockedText)
                                 : available.error().message();
      }
      return read;
    })
      .then(cx.weak(), [seq](AccountPanel& p, KeychainRead read, Cx& c) {
        // Lowered before anything else, or the repeat below would be turned away as already
        // running.
        p.checking_ = false;
        if (seq <= p.applied_seq_) {
          p.announce_ = false;
          return c.notify();
        }
        p.applied_seq_ = seq;
        p.take_read(read.answer);
        if (p.keychain_known_) {
          p.announce_ = false;
        } else if (read.message) {
          p.announce_ = false;
          p.message_ = std::move(read.message);
        } else if (p.announce_) {
          // The check began silently and open asked for an announcement meanwhile. The repeat
          // carries the flag, so it ends in an answer or a message and does not loop.
          p.recheck(true, c);
        }
        c.notify();
      })
      .detach();
}

void AccountPanel::take_read(std::uint8_t answer) {
  if (answer == 2) {
    // Only the change from known to unknown is logged, so the retries each minute do not fill the
    // log.
    if (keychain_known_) {
      diag::warn("account", "the keychain could not say whether this app is signed in; asked again every minute");
    }
    // signed_in_ keeps its last value, so a locked keychain does not throw the person back to the
    // sign-in screen.
    keychain_known_ = false;
  } else {
    const bool now = answer == 1;
    if (!keychain_known_ || now != signed_in_) {
      diag::info("account", "the keychain says whether this app is signed in", {{"signed_in", now ? "true" : "false"}});
    }
    signed_in_ = now;
    keychain_known_ = true;
  }
  // The workers' numbers differ from the keychain's: answer 0 becomes 1, answer 1 becomes 2, and
  // answer 2 becomes 0.
  deps_.sign_in->set_signed_in(answer == 2 ? 0 : static_cast<std::uint8_t>(1 + (signed_in_ ? 1 : 0)));
}

std::string AccountPanel::label() const { return signed_in_ ? "Account" : "Sign in"; }

}  // namespace korvale_desktop::cloud::sign_in
