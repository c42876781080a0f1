#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "korvaled/failure.h"

// Where the service's Unix sockets go: "korvaled.sock", on which desktops
// connect, and one "w-<32 hex>.sock" per canvas layer's bridge. A socket's
// path must fit 107 bytes, which a data folder under a long home does not
// leave room for, so the sockets live apart from the data folder, in a
// folder whose path is short whatever the home:
//
//   $XDG_RUNTIME_DIR/korvale/<key>/    when the runtime folder is fit for it
//   /tmp/korvale-<uid>/<key>/          otherwise
//
// <key> is 16 hex digits of the data folder's real path, so that services
// of two data folders never share a folder. Clients never work this out:
// the endpoint file in the data folder's "run" folder names the service's
// socket, and the bridges' sockets lie beside it.
namespace korvaled::startup {

struct SocketPlaces {
  std::optional<std::filesystem::path> runtime_dir;  // XDG_RUNTIME_DIR
  std::filesystem::path temp_dir = "/tmp";
  uid_t uid = 0;
};

// The socket folder of `state_dir`, made (0700) when missing. The runtime
// folder is passed over, with the reason in the log, when it is not an
// absolute UTF-8 path of a folder of the user's own closed to others, or
// leaves no room for a bridge socket's name. A folder of ours under either
// place that is a link, another user's or open to others is refused: the
// error says which and what to do.
std::expected<std::filesystem::path, Failure> socket_folder(const std::filesystem::path& state_dir,
                                                            const SocketPlaces& places);

// The 16 hex digits that name the data folder's socket folder.
std::string socket_key(const std::filesystem::path& state_dir);

}  // namespace korvaled::startup
