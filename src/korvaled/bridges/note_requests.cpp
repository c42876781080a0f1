#include "bridge_wire/limits.h"
#include "korvaled/bridges/bridges.h"
#include "platform/sys/atomic_file.h"
#include "platform/text/utf8.h"
#include "store/path_text.h"

namespace korvaled::bridges {

namespace {

namespace files = host_wire::files;
constexpr std::string_view kTooLarge = "the note is larger than 512 KiB";

struct NoteText {
  std::string content;
  std::string revision;  // empty for a note never written
};

std::expected<NoteText, files::Reply> read_note_file(const std::filesystem::path& file) {
  auto bytes = store::read_file(file);
  if (!bytes) return std::unexpected(files::reply::Refused{bytes.error().text()});
  if (!*bytes) return NoteText{};
  if (!text::is_valid_utf8(**bytes)) return std::unexpected(files::reply::Refused{"the note is not UTF-8 text"});
  NoteText note{std::move(**bytes), ""};
  note.revision = bridge_wire::limits::note_revision(note.content);
  return note;
}

}  // namespace

files::Reply Bridges::note_request(const files::Request& request, std::uint64_t connection) {
  if (const auto* read = std::get_if<files::request::ReadNote>(&request)) {
    auto file = note_file(setup_.state, read->layer, read->node, read->path);
    if (!file) return files::reply::Refused{file.error().text()};
    auto note = read_note_file(*file);
    if (!note) return note.error();
    if (note->content.size() > bridge_wire::limits::kNoteBytes) return files::reply::Refused{std::string(kTooLarge)};
    return files::reply::Text{std::move(note->content), std::move(note->revision)};
  }
  const auto* write = std::get_if<files::request::WriteNote>(&request);
  if (write == nullptr) return files::reply::Refused{"not a note"};
  if (write->content.size() > bridge_wire::limits::kNoteBytes) return files::reply::Refused{std::string(kTooLarge)};
  auto file = note_file(setup_.state, write->layer, write->node, write->path);
  if (!file) return files::reply::Refused{file.error().text()};
  {
    // The check and the write it allows, with no other writer between them.
    auto held = services_->note_locks->hold(*file);
    if (write->revision) {
      auto note = read_note_file(*file);
      if (!note) return note.error();
      if (note->revision != *write->revision) {
        return files::reply::Conflict{note_relative(write->layer, write->node, write->path)};
      }
    }
    if (auto written = sys::write_private(*file, write->content); !written) {
      return files::reply::Refused{written.error().text()};
    }
  }
  services_->notes->changed_in(hw::layer_prefix(write->layer), write->node, connection);
  return files::reply::Written{bridge_wire::limits::note_revision(write->content)};
}

}  // namespace korvaled::bridges
