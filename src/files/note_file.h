#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "files/files_error.h"

// A canvas note kept as a file on the host: read with its content revision,
// written only when it still has the revision the writer read. One lock per
// note file (per path, for this process) holds the comparison and the
// replacement together, so of two writes from one revision exactly one is
// written and the other is told of the conflict.
//
//   auto note = files::note_file::read(path);          // missing: "" and ""
//   auto out = files::note_file::write(path, text, note->revision);
//   if (std::holds_alternative<files::note_file::Conflict>(*out)) …
namespace files::note_file {

inline constexpr std::size_t kNoteLimit = 524'288;

struct NoteText {
  std::string content;
  std::string revision;  // empty when the file does not exist
  friend bool operator==(const NoteText&, const NoteText&) = default;
};

struct Written {
  std::string revision;
};
struct Conflict {};
using WriteOutcome = std::variant<Written, Conflict>;

// NotText ("the note is not UTF-8 text"), TooLarge ("the note is larger
// than 512 KiB"), or Io with the i/o error's text.
std::expected<NoteText, FilesError> read(const std::filesystem::path& file);

// Without `expected` the note is written whatever it holds. The content
// limit is checked before the file is touched.
std::expected<WriteOutcome, FilesError> write(const std::filesystem::path& file, std::string_view content,
                                              const std::optional<std::string>& expected);

}  // namespace files::note_file
