#pragma once

#include <filesystem>
#include <optional>

#include "host_client/provision.h"

// This build's own server and command-line tool for remote Linux machines,
// and the folder that holds them with their signed manifest.
//
//   terminal_hub::configure_server_dir(config.server_dir);   // start-up, once
//   auto shipped = terminal_hub::server_binaries();          // afresh for every attempt
//   if (shipped.server_x86_64) provision(...);
namespace korvale_desktop::machines::terminal_hub {

// KORVALE_SERVER_DIR as start-up read it: set (any value, an empty one
// too) it replaces the "servers" folder beside the program. Any thread.
void configure_server_dir(std::optional<std::filesystem::path> folder);

// The configured folder, else "servers" beside the running program; none
// when neither can be named.
std::optional<std::filesystem::path> servers_folder();

// The four shipped executables found in servers_folder(): an entry is
// present only for a regular file (a link to one counts). Never fails; reads
// the folder afresh on every call. Any thread.
host_client::remote::ServerBinaries server_binaries();

}  // namespace korvale_desktop::machines::terminal_hub
