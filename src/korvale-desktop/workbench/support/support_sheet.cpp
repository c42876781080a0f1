/*
 * Collects a redacted support text when the sheet opens, shows it in a modal card, and lets the
 * user copy it, save it or reveal the saved file. `open` has to come first: until it has filled
 * `support_text`, `render` draws an empty block and `save` returns at once. Copy and `save` change
 * members and call `notify`, and `render` rebuilds the card from those members, so the message
 * line and the Show in folder button appear once their members are set. The text on screen, on the
 * clipboard and in the file is one shared immutable string, so the user reads exactly what is
 * handed on.
 */
#include "korvale-desktop/workbench/support/support_sheet.h"

#include <chrono>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "build_info/build_info.h"
#include "platform/sys/atomic_file.h"
#include "platform/text/utf8.h"
#include "ui_kit/button.h"
#include "ui_kit/color.h"
#include "ui_kit/modal.h"
#include "ui_kit/primitives.h"
#include "ui_kit/text_role.h"
#include "ui_tokens/radii.h"

namespace korvale_desktop::workbench::support {

namespace {

namespace button = ui_kit::primitives::button;
namespace fs = std::filesystem;

constexpr std::string_view kSheetId = "support-sheet";
constexpr std::string_view kTitle = "Report a problem";
constexpr std::string_view kExplanation =
    "This is everything the support file holds: the version, the platform, the last crash and the end of the logs, "
    "with your home folder, name, emails and keys taken out. Save it and attach it where you ask for help; nothing "
    "is sent from here.";
constexpr float kSmall = 12;

std::shared_ptr<const std::string> shared(std::string text) {
  return std::make_shared<const std::string>(std::move(text));
}

// A clock set before 1970 gives 0: a negative count cast to unsigned would wrap to a huge number
// in the file name.
std::uint64_t seconds_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return since.count() < 0
             ? 0
             : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

}  // namespace

SupportSheet::SupportSheet(Cx& cx, const ui_tokens::Palette& p, fs::path folder, SupportEnvironment environment)
    : data_folder(std::move(folder)), focus(cx.focus_handle()), palette(p), environment_(std::move(environment)) {}

void SupportSheet::open(Cx& cx) {
  const std::string about =
      build_info::describe(build_info::version(), build_info::commit(), build_info::commit_date(), false);
  // A new string replaces the old one instead of changing it, so a Copy handler from an earlier
  // render still holds the text it was drawn with.
  support_text = shared(diag::bundle::collect(data_folder, about, environment_.redaction));
  motion.open();
  saved_file.reset();
  message.reset();
  // Taking the focus needs a window, which `open` is not given; the next `render` does it.
  focus_pending_ = true;
  cx.notify();
}

// The text is dropped in the second callback and not right here: `render` draws nothing without
// it, so the sheet would vanish instead of moving out.
void SupportSheet::close(Cx& cx) {
  motion.dismiss_and_forget(
      cx, [](SupportSheet& sheet) -> ui_kit::motion::Sheet& { return sheet.motion; },
      [](SupportSheet& sheet, Cx&) { sheet.support_text.reset(); });
}

// Only the key's name is compared, so Escape with a modifier such as Shift closes too. Other keys
// return before `stop_propagation` and travel on.
void SupportSheet::key_down(const gui::KeyDownEvent& event, gui::Window& window, Cx& cx) {
  if (event.keystroke.key != "escape") return;
  close(cx);
  window.stop_propagation();
}

// Decided at each call, so a Downloads folder made while the sheet is open counts for the next
// save. It is never created here.
fs::path SupportSheet::save_folder() const {
  if (environment_.home) {
    std::error_code ec;
    const fs::path downloads = *environment_.home / "Downloads";
    // With the error code, a missing or unreadable folder answers false instead of throwing, and
    // the data folder is used.
    if (fs::is_directory(downloads, ec)) return downloads;
  }
  return data_folder;
}

void SupportSheet::save(Cx& cx) {
  if (!support_text) return;
  // The seconds keep saves made at different times apart: at 1700000000 the name is
  // "korvale-support-1700000000.txt".
  const fs::path file = save_folder() / fmt::format("korvale-support-{}.txt", seconds_now());
  // A report of this computer's logs and settings: its user's to hand on.
  if (auto written = sys::write_private(file, *support_text); written) {
    // A path may hold bytes that are not UTF-8, so the message gets a readable form while
    // `saved_file` keeps the exact path for revealing.
    message = shared(fmt::format("Saved to {}", text::lossy_utf8(file.string())));
    saved_file = file;
  } else {
    // `saved_file` is left alone on failure: a file from an earlier save can still be shown in its
    // folder.
    message = shared(fmt::format("Not saved: {}", written.error().text()));
  }
  cx.notify();
}

gui::Element SupportSheet::render(gui::Window& window, Cx& cx) {
  if (motion.state == ui_kit::motion::SheetState::Gone || !support_text) return gui::block();
  // The exchange clears the flag, so the focus is taken once per `open` and later redraws leave it
  // where the user moved it.
  if (std::exchange(focus_pending_, false)) window.focus(focus);
  // Wraps an action that needs only the sheet and its context as a click listener. The action is
  // moved into the listener, which outlives this call.
  const auto on = [&](std::function<void(SupportSheet&, Cx&)> fn) {
    return cx.listener(
        [fn = std::move(fn)](SupportSheet& s, const gui::ClickEvent&, gui::Window&, Cx& c) { fn(s, c); });
  };

  gui::Block card = ui_kit::primitives::sheet_card(palette, {.id = std::string(kSheetId),
                                                             .title = std::string(kTitle),
                                                             .key_context = "SupportSheet",
                                                             .focus = focus,
                                                             .width = 680});
  card.on_key_down(
          cx.listener([](SupportSheet& s, const gui::KeyDownEvent& e, gui::Window& w, Cx& c) { s.key_down(e, w, c); }))
      .gap(8);
  card.child(ui_kit::primitives::sheet_title(palette, "support-title", std::string(kTitle)));
  card.child(gui::block()
                 .flex_none()
                 .text_size(kSmall)
                 .text_color(ui_kit::color(palette.text_muted))
                 .child(std::string(kExplanation)));

  gui::Block box;
  box.id("support-text")
      .role(gui::Role::Group, "Support file contents")
      .flex_none()
      .height(380)
      .overflow_y_scroll()
      .padding(8)
      .radius(ui_tokens::radii().card)
      .border(1, ui_kit::color(palette.border))
      .background(ui_kit::color(palette.canvas))
      .text_color(ui_kit::color(palette.text_secondary));
  // The monospace role is set on an inner block, so the outer box keeps only the frame, the fixed
  // height and the scrolling.
  gui::Block run;
  run.flex_none().child(*support_text);
  ui_kit::role_style(run, ui_kit::MONO);
  box.child(std::move(run));
  card.child(std::move(box));

  if (message) {
    gui::Block line;
    line.id("support-message")
        .role(gui::Role::Status, *message)
        .flex_none()
        .text_size(kSmall)
        .text_color(ui_kit::color(palette.text_muted))
        .child(*message);
    card.child(std::move(line));
  }

  gui::Block buttons;
  buttons.row().flex_none().justify_end().gap(8);
  buttons.child(
      button::button("support-close", "Close", palette).on_click(on([](SupportSheet& s, Cx& c) { s.close(c); })));
  // The handler holds the shared pointer itself: a click never reads a `support_text` that `close`
  // has reset, and a render copies no text for it.
  buttons.child(
      button::button("support-copy", "Copy", palette).on_click(on([text = support_text](SupportSheet& s, Cx& c) {
        c.app().write_clipboard(gui::ClipboardItem{*text, {}, std::nullopt});
        s.message = shared("Copied.");
        c.notify();
      })));
  if (saved_file) {
    // The path is captured by value, so the button reveals the file it was drawn for even if
    // `saved_file` is reset before the click.
    buttons.child(
        button::button("support-show", "Show in folder", palette)
            .on_click(on([file = *saved_file](SupportSheet&, Cx& c) { c.app().platform().reveal_path(file); })));
  }
  buttons.child(button::button("support-save", "Save to a file", palette)
                    .variant(ui_tokens::ControlVariant::Primary)
                    .on_click(on([](SupportSheet& s, Cx& c) { s.save(c); })));
  card.child(std::move(buttons));

  // While the sheet is leaving, the full card is still built and only the motion differs, which is
  // why the state is passed on.
  gui::Element moving = ui_kit::motion::sheet_motion(window, std::move(card), std::string(kSheetId),
                                                     motion.state == ui_kit::motion::SheetState::Leaving);
  return ui_kit::primitives::modal_scrim(palette, std::move(moving));
}

}  // namespace korvale_desktop::workbench::support
