// What the account panel draws: the title, then the signed-in screen (the
// profile with its avatar, the name editor, "Team…", "Sign out", "Close")
// or the sign-in step's screen, then "Working…" and the message line.
#include <fmt/format.h>

#include "korvale-desktop/cloud/sign_in/sheet/account_panel.h"
#include "korvale-desktop/cloud/sign_in/profile_text.h"
#include "ui_kit/button.h"
#include "ui_kit/color.h"
#include "ui_kit/modal.h"
#include "ui_kit/primitives.h"
#include "ui_kit/sheet_parts.h"
#include "ui_kit/tooltip.h"

namespace korvale_desktop::cloud::sign_in {

namespace {

namespace button = ui_kit::primitives::button;
using Cx = AccountPanel::Cx;

// Names both the card and its motion in render.
constexpr std::string_view kSheetId = "account-sheet";
constexpr float kSmall = 12;

// A profile line cut with an ellipsis shows its whole text while the pointer
// rests on it.
void whole_on_hover(gui::Block& line, const std::string& text, const ui_tokens::Palette& pal) {
  // The text and palette are captured by value, because the tooltip is built later, when the
  // references passed in may be gone.
  line.tooltip([text, pal](gui::Window&, gui::App& app) {
    return ui_kit::primitives::tooltip::Tooltip::view(text, std::nullopt, pal, app);
  });
}

}  // namespace

// Made on the stack for a single render and holding references, so no click handler may capture
// it. Handlers are given the panel anew as their first argument instead.
struct AccountPanel::View {
  AccountPanel& p;
  Cx& cx;
  // Numbers the text lines of one draw and so keeps their ids distinct. On a sign-in screen the
  // prompt is account-text-0 and "Working…" is account-text-1; on the signed-in screen "Working…"
  // is account-text-0.
  int lines = 0;

  // Drops the event and the window, which the buttons here do not need, and passes on the panel
  // and its context.
  gui::ClickHandler on(std::function<void(AccountPanel&, Cx&)> fn) const {
    return cx.listener([fn = std::move(fn)](AccountPanel& s, const gui::ClickEvent&, gui::Window&, Cx& c) { fn(s, c); });
  }

  gui::Element line(const std::string& text, bool faint) {
    return ui_kit::primitives::text_line(fmt::format("account-text-{}", lines++), text, kSmall,
                                         faint ? p.palette_.text_faint : p.palette_.text_muted);
  }

  gui::Block row() const {
    gui::Block r;
    r.row().flex_none().items_center().gap(8);
    return r;
  }

  gui::Element field(const gui::Handle<ui_kit::text_field::TextField>& f) const {
    return ui_kit::primitives::text_field_frame(p.palette_, p.palette_.border, gui::view(f));
  }

