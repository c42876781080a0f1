// What the sync sheet draws: the title and what sync carries, the state of
// sync here (a change being written, or how the last round went), the code
// on show with "Copy", the code field while a code is being entered, the
// buttons the state offers, and the message line.
#include <algorithm>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "korvale-desktop/cloud/sync/offer_text.h"
#include "korvale-desktop/cloud/sync/sheet/sync_sheet.h"
#include "ui_kit/button.h"
#include "ui_kit/color.h"
#include "ui_kit/modal.h"
#include "ui_kit/primitives.h"
#include "ui_kit/sheet_parts.h"
#include "ui_kit/text_role.h"
#include "ui_tokens/radii.h"

namespace korvale_desktop::cloud::sync {
namespace {

constexpr std::string_view kSheetId = "sync-sheet";
constexpr float kSmall = 12;
// Where the card's top stands: a tenth of the window down, at least 32.
constexpr float kTopShare = 0.1f;
constexpr float kTopMin = 32;
constexpr std::string_view kDescription =
    "Your agent accounts (without their keys), roles, concurrency caps and arrangements follow you to your other "
    "computers. They are encrypted here with a sync code only your computers know; the service cannot read them.";

gui::Block status_line(std::string id, const std::string& text, ui_tokens::Color colour) {
  gui::Block b;
  b.id(std::move(id)).role(gui::Role::Status, text).flex_none().text_size(kSmall).text_color(ui_kit::color(colour));
  b.child(text);
  return b;
}

std::string status_text(const sync::Status& status) {
  if (status.problem) return fmt::format("Sync is on, but the last round failed: {}", *status.problem);
  if (status.last_ok_ms) {
    return fmt::format("Sync is on. Last synced {}.", age_text(sync::now_ms(), *status.last_ok_ms));
  }
  return "Sync is on; the first round runs within a minute.";
}

// The documents the service sent that were not taken; the others synced.
std::string refused_text(const std::vector<std::string>& reasons) {
  const std::string why = fmt::format("{}", fmt::join(reasons, ". "));
  if (reasons.size() == 1) return fmt::format("One document was refused, the others synced: {}.", why);
  return fmt::format("{} documents were refused, the others synced: {}.", reasons.size(), why);
}

}  // namespace

// Each change of this computer's that another computer's won over, and
// each version the service sent that a round refused: what it is, what
// taking it changes here, and the buttons that take it (exactly as drawn
// here) or dismiss it. Rows stay where they stood while the sheet is open
// (offer_rows.h): one whose offer went or changed its words says so and
// has no button, and a press on it writes nothing; a new one is marked
// new, and its buttons come once it has stood unchanged for kOfferSettle.
void SyncSheet::offer_rows(gui::Block& body, Cx& cx) {
  const gui::TimePoint now = cx.app().clock().now();
  rows_.update(sync_->offers(), now);
  auto on = [&](std::function<void(SyncSheet&, Cx&)> fn) {
    return cx.listener([fn = std::move(fn)](SyncSheet& s, const gui::ClickEvent&, gui::Window&, Cx& c) { fn(s, c); });
  };
  const auto& rows = rows_.rows();
  if (row_heights_->size() < rows.size()) row_heights_->resize(rows.size(), 0);
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const OfferRows::Row& r = rows[k];
    const std::string text = rows_.text(r);
    gui::Block row;
    row.row().flex_none().items_center().gap(8);
    if (r.offer) {
      // How tall it stands while it offers something: once it offers
      // nothing (and says less) it keeps that height, so that a press meant
      // for it still lands on it.
      gui::Block probe = gui::canvas(
          [heights = row_heights_, k](gui::Bounds b, gui::Window&, gui::App&) { (*heights)[k] = b.size.height; },
          [](gui::Bounds, gui::Window&, gui::App&) {});
      probe.absolute().top(0).left(0).w_full().h_full();
      row.child(std::move(probe));
    } else {
      row.min_height(gui::Length::px((*row_heights_)[k]));
    }
    gui::Block line;
    line.id(r.element)
        .role(gui::Role::Status, text)
        .flex_1()
        .min_width(gui::Length::px(0))
        .text_size(kSmall)
        .text_color(ui_kit::color(r.offer ? palette_.text : palette_.text_muted));
    line.child(text);
    row.child(std::move(line));
    if (r.offer && rows_.armed(r, now)) {
      const sync::Offer& offer = *r.offer;
      if (const auto label = sync::take_label(offer)) {
        row.child(ui_kit::primitives::button::button(fmt::format("sync-take-{}", offer.id), *label, palette_)
                      .on_click(on([offer](SyncSheet& s, Cx& c) { s.take(offer, c); })));
      }
      row.child(ui_kit::primitives::button::button(fmt::format("sync-dismiss-{}", offer.id), "Dismiss", palette_)
                    .on_click(on([id = offer.id](SyncSheet& s, Cx& c) { s.dismiss(id, c); })));
    } else if (r.mark == OfferRows::Mark::Replaced) {
      // A press meant for what stood here lands on it, and is told.
      row.id(fmt::format("{}-row", r.element)).on_click(on([element = r.element](SyncSheet& s, Cx& c) {
        s.press_ended(element, c);
      }));
    }
    body.child(std::move(row));
    if (r.note) {
      body.child(status_line(fmt::format("sync-note-{}", r.id), *r.note, palette_.danger_subtle_on));
    }
  }
  if (const auto next = rows_.next_armed(now)) {
    settle_ = cx.spawn_after(*next, [](SyncSheet&, Cx& c) { c.notify(); });
  }
}

