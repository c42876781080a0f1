#pragma once

#include <filesystem>
#include <optional>

#include "host_client/provision.h"

// This build's own server and command-line tool for remote Linux machines,
// and the folder that holds them with their signed manifest. Start-up names
// the folder once and hands it to every remote hub it makes:
//
//   args.servers = terminal_hub::servers_folder(config.server_dir);   // start-up, once
//   auto shipped = terminal_hub::server_binaries(served.servers);     // afresh for every attempt
//   if (shipped.server_x86_64) provision(...);
namespace korvale_desktop::machines::terminal_hub {

// The folder the remote hubs install from: `configured` (KORVALE_SERVER_DIR
// as start-up read it; set, an empty value too, it replaces the default),
// else "servers" beside the running program; none when neither can be named.
std::optional<std::filesystem::path> servers_folder(std::optional<std::filesystem::path> configured);

// The four shipped executables found in `folder` (none: nothing ships): an
// entry is present only for a regular file (a link to one counts). Never
// fails; reads the folder afresh on every call. Any thread.
host_client::remote::ServerBinaries server_binaries(const std::optional<std::filesystem::path>& folder);

}  // namespace korvale_desktop::machines::terminal_hub
