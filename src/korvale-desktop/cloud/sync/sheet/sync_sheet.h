// The sync sheet: where this computer turns settings sync on (with a new
// key, whose code is shown once to carry to the other computers, or with a
// code from another computer), shows the code again and turns sync off. It
// keeps no copy of the worker's state: every render reads the worker's
// status(), available() and pending_change() afresh.
//
//   sheet_ = cx.app().create<SyncSheet>(palette, sync);
//   sheet_.update(app, [](SyncSheet& s, auto& cx) { s.open(cx); });
//   root.child(gui::view(sheet_));
//
// The code is the only secret the sheet holds: it lives in the sheet while
// shown and is forgotten when the sheet has closed, when sync is turned off
// and when the sheet opens again; it never reaches a log or a file.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvale-desktop/cloud/sync/settings_sync.h"
#include "korvale-desktop/cloud/sync/sheet/offer_rows.h"
#include "platform/gui/app.h"
#include "platform/gui/window.h"
#include "settings_sync/round.h"
#include "ui_kit/motion.h"
#include "ui_kit/text_field.h"
#include "ui_tokens/palette.h"

namespace korvale_desktop::cloud::sync {

inline constexpr std::string_view kNotACode = "That is not a sync code.";
inline constexpr std::string_view kUnreached = "The keychain could not be reached; try again.";
inline constexpr std::string_view kOnNew =
    "Sync is on. On each other computer, sign in with the same email, open Sync settings and enter this code.";
inline constexpr std::string_view kOnWithCode = "Sync is on: this computer takes your synced settings now.";
inline constexpr std::string_view kOff = "Sync is off on this computer; your settings stay here.";
inline constexpr std::string_view kCopied = "Copied: paste it only on your own computers.";

// How long ago the last good round ended, as the status line says it:
// "just now", "{n} min ago" or "{n} h ago".
std::string age_text(std::uint64_t now_ms, std::uint64_t last_ok_ms);

class SyncSheet {
 public:
  using Cx = gui::Cx<SyncSheet>;
  // What a kept change does to the sheet.
  using Completion = std::function<void(SyncSheet&)>;

  SyncSheet(Cx& cx, const ui_tokens::Palette& palette, std::shared_ptr<sync::SyncWorker> sync);

  gui::Element render(gui::Window& window, Cx& cx);

  void open(Cx& cx);
  void close(Cx& cx);
  void turn_on_new(Cx& cx);
  void use_code(Cx& cx);
  void turn_off(Cx& cx);
  // A key change the worker took or refused: a refusal's text is shown at
  // once; otherwise waits for the change's answer off the UI thread, then
  // applies it: `kept` on ok, the refusal's text, or kUnreached when no
  // answer came.
  void when_done(std::expected<sync::ChangeReply, sync::KeyChangeError> started, Completion kept, Cx& cx);

  // The view's own small actions.
  void copy_code(std::string code, Cx& cx);
  void enter_code(Cx& cx);
  void show_code(Cx& cx);
  // Takes an offer as it was drawn (the next round sends it up), once it
  // has stood on the sheet as drawn for kOfferSettle, or dismisses it. A
  // press that takes nothing says why beside the offer of its document
  // shown now.
  void take(const sync::Offer& offer, Cx& cx);
  void dismiss(const std::string& offer, Cx& cx);
  // A press on a row that stands for its offer no more: nothing is
  // written, and the offer that took its place says so.
  void press_ended(const std::string& element, Cx& cx);

  bool shown() const { return sheet_.state == ui_kit::motion::SheetState::Open; }
  ui_kit::motion::SheetState state() const { return sheet_.state; }
  const std::optional<std::string>& code() const { return code_; }
  const std::optional<std::string>& message() const { return message_; }
  bool entering() const { return entering_; }
  const gui::Handle<ui_kit::text_field::TextField>& code_field() const { return code_field_; }

 private:
  void forget(Cx& cx);
  // The rows of the offers as they stand now.
  void offer_rows(gui::Block& body, Cx& cx);
  // Says why a press on an offer of `document` took nothing: beside the
  // offer of it shown now, or on the message line when none is.
  void refused(std::string_view document, std::string why, Cx& cx);
  // Shows `why` when there is one; whether there was.
  bool say(std::optional<std::string> why, Cx& cx);

  ui_tokens::Palette palette_;
  std::shared_ptr<sync::SyncWorker> sync_;
  ui_kit::motion::Sheet sheet_;
  gui::FocusHandle focus_;
  std::optional<std::string> code_;
  std::optional<std::string> message_;
  bool entering_ = false;
  gui::Handle<ui_kit::text_field::TextField> code_field_;
  gui::Subscription subscription_;
  OfferRows rows_;          // as this opening drew them
  // Each row's height while it stood for its offer, as laid out.
  std::shared_ptr<std::vector<float>> row_heights_ = std::make_shared<std::vector<float>>();
  gui::Task<void> settle_;  // draws again once the next offer's buttons act
  // Where the keyboard goes when the sheet next draws: the focus moves
  // inside the window the sheet is drawn in.
  enum class FocusTo {
    None,
    Sheet,
    Field
  };
  FocusTo focus_to_ = FocusTo::None;
};

}  // namespace korvale_desktop::cloud::sync
