// The confirmation dialog as the window shows it: its buttons per kind of
// question, their order and look, and which answer each key and button
// gives.
#include "korvale-desktop/canvas/surface/confirm/confirm.h"

#include <gtest/gtest.h>

#include "korvale-desktop/canvas/surface/actions/actions.h"
#include "platform/gui/testing/testing.h"
#include "ui_kit/icon.h"

namespace korvale_desktop::canvas::surface {
namespace {

// A window holding nothing but the question, recording the answers.
struct Asking {
  Asking(gui::Cx<Asking>& cx, Confirmation q) : asked(std::move(q)), focus(cx.focus_handle()) {}
  gui::Element render(gui::Window& window, gui::Cx<Asking>& cx) {
    // Makes an Answer that appends its word to the view's answers. It captures a weak reference,
    // so the callbacks held by the drawn elements don't own the view that draws them, and a copy
    // of the word, since it runs after render has returned.
    auto answer = [weak = cx.weak()](std::string what) -> Answer {
      return [weak, what](gui::Window&, gui::App& app) {
        weak.update(app, [&](Asking& a, gui::Cx<Asking>&) { a.answers.push_back(what); });
      };
    };
    // Takes the focus when it is elsewhere, so a key press reaches the dialog without a click
    // first. The check keeps later renders from asking for a focus the dialog already has.
    if (!window.is_focused(focus.id())) window.focus(focus);
    return gui::block().size_full().child(
        confirm_dialog(asked, ui_tokens::Palette::dark(), focus, answer("keep"), answer("accept"), answer("other")));
  }
  Confirmation asked;
  gui::FocusHandle focus;
  std::vector<std::string> answers;
};

// Opens a window on one question and reads back its buttons and the answers given. The
// constructor's order matters: icons and key bindings are installed before anything is drawn, and
// the view is created before the window's builder hands it out. Members are destroyed in reverse
// order, so the window and the view handle go before the app they came from.
struct Rig {
  explicit Rig(Confirmation asked) {
    ui_kit::icon::Assets::install(t.app());
    // The dialog listens for actions, not raw keys, so without bindings a key press would record
    // no answer.
    bind_keys(t.app());
    view = t.app().create<Asking>(std::move(asked));
    w.emplace(t.open_window({1000, 700}, [this](gui::Window&, gui::App&) { return gui::AnyView(view); }));
    // Draws and lets queued work finish, so a test's first lookup or key press meets a dialog that
    // is already on screen.
    w->window().refresh();
    t.run_until_parked();
  }
  std::vector<std::string> answers() {
    return t.app().update(view, [](Asking& a, auto&) { return a.answers; });
  }
  // The ids and names of the dialog's buttons, in order.
  std::vector<std::pair<std::string, std::string>> buttons() {
    std::vector<std::pair<std::string, std::string>> out;
    // The prefix also fits confirm-dialog and confirm-title, so the role check is what leaves just
    // the buttons.
    for (const auto& found : gui::testing::find_all(w->window(), "confirm-")) {
      if (found.role == gui::Role::Button) out.emplace_back(found.id, found.name);
    }
    return out;
  }
  gui::testing::TestApp t;
  gui::Handle<Asking> view;
  // Optional because the window can only be opened in the constructor's body, once the view
  // exists.
  std::optional<gui::testing::TestWindow> w;
};

using Buttons = std::vector<std::pair<std::string, std::string>>;

// Runs each question through both keep_label and a drawn dialog. Rows that name no kind expect
// "Keep (Esc)", so they also depend on the kind's default being Loses.
TEST(ConfirmDialog, EachKindOfQuestionHasItsButtons) {
  struct Case {
    const char* what;
    Confirmation asked;
    Buttons expected;
  };
  const Case cases[] = {
      {"a deletion",
       {.title = "Delete 1 running terminal?", .accept_label = "Delete"},
       {{"confirm-keep", "Keep (Esc)"}, {"confirm-accept", "Delete (Enter)"}}},
      {"an agent restart",
       {.title = "Restart Claude?", .accept_label = "Restart"},
       {{"confirm-keep", "Keep (Esc)"}, {"confirm-accept", "Restart (Enter)"}}},
      {"stopping an agent",
       {.title = "Stop Claude?", .accept_label = "Stop"},
       {{"confirm-keep", "Keep (Esc)"}, {"confirm-accept", "Stop (Enter)"}}},
      {"the restart after a service update",
       {.title = "Restart the terminal service?",
        .accept_label = "Restart now",
        .danger = false,
        .kind = ConfirmKind::UpdateRestart},
       {{"confirm-keep", "Later (Esc)"}, {"confirm-accept", "Restart now (Enter)"}}},
      {"ending the terminal service",
       {.title = "End the terminal service?", .accept_label = "End and restart", .kind = ConfirmKind::EndService},
       {{"confirm-keep", "Cancel (Esc)"}, {"confirm-accept", "End and restart (Enter)"}}},
      {"the host-copy conflict",
       {.title = "This canvas changed here and on the host",
        .accept_label = "Use the host's copy",
        .other_label = "Keep mine"},
       {{"confirm-keep", "Later (Esc)"}, {"confirm-other", "Keep mine"}, {"confirm-accept", "Use the host's copy (Enter)"}}},
      {"a third answer outranks the kind",
       {.title = "End?", .accept_label = "End", .kind = ConfirmKind::EndService, .other_label = "Not now"},
       {{"confirm-keep", "Later (Esc)"}, {"confirm-other", "Not now"}, {"confirm-accept", "End (Enter)"}}},
  };
  for (const Case& c : cases) {
    // The expected buttons are in display order, so the front one is keep and its second value is
    // the label.
    EXPECT_EQ(keep_label(c.asked), c.expected.front().second) << c.what;
    // A new window for each case, so no focus or answer carries over from the one before.
    Rig r(c.asked);
    EXPECT_EQ(r.buttons(), c.expected) << c.what;
    const auto dialog = r.w->find("#confirm-dialog");
    // Ends the test when the dialog is missing, since the checks below dereference it.
    ASSERT_TRUE(dialog) << c.what;
    EXPECT_EQ(dialog->role, gui::Role::AlertDialog) << c.what;
    EXPECT_EQ(dialog->name, c.asked.title) << c.what;
    EXPECT_TRUE(dialog->focused) << c.what;
  }
}

// Compares the two fills with each other instead of with fixed colours, so the test holds when the
// palette's values change. The keep buttons must match, which ties the difference to the accept
// button alone.
TEST(ConfirmDialog, TheAcceptButtonLooksDangerousOnlyForADangerousQuestion) {
  Rig danger({.title = "Delete?", .accept_label = "Delete", .danger = true});
  Rig plain({.title = "Restart?", .accept_label = "Restart now", .danger = false});
  const auto red = danger.w->find("#confirm-accept")->fill;
  const auto calm = plain.w->find("#confirm-accept")->fill;
  ASSERT_TRUE(red && calm);
  EXPECT_NE(*red, *calm);
  EXPECT_EQ(danger.w->find("#confirm-keep")->fill, plain.w->find("#confirm-keep")->fill);
}

// One window can take all five inputs because the Asking view only records an answer and goes on
// showing the dialog. The recorded order then tells which input gave which answer.
TEST(ConfirmDialog, EscapeAndTheFirstButtonKeepEnterAndTheLastAccept) {
  Rig r({.title = "Conflict", .accept_label = "Use the host's copy", .other_label = "Keep mine"});
  r.w->key("escape");
  r.w->click("#confirm-keep");
  r.w->key("enter");
  r.w->click("#confirm-accept");
  r.w->click("#confirm-other");
  EXPECT_EQ(r.answers(), (std::vector<std::string>{"keep", "keep", "accept", "accept", "other"}));
}

}  // namespace
}  // namespace korvale_desktop::canvas::surface
