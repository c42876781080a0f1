/*
 * Cuts a file's bytes into pieces and hands them one at a time to a `Send`, waiting for each
 * answer before the next piece goes out. The answer to each piece goes through `judge`, which
 * either lets the loop go on, stores the host's path after the last piece, or names the error that
 * ends the upload. Every piece carries the same upload id and its own byte offset. The transport
 * is passed in, so the loop works the same over a hub or a scripted sender.
 */
#include "korvale-desktop/canvas/file_nodes/share/share_upload.h"

#include <fmt/format.h>

#include "bridge_wire/debug_text.h"
#include "platform/base64/base64.h"
#include "platform/sys/random.h"
#include "platform/text/utf8.h"

namespace korvale_desktop::canvas::share {
namespace {

namespace wire = host_wire::files;
using file_nodes::Error;
using Kind = Error::Kind;

constexpr std::size_t kShownReply = 240;

// Why one piece failed, or nothing when the host went on as it should:
// `done` for a middle piece, `shared` (its path into `stored`) for the last.
std::optional<Error> judge(const Answer& answer, bool last, std::optional<std::string>& stored) {
  // The layers are opened from the outside in, since each dereference needs the one before:
  // channel, hub outcome, then the optional reply.
  if (!answer) return Error{Kind::NotConnected, "the host connection closed"};
  if (!*answer) return Error{Kind::Failed, answer->error()};
  if (!**answer) {
    return Error{Kind::TooOld,
                 "Korvale on the host is too old to take shared files; it updates when the canvas connects again"};
  }
  const wire::Reply& reply = ***answer;
  if (const auto* refused = std::get_if<wire::reply::Refused>(&reply)) return Error{Kind::Refused, refused->message};
  // `Done` counts only before the last piece and `Shared` only on it; either one at the wrong time
  // falls through to Unexpected.
  if (!last && std::holds_alternative<wire::reply::Done>(reply)) return std::nullopt;
  if (const auto* shared = std::get_if<wire::reply::Shared>(&reply); shared && last) {
    stored = shared->path;
    return std::nullopt;
  }
  // A reply that carries a file's text or bytes would swamp the notice.
  std::string text = reply_text(reply);
  if (text.size() > kShownReply) text = std::string(text::cut_at_boundary(text, kShownReply)) + "\u2026";
  return Error{Kind::Unexpected, fmt::format("the host answered {}", text)};
}

}  // namespace

Send hub_sender(machines::terminal_hub::HostCalls hub) {
  return [hub = std::move(hub)](wire::Request request) -> Answer { return hub.files(std::move(request)).wait(); };
}

std::string reply_text(const wire::Reply& reply) {
  return std::visit([](const auto& kind) { return bridge_wire::debug_text(kind); },
                    static_cast<const wire::Reply::variant&>(reply));
}

std::expected<std::string, Error> upload(const Send& send, std::string_view root, std::string_view name,
                                         std::string_view bytes, std::string upload) {
  const auto failed = [&](Error why) {
    // The kind passes through unchanged, so a caller can still tell TooOld from Refused; only the
    // message gains the file's name.
    return std::unexpected(Error{why.kind, fmt::format("{} wasn't shared: {}", name, why.message)});
  };
  // Chosen once before the loop, because all pieces of one file must share the id.
  if (upload.empty()) {
    auto id = sys::random_uuid(sys::UuidForm::Digits);
    if (!id) return failed({Kind::Failed, id.error().text()});
    upload = std::move(*id);
  }
  std::uint64_t offset = 0;
  std::optional<std::string> stored;
  for (;;) {
    const std::string_view piece = bytes.substr(offset, kPieceBytes);
    // With 524,289 bytes the first piece ends at 524,288 and isn't last, the second holds 1 byte
    // and is. Exactly 524,288 bytes end with the first piece, and an empty file gives 0 >= 0, so
    // one empty piece is still sent.
    const bool last = offset + piece.size() >= bytes.size();
    wire::request::Share share{.root = std::string(root),
                               .upload = upload,
                               .name = std::string(name),
                               .offset = offset,
                               .data = base64::encode(piece),
                               .last = last};
    const Answer answer = send(wire::Request(std::move(share)));
    if (auto why = judge(answer, last, stored)) return failed(*why);
    if (last) break;
    offset += piece.size();
  }
  if (!stored) return failed({Kind::Unexpected, "the host never kept the file"});
  return *stored;
}

}  // namespace korvale_desktop::canvas::share
