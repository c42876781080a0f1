// What the privacy sheet draws, top to bottom: the title, the introduction,
// the two choices with their notes and explanations, the waiting list, the
// sender line, the buttons and the message line. The telemetry state is
// read under its lock for the copies only.
#include <mutex>

#include <fmt/format.h>

#include "korvale-desktop/workbench/privacy/privacy_sheet.h"
#include "korvale-desktop/workbench/privacy/waiting_rows.h"
#include "korvale-desktop/cloud/telemetry/telemetry_state.h"
#include "ui_kit/button.h"
#include "ui_kit/choice.h"
#include "ui_kit/color.h"
#include "ui_kit/modal.h"
#include "ui_kit/primitives.h"
#include "ui_kit/sheet_parts.h"
#include "ui_kit/text_role.h"
#include "ui_tokens/radii.h"

namespace korvale_desktop::workbench::privacy {

namespace {

namespace button = ui_kit::primitives::button;
namespace choice = ui_kit::primitives::choice;
using Cx = PrivacySheet::Cx;

// Both the card and its motion are given this id in render, so the two must stay the same string.
constexpr std::string_view kSheetId = "privacy-sheet";
constexpr std::string_view kTitle = "Privacy";
constexpr std::string_view kIntro =
    "Korvale works offline and never sends your code, prompts, file names or messages. You choose what else it may "
    "send.";
constexpr std::string_view kHeartbeat =
    "For each session: whether it ended cleanly, the version and the operating system. It shows when a release "
    "crashes more than the last one, so that release can be stopped. On unless you turn it off.";
constexpr std::string_view kUsage =
    "Which features are used, as counts and set values (an agent started, a review ran), to the hour. Never names, "
    "paths or text. Off unless you turn it on.";
constexpr std::string_view kLocked = "Your organisation turned this off.";
constexpr std::string_view kNothing = "Nothing is waiting.";
constexpr std::string_view kSends = "It goes a minute after Korvale starts, then every six hours.";
constexpr std::string_view kNoService = "This build has no Korvale service, so nothing is sent.";
// The text size of the paragraphs, the lock notes and the message line.
constexpr float kSmall = 12;
// The waiting list grows with its rows up to this height and scrolls beyond it.
constexpr float kListHeight = 160;

// What one frame shows of the telemetry state.
struct Seen {
  // Empty when no recorder could be copied. choices then works from the default consent, and the
  // list stays empty.
  std::optional<::telemetry::Consent> consent;
  std::vector<std::string> rows;
  bool sends = false;
};

// Gathers one frame's data in three short holds of the mutex, so no drawing or formatting happens
// while it is held. The recorder is copied out first, then the queues it has consent for, then the
// service flag. Without a recorder the result has no consent and no rows, but the flag is still
// read.
Seen look(cloud::telemetry::Telemetry& shared) {
  Seen seen;
  std::optional<::telemetry::Recorder> recorder;
  {
    std::lock_guard held(shared.mutex);
    // The local copy lets the steps below go on after the lock is released, without reaching
    // through shared.state again.
    if (shared.state) recorder = shared.state->recorder;
  }
  if (recorder) {
    seen.consent = recorder->consent();
    std::vector<::telemetry::Heartbeat> beats;
    std::vector<::telemetry::Envelope> events;
    {
      std::lock_guard held(shared.mutex);
      // A queue is copied only while its consent is on. Otherwise its vector stays empty, and
      // waiting_rows skips that kind as well.
      if (seen.consent->heartbeat) beats = recorder->pending_heartbeats();
      if (seen.consent->usage) events = recorder->pending();
    }
    // The rows are formatted after the lock is released, from the copies alone.
    seen.rows = waiting_rows(*seen.consent, beats, events);
  }
  {
    std::lock_guard held(shared.mutex);
    // Checks the state afresh, since it may be absent. No state counts as no service.
    seen.sends = shared.state && shared.state->has_service;
  }
  return seen;
}

// Holds what the pieces of one body call share. It lives on that call's stack and keeps
// references, so nothing that outlives the call may hold on to it.
struct Draw {
  PrivacySheet& sheet;
  Cx& cx;
  const ui_tokens::Palette& pal;
  int paragraphs = 0;

