// The lines a project file node shows: a window of the file's text,
// numbered by place in the whole file, or of a diff, coloured by each
// line's start; and the short texts of file nodes (size, badge letter).
//
//   auto lines = file_lines::text_lines(file.text, 40, 20);  // numbered 41..60
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "korvale-desktop/canvas/paint/frame/frame.h"

namespace korvale_desktop::canvas::file_lines {

// Every tab as four blanks.
std::string expand_tabs(std::string_view text);
node_views::LineKind diff_kind(std::string_view line);
// Lines split at LF (a CR before it dropped, a final LF starting no line),
// `skip` lines left out from the top and at most `take` kept.
std::vector<node_views::FileLine> text_lines(std::string_view text, size_t skip, size_t take);
std::vector<node_views::FileLine> diff_lines(std::string_view diff, size_t skip, size_t take);
// "1 byte", "12 bytes", "2 KB", "5.0 MB", "20 MB", "3.0 GB".
std::string size_text(uint64_t bytes);
// The extension in capitals, "" without one.
std::string extension_label(std::string_view path);

}  // namespace korvale_desktop::canvas::file_lines
