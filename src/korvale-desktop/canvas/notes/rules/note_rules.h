// The pure rules of note nodes, shared by the view's note code and its
// tests: where a local note's file lies, how tall a fresh note grows for
// its text, and the file name a note is saved under by default.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "model/node.h"

namespace korvale_desktop::canvas::file_nodes {

// The suggested file name of a note saved as a file: characters a file
// system refuses replaced, white space collapsed, at most 120 characters
// before ".md", a reserved device name prefixed with "Note ", and "Note.md"
// for nothing left.
std::string note_file_name(std::string_view title);

}  // namespace korvale_desktop::canvas::file_nodes

namespace korvale_desktop::canvas::note_rules {

// The local file of a note: "workspaces/{workspace}/{name}" under
// `state_dir`, the name being the node's note_path or
// "notes/{canvas}/{node}.md", `canvas_key` being "{workspace}:{canvas}".
// Every part must stay inside its folder and pass through no symbolic link;
// "no canvas id" without a ":".
std::expected<std::filesystem::path, std::string> local_file(const std::filesystem::path& state_dir,
                                                             std::string_view canvas_key, model::NodeId node,
                                                             const std::optional<std::string>& note_path);

// The text scale of a note (its size over the medium size) and the width
// of one character at scale 1.
float text_scale(const model::StoredNode& node);
float char_width(const model::StoredNode& node);

// The height a note needs to show `text` at its width, at most 960 and a
// multiple of 24; headings count without their "#" marks. The rows are
// estimated from the characters of each line, for where no text system
// measures them.
float grown_height(const model::StoredNode& node, std::string_view text);
// The same for text the reading view wraps into `rows` rows `row_height`
// high.
float grown_height(std::uint64_t rows, double row_height);

}  // namespace korvale_desktop::canvas::note_rules