  // Drops the event and window arguments that the sheet's handlers don't use. The listener
  // captures only fn, moved in, and not this Draw, which is gone by the time a click arrives.
  gui::ClickHandler on(std::function<void(PrivacySheet&, Cx&)> fn) const {
    return cx.listener(
        [fn = std::move(fn)](PrivacySheet& s, const gui::ClickEvent&, gui::Window&, Cx& c) { fn(s, c); });
  }

  gui::Element paragraph(std::string_view text, ui_tokens::Color colour) {
    // The counter gives each paragraph of a frame its own id in call order: the first is
    // privacy-text-0, the next privacy-text-1. Adding or moving a call renumbers those after it.
    return ui_kit::primitives::text_line(fmt::format("privacy-text-{}", paragraphs++), std::string(text), kSmall,
                                         colour);
  }

  // The caller passes the id because both choices can be locked at once, and each then shows this
  // same sentence.
  gui::Element locked(std::string id) const {
    gui::Block b;
    b.id(std::move(id))
        .role(gui::Role::Label, std::string(kLocked))
        .flex_none()
        .text_size(kSmall)
        .text_color(ui_kit::color(pal.warning_subtle_on))
        .child(std::string(kLocked));
    return b;
  }

  // Builds the scrolling list. No rows gives a single faint sentence in place of items, and a long
  // queue is cut at kShownRows with a closing count.
  gui::Element waiting(const std::vector<std::string>& rows) {
    gui::Block list;
    list.id("privacy-waiting")
        .role(gui::Role::List, "Waiting to be sent")
        .column()
        .flex_none()
        .gap(2)
        .padding(8)
        .max_height(gui::Length::px(kListHeight))
        .overflow_y_scroll()
        .radius(ui_tokens::radii().card)
        .background(ui_kit::color(pal.canvas));
    if (rows.empty()) {
      list.child(paragraph(kNothing, pal.text_faint));
      return list;
    }
    const std::size_t shown = std::min(rows.size(), kShownRows);
    for (std::size_t i = 0; i < shown; ++i) {
      gui::Block row;
      // The id comes from the position in the list, not from the record, so a row's id changes
      // when those before it go.
      row.id(fmt::format("privacy-item-{}", i))
          .role(gui::Role::ListItem, rows[i])
          .flex_none()
          .text_color(ui_kit::color(pal.text_muted))
          .child(rows[i]);
      ui_kit::role_style(row, ui_kit::LABEL);
      list.child(std::move(row));
    }
    // With 42 rows, 30 are drawn and this line reads "and 12 more". With exactly 30 there is no
    // such line.
    if (rows.size() > kShownRows) {
      gui::Block more;
      const std::string text = fmt::format("and {} more", rows.size() - kShownRows);
      more.role(gui::Role::Label, text).flex_none().text_color(ui_kit::color(pal.text_faint)).child(text);
      ui_kit::role_style(more, ui_kit::CAPTION);
      list.child(std::move(more));
    }
    return list;
  }
};

}  // namespace

// Draws nothing once the sheet is gone. While it is leaving it is still drawn, so that its motion
// can be seen. The card is filled first, then given its motion, then laid on the scrim.
gui::Element PrivacySheet::render(gui::Window& window, Cx& cx) {
  if (motion.state == ui_kit::motion::SheetState::Gone) return gui::block();
  // Takes the request and clears it in one step, so the focus moves once and not on every frame. A
  // request made while the sheet is gone is kept, because the return above comes first.
  if (std::exchange(focus_next_, false)) window.focus(focus);

  gui::Block panel = ui_kit::primitives::sheet_card(palette, {.id = std::string(kSheetId),
                                                              .title = std::string(kTitle),
                                                              .key_context = "PrivacySheet",
                                                              .focus = focus,
                                                              .width = 500});
  panel.on_key_down(cx.listener([](PrivacySheet& s, const gui::KeyDownEvent& e, gui::Window& w, Cx& c) {
    // Other keys pass through untouched. Escape closes the sheet and goes no further, so nothing
    // behind the sheet acts on it too.
    if (e.keystroke.key != "escape") return;
    s.close(c);
    w.stop_propagation();
  }));
  panel.child(
      ui_kit::primitives::sheet_title(palette, "privacy-title", std::string(kTitle)).padding(gui::Edges{0, 0, 8, 0}));
  panel.child(body(cx));
  panel = ui_kit::motion::sheet_motion(window, std::move(panel), std::string(kSheetId),
                                       motion.state == ui_kit::motion::SheetState::Leaving);
  return ui_kit::primitives::modal_scrim(palette, std::move(panel));
}

gui::Element PrivacySheet::body(Cx& cx) {
  const Seen seen = look(*deps_.telemetry);
  // What the boxes show: the stored consent cut down by the ceiling.
  const Choices shown = choices(seen.consent, ceiling());
  // A click keeps the other choice as stored, not as shown: a consent the
  // ceiling hides stays stored.
  const ::telemetry::Consent stored = seen.consent.value_or(::telemetry::Consent{});
  Draw draw{*this, cx, palette};

  gui::Block body;
  body.column().flex_none().gap(8);
  // The empty-list text is built first, so it takes the first number.
  gui::Element list = draw.waiting(seen.rows);
  body.child(draw.paragraph(kIntro, palette.text_muted));
  body.child(choice::choice("privacy-heartbeat", "Send a crash heartbeat", palette)
                 .checked(shown.heartbeat)
                 .disabled(shown.heartbeat_locked)
                 .on_click(draw.on([usage = stored.usage, next = !shown.heartbeat](PrivacySheet& s, Cx& c) {
                   // set takes usage first, then heartbeat. With usage stored as on but hidden by
                   // the ceiling, unticking the heartbeat calls set(true, false): the hidden
                   // choice is passed on as stored. Passing shown.usage here would turn it off for
                   // good.
                   s.set(usage, next, c);
                 })));
  if (shown.heartbeat_locked) body.child(draw.locked("privacy-heartbeat-locked"));
  body.child(draw.paragraph(kHeartbeat, palette.text_faint));
  body.child(choice::choice("privacy-usage", "Share usage events", palette)
                 .checked(shown.usage)
                 .disabled(shown.usage_locked)
                 .on_click(draw.on([heartbeat = stored.heartbeat, next = !shown.usage](PrivacySheet& s, Cx& c) {
                   // The same call with the roles swapped: the new value is usage, and the
                   // heartbeat goes back as stored.
                   s.set(next, heartbeat, c);
                 })));
  if (shown.usage_locked) body.child(draw.locked("privacy-usage-locked"));
  body.child(draw.paragraph(kUsage, palette.text_faint));
  body.child(ui_kit::primitives::section_heading::SectionHeading{"privacy-waiting-heading", "Waiting to be sent",
                                                                 std::nullopt, 2, false, palette}
                 .render());
  // Built at the top of this method, but placed here under its heading.
  body.child(std::move(list));
  body.child(draw.paragraph(seen.sends ? kSends : kNoService, palette.text_faint));

  gui::Block buttons;
  buttons.row().flex_none().justify_end().items_center().gap(8);
  // Offered even when the list is empty, and the list may show fewer rows than are waiting.
  buttons.child(button::button("privacy-delete", "Delete what is waiting", palette)
                    .variant(ui_tokens::ControlVariant::Danger)
                    .on_click(draw.on([](PrivacySheet& s, Cx& c) { s.delete_waiting(c); })));
  buttons.child(
      button::button("privacy-close", "Close", palette).on_click(draw.on([](PrivacySheet& s, Cx& c) { s.close(c); })));
  body.child(std::move(buttons));
  // The message comes last and only when there is one, so its coming or going moves nothing above
  // it.
  if (message) {
    gui::Block line;
    line.id("privacy-message")
        .role(gui::Role::Status, *message)
        .flex_none()
        .text_size(kSmall)
        .text_color(ui_kit::color(palette.text_muted))
        .child(*message);
    body.child(std::move(line));
  }
  return body;
}

}  // namespace korvale_desktop::workbench::privacy
