// The operations of answer.h: one branch per source, the host branch being
// one files request and the mapping of its answer.
#include <utility>

#include "korvale-desktop/canvas/file_nodes/answer.h"

namespace korvale_desktop::canvas::file_nodes {
namespace {

namespace req = host_wire::files::request;

// The host branches below all go through this one round trip; a matching *_of function then turns
// the Answer into the operation's own result type.
Answer ask(const Host& host, host_wire::files::Request request) { return answer(host.hub.files(std::move(request))); }

files::Project project_of(const Local& local) { return files::Project{local.folder}; }

// The files library's refusal, in its words.
Error refused(const files::FilesError& error) { return {Error::Kind::Refused, error.text()}; }

}  // namespace

// The pattern of the operations here: try Local first, else take Host. std::get throws for any
// other alternative, so a new kind of source needs its own branch before that line.
std::expected<files::Listing, Error> list(const Source& source, std::string_view dir) {
  if (const auto* local = std::get_if<Local>(&source)) {
    auto listing = project_of(*local).list(dir);
    if (!listing) return std::unexpected(refused(listing.error()));
    // The listing sits inside the local expected, so without the move it would be copied into the
    // returned one.
    return std::move(*listing);
  }
  const auto& host = std::get<Host>(source);
  return listing_of(ask(host, req::List{host.folder, std::string(dir)}));
}

// The result has no room for an error: a failed host request can reach the caller only as whatever
// map badges_of makes of it.
files::BadgeMap badges(const Source& source) {
  if (const auto* local = std::get_if<Local>(&source)) return project_of(*local).badges();
  const auto& host = std::get<Host>(source);
  return badges_of(ask(host, req::Badges{host.folder}));
}

// max goes to the local read alone; the host request is built from folder, path, offset and known.
std::expected<files::FileBytes, Error> read_piece(const Source& source, std::string_view path, std::uint64_t offset,
                                                  const std::optional<std::string>& known, std::uint64_t max) {
  if (const auto* local = std::get_if<Local>(&source)) {
    auto piece = project_of(*local).read_bytes(path, offset, max, known);
    if (!piece) return std::unexpected(refused(piece.error()));
    return std::move(*piece);
  }
  const auto& host = std::get<Host>(source);
  return piece_of(ask(host, req::ReadBytes{host.folder, std::string(path), offset, known}));
}

std::expected<files::TextFile, Error> read_text(const Source& source, std::string_view path) {
  if (const auto* local = std::get_if<Local>(&source)) {
    auto text = project_of(*local).read(path);
    if (!text) return std::unexpected(refused(text.error()));
    return std::move(*text);
  }
  const auto& host = std::get<Host>(source);
  return text_of(ask(host, req::Read{host.folder, std::string(path)}));
}

std::expected<std::string, Error> diff(const Source& source, std::string_view path, bool staged) {
  if (const auto* local = std::get_if<Local>(&source)) {
    auto text = project_of(*local).diff(path, staged);
    if (!text) return std::unexpected(refused(text.error()));
    return std::move(*text);
  }
  const auto& host = std::get<Host>(source);
  return diff_of(ask(host, req::Diff{host.folder, std::string(path), staged}));
}

// staged is the state wanted afterwards, not the present one: true stages the path, false unstages
// it.
std::expected<void, Error> stage(const Source& source, std::string_view path, bool staged) {
  if (const auto* local = std::get_if<Local>(&source)) {
    const auto project = project_of(*local);
    auto done = staged ? project.stage(path) : project.unstage(path);
    if (!done) return std::unexpected(refused(done.error()));
    return {};
  }
  const auto& host = std::get<Host>(source);
  if (staged) return done_of(ask(host, req::Stage{host.folder, std::string(path)}));
  return done_of(ask(host, req::Unstage{host.folder, std::string(path)}));
}

// revision goes along with the content on both branches. On success the caller gets the string
// that the write returned.
std::expected<std::string, Error> save_file(const Source& source, std::string_view path, std::string_view content,
                                            std::string_view revision) {
  if (const auto* local = std::get_if<Local>(&source)) {
    auto written = project_of(*local).write(path, content, revision);
    if (written) return std::move(*written);
    // Tested before the general refusal, because refused() would turn this into Kind::Refused and
    // the caller could no longer tell a changed file from other failures.
    if (written.error().kind() == files::FilesError::Kind::Changed) {
      return std::unexpected(Error{Error::Kind::Changed, changed_on_disk(path)});
    }
    return std::unexpected(refused(written.error()));
  }
  const auto& host = std::get<Host>(source);
  // The one answer mapping here that also receives the path.
  return written_of(
      ask(host, req::Write{host.folder, std::string(path), std::string(content), std::string(revision)}), path);
}

}  // namespace korvale_desktop::canvas::file_nodes
