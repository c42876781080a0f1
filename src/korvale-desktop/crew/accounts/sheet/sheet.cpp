/*
 * Holds the sheet's state and carries its changes to the store. An add goes from save through
 * read_form to the store, and its reply comes back by when_done into added; a removal takes the
 * same way from the second call of remove. A refusal known at once goes straight to message, one
 * from the keychain arrives later by the same line. The form stays open until an add has
 * succeeded, so a failed one can be tried again.
 */
#include "korvale-desktop/crew/accounts/sheet/sheet.h"

#include "korvale-desktop/crew/accounts/accounts_store.h"
#include "korvale-desktop/crew/accounts/sheet/form.h"

namespace korvale_desktop::crew::accounts {

namespace {

using ui_kit::text_field::TextFieldEvent;

struct FieldSpec {
  const char* label;
  uint64_t limit;  // characters; 0 for none
  bool masked;
};
constexpr FieldSpec kName{"Account name", 60, false};
// No limit on the secret fields: a pasted list that is too long reaches the store whole and is
// refused there, where a cut one would end in a broken key.
constexpr FieldSpec kKeys{"Key list", 0, true};
constexpr FieldSpec kBaseUrl{"Endpoint address", 300, false};
constexpr FieldSpec kToken{"Endpoint token", 0, true};

}  // namespace

AccountsSheet::AccountsSheet(Cx& cx, const ui_tokens::Palette& p, std::shared_ptr<Accounts> accounts,
                             std::shared_ptr<const manifests::InForce> manifests_in_force)
    : store(std::move(accounts)), in_force(std::move(manifests_in_force)), focus(cx.focus_handle()), palette(p) {
  // Every field is a tab stop: Tab goes through the form in the order it
  // is drawn, so nothing typed lands on a button past a skipped field.
  const auto field = [&](const FieldSpec& spec) {
    auto handle = cx.create<TextField>("", spec.limit, palette, 13.f);
    handle.update(cx.app(), [&](TextField& f, auto&) {
      f.with_label(spec.label);
      f.masked = spec.masked;
    });
    // Enter in any of the four fields saves and Escape cancels. The subscription is kept in the
    // sheet, so it lasts as long as the fields do.
    subscriptions_.push_back(cx.subscribe(handle, [](AccountsSheet& sheet, const TextFieldEvent& e, Cx& c) {
      if (e.kind == TextFieldEvent::Submit) sheet.save(c);
      if (e.kind == TextFieldEvent::Cancel) sheet.cancel(c);
    }));
    return handle;
  };
  name_field = field(kName);
  keys_field = field(kKeys);
  base_url_field = field(kBaseUrl);
  token_field = field(kToken);
}

std::string AccountsSheet::field_text(const gui::Handle<TextField>& field, Cx& cx) const {
  return field.read(cx.app()).state.text;
}

// Takes the text out of the field and drops it; the cast marks the unused result as meant.
void AccountsSheet::wipe(const gui::Handle<TextField>& field, Cx& cx) {
  field.update(cx.app(), [](TextField& f, gui::Cx<TextField>& fcx) { (void)f.take_text(fcx); });
}

void AccountsSheet::open(Cx& cx) {
  motion.open();
  form_open = false;
  // A row armed before the sheet was closed must be pressed twice again.
  pending_removal.reset();
  message.reset();
  focus_next_ = FocusNext::Sheet;
  cx.notify();
}

void AccountsSheet::open_form(Cx& cx) {
  form_open = true;
  pending_removal.reset();
  message.reset();
  // Agent and kind are left from the last time, and the manifests may have changed since, so the
  // kind is checked again.
  kind = kind_on_open(manifests(), preset, kind);
  focus_next_ = FocusNext::Name;
  reveal_form_ = true;
  cx.notify();
}

void AccountsSheet::choose_agent(const model::node::AgentPreset& chosen, Cx& cx) {
  // Worked out from the kind still chosen: going from Claude Code's endpoint to Grok, which has
  // none, gives the own folder.
  kind = kind_for_agent(manifests(), chosen, kind);
  preset = chosen;
  message.reset();
  reveal_form_ = true;
  cx.notify();
}

void AccountsSheet::choose_kind(CredentialKind chosen, Cx& cx) {
  kind = chosen;
  message.reset();
  reveal_form_ = true;
  cx.notify();
}

void AccountsSheet::toggle_rotation(Cx& cx) {
  rotate_on_limit = !rotate_on_limit;
  cx.notify();
}

void AccountsSheet::save(Cx& cx) {
  if (!form_open) return;
  const std::string name = field_text(name_field, cx);
  // These strings own the text that FormInput only views, so they must last until read_form has
  // returned.
  std::string keys;
  std::string base_url;
  std::string token;
  // Only the fields of the chosen kind are read, so keys left from another choice stay out of the
  // request.
  if (kind == CredentialKind::KeyPool) keys = field_text(keys_field, cx);
  if (kind == CredentialKind::Endpoint) {
    base_url = field_text(base_url_field, cx);
    token = field_text(token_field, cx);
  }
  auto request = read_form({.preset = preset,
                            .kind = kind,
                            .rotate_on_limit = rotate_on_limit,
                            .name = name,
                            .keys = keys,
                            .base_url = base_url,
                            .token = token});
  if (!request) {
    message = request.error().text();
    cx.notify();
    return;
  }
  // The store only queues the job here; its expected says whether the request was taken, not
  // whether the keychain did the work.
  auto reply = store ? store->add(request->preset, request->label, request->credential, std::move(request->secrets))
                     : std::unexpected(ChangeError(ChangeError::Kind::NotLoaded));
  if (!reply) {
    message = reply.error().text();
    cx.notify();
    return;
  }
  message.reset();
  cx.notify();
  // form_open stays true while the reply is awaited, so the typed keys are still there if the job
  // fails.
  when_done(std::move(*reply),
            [](AccountsSheet& sheet, std::optional<accounts::AddResult> outcome, Cx& c) {
              sheet.added(std::move(outcome), c);
            },
            cx);
}

// The outcome has two layers: no value when the job ended without an answer, then an error or the
// new account. Both failures leave the form and its texts alone; success closes and empties it.
void AccountsSheet::added(std::optional<accounts::AddResult> outcome, Cx& cx) {
  if (!outcome) {
    message = std::string(kNoReply);
  } else if (!*outcome) {
    message = outcome->error().text();
  } else {
    form_open = false;
    const bool only_one = store && store->for_preset(preset).size() == 1;
    message = added_message(**outcome, preset.label(), only_one);
    wipe(name_field, cx);
    wipe(base_url_field, cx);
    wipe(keys_field, cx);
    wipe(token_field, cx);
    focus_next_ = FocusNext::Sheet;
  }
  cx.notify();
}

void AccountsSheet::remove(const std::string& account_id, Cx& cx) {
  // One id is held at a time, so pressing A, B, A, A arms A, moves to B, moves back, and removes A
  // at the fourth press.
  if (pending_removal != account_id) {
    pending_removal = account_id;
    cx.notify();
    return;
  }
  pending_removal.reset();
  // The label is copied before the job is queued, since the account can no longer be looked up
  // when the message names it.
  const auto account = store ? store->get(account_id) : std::nullopt;
  std::string label = account ? account->label : std::string();
  auto reply = store ? store->remove(account_id) : std::unexpected(ChangeError(ChangeError::Kind::NotLoaded));
  if (!reply) {
    message = reply.error().text();
    cx.notify();
    return;
  }
  message.reset();
  cx.notify();
  when_done(std::move(*reply),
            [label = std::move(label)](AccountsSheet& sheet, std::optional<accounts::RemoveResult> outcome, Cx& c) {
              if (!outcome) {
                sheet.message = std::string(kNoReply);
              } else if (!*outcome) {
                sheet.message = outcome->error().text();
              } else {
                sheet.message = removed_message(label);
              }
              c.notify();
            },
            cx);
}

void AccountsSheet::cancel(Cx& cx) {
  if (!form_open) {
    close(cx);
    return;
  }
  form_open = false;
  message.reset();
  // The name and the address are kept for the next time the form opens.
  wipe(keys_field, cx);
  wipe(token_field, cx);
  focus_next_ = FocusNext::Sheet;
  cx.notify();
}

void AccountsSheet::close(Cx& cx) {
  // The wipe is handed over as the step after the dismissal, so a sheet opened again before that
  // ends keeps what was typed.
  motion.dismiss_and_forget(
      cx, [](AccountsSheet& sheet) -> ui_kit::motion::Sheet& { return sheet.motion; },
      [](AccountsSheet& sheet, Cx& c) { sheet.clear_secrets(c); });
}

void AccountsSheet::clear_secrets(Cx& cx) {
  wipe(keys_field, cx);
  wipe(token_field, cx);
}

}  // namespace korvale_desktop::crew::accounts