gui::Element SyncSheet::render(gui::Window& window, Cx& cx) {
  if (sheet_.state == ui_kit::motion::SheetState::Gone) return gui::block();
  switch (std::exchange(focus_to_, FocusTo::None)) {
    case FocusTo::Sheet:
      window.focus(focus_);
      break;
    case FocusTo::Field:
      window.focus(code_field_.read(cx.app()).focus_handle);
      break;
    case FocusTo::None:
      break;
  }
  const sync::Status status = sync_->status();
  const bool usable = !sync_->available();
  const std::optional<sync::Change> pending = sync_->pending_change();

  auto on = [&](std::function<void(SyncSheet&, Cx&)> fn) {
    return cx.listener([fn = std::move(fn)](SyncSheet& s, const gui::ClickEvent&, gui::Window&, Cx& c) { fn(s, c); });
  };
  auto button = [&](std::string id, std::string label, std::function<void(SyncSheet&, Cx&)> fn,
                    bool primary = false) -> gui::Element {
    auto b = ui_kit::primitives::button::button(std::move(id), std::move(label), palette_).on_click(on(std::move(fn)));
    if (primary) b = std::move(b).variant(ui_tokens::ControlVariant::Primary);
    return b;
  };

  gui::Block body;
  body.column().flex_none().gap(10);
  body.child(ui_kit::primitives::text_line("sync-text", std::string(kDescription), kSmall, palette_.text_muted));
  if (pending) {
    body.child(status_line("sync-pending", pending == sync::Change::On ? "Turning sync on…" : "Turning sync off…",
                           palette_.text));
  } else if (status.on) {
    body.child(status_line("sync-status", status_text(status), palette_.text));
    if (!status.refused.empty())
      body.child(status_line("sync-refused", refused_text(status.refused), palette_.danger_subtle_on));
  }
  if (const auto problem = sync_->offers_problem()) {
    body.child(status_line("sync-offers-problem", *problem, palette_.danger_subtle_on));
  }
  offer_rows(body, cx);
  if (code_) {
    gui::Block row;
    row.row().flex_none().items_center().gap(8);
    gui::Block box;
    box.id("sync-code")
        .role(gui::Role::Label, *code_)
        .flex_1()
        .min_width(gui::Length::px(0))
        .padding(gui::Edges{6, 8, 6, 8})
        .radius(ui_tokens::radii().input)
        .background(ui_kit::color(palette_.canvas))
        .text_color(ui_kit::color(palette_.text))
        .truncate();
    ui_kit::role_style(box, ui_kit::MONO);
    box.child(*code_);
    row.child(std::move(box));
    row.child(button("sync-copy", "Copy", [code = *code_](SyncSheet& s, Cx& c) { s.copy_code(code, c); }));
    body.child(std::move(row));
  }
  if (entering_) {
    gui::Block frame = ui_kit::primitives::text_field_frame(palette_, palette_.border, gui::view(code_field_));
    frame.background(ui_kit::color(palette_.canvas));
    body.child(std::move(frame));
  }

  gui::Block buttons;
  // Wrapped when they are wider than the sheet, never drawn past its edge.
  buttons.row().flex_none().flex_wrap().items_center().justify_end().gap(8);
  buttons.child(button("sync-close", "Close", [](SyncSheet& s, Cx& c) { s.close(c); }));
  if (!pending) {
    if (usable && !status.on && !entering_) {
      buttons.child(
          button("sync-enter", "Use a code from another computer", [](SyncSheet& s, Cx& c) { s.enter_code(c); }));
      buttons.child(button(
          "sync-on", "Turn on sync", [](SyncSheet& s, Cx& c) { s.turn_on_new(c); }, true));
    } else if (entering_) {
      buttons.child(button(
          "sync-use", "Turn on with this code", [](SyncSheet& s, Cx& c) { s.use_code(c); }, true));
    }
    if (status.on) {
      if (!code_) buttons.child(button("sync-show", "Show sync code", [](SyncSheet& s, Cx& c) { s.show_code(c); }));
      buttons.child(button("sync-off", "Turn off on this computer", [](SyncSheet& s, Cx& c) { s.turn_off(c); }));
    }
  }
  // What the last action said stands above the buttons, so that it is read
  // before the next choice.
  if (message_) body.child(status_line("sync-message", *message_, palette_.text_muted));
  body.child(std::move(buttons));

  // Wide enough for "Close" and the two ways to turn sync on in one row:
  // wrapped at 460, the main button stood alone on a second line.
  gui::Block panel = ui_kit::primitives::sheet_card(palette_, {.id = std::string(kSheetId),
                                                               .title = "Sync settings",
                                                               .key_context = "SyncSheet",
                                                               .focus = focus_,
                                                               .width = 540});
  panel.on_key_down(cx.listener([](SyncSheet& s, const gui::KeyDownEvent& e, gui::Window& w, Cx& c) {
    if (e.keystroke.key != "escape") return;
    s.close(c);
    w.stop_propagation();
  }));
  panel.child(ui_kit::primitives::sheet_title(palette_, "sync-title", "Sync settings").padding(gui::Edges{0, 0, 8, 0}));
  panel.child(std::move(body));
  panel = ui_kit::motion::sheet_motion(window, std::move(panel), std::string(kSheetId),
                                       sheet_.state == ui_kit::motion::SheetState::Leaving);
  // Its top stays put while it is open: rows that come grow it downwards,
  // and what was read does not move.
  const float top = std::max(kTopMin, window.size().height * kTopShare);
  return ui_kit::primitives::modal_scrim_from_top(palette_, std::move(panel), top);
}

}  // namespace korvale_desktop::cloud::sync
