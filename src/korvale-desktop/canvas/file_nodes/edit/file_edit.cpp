/*
 * Moves a file's text into the form the area edits, with LF line ends only, and back. Loading
 * notes two facts about the raw text, CR LF and a final line end, and content() restores them from
 * those flags.
 */
#include "korvale-desktop/canvas/file_nodes/edit/file_edit.h"

#include <utility>

namespace korvale_desktop::canvas::file_nodes {
namespace {

bool has_crlf(std::string_view text) { return text.find("\r\n") != std::string_view::npos; }
bool ends_line(std::string_view text) { return !text.empty() && (text.back() == '\n' || text.back() == '\r'); }

}  // namespace

// disk copies the area's normalised text, so area must stay declared before it.
FileEdit::FileEdit(const files::TextFile& file)
    : area(file.text, /*caret_at_end=*/false),
      revision(file.revision),
      disk(area.text),
      crlf(has_crlf(file.text)),
      final_line_end(ends_line(file.text)) {}

void FileEdit::take_disk(const files::TextFile& file) {
  if (file.revision == revision || saving) return;
  if (dirty) {
    // The edits stay based on the revision they started from, so a later
    // save still finds the file changed and refuses.
    stale = true;
    return;
  }
  area.reset(file.text);
  disk = area.text;
  revision = file.revision;
  crlf = has_crlf(file.text);
  final_line_end = ends_line(file.text);
  stale = false;
}

void FileEdit::saved(std::string text, std::string new_revision) {
  saving = false;
  disk = std::move(text);
  revision = std::move(new_revision);
  stale = false;
  recompute();
}

std::string FileEdit::content() const {
  std::string text = area.text;
  // The missing LF is added before the CR pass so that it gets its CR too: "a\nb" with both flags
  // set becomes "a\r\nb\r\n".
  if (final_line_end && !text.empty() && text.back() != '\n') text += '\n';
  if (!crlf) return text;
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace korvale_desktop::canvas::file_nodes