  // Needs p.profile_ to be set; body checks that before the call.
  gui::Element profile_block() {
    const Profile& profile = *p.profile_;
    const auto& pal = p.palette_;
    const std::optional<std::string> name = sign_in::display_name(profile.name);
    gui::Block section;
    section.column().flex_none().gap(8).padding({0, 0, 6, 0}).border_widths({0, 0, 1, 0}).border_color(
        ui_kit::color(pal.border));
    // Chosen by the account and not by the name, so editing the name does not change the colour.
    const ui_tokens::Color fill = sign_in::avatar_fill(pal, profile.account);
    gui::Block avatar;
    const std::string letters = sign_in::initials(name, profile.email);
    // A radius of 20 on a size of 40 makes the square a circle.
    avatar.id("account-avatar")
        .role(gui::Role::Label, letters)
        .flex_none()
        .size(40)
        .radius(20)
        .items_center()
        .justify_center()
        .background(ui_kit::color(fill))
        .text_color(ui_kit::color(sign_in::avatar_text(fill)))
        .text_size(17)
        .font_weight(600)
        .child(letters);
    gui::Block lines;
    // A flex item does not by default shrink below its content. The zero minimum lets a long name
    // or address be cut instead of widening the row.
    lines.column().flex_1().gap(2).min_width(gui::Length::px(0));
    if (name) {
      gui::Block n;
      n.id("account-name").role(gui::Role::Label, *name).truncate().text_color(ui_kit::color(pal.text)).child(*name);
      whole_on_hover(n, *name, pal);
      lines.child(std::move(n));
    }
    const std::string as = fmt::format("Signed in as {}", profile.email);
    gui::Block e;
    e.id("account-email").role(gui::Role::Label, as).truncate().child(as);
    whole_on_hover(e, as, pal);
    // With no name to show, the address becomes the main line and takes the normal text size and
    // colour.
    if (name) {
      e.text_size(kSmall).text_color(ui_kit::color(pal.text_muted));
    } else {
      e.text_color(ui_kit::color(pal.text));
    }
    lines.child(std::move(e));
    gui::Block identity = row();
    identity.child(std::move(avatar)).child(std::move(lines));
    section.child(std::move(identity));
    if (!p.editing_name_) {
      section.child(button::button("account-edit-name", "Edit name", pal).on_click(on([](AccountPanel& s, Cx& c) {
        s.start_edit(c);
      })));
    } else {
      gui::Block editor = row();
      gui::Block box;
      box.flex_1().child(field(p.name_field_));
      editor.child(std::move(box));
      // Does what Escape and the field's Cancel event do: the editor closes, the profile is
      // untouched, and the focus leaves the field that is no longer drawn.
      editor.child(button::button("account-name-cancel", "Cancel", pal).on_click(on([](AccountPanel& s, Cx& c) {
        s.editing_name_ = false;
        s.focus_later(s.focus_, c);
      })));
      editor.child(button::button("account-name-save", "Save", pal)
                       .variant(ui_tokens::ControlVariant::Primary)
                       .on_click(on([](AccountPanel& s, Cx& c) { s.save_name(c); })));
      section.child(std::move(editor));
    }
    return section;
  }

