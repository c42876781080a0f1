#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/sys/command.h"

// The ssh command lines that reach another machine's service: the common
// start of every ssh command, the check of a far server path, and the
// command with which a host service starts a far proxy for its own links.
//
//   auto cmd = remote::ssh_command_known_hosts("build-box", std::nullopt, "~/.korvale/korvale-server", std::nullopt);
//   // ssh -o BatchMode=yes -o StrictHostKeyChecking=yes -o ConnectTimeout=15
//   //     -o ServerAliveInterval=15 -- build-box ~/.korvale/korvale-server --proxy
namespace host_client::remote {

// What lets ssh ask the user for passwords through the desktop.
struct AskpassEnv {
  std::filesystem::path program;
  std::string socket;
  std::string token;
  std::string caller;
  std::string reason;
  // DISPLAY is set in the caller's environment (read by the program at its
  // start): ssh calls askpass only with one, so ":0" stands in otherwise.
  bool display_set = false;
};

inline constexpr std::string_view kServerPathRule =
    "only letters, digits and . _ / ~ + -, as an absolute path, a path under ~/, or a bare name, with no .. segment";

// The ssh command before its destination; "not a host: {}" for a blank
// destination or one that starts with "-" (it would be read as an option).
std::expected<sys::Command, std::string> ssh_base(std::string_view host, std::optional<std::uint16_t> port,
                                                  const std::optional<AskpassEnv>& askpass);

// Whether `path` is a server path Korvale uses on a far machine.
bool server_path_ok(std::string_view path);

// ssh_base, then "--", the destination, the server path and "--proxy". Host
// keys that are unknown or changed are refused even when askpass could ask.
std::expected<sys::Command, std::string> ssh_command_known_hosts(std::string_view host,
                                                                 std::optional<std::uint16_t> port,
                                                                 std::string_view server_path,
                                                                 const std::optional<AskpassEnv>& askpass);

}  // namespace host_client::remote
