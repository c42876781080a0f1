// What reaches a note or project file edited in place: the edit wrapper
// every step goes through, the keys, vertical moves over wrapped rows, the
// clipboard, the input method, and ending the edit with a save.
#include <algorithm>
#include <cmath>
#include <utility>

#include "korvale-desktop/canvas/files/files.h"
#include "korvale-desktop/canvas/notes/in_place_edit/edit_keys.h"
#include "korvale-desktop/canvas/notes/in_place_edit/edit_rows.h"
#include "korvale-desktop/canvas/notes/notes.h"
#include "platform/gui/utf16.h"
#include "ui_kit/unicode.h"

namespace korvale_desktop::canvas {

using model::NodeKind;
namespace ta = ui_kit::text_area;

// Runs the action on the node's text, then brings the state around it up to date: dirty flag,
// scroll, remembered x, unsaved set and paint. Changing an area without it leaves these stale;
// move_vertically does the same work itself. The action runs before the call returns, or not at
// all when there is no edit.
void Notes::edit_text(NodeId id, const std::function<void(ta::TextArea&)>& action) {
  if (auto it = views_.note_edits.find(id); it != views_.note_edits.end()) {
    file_nodes::NoteEdit& note = it->second;
    action(note.edit.area);
    note.edit.recompute();
    // The next wrap brings the caret's row into view.
    note.reveal = true;
    // A step that is not a vertical row move ends the run of such moves, so the next Up or Down
    // measures its x afresh.
    note.goal_x.reset();
    set_unsaved(id, note.edit.dirty);
  } else {
    auto found = file_state().files.find(id);
    if (found == file_state().files.end() || !found->second.edit) return;
    file_nodes::FileState& file = found->second;
    action(file.edit->area);
    file.edit->recompute();
    file.goal_x.reset();
    // A project file scrolls to the caret at once, while a note waits for its next wrap.
    reveal_file_caret(id);
    set_unsaved(id, file.edit->dirty);
  }
  redraw();
}

// Does one key's step on the node being edited. It never touches the clipboard itself: text to
// copy goes out in the result, and paste only asks the caller to bring the text in through
// paste(). A key that maps to no step stays unhandled.
Notes::TextKeyResult Notes::text_key(const gui::Keystroke& key) {
  TextKeyResult out;
  const auto id = views_.in_place_edit;
  if (!id) return out;
  // The edited node went (deleted, or the document replaced): editing ends.
  if (document().find_node(*id) == nullptr) {
    // Nothing is saved on this way out, and the key counts as unhandled.
    views_.in_place_edit.reset();
    views_.selecting.reset();
    return out;
  }
  const auto action = edit::key_action(key);
  if (!action) return out;
  out.handled = true;
  const bool extend = action->extend;
  auto run = [&](const std::function<void(ta::TextArea&)>& f) { edit_text(*id, f); };
  auto caret_to = [extend](ta::TextArea& a, std::uint64_t at) {
    a.goal_column.reset();
    a.cursor = at;
    if (!extend) a.anchor = at;
  };
  using edit::KeyStep;
  switch (action->step) {
    case KeyStep::Copy:
      // Copying changes nothing, so it goes round edit_text and keeps the scroll and the
      // remembered x.
      if (auto ref = edit_ref(*id)) out.clipboard = ref->first->area.copy();
      break;
    case KeyStep::Save:
      save_text(*id);
      break;
    case KeyStep::Paste:
      out.paste = true;
      break;
    case KeyStep::Cut: {
      std::string cut;
      run([&](ta::TextArea& a) { cut = a.cut(); });
      // A cut that took nothing leaves the clipboard's content alone.
      if (!cut.empty()) out.clipboard = std::move(cut);
      break;
    }
    case KeyStep::Redo:
      run([](ta::TextArea& a) { a.redo(); });
      break;
    case KeyStep::Undo:
      run([](ta::TextArea& a) { a.undo(); });
      break;
    case KeyStep::SelectAll:
      run([](ta::TextArea& a) {
        a.goal_column.reset();
        a.select_all();
      });
      break;
    case KeyStep::Up:
    case KeyStep::Down:
      // Not through run: edit_text would reset goal_x, which a run of Up and Down needs.
      move_vertically(*id, action->step == KeyStep::Up ? -1 : 1, extend);
      break;
    case KeyStep::Indent:
      run([](ta::TextArea& a) { a.tab(); });
      break;
    case KeyStep::Outdent:
      run([](ta::TextArea& a) { a.outdent(); });
      break;
    case KeyStep::TextStart:
      run([&](ta::TextArea& a) { caret_to(a, 0); });
      break;
    case KeyStep::LineStart:
      run([&](ta::TextArea& a) { a.home(extend); });
      break;
    case KeyStep::TextEnd:
      run([&](ta::TextArea& a) { caret_to(a, a.text.size()); });
      break;
    case KeyStep::LineEnd:
      run([&](ta::TextArea& a) { a.end(extend); });
      break;
    case KeyStep::WordLeft:
      run([&](ta::TextArea& a) { caret_to(a, ta::word_left_of(a.text, a.cursor)); });
      break;
    case KeyStep::Left:
      run([&](ta::TextArea& a) { a.left(extend); });
      break;
    case KeyStep::WordRight:
      run([&](ta::TextArea& a) { caret_to(a, ta::word_right_of(a.text, a.cursor)); });
      break;
    case KeyStep::Right:
      run([&](ta::TextArea& a) { a.right(extend); });
      break;
    case KeyStep::Newline:
      run([](ta::TextArea& a) { a.newline(); });
      break;
    case KeyStep::Leave:
      leave_edit();
      out.left = true;
      break;
    case KeyStep::PageUp:
    case KeyStep::PageDown: {
      const model::StoredNode* node = document().find_node(*id);
      const bool note = node != nullptr && node->kind == NodeKind::MarkdownNote;
      // The page follows the node's height and the edit scale, so a taller note pages further.
      const long raw =
          node == nullptr ? 1 : edit::raw_rows(node->height, note ? edit::kNoteBox : edit::kFileBox, edit_scale(*id));
      const long page = edit::page_size(raw);
      // Moves through the area's own vertical(), by logical lines, whereas Up and Down go over the
      // wrapped rows.
      run([&](ta::TextArea& a) { a.vertical(action->step == KeyStep::PageUp ? -page : page, extend); });
      break;
    }
    case KeyStep::DeleteWordForward:
      run([](ta::TextArea& a) { a.delete_word_forward(); });
      break;
    case KeyStep::Delete:
      run([](ta::TextArea& a) { a.del(); });
      break;
    case KeyStep::DeleteWordBack:
      run([](ta::TextArea& a) { a.delete_word_back(); });
      break;
    case KeyStep::Backspace:
      run([](ta::TextArea& a) { a.backspace(); });
      break;
  }
  return out;
}

void Notes::move_vertically(NodeId id, long rows, bool extend) {
  const float cell = mono_cell();
  // The rows must match the present text before the caret is looked up in them.
  wrap_file(id, cell);
  // Over the wrapped rows, a note's or a project file's, keeping the x the
  // caret had before the first of a run of moves.
  file_nodes::FileEdit* buffer = nullptr;
  std::optional<float>* goal_x = nullptr;
  if (auto note = views_.note_edits.find(id); note != views_.note_edits.end()) {
    buffer = &note->second.edit;
    goal_x = &note->second.goal_x;
  } else if (auto file = file_state().files.find(id); file != file_state().files.end() && file->second.edit) {
    buffer = &*file->second.edit;
    goal_x = &file->second.goal_x;
  }
  const std::vector<file_nodes::NoteRow>* shown = current_rows(id);
  if (buffer == nullptr || shown == nullptr) {
    // Rows not made yet: logical lines.
    edit_text(id, [&](ta::TextArea& a) { a.vertical(rows, extend); });
    return;
  }
  ta::TextArea& a = buffer->area;
  // The first move of a run measures the caret's x and later ones reuse it: from column 20 through
  // a row of 5 characters, the next long row gets the caret back at column 20.
  const float goal = goal_x->value_or(edit::caret_x(a.text, *shown, a.cursor, cell));
  const std::uint64_t at = edit::row_move(a.text, *shown, a.cursor, rows, goal, cell);
  a.cursor = at;
  if (!extend) a.anchor = at;
  // From here on this repeats edit_text's upkeep, except that the goal x is kept instead of reset.
  buffer->recompute();
  *goal_x = goal;
  if (auto note = views_.note_edits.find(id); note != views_.note_edits.end()) {
    note->second.reveal = true;
  } else {
    // The entry was found above and nothing here removes it, so at() finds it again.
    file_nodes::FileState& file = file_state().files.at(id);
    file.scroll = edit::keep_in_view(file.scroll, edit::row_of(file.rows, at), visible_rows(id));
  }
  set_unsaved(id, buffer->dirty);
  redraw();
}

void Notes::paste(std::string_view text) {
  const auto id = views_.in_place_edit;
  if (!id || text.empty()) return;
  // Edited text never holds a CR: clipboard line ends become LF.
  const std::string clean = ta::normalize(text);
  edit_text(*id, [&](ta::TextArea& a) { a.insert(clean); });
}

// Takes the input method's final text, which replaces the composition under way. Unlike paste, it
// lets an empty text through, so that one still reaches the area.
void Notes::commit_text(std::string_view text) {
  const auto id = views_.in_place_edit;
  if (!id) return;
  const std::string clean = ta::normalize(text);
  edit_text(*id, [&](ta::TextArea& a) { a.commit(clean); });
}

// The composition is put into the edited text itself, so rows and caret take it into account
// before it is committed.
void Notes::mark_text(std::string_view text) {
  const auto id = views_.in_place_edit;
  if (!id) return;
  const std::string clean = ta::normalize(text);
  edit_text(*id, [&](ta::TextArea& a) { a.set_marked(clean); });
}

void Notes::unmark_text() {
  const auto id = views_.in_place_edit;
  if (!id) return;
  edit_text(*id, [](ta::TextArea& a) { a.commit_marked(); });
}

// The marked range is in bytes, but the answer is in UTF-16 units: a lone "ん" is 3 bytes and gives
// 1. An empty range counts as no composition.
std::optional<std::size_t> Notes::marked_length() const {
  const auto id = views_.in_place_edit;
  const auto ref = id ? edit_ref(*id) : std::nullopt;
  if (!ref || !ref->first->area.marked) return std::nullopt;
  const ta::TextArea& a = ref->first->area;
  const auto& m = *a.marked;
  if (m.end <= m.start) return std::nullopt;
  return gui::utf16_length(std::string_view(a.text).substr(m.start, m.end - m.start));
}

// Starts a save only for changed text and only when none is under way for that node, so calling it
// repeatedly is harmless. A node with a note edit never reaches the file branch.
void Notes::save_text(NodeId id) {
  if (auto it = views_.note_edits.find(id); it != views_.note_edits.end()) {
    if (it->second.edit.dirty && !it->second.edit.saving) save_note_edit(id);
    return;
  }
  auto it = file_state().files.find(id);
  if (it != file_state().files.end() && it->second.edit && it->second.edit->dirty && !it->second.edit->saving) {
    deps_.files.save_file_edit(id);
  }
}

// Hands the editor's scroll to the reading view as a line number, since wrapped rows are the
// editor's own. In "hello\nworld" a top row starting at byte 6 has one line end before it, so
// top_line is 1.
void Notes::read_where_edited(NodeId id) {
  auto edit = views_.note_edits.find(id);
  if (edit == views_.note_edits.end()) return;
  const file_nodes::NoteEdit& note = edit->second;
  if (note.rows.empty()) return;
  const std::uint64_t start = note.rows[std::min<std::size_t>(note.scroll, note.rows.size() - 1)].start;
  const std::string& text = note.edit.area.text;
  // The clamp keeps the iterator inside the text if the rows were made for a longer one.
  const auto upto = text.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(start, text.size()));
  note_read(id)->top_line = static_cast<std::size_t>(std::count(text.begin(), upto, '\n'));
}

