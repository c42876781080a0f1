// The agent accounts sheet of the main window: the accounts of the store
// with a remove button each (pressed twice), and an inline form that adds
// one with its own folder, a pool of API keys or another endpoint. The
// window builds it once, closed, and draws it above its content:
//
//   sheet_ = cx.app().create<AccountsSheet>(palette, accounts);   // start-up's store
//   root.child(gui::view(sheet_));
//   sheet_.update(app, [](AccountsSheet& s, auto& cx) { s.open(cx); });
//
// Keys and the endpoint token are typed into masked fields, never shown,
// and wiped when the form is left, after an add and when the sheet goes.
// Adding and removing hand the keychain work to the accounts' keychain
// worker; the sheet waits for its reply on the background executor, never
// on the UI thread, and shows "Adding…" or "Removing…" from the store's
// busy marks meanwhile. UI thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "korvale-desktop/crew/accounts/accounts.h"
#include "korvale-desktop/crew/accounts/sheet/offers.h"
#include "korvale-desktop/desk/keychain_jobs/reply.h"
#include "platform/gui/window.h"
#include "ui_kit/motion.h"
#include "ui_kit/text_field.h"
#include "ui_tokens/palette.h"

namespace korvale_desktop::crew::accounts {

class AccountsSheet {
 public:
  using Cx = gui::Cx<AccountsSheet>;
  using TextField = ui_kit::text_field::TextField;

  // Over `store`; none: it lists nothing and refuses every change. It
  // offers what the manifests `in_force` offer (none: the built-in ones).
  AccountsSheet(Cx& cx, const ui_tokens::Palette& palette, std::shared_ptr<Accounts> store,
                std::shared_ptr<const manifests::InForce> in_force = nullptr);

  gui::Element render(gui::Window& window, Cx& cx);

  // Shows the sheet with its form closed, no row armed and no message;
  // the form's choices and its name and address stay as they were.
  void open(Cx& cx);
  // Adds an account from the form; a refusal goes to the message line and
  // leaves the form as it is.
  void save(Cx& cx);
  // The first press arms the row; a second press on it removes the account.
  void remove(const std::string& account_id, Cx& cx);
  // Leaves the form (wiping the key list and the token), or closes the
  // sheet when no form is open.
  void cancel(Cx& cx);
  // Dismisses the sheet; the secrets are wiped once it is gone.
  void close(Cx& cx);
  // Empties the key list and the token field.
  void clear_secrets(Cx& cx);

  // Waits for a keychain job's reply off the UI thread, then runs
  // `continuation(sheet, outcome, cx)` on it; the outcome is none when the
  // job went away unanswered. Dropped when the sheet is gone by then.
  template <typename T, typename Fn>
  void when_done(desk::keychain_jobs::Reply<T> reply, Fn continuation, Cx& cx) {
    cx.spawn_background([reply]() mutable { return reply.wait(); })
        .then(cx.weak(), [continuation](AccountsSheet& sheet, std::optional<T> outcome, Cx& c) {
          continuation(sheet, std::move(outcome), c);
        })
        .detach();
  }

  // The controls of the form.
  void choose_agent(const model::node::AgentPreset& preset, Cx& cx);
  void choose_kind(CredentialKind kind, Cx& cx);
  void toggle_rotation(Cx& cx);
  void open_form(Cx& cx);

  // The store it shows and changes, and the manifests in force.
  std::shared_ptr<Accounts> store;
  std::shared_ptr<const manifests::InForce> in_force;
  manifests::Manifests manifests() const { return manifests::manifests_of(in_force.get()); }
  ui_kit::motion::Sheet motion;
  gui::FocusHandle focus;
  ui_tokens::Palette palette;
  bool form_open = false;
  model::node::AgentPreset preset = model::node::preset::ClaudeCode{};
  CredentialKind kind = CredentialKind::OwnFolder;
  bool rotate_on_limit = true;
  std::optional<std::string> pending_removal;
  std::optional<std::string> message;
  gui::Handle<TextField> name_field;
  gui::Handle<TextField> keys_field;
  gui::Handle<TextField> base_url_field;
  gui::Handle<TextField> token_field;
  // The accounts and the form scroll between the title and the buttons.
  gui::ScrollHandle body_scroll;

 private:
  // Where the keyboard goes at the next frame: the sheet opened or left
  // its form, or the form opened.
  enum class FocusNext {
    Stay,
    Sheet,
    Name,
  };

  void added(std::optional<accounts::AddResult> outcome, Cx& cx);
  std::string field_text(const gui::Handle<TextField>& field, Cx& cx) const;
  void wipe(const gui::Handle<TextField>& field, Cx& cx);
  void body(gui::Block& panel, Cx& cx);

  FocusNext focus_next_ = FocusNext::Stay;
  // The form opened or its fields changed: its last field is scrolled into
  // view at the next frame, so no field it asks for is hidden below.
  bool reveal_form_ = false;
  std::vector<gui::Subscription> subscriptions_;
};

}  // namespace korvale_desktop::crew::accounts