  // signed_in_ is looked at before step_, so a sign-in step left over from earlier is not drawn
  // while the person is signed in.
  gui::Element body() {
    const auto& pal = p.palette_;
    gui::Block column;
    column.column().flex_none().gap(8);
    if (p.signed_in_) {
      // The profile file can be missing or unreadable although the keychain holds a session. The
      // buttons below are still drawn then, so signing out stays possible.
      if (p.profile_) column.child(profile_block());
      gui::Block buttons = row();
      buttons.child(button::button("account-team", "Team…", pal).on_click(on([](AccountPanel& s, Cx& c) {
        // The panel is told to close before the event goes out, so whoever opens the other sheet
        // in answer finds this one already dismissed.
        s.close(c);
        c.emit(OpenTeamSheet{});
      })));
      buttons.child(button::button("account-sign-out", "Sign out", pal).on_click(on([](AccountPanel& s, Cx& c) {
        s.sign_out(c);
      })));
      buttons.child(button::button("account-close", "Close", pal).on_click(on([](AccountPanel& s, Cx& c) {
        s.close(c);
      })));
      column.child(std::move(buttons));
    } else if (const auto* code = std::get_if<step::Code>(&p.step_)) {
      column.child(line(fmt::format("Enter the code sent to {}.", code->email), false));
      column.child(field(p.code_field_));
      gui::Block buttons = row();
      buttons.child(button::button("account-other-email", "Use another email", pal).on_click(on([](AccountPanel& s, Cx& c) {
        // Only the step changes; the address typed before stays in its field to be corrected.
        s.step_ = step::Email{};
        s.focus_later(s.email_field_.read(c.app()).focus_handle, c);
      })));
      buttons.child(button::button("account-sign-in", "Sign in", pal)
                        .variant(ui_tokens::ControlVariant::Primary)
                        .on_click(on([](AccountPanel& s, Cx& c) { s.sign_in(c); })));
      column.child(std::move(buttons));
    } else if (const auto* sso = std::get_if<step::Sso>(&p.step_)) {
      column.child(line(fmt::format("Continue in your browser: your organisation signs {} in. This sheet picks it up "
                                    "when you are done.",
                                    sso->email),
                        false));
      gui::Block buttons = row();
      buttons.child(button::button("account-other-email", "Use another email", pal).on_click(on([](AccountPanel& s, Cx& c) {
        // Leaving the Sso step is also what tells the waiting watcher to end, within about one
        // sso_slice.
        s.step_ = step::Email{};
        s.focus_later(s.email_field_.read(c.app()).focus_handle, c);
      })));
      // The address is copied into the handler, because step_ may hold something else by the time
      // of the click and the sso pointer is good only for this draw.
      buttons.child(button::button("account-open-browser", "Open the browser again", pal)
                        .on_click(on([url = sso->url](AccountPanel&, Cx& c) { c.app().open_url(url); })));
      column.child(std::move(buttons));
    } else {
      column.child(line("Your email; we send a code to sign in. No password.", false));
      column.child(field(p.email_field_));
      gui::Block buttons = row();
      buttons.child(button::button("account-cancel", "Cancel", pal).on_click(on([](AccountPanel& s, Cx& c) {
        s.close(c);
      })));
      buttons.child(button::button("account-send-code", "Email me a code", pal)
                        .variant(ui_tokens::ControlVariant::Primary)
                        .on_click(on([](AccountPanel& s, Cx& c) { s.send_code(c); })));
      column.child(std::move(buttons));
    }
    if (p.busy_) column.child(line("Working…", true));
    // Drawn below whichever screen is shown, so errors from signing in, saving the name and the
    // keychain all appear in the same place.
    if (p.message_) {
      gui::Block m;
      m.id("account-message")
          .role(gui::Role::Status, *p.message_)
          .flex_none()
          .text_size(kSmall)
          .text_color(ui_kit::color(pal.danger_subtle_on))
          .child(*p.message_);
      column.child(std::move(m));
    }
    return column;
  }
};

// Draws nothing once the sheet is gone; focus requests made meanwhile wait for the first draw
// after it opens.
gui::Element AccountPanel::render(gui::Window& window, Cx& cx) {
  if (sheet_.state == ui_kit::motion::SheetState::Gone) return gui::block();
  // Each request is cleared as it is used, since otherwise every redraw would pull the focus back.
  // pending_focus_ comes second and so wins when both are set.
  if (std::exchange(refocus_, false)) window.focus(focus_);
  if (pending_focus_) window.focus(*std::exchange(pending_focus_, std::nullopt));

  gui::Block panel = ui_kit::primitives::sheet_card(
      palette_, {.id = std::string(kSheetId), .title = "Account", .key_context = "AccountSheet", .focus = focus_, .width = 380});
  panel.on_key_down(cx.listener([](AccountPanel& s, const gui::KeyDownEvent& e, gui::Window& w, Cx& c) {
    if (e.keystroke.key != "escape") return;
    // The first Escape only leaves the name editor, and the next one closes the panel.
    if (s.editing_name_) {
      s.editing_name_ = false;
      s.focus_later(s.focus_, c);
    } else {
      s.close(c);
    }
    // Keeps a handled Escape from also reaching elements further out; other keys have returned
    // above and travel on.
    w.stop_propagation();
  }));
  panel.child(ui_kit::primitives::sheet_title(palette_, "account-title", "Account").padding(gui::Edges{0, 0, 8, 0}));
  // The view refers to this panel and context and is used up before render returns.
  View view{*this, cx};
  panel.child(view.body());
  // A sheet that is leaving is still drawn in full, so that its closing motion has something to
  // move; only the Gone state ends the drawing.
  panel = ui_kit::motion::sheet_motion(window, std::move(panel), std::string(kSheetId),
                                       sheet_.state == ui_kit::motion::SheetState::Leaving);
  return ui_kit::primitives::modal_scrim(palette_, std::move(panel));
}

}  // namespace korvale_desktop::cloud::sign_in
