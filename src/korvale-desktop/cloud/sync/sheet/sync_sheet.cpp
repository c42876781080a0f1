// The sync sheet's state and its actions: opening and closing, the three
// key changes through the settings-sync worker, and bringing a change's
// answer back to the sheet.
#include "korvale-desktop/cloud/sync/sheet/sync_sheet.h"

#include <utility>

#include <fmt/format.h>

#include "korvale-desktop/cloud/sync/offer_text.h"
#include "settings_sync/sync_key.h"

namespace korvale_desktop::cloud::sync {
namespace {

using ui_kit::text_field::TextField;
using ui_kit::text_field::TextFieldEvent;

constexpr std::uint64_t kFieldLimit = 64;
constexpr float kFieldTextSize = 13;

}  // namespace

std::string age_text(std::uint64_t now_ms, std::uint64_t last_ok_ms) {
  // A last good round later than `now_ms`, as after the clock is set back, counts as age 0; the
  // plain unsigned subtraction would wrap to a huge age.
  const std::uint64_t age = now_ms > last_ok_ms ? now_ms - last_ok_ms : 0;
  if (age <= 59'999) return "just now";
  // Whole units, rounded down: 60'000 ms gives "1 min ago", 3'599'999 gives "59 min ago", and
  // 7'199'999 gives "1 h ago".
  if (age <= 3'599'999) return fmt::format("{} min ago", age / 60'000);
  return fmt::format("{} h ago", age / 3'600'000);
}

SyncSheet::SyncSheet(Cx& cx, const ui_tokens::Palette& palette, std::shared_ptr<sync::SyncWorker> sync)
    : palette_(palette), sync_(std::move(sync)), focus_(cx.focus_handle()) {
  code_field_ = cx.create<TextField>("", kFieldLimit, palette_, kFieldTextSize);
  code_field_.update(cx.app(), [](TextField& f, auto&) { f.with_label("Sync code"); });
  subscription_ = cx.subscribe(code_field_, [](SyncSheet& s, const TextFieldEvent& e, Cx& c) {
    if (e.kind == TextFieldEvent::Submit) s.use_code(c);
    if (e.kind == TextFieldEvent::Cancel) s.close(c);
  });
}

void SyncSheet::open(Cx& cx) {
  sheet_.open();
  entering_ = false;
  code_.reset();
  rows_.clear();
  row_heights_->clear();
  // Holds a reason when sync can't be used here and none when it can, which also clears what an
  // earlier opening said.
  message_ = sync_->available();
  // What each offer changes, over the files as they are now.
  sync_->refresh_offers();
  focus_to_ = FocusTo::Sheet;
  cx.notify();
}

void SyncSheet::forget(Cx& cx) {
  code_.reset();
  code_field_.update(cx.app(), [](TextField& f, auto& fcx) { f.take_text(fcx); });
}

void SyncSheet::close(Cx& cx) {
  // The code is dropped through the callback, not here: the sheet is still drawn while it is
  // leaving, with the code on it.
  sheet_.dismiss_and_forget(
      cx, [](SyncSheet& s) -> ui_kit::motion::Sheet& { return s.sheet_; }, [](SyncSheet& s, Cx& c) { s.forget(c); });
}

void SyncSheet::turn_on_new(Cx& cx) {
  if (say(sync_->available(), cx)) return;
  auto key = settings_sync::SyncKey::generate();
  if (!key) return void(say(key.error().to_string(), cx));
  // Read before the change starts and carried by the completion, so the code appears only once the
  // worker has answered ok; a failed change shows no code for a key that was not kept.
  std::string code = key->code();
  when_done(
      sync_->set_key(*key),
      [code = std::move(code)](SyncSheet& s) {
        s.code_ = code;
        s.message_ = std::string(kOnNew);
      },
      cx);
}

void SyncSheet::use_code(Cx& cx) {
  // Taken out of the field before any check, so a mistyped code does not stay there and has to be
  // entered again.
  const std::string typed = code_field_.update(cx.app(), [](TextField& f, auto& fcx) { return f.take_text(fcx); });
  if (say(sync_->available(), cx)) return;
  const auto key = settings_sync::SyncKey::from_code(typed);
  if (!key) return void(say(std::string(kNotACode), cx));
  when_done(
      sync_->set_key(*key),
      [](SyncSheet& s) {
        // Reached only on ok: after a refusal `entering_` stays true and the field is there for
        // another try. Once it goes, the focus has to move to the sheet.
        s.entering_ = false;
        s.message_ = std::string(kOnWithCode);
        s.focus_to_ = FocusTo::Sheet;
      },
      cx);
}

void SyncSheet::turn_off(Cx& cx) {
  when_done(
      sync_->turn_off(),
      [](SyncSheet& s) {
        // A turn-off that fails leaves the code on show, since the key still stands.
        s.code_.reset();
        s.message_ = std::string(kOff);
      },
      cx);
}

// True means the caller has to stop, as in `if (say(...)) return;`. With no reason the message
// already shown stays.
bool SyncSheet::say(std::optional<std::string> why, Cx& cx) {
  if (!why) return false;
  message_ = std::move(*why);
  cx.notify();
  return true;
}

void SyncSheet::when_done(std::expected<sync::ChangeReply, sync::KeyChangeError> started, Completion kept, Cx& cx) {
  if (!started) return void(say(started.error().text(), cx));
  message_.reset();
  cx.notify();
  // `reply.wait()` may block, so it runs in the background; the sheet is changed only in the
  // continuation, through a weak handle that does not keep it alive.
  cx.spawn_background([reply = std::move(*started)]() mutable { return reply.wait(); })
      .then(cx.weak(),
            [kept = std::move(kept)](SyncSheet& s, std::optional<std::expected<void, sync::KeyChangeError>> answer,
                                     Cx& c) {
              // Two layers: the outer optional is empty when no answer came, the inner expected
              // holds the worker's refusal.
              if (!answer)
                s.message_ = std::string(kUnreached);
              else if (!*answer)
                s.message_ = answer->error().text();
              else
                kept(s);
              // Covers all three outcomes, so a completion only sets fields and need not ask for a
              // redraw.
              c.notify();
            })
      .detach();
}

void SyncSheet::copy_code(std::string code, Cx& cx) {
  cx.app().write_clipboard(gui::ClipboardItem{.text = std::move(code)});
  message_ = std::string(kCopied);
  cx.notify();
}

void SyncSheet::enter_code(Cx& cx) {
  entering_ = true;
  // Only noted here: the field is not drawn until `entering_` is set, so the next render moves the
  // focus.
  focus_to_ = FocusTo::Field;
  cx.notify();
}

void SyncSheet::show_code(Cx& cx) {
  code_ = sync_->key_code();
  cx.notify();
}

void SyncSheet::refused(std::string_view document, std::string why, Cx& cx) {
  // Brought up to date first, so that the note lands beside the offer standing now and not one
  // that has gone.
  rows_.update(sync_->offers(), cx.app().clock().now());
  // `why` is passed without a move because the else branch still needs it when no row takes the
  // note.
  if (rows_.note(document, why, cx.app().clock().now())) {
    message_.reset();
  } else {
    message_ = std::move(why);
  }
  cx.notify();
}

void SyncSheet::take(const sync::Offer& offer, Cx& cx) {
  using Kind = sync::TakeError::Kind;
  const gui::TimePoint now = cx.app().clock().now();
  const OfferRows::Row* row = rows_.shown(offer);
  if (row == nullptr) {
    return refused(offer.kept.name, sync::TakeError{rows_.refusal(offer.id, offer.kept.name), ""}.text(), cx);
  }
  // The view draws buttons only on armed rows; checking again here holds the rule for every
  // caller.
  if (!rows_.armed(*row, now)) return refused(offer.kept.name, sync::TakeError{Kind::Unsettled, ""}.text(), cx);
  message_.reset();
  // The offer as it is now, in the words drawn.
  const sync::Offer pressed = *row->offer;
  // `pressed` is a copy: the `rows_` calls below may change the row that `row` points to, and its
  // id, name and text are still needed after them.
  auto taken = sync_->take(pressed);
  if (!taken && taken.error().kind == Kind::Changed) {
    // Said as the sheet shows it now: worked out again, replaced by another
    // version, or (its kept copy changed) no longer offered at all.
    rows_.update(sync_->offers(), cx.app().clock().now());
    return refused(pressed.kept.name, sync::TakeError{rows_.refusal(pressed.id, pressed.kept.name), ""}.text(), cx);
  }
  if (!taken) return refused(pressed.kept.name, taken.error().text(), cx);
  rows_.clear_notes(now);
  rows_.close(pressed.id, OfferRows::Mark::Taken, now);
  message_ = sync::taken_text(pressed, *taken);
  cx.notify();
}

void SyncSheet::dismiss(const std::string& offer, Cx& cx) {
  const gui::TimePoint now = cx.app().clock().now();
  // The row closes at once, and unlike a take this leaves `message_` as it is.
  sync_->dismiss(offer);
  rows_.clear_notes(now);
  rows_.close(offer, OfferRows::Mark::Dismissed, now);
  cx.notify();
}

void SyncSheet::press_ended(const std::string& element, Cx& cx) {
  const auto& rows = rows_.rows();
  const auto row = std::ranges::find(rows, element, &OfferRows::Row::element);
  // The row may have changed between drawing and press; unless it is still marked Replaced there
  // is nothing to explain, only a redraw.
  if (row == rows.end() || row->mark != OfferRows::Mark::Replaced) return cx.notify();
  // Copied because `refused()` updates the rows before it uses the name, which could leave a view
  // into this row dangling.
  const std::string document = row->document;
  refused(document, sync::TakeError{rows_.refusal(row->id, document), ""}.text(), cx);
}

}  // namespace korvale_desktop::cloud::sync
