// The note and file part of node frames: what each note, file tree and
// project file says in this frame, placeholders included, cut to the rows
// that fit the node.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "korvale-desktop/canvas/file_nodes/source.h"
#include "korvale-desktop/canvas/file_nodes/tree_rows.h"
#include "korvale-desktop/canvas/paint/frame_build/edit_rows.h"
#include "korvale-desktop/canvas/paint/frame_build/file_lines.h"
#include "korvale-desktop/canvas/paint/frame_build/frame_build.h"

namespace korvale_desktop::canvas::paint {

namespace {

using node_views::FileContent;
using node_views::MediaContent;
using node_views::NodeFrame;
using node_views::TextContent;
using node_views::TreeContent;

// Rows of 20 units below the title bar (32), the band (26) and a margin.
size_t file_rows(const model::StoredNode& n) {
  // Rounded down, so a row that only partly fits isn't counted, and held at 0 because a negative
  // float can't be turned into a size_t. A node 200 high gives (200 − 66) / 20 = 6.7, so 6 rows.
  return static_cast<size_t>(std::max(0.0f, std::floor((n.height - 32 - 26 - 8) / 20)));
}

// An empty string counts as blank too, so an empty diff gets a message instead of an empty list of
// lines.
bool blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

void note_part(const model::StoredNode& n, const FileNodeData& d, NodeFrame& f) {
  f.note_look = note_look::of(n, d.note_defaults);
  if (d.note_text) f.text = *d.note_text;
  f.note_read = d.read;
  // The edit's rows stay on show after editing ends for as long as they are dirty, so unsaved
  // words don't vanish from the node.
  if (d.note_edit == nullptr || !(d.editing || d.note_edit->edit.dirty)) return;
  const file_nodes::NoteEdit& e = *d.note_edit;
  // A scale of 0 or less becomes 1, which keeps the row count below from dividing by zero.
  const float s = d.edit_scale > 0 ? d.edit_scale : 1;
  // A row is 20 units times the scale: a note 204 high has 160 units left for rows, 8 of them at
  // scale 1 and 4 at scale 2.
  const auto count = static_cast<size_t>(std::max(0.0f, std::floor((n.height - 32 - 8 - 4) / (s * 20))));
  edit_rows::Shown shown = edit_rows::visible(e.edit.area, e.rows, e.scroll, count, d.editing);
  node_views::NoteEditFrame ef;
  ef.caret_state = shown.caret_state;
  ef.spans = std::move(shown.spans);
  ef.lines = std::move(shown.lines);
  // Stale is asked first, so an edit that is both stale and dirty reports the agent's change.
  if (e.edit.stale) {
    ef.status = "Changed by an agent";
  } else if (e.edit.dirty) {
    ef.status = "Unsaved";
  }
  f.note_edit = std::move(ef);
}

// The message and the rows are worked out apart. The first cause that fits gives the message,
// while the rows are walked whenever there is a tree, so a blocked node can carry both.
void tree_part(const model::StoredNode& n, const FileNodeData& d, NodeFrame& f) {
  TreeContent t;
  t.label = tree_label(n, d.folder, d.folder_name);
  t.entered = d.entered;
  if (d.blocked) {
    t.message = d.blocked;
  } else if (d.tree == nullptr) {
    t.message = "Reading files…";
  } else if (!d.tree->listings.empty()) {
    // The empty key is the root's own listing. The tree's error is looked at only while there are
    // no listings at all, so files already read stay on show without it.
    const auto root = d.tree->listings.find("");
    if (root != d.tree->listings.end() && root->second.entries.empty()) t.message = "This folder is empty.";
  } else if (d.tree->error) {
    t.message = d.tree->error;
  } else {
    t.message = "Reading files…";
  }
  if (d.tree != nullptr) {
    std::vector<file_nodes::TreeRow> rows;
    file_nodes::tree_rows::walk(*d.tree, n.file_tree_expanded, "", 0, rows);
    // Clamping the scroll first keeps the subtraction on the next line from wrapping below zero.
    // With 10 rows and room for 6, a scroll of 8 takes the last 2 and a scroll of 15 takes none.
    const size_t skip = std::min<size_t>(d.tree->scroll, rows.size());
    const size_t take = std::min(file_rows(n), rows.size() - skip);
    t.rows.assign(std::make_move_iterator(rows.begin() + static_cast<long>(skip)),
                  std::make_move_iterator(rows.begin() + static_cast<long>(skip + take)));
  }
  f.content = FileContent{std::move(t)};
}

// The node must have a file path, as it is read here without a check; file_part comes here only
// for a path whose kind isn't Text.
MediaContent media_part(const model::StoredNode& n, const FileNodeData& d, file_nodes::MediaKind kind) {
  MediaContent m;
  m.entered = d.entered;
  const std::string& path = *n.project_file_path;
  m.label = file_lines::extension_label(path);
  const file_nodes::Media* media = d.file && d.file->media ? &*d.file->media : nullptr;
  if (media && media->pixels) m.label += fmt::format(" · {} × {}", media->pixels->first, media->pixels->second);
  if (media) m.label += fmt::format(" · {}", file_lines::size_text(media->size));
  if (d.blocked) {
    m.message = d.blocked;
  } else if (d.file && d.file->error) {
    // The binary case stands before the media case, so such a file gets its advice even while its
    // size isn't known yet.
    m.message = d.file->error;
  } else if (kind == file_nodes::MediaKind::Binary) {
    m.message = d.remote_host
                    ? fmt::format("Not a text file. It is on {}, where agents read it at {}.", *d.remote_host, path)
                    : fmt::format("Not a text file. Double-click to open it in its app. Agents read it at {}.", path);
  } else if (media) {
    if (!media->image) m.message = media->message.value_or("This image can't be shown.");
  } else {
    m.message = "Reading…";
  }
  // Set whatever the message says: a blocked node can still hand over a picture that was read.
  if (media) m.image = media->image;
  return m;
}

// The first case that fits decides what is shown; mode and badge are filled in before that, so
// they are there beside a message too.
TextContent text_part(const model::StoredNode& n, const FileNodeData& d) {
  TextContent t;
  t.entered = d.entered;
  const file_nodes::FileState* fs = d.file;
  const size_t count = file_rows(n);
  const size_t scroll = fs ? fs->scroll : 0;
  if (fs) {
    t.mode = fs->mode;
    t.badge = fs->badge;
  }
  if (d.blocked) {
    t.message = d.blocked;
  } else if (!n.project_file_path) {
    t.message = "No file. Open one from a file tree.";
  } else if (fs && fs->error) {
    t.message = fs->error;
  } else if (fs && (fs->mode == 1 || fs->mode == 2) && fs->diff) {
    if (blank(*fs->diff)) {
      t.message = fs->mode == 1 ? "No unstaged changes." : "Nothing staged.";
    } else {
      t.lines = file_lines::diff_lines(*fs->diff, scroll, count);
    }
  } else if (fs && fs->mode == 0 && fs->edit) {
    const file_nodes::FileEdit& e = *fs->edit;
    // One status at most: saving hides stale, and stale hides unsaved.
    if (e.saving) {
      t.status = "Saving…";
    } else if (e.stale) {
      t.status = "Changed on disk";
    } else if (e.dirty) {
      t.status = "Unsaved";
    }
    // The edit's rows, long lines wrapped; a line's number stands on its
    // first row only.
    const bool wrapped = !fs->rows.empty() && fs->rows.back().end <= e.area.text.size();
    // Wrapped rows made for a longer text would reach past the present one. If the last row ends
    // at 120 and the text has 100 bytes, the rows are left aside and plain unwrapped ones are
    // made.
    const std::vector<file_nodes::NoteRow> unwrapped = wrapped ? std::vector<file_nodes::NoteRow>{}
                                                               : edit_rows::line_rows(e.area.text);
    const std::vector<file_nodes::NoteRow>& lines = wrapped ? fs->rows : unwrapped;
    edit_rows::Shown shown = edit_rows::visible(e.area, lines, scroll, count, d.editing);
    t.caret_state = shown.caret_state;
    t.spans = std::move(shown.spans);
    size_t line = 1 + static_cast<size_t>(std::count_if(lines.begin(), lines.begin() + static_cast<long>(shown.first),
                                                        [](const file_nodes::NoteRow& r) { return r.ends_line; }));
    for (size_t i = 0; i < shown.lines.size(); ++i) {
      const size_t row = shown.first + i;
      const bool starts_line = row == 0 || lines[row - 1].ends_line;
      std::optional<size_t> number;
      if (starts_line) number = line;
      // Moved on only after this row took its number, so the next row that starts a line gets the
      // next one.
      if (lines[row].ends_line) ++line;
      t.lines.push_back({number, std::move(shown.lines[i]), node_views::LineKind::Plain});
    }
  } else if (fs && fs->mode == 0 && fs->text) {
    t.lines = file_lines::text_lines(fs->text->text, scroll, count);
    if (fs->text->text.empty()) t.message = "The file is empty. Click here to write in it.";
  } else {
    // Also reached in a diff mode whose diff isn't there yet, even if the file's text is, because
    // the text case asks for mode 0.
    t.message = "Reading…";
  }
  return t;
}

}  // namespace

// The node's own root wins, then the given name, then the last part of the folder's path:
// "/home/me/app/" gives "app". A bare "/" is trimmed to nothing and "~/" to "~", and both end as
// "Project".
std::string tree_label(const model::StoredNode& n, std::string_view folder, std::string_view folder_name) {
  if (n.file_tree_root) return *n.file_tree_root;
  if (!folder_name.empty()) return std::string(folder_name);
  while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.remove_suffix(1);
  const size_t cut = folder.find_last_of("/\\");
  const std::string_view last = cut == std::string_view::npos ? folder : folder.substr(cut + 1);
  if (last.empty() || last == "~") return "Project";
  return std::string(last);
}

void file_part(const model::StoredNode& n, const FileNodeData& d, NodeFrame& f) {
  switch (n.kind) {
    case model::NodeKind::MarkdownNote:
      note_part(n, d, f);
      break;
    case model::NodeKind::FileTree:
      tree_part(n, d, f);
      break;
    case model::NodeKind::ProjectFile: {
      // A node without a path counts as text, so text_part can say that there is no file.
      const auto kind = n.project_file_path ? file_nodes::media_kind(*n.project_file_path) : file_nodes::MediaKind::Text;
      if (kind != file_nodes::MediaKind::Text) {
        f.content = FileContent{media_part(n, d, kind)};
      } else {
        f.content = FileContent{text_part(n, d)};
      }
      break;
    }
    default:
      break;
  }
  // The box starts empty and is held by a shared pointer, so copies of the frame refer to the same
  // one.
  if (d.editing) f.caret = std::make_shared<std::optional<gui::Bounds>>();
}

}  // namespace korvale_desktop::canvas::paint
