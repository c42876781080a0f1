// The desktop's road to project files and host-kept notes: every call
// works on a Source, straight through the files library for a project on
// this computer or as one files request to the host's hub. All calls block
// (a host call for up to 20 s) and must run off the UI thread; they keep no
// state and share nothing but the hub handle.
//
//   auto listing = file_nodes::list(source, "src");     // Listing or a sentence
//   auto rev = file_nodes::save_file(source, "a.txt", text, edit.revision);
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "files/project.h"
#include "host_wire/files.h"
#include "korvale-desktop/canvas/file_nodes/error.h"
#include "korvale-desktop/canvas/file_nodes/source.h"
#include "korvale-desktop/machines/terminal_hub/job_fwd.h"
#include "platform/sys/channel.h"

namespace korvale_desktop::canvas::file_nodes {

inline constexpr std::chrono::seconds kAnswerLimit{20};
inline constexpr std::string_view kNoAnswer = "The host did not answer in time.";
inline constexpr std::string_view kNotConnected = "The host is not connected.";
inline constexpr std::string_view kUnexpected = "The host answered something unexpected.";
inline constexpr std::string_view kFilesTooOld = "This host's Korvale is too old to show files; update it.";
inline constexpr std::string_view kNotesTooOld = "This host's Korvale is too old to keep this canvas's notes; update it.";

using Receiver = sys::OneShot<machines::terminal_hub::Outcome<std::optional<host_wire::files::Reply>>>;
// The host's reply; none when the host has no file service for the
// request; why there was no usable answer (a `refused` reply becomes a
// Refused error of its message here).
using Answer = std::expected<std::optional<host_wire::files::Reply>, Error>;

// Waits for the one answer of a files request, at most `limit`.
Answer answer(Receiver reply, std::chrono::milliseconds limit = kAnswerLimit);

// ---- what each operation makes of a host's answer (pure; any reply)
std::expected<files::Listing, Error> listing_of(const Answer& answer);
// Unknown letters are dropped, a later badge of a path replaces an earlier.
files::BadgeMap badges_of(const Answer& answer);
std::expected<files::FileBytes, Error> piece_of(const Answer& answer);
std::expected<files::TextFile, Error> text_of(const Answer& answer);
std::expected<std::string, Error> diff_of(const Answer& answer);
std::expected<void, Error> done_of(const Answer& answer);
// `path` names the file in the conflict sentence.
std::expected<std::string, Error> written_of(const Answer& answer, std::string_view path);

// "{path} changed on disk since you opened it, so it was not saved; ..."
std::string changed_on_disk(std::string_view path);

// ---- the operations
std::expected<files::Listing, Error> list(const Source& source, std::string_view dir);
// Empty on any failure: badges are decoration.
files::BadgeMap badges(const Source& source);
// Up to `max` bytes from `offset` (a host caps pieces itself); nothing is
// read when `known` is the file's byte revision.
std::expected<files::FileBytes, Error> read_piece(const Source& source, std::string_view path, std::uint64_t offset,
                                                  const std::optional<std::string>& known, std::uint64_t max);
std::expected<files::TextFile, Error> read_text(const Source& source, std::string_view path);
std::expected<std::string, Error> diff(const Source& source, std::string_view path, bool staged);
// git add (stage) or git reset (unstage) of one path.
std::expected<void, Error> stage(const Source& source, std::string_view path, bool staged);
// Writes only when the file still has `revision`; the new revision.
std::expected<std::string, Error> save_file(const Source& source, std::string_view path, std::string_view content,
                                            std::string_view revision);

// The answer to a write_note request.
namespace note_write {
struct Written {
  std::string revision;
  friend bool operator==(const Written&, const Written&) = default;
};
// The note changed on the host since the editor read it.
struct Conflict {
  friend bool operator==(const Conflict&, const Conflict&) = default;
};
struct Failed {
  std::string message;
  friend bool operator==(const Failed&, const Failed&) = default;
};
}  // namespace note_write
using NoteWrite = std::variant<note_write::Written, note_write::Conflict, note_write::Failed>;

NoteWrite note_written(Receiver reply, std::chrono::milliseconds limit = kAnswerLimit);
NoteWrite note_written_of(const Answer& answer);

}  // namespace korvale_desktop::canvas::file_nodes
