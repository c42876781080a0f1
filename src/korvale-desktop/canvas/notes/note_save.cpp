// Saving note texts: the in-place edit of a note (to its local file or to
// the canvas's host, never over a text that changed meanwhile), the
// answers of host writes, and the unconditional writes of program steps.
#include <fmt/format.h>

#include "diag/logging.h"
#include "korvale-desktop/canvas/notes/notes.h"
#include "korvale-desktop/canvas/notes/rules/note_local.h"
#include "platform/sys/atomic_file.h"
#include "platform/text/utf8.h"
#include "ui_kit/text_area.h"

namespace korvale_desktop::canvas {
namespace {

// Carries a note's text from the editor or from a program step to where it is stored, and settles
// the view's copies afterwards. A local save checks the file's revision, writes and updates the
// caches in one call. A host save is split: save_on_host starts the write in the background, and
// host_note_saved takes the answer and handles it by the kind of save that was sent along. Both
// paths share views_ for the shown texts and open edits, and note_book_ for reads under way, which
// are dropped when a newer text replaces what they would bring. note_text_now looks through the
// same state to find a note's current text.
constexpr std::string_view kLog = "canvas";

namespace host_note = file_nodes::host_note;
namespace written = file_nodes::host_note::written;

std::string changed_notice(std::string_view title) {
  return fmt::format(
      "{} changed while you were editing it, so your edits were not saved; right-click it \u2192 Discard my edits "
      "takes that version",
      title);
}

std::string not_saved(std::string_view title, std::string_view why) { return fmt::format("{} was not saved: {}", title, why); }

}  // namespace

void Notes::save_note_edit(NodeId id) {
  auto it = views_.note_edits.find(id);
  if (it == views_.note_edits.end()) return;
  if (!document().is_remote()) {
    save_note(id);
  } else if (auto& edit = it->second.edit; edit.dirty && !edit.saving) {
    edit.saving = true;
    // The editor's text travels with the write because typing may go on before the answer comes;
    // edit.revision is what the host's version is checked against.
    save_on_host(id, edit.content(), edit.revision, host_save::Edit{edit.area.text});
  }
  redraw();
}

void Notes::save_note(NodeId id) {
  auto it = views_.note_edits.find(id);
  if (it == views_.note_edits.end() || !it->second.edit.dirty) return;
  auto& edit = it->second.edit;
  auto file = note_file(id);
  if (!file) return;
  const auto* node = document().find_node(id);
  const std::string title = node ? node->title : std::string();
  // An unreadable file counts as empty: the write below then says why.
  const std::string on_disk = note_local::read_bytes(*file).value_or(std::string());
  // The file is compared with the revision the edit holds, not with a cached text, so a change by
  // another program is noticed. On a mismatch nothing is written and the edit keeps its text,
  // marked stale.
  if (files::revision(on_disk) != edit.revision) {
    edit.stale = true;
    show_notice(changed_notice(title));
    return;
  }
  const std::string content = edit.content();
  if (auto done = sys::write_private(*file, content); !done) {
    show_notice(not_saved(title, done.error().text()));
    return;
  }
  const std::string revision = files::revision(content);
  // The edit takes the new revision, so the next save compares against what was just written.
  // Without it that save would take its own earlier write for someone else's change.
  edit.saved(edit.area.text, revision);
  note_book_.local[id] = files::TextFile{content, revision};
  note_book_.reads.erase(id);  // a read under way holds the older text
  views_.note_texts[id] = edit.area.text;
}

void Notes::save_on_host(NodeId id, std::string content, std::optional<std::string> expected, HostSave save) {
  // An edit is left out here: its shown text and pending reads stay as they are until the host has
  // accepted it.
  if (!std::holds_alternative<host_save::Edit>(save)) {
    // Shown at once; an answer to an older read must not replace it.
    views_.note_texts[id] = ui_kit::text_area::normalize(content);
    note_book_.reads.erase(id);
  }
  deps_.in_background([this, hub = deps_.hub, note = host_note(id), id, content = std::move(content),
                       expected = std::move(expected), save = std::move(save)]() mutable -> std::function<void()> {
    auto answer = host_note::write(hub, note, content, expected);
    return [this, id, content = std::move(content), save = std::move(save), answer = std::move(answer)]() {
      host_note_saved(id, content, save, answer);
    };
  });
}

// The edit may have been closed and the node deleted while the write ran, so both are looked up
// anew and either may be absent.
void Notes::host_note_saved(NodeId id, std::string content, HostSave save, host_note::Written answer) {
  const auto* node = document().find_node(id);
  const std::string title = node ? node->title : std::string();
  auto edit = views_.note_edits.find(id);
  auto* open = edit != views_.note_edits.end() ? &edit->second.edit : nullptr;
  if (auto* done = std::get_if<written::Written>(&answer)) {
    views_.host_notes[id] = files::TextFile{content, done->revision};
    if (auto* saved = std::get_if<host_save::Edit>(&save)) {
      // Marks as saved the text that was sent, not what the editor holds now, which may have grown
      // since.
      if (open) open->saved(saved->text, done->revision);
      views_.note_texts[id] = saved->text;
      note_book_.reads.erase(id);  // the saved text is the newest
    } else {
      // The local file of a moved note is removed only once the host has the text; if the write
      // fails or the host's version differs, it stays. A failed removal is only logged.
      if (auto* moved = std::get_if<host_save::Moved>(&save)) {
        std::error_code error;
        std::filesystem::remove(moved->file, error);
        if (error) {
          diag::warn(kLog, "moved note left here", {{"error", error.message()}, {"path", moved->file}});
        }
      }
      show_note(id, files::TextFile{content, done->revision});
    }
  } else if (std::holds_alternative<written::Changed>(answer)) {
    if (std::holds_alternative<host_save::Edit>(save)) {
      if (open) {
        open->saving = false;
        open->stale = true;
      }
      show_notice(changed_notice(title));
    } else {
      read_host_notes({id});  // the host's version shows; a moved note's file stays
    }
  } else {
    const std::string& why = std::get<written::Failed>(answer).text;
    // A failed move is logged without a notice, while a failed edit or program write is shown to
    // the user.
    if (std::holds_alternative<host_save::Moved>(save)) {
      diag::warn(kLog, "note not moved to the host", {{"node", id.value}, {"error", why}});
    } else {
      if (open && std::holds_alternative<host_save::Edit>(save)) open->saving = false;
      show_notice(not_saved(title, why));
    }
  }
  redraw();
}

// No revision is compared, so whatever the note held is replaced. On a remote canvas success means
// only that the write was started; a later failure appears as a notice from host_note_saved.
std::expected<void, std::string> Notes::write_note(NodeId id, std::string text) {
  if (document().is_remote()) {
    save_on_host(id, std::move(text), std::nullopt, host_save::Show{});
    return {};
  }
  auto file = note_file(id);
  if (!file) return std::unexpected(file.error());
  if (auto done = sys::write_private(*file, text); !done) return std::unexpected(done.error().text());
  views_.note_texts.erase(id);  // the next load reads it
  note_book_.reads.erase(id);
  return {};
}

// An open edit wins, with its unsaved changes. Otherwise the stored text comes before the shown
// one, which serves when the host's copy is not held or the local file cannot be read. Empty means
// that no text is known yet, which differs from an empty note.
std::optional<std::string> Notes::note_text_now(NodeId id) const {
  if (auto edit = views_.note_edits.find(id); edit != views_.note_edits.end()) {
    return edit->second.edit.content();
  }
  const auto shown = [&]() -> std::optional<std::string> {
    auto it = views_.note_texts.find(id);
    return it != views_.note_texts.end() ? std::optional(it->second) : std::nullopt;
  };
  if (document().is_remote()) {
    if (auto it = views_.host_notes.find(id); it != views_.host_notes.end()) return it->second.text;
    return shown();
  }
  auto file = note_file(id);
  if (!file) return shown();
  auto bytes = note_local::read_bytes(*file);
  if (!bytes) return shown();
  return text::lossy_utf8(*bytes);
}

}  // namespace korvale_desktop::canvas
