// The settings sheet's life and its own settings: opening, closing, keys,
// the choices saved at once, and the data-folder move.
#include "korvale-desktop/workbench/settings/sheet.h"

#include <fmt/format.h>

#include "korvale-desktop/desk/data_move/data_move.h"

namespace korvale_desktop::workbench::settings {

namespace {

using ui_kit::text_field::TextFieldEvent;

}  // namespace

// Both retention fields start from one copy of the stored settings. Submitting either commits the
// two together, as commit_retention reads both.
SettingsSheet::SettingsSheet(Cx& cx, SettingsSheetDeps deps, const ui_tokens::Palette& p)
    : focus(cx.focus_handle()), palette(p), deps_(std::move(deps)) {
  const desk::settings::UsageStatsSettings stored = deps_.settings->get().usage_stats;
  const auto field = [&](const char* label, std::uint32_t days) {
    auto handle = cx.create<TextField>(std::to_string(days), 10, palette, 13.f);
    handle.update(cx.app(), [&](TextField& f, auto&) { f.with_label(label); });
    // The subscription is kept in subscriptions_ so that it lasts as long as the sheet does.
    subscriptions_.push_back(cx.subscribe(handle, [](SettingsSheet& sheet, const TextFieldEvent& e, Cx& c) {
      if (e.kind == TextFieldEvent::Submit) sheet.commit_retention(c);
    }));
    return handle;
  };
  raw_days_field = field("Days each call is kept", stored.raw_days);
  daily_days_field = field("Days daily totals are kept", stored.daily_days);
}

void SettingsSheet::open(gui::Window&, Cx& cx) {
  sheet.open();
  notice.reset();
  move_target.reset();
  // Cleared so that a figure from the last opening is not shown while the new count runs.
  data_size.reset();
  deleting.reset();
  refresh_stats(cx);
  focus_next_ = true;
  count_data_folder(cx);
  cx.notify();
}

// Walks the folder off the UI thread. The task has its own copy of the path and touches nothing of
// the sheet; the tally comes back through a weak handle, so a sheet that is gone is left alone.
void SettingsSheet::count_data_folder(Cx& cx) {
  cx.spawn_background([root = deps_.root.dir] {
      desk::data_move::Tally tally;
      desk::data_move::walk(root, root, desk::data_move::size_of(tally));
      return tally;
    })
      .then(cx.weak(),
            [](SettingsSheet& s, desk::data_move::Tally tally, Cx& c) {
              s.data_size = std::pair{tally.files, tally.bytes};
              c.notify();
            })
      .detach();
}

void SettingsSheet::close(Cx& cx) {
  // Comes before the dismissal, so numbers typed but not submitted are kept too; leave_for and
  // escape get this by closing through here.
  commit_retention(cx);
  sheet.dismiss(cx, [](SettingsSheet& s) -> ui_kit::motion::Sheet& { return s.sheet; });
}

// Takes back one thing per press: with a move target and a delete confirmation both waiting, the
// third press closes the sheet.
void SettingsSheet::escape(Cx& cx) {
  if (move_target) {
    move_target.reset();
  } else if (deleting) {
    deleting.reset();
  } else {
    close(cx);
  }
  cx.notify();
}

void SettingsSheet::leave_for(SettingsEvent event, Cx& cx) {
  // Closing first means the retention numbers are committed before the window acts on the event.
  close(cx);
  cx.emit(event);
}

// Success clears the message line whatever it held, including a message from another part of the
// sheet; failure replaces it with the store's error.
void SettingsSheet::save(const std::function<void(desk::settings::Settings&)>& change) {
  auto saved = deps_.settings->update(change);
  if (saved) {
    notice.reset();
  } else {
    notice = saved.error().text();
  }
}

void SettingsSheet::record(audit::Action action) {
  if (deps_.audit) deps_.audit(std::move(action));
}

void SettingsSheet::set_layers_beside(bool beside, Cx& cx) {
  save([beside](desk::settings::Settings& s) { s.layers_beside_project = beside; });
  cx.notify();
}

void SettingsSheet::toggle_reduced_motion(Cx& cx) {
  // The new value is worked out before the save, so the stored setting and the app's flag get the
  // same one.
  const bool on = !deps_.settings->get().reduced_motion;
  save([on](desk::settings::Settings& s) { s.reduced_motion = on; });
  // In force at once, also when the file could not be written.
  if (cx.app().reduced_motion() != on) cx.app().set_reduced_motion(on);
  cx.notify();
}

void SettingsSheet::change_note(const std::function<void(desk::settings::NoteDefaults&)>& change, Cx& cx) {
  save([&change](desk::settings::Settings& s) { change(s.note); });
  // Sent even when the save failed, since the change stays in force for this run and the notes
  // have to show it.
  cx.emit(SettingsEvent::NotesChanged);
  cx.notify();
}

void SettingsSheet::choose_folder(const std::string& prompt, Cx& cx) {
  gui::PathPromptOptions options;
  options.files = false;
  options.directories = true;
  options.multiple = false;
  options.prompt = prompt;
  cx.app().platform().prompt_for_paths(
      options, [weak = cx.weak(), app = &cx.app()](std::optional<std::vector<std::filesystem::path>> answer) {
        // Posted: a platform may answer before prompt_for_paths returns,
        // inside this very update of the sheet.
        app->foreground().post([weak, app, answer = std::move(answer)] {
          // The picker can stay open for long, so the sheet is reached weakly in case it has gone
          // meanwhile.
          weak.update(*app, [&](SettingsSheet& s, Cx& c) { s.folder_chosen(answer, c); });
        });
      });
}

void SettingsSheet::folder_chosen(const std::optional<std::vector<std::filesystem::path>>& answer, Cx& cx) {
  // A cancelled picker leaves an earlier target and message as they are.
  if (!answer || answer->empty()) return;
  const std::filesystem::path& chosen = answer->front();
  // check_target returns the text of a refusal, or nothing when the folder will do. A refusal also
  // drops a target chosen earlier, so the sheet cannot offer to move to the old one.
  if (auto refused = desk::data_move::check_target(deps_.root.dir, chosen)) {
    move_target.reset();
    notice = std::move(*refused);
  } else {
    move_target = chosen;
    notice.reset();
  }
  cx.notify();
}

// The move itself is not done here: after the hand-over succeeds, the event asks the window to
// quit. Without a target the call does nothing.
void SettingsSheet::start_move(Cx& cx) {
  if (!move_target) return;
  auto started = deps_.hand_over->hand_over(deps_.root, *move_target);
  if (!started) {
    // The target stays: the user may try again or cancel.
    notice = started.error().text();
    cx.notify();
    return;
  }
  cx.emit(SettingsEvent::MoveStarted);
  cx.notify();
}

void SettingsSheet::cancel_move(Cx& cx) {
  move_target.reset();
  cx.notify();
}

}  // namespace korvale_desktop::workbench::settings
