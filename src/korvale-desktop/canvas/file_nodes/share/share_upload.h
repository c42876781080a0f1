// Sends one shared file to a host's shared-files area, piece after piece,
// each piece only after the host took the one before. Blocks until the
// host kept the file or refused it: run it on a background thread.
//
//   auto stored = share::upload(share::hub_sender(hub), "/srv/app", ready.name, ready.bytes);
//   // stored: the host's path of the file, or "{name} wasn't shared: {why}"
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host_wire/files.h"
#include "korvale-desktop/canvas/file_nodes/error.h"
#include "korvale-desktop/machines/terminal_hub/host_calls_face.h"

namespace korvale_desktop::canvas::share {

// Bytes per piece before Base64; the last piece holds the rest, and an
// empty file is one empty piece.
inline constexpr std::size_t kPieceBytes = 524'288;

// One request and its one answer: none when the channel closed without
// one; else the hub's outcome (an error text, or the reply, none when the
// host is too old to take shared files).
using Answer = std::optional<machines::terminal_hub::Outcome<std::optional<host_wire::files::Reply>>>;
using Send = std::function<Answer(host_wire::files::Request)>;

// Through the hub's worker, waiting for the answer with no time limit:
// a large piece on a slow link takes as long as it takes.
Send hub_sender(machines::terminal_hub::HostCalls hub);

// The host's path of the stored file, or "{name} wasn't shared: {why}"
// (NotConnected, Failed, TooOld, Refused or Unexpected).
// `upload` names the pieces on the host; when empty, a fresh random
// version-4 UUID written as 32 digits is used.
std::expected<std::string, file_nodes::Error> upload(const Send& send, std::string_view root, std::string_view name,
                                                     std::string_view bytes, std::string upload = {});

// A reply as logs and messages show it: its kind and members by name
// (`Shared { path: "/srv/app/.korvale/files/a.png" }`, `Done`).
std::string reply_text(const host_wire::files::Reply& reply);

}  // namespace korvale_desktop::canvas::share