// The reverse way: the line seen at the top while reading becomes the editor's first row. seen_top
// is emptied even when no edit exists, so one reading place is used at most once.
void Notes::edit_where_read(NodeId id) {
  const std::optional<std::size_t> seen = std::exchange(note_read(id)->seen_top, std::nullopt);
  auto edit = views_.note_edits.find(id);
  if (!seen || edit == views_.note_edits.end()) return;
  wrap_note(id, mono_cell());
  file_nodes::NoteEdit& note = edit->second;
  const std::string& text = note.edit.area.text;
  std::uint64_t at = 0;
  for (std::size_t line = 0; line < *seen; ++line) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  // A long line fills several rows, so the line's offset is looked up in the rows and its number
  // is not used as the scroll.
  note.scroll = static_cast<std::uint32_t>(edit::row_of(note.rows, at));
  // Drops the part of a row left over from earlier wheel turns, which belonged to the old scroll.
  note.wheel_rest = 0;
  wrap_note(id, mono_cell());  // no further than its last rows
}

// Ends the edit from the keyboard: place and text are kept first, then the ids are cleared. The
// edit entry itself stays, so a save can go on after this returns.
void Notes::leave_edit() {
  const auto id = views_.in_place_edit;
  if (!id) return;
  read_where_edited(*id);
  save_text(*id);
  views_.in_place_edit.reset();
  views_.selecting.reset();
  // A node deleted meanwhile cannot be selected, but the edit still ends.
  if (document().find_node(*id) != nullptr) deps_.controller.select_only(*id);
  redraw();
}


// Only stops the node from being the one edited; its edit entry and the unsaved set are left as
// they are, and nothing is saved.
void Notes::drop_edit(NodeId id) {
  if (views_.in_place_edit == id) views_.in_place_edit.reset();
}

// Keeps unsaved_ in step with the dirty flag after each edit. Repeated calls with the same value
// change nothing.
void Notes::set_unsaved(NodeId id, bool unsaved) {
  if (unsaved) {
    unsaved_.insert(id);
  } else {
    unsaved_.erase(id);
  }
}

}  // namespace korvale_desktop::canvas
