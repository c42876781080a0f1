/*
 * Each reader here turns the two-layer result of store::read_file, an error outside and an absent
 * file inside, into its own return type.
 */
#include "korvale-desktop/canvas/notes/rules/note_local.h"

#include "platform/text/utf8.h"
#include "store/file_io.h"

namespace korvale_desktop::canvas::note_local {

std::expected<std::string, std::string> read_bytes(const std::filesystem::path& file) {
  auto bytes = store::read_file(file);
  if (!bytes) return std::unexpected(bytes.error().text());
  return bytes->value_or(std::string());
}

files::TextFile read_shown(const std::filesystem::path& file) {
  auto bytes = read_bytes(file);
  // A missing, an unreadable and an empty file all end with the revision of "".
  if (!bytes) return files::TextFile{"", files::revision("")};
  return files::TextFile{text::lossy_utf8(*bytes), files::revision(*bytes)};
}

std::optional<std::string> read_text(const std::filesystem::path& file) {
  auto bytes = store::read_file(file);
  // The order matters: both layers must hold a value before the double dereference.
  if (!bytes || !*bytes || !text::is_valid_utf8(**bytes)) return std::nullopt;
  return std::move(**bytes);
}

}  // namespace korvale_desktop::canvas::note_local
