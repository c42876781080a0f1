// Beginning an in-place edit of a note or project file, and where a press
// lands in its text.
#include <cmath>

#include <fmt/format.h>

#include "files/revision.h"
#include "korvale-desktop/canvas/files/files.h"
#include "korvale-desktop/canvas/notes/in_place_edit/edit_rows.h"
#include "korvale-desktop/canvas/notes/notes.h"
#include "platform/text/utf8.h"
#include "store/file_io.h"
#include "ui_kit/unicode.h"

namespace korvale_desktop::canvas {

// Edits live in two places: a note's in views_.note_edits, a project file's inside its entry here.
// The lookups below try the notes first.
FileViews& Notes::file_state() const { return deps_.files.views(); }

using model::NodeKind;
namespace ta = ui_kit::text_area;

// The pointers lead into the map entries themselves, so they hold only until that entry or its
// edit is removed. The last field is true for a note and false for a project file.
std::optional<Notes::EditAccess> Notes::edit_mut(NodeId id) {
  if (auto it = views_.note_edits.find(id); it != views_.note_edits.end()) {
    return EditAccess{&it->second.edit, &it->second.scroll, true};
  }
  if (auto it = file_state().files.find(id); it != file_state().files.end() && it->second.edit) {
    return EditAccess{&*it->second.edit, &it->second.scroll, false};
  }
  return std::nullopt;
}

// The edit is a pointer into the live entry, but the scroll is a copy: a caller that changes the
// scroll must not go on using the pair.
std::optional<std::pair<const file_nodes::FileEdit*, std::uint32_t>> Notes::edit_ref(NodeId id) const {
  if (auto it = views_.note_edits.find(id); it != views_.note_edits.end()) {
    return std::pair{&it->second.edit, it->second.scroll};
  }
  if (auto it = file_state().files.find(id); it != file_state().files.end() && it->second.edit) {
    return std::pair{&*it->second.edit, it->second.scroll};
  }
  return std::nullopt;
}

namespace {

// A local note file read whole, here and now; a file that cannot be read
// (one never saved) opens empty with the revision of no bytes. Bytes that
// are not UTF-8 give none: their lossy text would replace them on the
// next save.
std::optional<files::TextFile> read_note_file(const std::filesystem::path& path) {
  auto bytes = store::read_file(path);
  if (!bytes || !*bytes) return files::TextFile{"", files::revision("")};
  if (!text::is_valid_utf8(**bytes)) return std::nullopt;
  // Text and revision come from the same bytes, so the revision describes exactly what the edit
  // starts from.
  return files::TextFile{**bytes, files::revision(**bytes)};
}

}  // namespace

// Makes in_place_edit point at the node, creating its edit first if it has none. Each refusal
// returns before in_place_edit is set, so a false result leaves the node under edit unchanged.
bool Notes::begin_edit(NodeId id) {
  const model::StoredNode* node = document().find_node(id);
  auto& views = views_;
  if (node != nullptr && node->kind == NodeKind::MarkdownNote) {
    if (read_only()) return false;
    // Leaving an edit does not erase its entry, so a note entered again carries on with the same
    // text and caret, unsaved changes included. Only a note without an entry is read here.
    if (!views.note_edits.contains(id)) {
      std::optional<files::TextFile> text;
      if (document().is_remote()) {
        if (deps_.hub.read_only()) return false;
        auto host = views.host_notes.find(id);
        // A remote note can be edited only once its text has arrived in host_notes; there is no
        // local file to fall back on.
        if (host == views.host_notes.end()) return false;
        text = host->second;
      } else {
        auto path = note_file(id);
        if (!path) return false;
        text = read_note_file(*path);
        if (!text) {
          show_notice(fmt::format("{} is not UTF-8 text, so it can't be edited here", node->title));
          return false;
        }
      }
      views.note_edits.emplace(id, file_nodes::NoteEdit(file_nodes::FileEdit(*text)));
      // Wrapped before the scroll is set to 0, so whatever row the wrap scrolled to does not
      // stand.
      wrap_note(id, mono_cell());
      // A new edit shows the note from its top, unless it was read.
      views.note_edits.at(id).scroll = 0;
    } else if (document().is_remote() && deps_.hub.read_only()) {
      // The same refusal for an edit kept from earlier, which skipped the check in the branch
      // above.
      return false;
    }
    // Where the reader was, the editor opens: the line at the top stays.
    edit_where_read(id);
    views.in_place_edit = id;
    redraw();
    return true;
  }
  if (deps_.files.file_nodes_blocked()) return false;
  auto state = file_state().files.find(id);
  // A project file needs its text loaded and mode 0; the edit is made from that loaded text, not
  // from a fresh read.
  if (node == nullptr || state == file_state().files.end() || !state->second.text || state->second.mode != 0) {
    return false;
  }
  if (!state->second.edit) {
    state->second.edit.emplace(*state->second.text);
    wrap_file(id, mono_cell());
  }
  views.in_place_edit = id;
  file_state().entered_file = id;
  redraw();
  return true;
}

// Begins an edit without a press, so there is no point to place the caret by and the rows on show
// decide. False means no text edit began, though a file node has still been entered.
bool Notes::enter_edit(NodeId id) {
  const model::StoredNode* node = document().find_node(id);
  if (node == nullptr) return false;
  const bool file = node->kind == NodeKind::FileTree || node->kind == NodeKind::ProjectFile;
  // For a file tree the test stops before begin_edit, so a tree is entered but never edited.
  if (node->kind == NodeKind::FileTree || !begin_edit(id)) {
    // Entered, its rows take the wheel.
    if (file) {
      file_state().entered_file = id;
      redraw();
    }
    return false;
  }
  if (node->kind == NodeKind::MarkdownNote) {
    // A caret out of sight goes where the reader is: the first row shown,
    // so that typing does not move the text away.
    const file_nodes::NoteEdit& note = views_.note_edits.at(id);
    const std::size_t row = note.rows.empty() ? 0 : edit::row_of(note.rows, note.edit.area.cursor);
    // With scroll 10 and nine visible rows, rows 10 to 18 are on show: a caret on row 12 stays,
    // one on row 9 or 19 goes to the start of row 10.
    if (!note.rows.empty() && (row < note.scroll || row >= note.scroll + visible_rows(id))) {
      // The scroll can lie past the end when the rows have become fewer, so it is held to the last
      // row.
      const std::uint64_t top = note.rows[std::min<std::size_t>(note.scroll, note.rows.size() - 1)].start;
      edit_text(id, [top](ta::TextArea& a) {
        a.goal_column.reset();
        a.cursor = top;
        a.anchor = top;
      });
    }
  }
  if (node->kind == NodeKind::ProjectFile) {
    // The caret goes where the reader was: the first row shown.
    const file_nodes::FileState& file = file_state().files.at(id);
    const std::uint32_t first = file.scroll;
    // Without a wrapped row at that index, the scroll is taken as a logical line number instead.
    const std::optional<std::uint64_t> row_start =
        first < file.rows.size() ? std::optional(file.rows[first].start) : std::nullopt;
    // Unlike a note's, a project file's caret moves even when it was in view, and the selection
    // collapses with it.
    edit_text(id, [first, row_start](ta::TextArea& a) {
      a.goal_column.reset();
      const std::uint64_t at = ui_kit::unicode::floor(a.text, row_start.value_or(a.line_range(first).first));
      a.cursor = at;
      a.anchor = at;
    });
  }
  return true;
}

// Turns a point in canvas coordinates into a byte offset in the edited text: first the row, from y
// and the scroll, then the place within it, from x. Gives nothing when the node has no edit;
// points outside the text clamp to its nearest end or row.
std::optional<std::uint64_t> Notes::text_offset_at(NodeId id, app_core::Point point) const {
  const model::StoredNode* node = document().find_node(id);
  if (node == nullptr || (node->kind != NodeKind::MarkdownNote && node->kind != NodeKind::ProjectFile)) {
    return std::nullopt;
  }
  const auto ref = edit_ref(id);
  if (!ref) return std::nullopt;
  const ta::TextArea& area = ref->first->area;
  const std::uint32_t scroll = ref->second;
  const bool note = node->kind == NodeKind::MarkdownNote;
  const float scale = edit_scale(id);
  const edit::TextBox& box = note ? edit::kNoteBox : edit::kFileBox;
  const float x = point.x - (node->x + box.left);
  // With the note at y 100, a text top of 40, rows of 20 and scale 1, a press at y 165 gives (165
  // - 140) / 20 = 1.25, so row 1 below the scroll.
  const float rf = std::floor((point.y - (node->y + box.top)) / (edit::kRowHeight * scale));
  // Converting an infinity or NaN to long is undefined, so such a value, as from a scale of 0,
  // stops here.
  if (!std::isfinite(rf)) return std::nullopt;
  const long r = static_cast<long>(rf);
  const float cell = mono_cell() * scale;
  const std::string_view text = area.text;
  // The offset within one row or line of text under x.
  auto within = [&](std::string_view row) -> std::size_t {
    // Written as a negation so that a NaN x also gives the row's start, like a press left of the
    // text.
    if (!(x > 0) || row.empty()) return 0;
    // The x is matched against the row with its tabs expanded, as it is seen; unexpand turns that
    // index back into one of the stored text.
    return edit::unexpand(row, edit::closest_index(edit::expand_tabs(row), x, cell));
  };
  if (const std::vector<file_nodes::NoteRow>* rows = current_rows(id)) {
    // A press above the text box lands on the first row shown, not on a row scrolled out above it.
    if (r < 0) return scroll < rows->size() ? (*rows)[scroll].start : 0;
    const std::size_t index = scroll + static_cast<std::size_t>(r);
    if (index >= rows->size()) return text.size();
    const file_nodes::NoteRow& row = (*rows)[index];
    const std::string_view row_text = text.substr(row.start, row.end - row.start);
    std::size_t at = within(row_text);
    // A soft-wrapped row's end is the next row's start.
    if (at >= row_text.size() && !row.ends_line && !row_text.empty()) {
      // Going back one character keeps the caret on the row pressed. In a 12-byte row ending in a
      // three-byte character, 11 floors to 9, that character's start.
      at = ui_kit::unicode::floor(row_text, row_text.size() - 1);
    }
    return row.start + at;
  }
  const std::size_t lines = area.line_count();
  // Needs line_count() to be at least 1, since lines - 1 is unsigned.
  if (r < 0) return area.line_range(std::min<std::size_t>(scroll, lines - 1)).first;
  const std::size_t line = scroll + static_cast<std::size_t>(r);
  if (line >= lines) return text.size();
  const auto [start, end] = area.line_range(line);
  return start + within(text.substr(start, end - start));
}

void Notes::start_editing(NodeId id, int clicks, bool extend, app_core::Point point) {
  if (!begin_edit(id)) return;
  // Set only once the edit has begun; drag_text extends the selection of this node.
  views_.selecting = id;
  // A file read again since the last paint is wrapped anew first.
  wrap_file(id, mono_cell());
  const auto offset = text_offset_at(id, point);
  if (!offset) return;
  edit_text(id, [&](ta::TextArea& a) {
    const std::uint64_t at = ui_kit::unicode::floor(a.text, std::min<std::uint64_t>(*offset, a.text.size()));
    if (clicks <= 1) {
      a.goal_column.reset();
      a.cursor = at;
      // With extend the anchor stays, so the selection runs from the old anchor to the press.
      if (!extend) a.anchor = at;
    } else if (clicks == 2) {
      a.select_word_at(at);
    } else {
      const auto [start, end] = a.line_range(a.line_of(at));
      a.goal_column.reset();
      a.anchor = start;
      // Takes the line end along when there is one: in "hello\nworld" a triple click on the first
      // line selects 0 to 6, on the last 6 to 11.
      a.cursor = end < a.text.size() ? end + 1 : end;
    }
  });
}

void Notes::press_node(std::optional<NodeId> id, int clicks, bool extend, app_core::Point point) {
  auto& views = views_;
  const std::optional<NodeId> before = views.in_place_edit;
  // Cleared before the press is handled, so a press that begins no edit ends the old one;
  // start_editing sets it again when the press is in a note's text.
  views.in_place_edit.reset();
  file_state().entered_file.reset();
  const model::StoredNode* node = id ? document().find_node(*id) : nullptr;
  if (node != nullptr && (node->kind == NodeKind::FileTree || node->kind == NodeKind::ProjectFile)) {
    file_state().entered_file = node->id;
    deps_.files.file_node_click(node->id, clicks, point);
  } else if (node != nullptr && node->kind == NodeKind::MarkdownNote) {
    start_editing(node->id, clicks, extend, point);
  }
  // A press in the node already being edited leaves the id the same, so moving the caret does not
  // save. Otherwise the old node's reading place and text are kept, by id, even though it is no
  // longer the one edited.
  if (before && views.in_place_edit != before) {
    read_where_edited(*before);
    save_text(*before);
  }
  redraw();
}

void Notes::drag_text(app_core::Point point) {
  const auto id = views_.selecting;
  // press_node does not clear selecting, so it can name a node whose edit has ended; the
  // comparison keeps a drag from changing that text.
  if (!id || views_.in_place_edit != id) return;
  wrap_file(*id, mono_cell());
  const auto offset = text_offset_at(*id, point);
  if (!offset) return;
  edit_text(*id, [&](ta::TextArea& a) {
    a.goal_column.reset();
    // Only the cursor moves: the anchor set by the press stays the fixed end of the selection.
    a.cursor = ui_kit::unicode::floor(a.text, std::min<std::uint64_t>(*offset, a.text.size()));
  });
}

// Gives the caret's cell in canvas coordinates, not clipped to the node: a caret scrolled out of
// view yields a rectangle above or below the text box.
std::optional<app_core::Rect> Notes::edit_caret() const {
  const auto id = views_.in_place_edit;
  const model::StoredNode* node = id ? document().find_node(*id) : nullptr;
  const auto ref = id ? edit_ref(*id) : std::nullopt;
  if (node == nullptr || !ref) return std::nullopt;
  const ta::TextArea& area = ref->first->area;
  const bool note = node->kind == NodeKind::MarkdownNote;
  const float scale = edit_scale(*id);
  const edit::TextBox& box = note ? edit::kNoteBox : edit::kFileBox;
  std::size_t row = 0;
  std::uint64_t row_start = 0;
  if (const std::vector<file_nodes::NoteRow>* rows = current_rows(*id)) {
    row = edit::row_of(*rows, area.cursor);
    row_start = (*rows)[row].start;
  } else {
    row = area.line_of(area.cursor);
    row_start = area.line_range(row).first;
  }
  // Subtracted as signed numbers: row 3 with scroll 5 is -2, where unsigned values would wrap
  // round.
  const long shown = static_cast<long>(row) - static_cast<long>(ref->second);
  const std::string_view text = area.text;
  const float cell = mono_cell() * scale;
  // Both arguments are relative to the row: a caret at byte 9 in a row starting at byte 6 is
  // measured over the row's first 3 bytes.
  const float cells = static_cast<float>(edit::cells_to(text.substr(row_start), area.cursor - row_start));
  return app_core::Rect{node->x + box.left + cells * cell,
                        node->y + box.top + static_cast<float>(shown) * edit::kRowHeight * scale, cell,
                        edit::kRowHeight * scale};
}

}  // namespace korvale_desktop::canvas
