/*
 * Draws the about sheet from the state its methods set: the service build, the message line, the
 * motion state and a pending focus request. open, notice and the button handlers change that state
 * and ask for a redraw, and render builds the whole card anew from it. Closing only starts the
 * leaving motion, so the card is still drawn until the motion reaches Gone. Copy and the message
 * stay within the sheet, while the update check is handed to the window as an action found by
 * name.
 */
#include "korvale-desktop/workbench/about/about_sheet.h"

#include <utility>

#include <fmt/format.h>

#include "korvale-desktop/workbench/about/rows.h"
#include "ui_kit/button.h"
#include "ui_kit/color.h"
#include "ui_kit/fonts.h"
#include "ui_kit/modal.h"
#include "ui_kit/primitives.h"

namespace korvale_desktop::workbench::about {

namespace {

namespace button = ui_kit::primitives::button;

constexpr std::string_view kSheetId = "about-sheet";
constexpr std::string_view kTitle = "About Korvale";
constexpr std::string_view kTagLine = "A canvas for running a team of AI coding agents.";
constexpr std::string_view kFonts =
    "Type set in IBM Plex and Archivo, used under the SIL Open Font License 1.1. The licence is in fonts/OFL.txt "
    "beside the app.";
// A build without the fonts (they are added at build time) ships no licence
// for them either, and its text runs on the system's fonts.
constexpr std::string_view kSystemFonts = "Type set in this computer's own fonts: this build carries none of its own.";
// The short name given to accessibility for the note; the longer text below is what is drawn.
constexpr std::string_view kServiceNoteLabel = "The background service runs another build";
constexpr std::string_view kServiceNote =
    "The background service runs another build. It is replaced when it restarts: click Update ready in the sidebar, "
    "or quit Korvale when no agent is running.";
constexpr float kSmall = 12;
// Has to equal the name the action is registered under. If the registry builds nothing for it, the
// button does nothing.
constexpr std::string_view kCheckForUpdates = "workbench::CheckForUpdates";

// One line of small text. It does not shrink when the column runs short of height.
gui::Block small(std::string text, ui_tokens::Color colour) {
  gui::Block b;
  b.flex_none().text_size(kSmall).text_color(ui_kit::color(colour)).child(std::move(text));
  return b;
}

}  // namespace

std::string_view fonts_text(bool bundled) { return bundled ? kFonts : kSystemFonts; }

// The focus handle is made once and kept, so each render gives the card the same one and the focus
// survives redraws.
AboutSheet::AboutSheet(Cx& cx, const ui_tokens::Palette& p) : focus(cx.focus_handle()), palette(p) {}

// There is no window here to move the focus in, so the request is only noted and the next render
// carries it out.
void AboutSheet::open(std::optional<std::string> build, Cx& cx) {
  service_build = std::move(build);
  motion.open();
  message.reset();
  focus_pending_ = true;
  cx.notify();
}

// The line holds one message: a notice replaces "Copied." and Copy replaces a notice.
void AboutSheet::notice(std::string text, Cx& cx) {
  message = std::move(text);
  cx.notify();
}

// The motion is given a way to find itself in the sheet, so it can go on from later callbacks. The
// sheet's other state stays as it is until the next open.
void AboutSheet::close(Cx& cx) {
  motion.dismiss(cx, [](AboutSheet& sheet) -> ui_kit::motion::Sheet& { return sheet.motion; });
}

// Other keys pass on untouched. Escape stops here, so that nothing further out also acts on the
// press that closed the sheet.
void AboutSheet::key_down(const gui::KeyDownEvent& event, gui::Window& window, Cx& cx) {
  if (event.keystroke.key != "escape") return;
  close(cx);
  window.stop_propagation();
}

gui::Element AboutSheet::render(gui::Window& window, Cx& cx) {
  // Comes before the focus request is taken: a sheet that draws nothing must neither grab the
  // keyboard nor use up the request.
  if (motion.state == ui_kit::motion::SheetState::Gone) return gui::block();
  // The exchange clears the flag, so the focus moves once per open and later redraws do not pull
  // it back from a button.
  if (std::exchange(focus_pending_, false)) window.focus(focus);
  // Turns a handler without the click event into a click listener. The handler is moved into the
  // listener because clicks come after render has returned.
  const auto on = [&](std::function<void(AboutSheet&, gui::Window&, Cx&)> fn) {
    return cx.listener(
        [fn = std::move(fn)](AboutSheet& s, const gui::ClickEvent&, gui::Window& w, Cx& c) { fn(s, w, c); });
  };

  gui::Block sheet = ui_kit::primitives::sheet_card(palette, {.id = std::string(kSheetId),
                                                              .title = std::string(kTitle),
                                                              .key_context = "AboutSheet",
                                                              .focus = focus,
                                                              .width = 520});
  sheet
      .on_key_down(
          cx.listener([](AboutSheet& s, const gui::KeyDownEvent& e, gui::Window& w, Cx& c) { s.key_down(e, w, c); }))
      .gap(12);

  gui::Block header;
  header.column().flex_none().gap(2);
  header.child(ui_kit::primitives::sheet_title(palette, "about-title", std::string(kTitle)));
  header.child(small(std::string(kTagLine), palette.text_muted));
  sheet.child(std::move(header));

  // Worked out once per render and used for both the list and the Copy text, so what is copied is
  // what is shown.
  const std::vector<Row> facts = rows(service_build);
  gui::Block list;
  list.column().flex_none().gap(6);
  for (size_t i = 0; i < facts.size(); ++i) {
    const auto& [label, value] = facts[i];
    gui::Block row;
    // The ids run from about-row0 to about-row4. Each row carries one joined text for
    // accessibility, such as "Background service: not connected", so label and value are read
    // together.
    row.id(fmt::format("about-row{}", i))
        .access([text = fmt::format("{}: {}", label, value)](gui::AccessInfo& a) {
          a.role = gui::Role::Label;
          a.value = text;
        })
        .row()
        .flex_none()
        .gap(12)
        .text_size(kSmall);
    // The fixed width lines the values up in a column; the value beside it takes the rest of the
    // row.
    row.child(
        gui::block().width(150).flex_none().text_color(ui_kit::color(palette.text_muted)).child(std::string(label)));
    row.child(gui::block().flex_1().text_color(ui_kit::color(palette.text)).child(value));
    list.child(std::move(row));
  }
  sheet.child(std::move(list));

  const std::string fonts_line(fonts_text(ui_kit::BUNDLED.load()));
  gui::Block fonts = small(fonts_line, palette.text_muted);
  fonts.id("about-fonts").access([fonts_line](gui::AccessInfo& a) {
    a.role = gui::Role::Label;
    a.value = fonts_line;
  });
  sheet.child(std::move(fonts));

  // False without a service build, so a sheet that is not connected shows no note.
  if (service_differs(service_build)) {
    gui::Block note = small(std::string(kServiceNote), palette.warning_subtle_on);
    note.id("about-service-note").role(gui::Role::Status, std::string(kServiceNoteLabel));
    sheet.child(std::move(note));
  }
  // The status role marks the line as news, as it does for the note above; the facts have the
  // label role.
  if (message) {
    gui::Block line = small(*message, palette.text);
    line.id("about-message").role(gui::Role::Status, *message);
    sheet.child(std::move(line));
  }

  gui::Block buttons;
  buttons.row().flex_none().justify_end().gap(8);
  buttons.child(button::button("about-check-updates", "Check for updates", palette)
                    .on_click(on([](AboutSheet&, gui::Window& w, Cx&) {
                      // The workbench's, found by name: the update check is
                      // its job. Its answer comes back into this sheet, so
                      // it runs once this click's update of the sheet ended.
                      w.on_next_frame([](gui::Window& window, gui::App&) {
                        if (auto action = gui::ActionRegistry::global().build(kCheckForUpdates))
                          (void)window.dispatch_action(*action);
                      });
                    })));
  // The text is captured when the button is built, so a click copies the rows of the render it
  // belongs to. The message line is not part of it.
  buttons.child(button::button("about-copy", "Copy", palette)
                    .on_click(on([text = copy_text(facts)](AboutSheet& s, gui::Window&, Cx& c) {
                      c.app().write_clipboard(gui::ClipboardItem{text, {}, std::nullopt});
                      s.message = "Copied.";
                      c.notify();
                    })));
  // Takes the same path as Escape, leaving motion included.
  buttons.child(button::button("about-close", "Close", palette)
                    .variant(ui_tokens::ControlVariant::Primary)
                    .on_click(on([](AboutSheet& s, gui::Window&, Cx& c) { s.close(c); })));
  sheet.child(std::move(buttons));

  // The flag tells the motion whether the card is on its way out; in the Open state it is false.
  gui::Element card = ui_kit::motion::sheet_motion(window, std::move(sheet), std::string(kSheetId),
                                                   motion.state == ui_kit::motion::SheetState::Leaving);
  // The scrim goes around the moving card and is not itself part of the card's motion.
  return ui_kit::primitives::modal_scrim(palette, std::move(card));
}

}  // namespace korvale_desktop::workbench::about
