/*
 * Turns what comes back for a files request into a result or an Error, in two steps. answer() uses
 * up the receiver and sorts the ways a wait can end; the *_of functions then take the one reply
 * type their request expects and reject the others through expect(). They only read the Answer
 * they are given, so they need no channel and no waiting. The conflict reply is the exception: it
 * is picked out before expect() sees it.
 */
#include "korvale-desktop/canvas/file_nodes/answer.h"

#include <fmt/format.h>

#include "platform/base64/base64.h"
#include "platform/errors/try.h"

namespace korvale_desktop::canvas::file_nodes {
namespace {

namespace rep = host_wire::files::reply;

Error unexpected_reply() { return {Error::Kind::Unexpected, std::string(kUnexpected)}; }

// The reply of the kind the request expects; the other answers as why not.
template <typename R>
std::expected<R, Error> expect(const Answer& answer, std::string_view too_old = kFilesTooOld) {
  // The tests go from the outside in: an error is passed on as it is, an empty optional means the
  // host has no such service, and only then is there a reply whose type can be looked at.
  if (!answer) return std::unexpected(answer.error());
  if (!*answer) return std::unexpected(Error{Error::Kind::TooOld, std::string(too_old)});
  if (const auto* reply = std::get_if<R>(&**answer)) return *reply;
  return std::unexpected(unexpected_reply());
}

}  // namespace

Answer answer(Receiver reply, std::chrono::milliseconds limit) {
  sys::RecvStatus status = sys::RecvStatus::Ok;
  auto got = reply.wait_for(limit, &status);
  if (!got) {
    // An empty result alone does not tell a slow host from a closed channel; only the status does.
    if (status == sys::RecvStatus::Timeout) {
      return std::unexpected(Error{Error::Kind::NoAnswer, std::string(kNoAnswer)});
    }
    return std::unexpected(Error{Error::Kind::NotConnected, std::string(kNotConnected)});
  }
  // Each star opens one layer: *got is the hub's outcome, **got the optional reply, ***got the
  // reply itself. An outer layer has to be tested before the next one is opened.
  if (!*got) return std::unexpected(Error{Error::Kind::Failed, std::move(got->error())});
  if (!**got) return std::optional<host_wire::files::Reply>{};
  if (const auto* refused = std::get_if<rep::Refused>(&***got)) {
    return std::unexpected(Error{Error::Kind::Refused, refused->message});
  }
  return std::move(*got).value();
}

std::string changed_on_disk(std::string_view path) {
  return fmt::format(
      "{} changed on disk since you opened it, so it was not saved; Reload takes that version (your edits are "
      "dropped)",
      path);
}

std::expected<files::Listing, Error> listing_of(const Answer& answer) {
  auto reply = TRY(expect<rep::Listing>(answer));
  files::Listing listing;
  listing.truncated = reply.truncated;
  listing.entries.reserve(reply.entries.size());
  for (auto& entry : reply.entries) {
    listing.entries.push_back(files::Entry{std::move(entry.name), std::move(entry.path), entry.dir});
  }
  return listing;
}

files::BadgeMap badges_of(const Answer& answer) {
  auto reply = expect<rep::Badges>(answer);
  files::BadgeMap badges;
  // Every failure ends as an empty map, so a caller cannot tell it from a project without badges.
  if (!reply) return badges;
  for (const auto& badge : reply->badges) {
    if (const auto kind = files::badge_of_letter(badge.letter)) badges.insert_or_assign(badge.path, *kind);
  }
  return badges;
}

std::expected<files::FileBytes, Error> piece_of(const Answer& answer) {
  auto reply = TRY(expect<rep::Bytes>(answer));
  // Strict decoding makes a damaged piece an Unexpected error: "aGk=" gives "hi", while "aGk"
  // without its padding is refused.
  auto data = base64::decode_strict(reply.data);
  if (!data) return std::unexpected(unexpected_reply());
  return files::FileBytes{std::move(*data), reply.size, std::move(reply.revision)};
}

std::expected<files::TextFile, Error> text_of(const Answer& answer) {
  auto reply = TRY(expect<rep::Text>(answer));
  return files::TextFile{std::move(reply.content), std::move(reply.revision)};
}

std::expected<std::string, Error> diff_of(const Answer& answer) {
  auto reply = TRY(expect<rep::Diff>(answer));
  return std::move(reply.text);
}

std::expected<void, Error> done_of(const Answer& answer) {
  // Done carries no result; only its type is checked.
  TRY(expect<rep::Done>(answer));
  return {};
}

std::expected<std::string, Error> written_of(const Answer& answer, std::string_view path) {
  // This has to come before expect(), which would report a conflict as an unexpected reply.
  if (answer && *answer && std::holds_alternative<rep::Conflict>(**answer)) {
    return std::unexpected(Error{Error::Kind::Changed, changed_on_disk(path)});
  }
  auto reply = TRY(expect<rep::Written>(answer));
  return std::move(reply.revision);
}

NoteWrite note_written_of(const Answer& answer) {
  if (answer && *answer && std::holds_alternative<rep::Conflict>(**answer)) return note_write::Conflict{};
  auto reply = expect<rep::Written>(answer, kNotesTooOld);
  // Only the sentence survives here; the error's kind is dropped.
  if (!reply) return note_write::Failed{std::move(reply.error().message)};
  return note_write::Written{std::move(reply->revision)};
}

NoteWrite note_written(Receiver reply, std::chrono::milliseconds limit) {
  return note_written_of(answer(std::move(reply), limit));
}

}  // namespace korvale_desktop::canvas::file_nodes
