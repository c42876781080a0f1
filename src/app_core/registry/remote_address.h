#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app_core/registry/registry_error.h"

// A remote computer as the user names it in the remote dialog, read from
// one line of text. Pure string handling: nothing is looked up or
// contacted. Every refusal is BadRemote, whose text shows the accepted forms:
//
//   host:/path   user@host:/path   user@host:2222:/path   host:~/path
//   wsl:Ubuntu:/home/me/app   host:C:/work   ssh://user@host:2222/srv/app
namespace app_core::registry_ops {

struct RemoteSpec {
  std::string host;  // as written (case kept), or "wsl:" and a distribution
  std::string path;  // the project folder as written; empty for a bare host
  std::optional<std::string> user;
  std::optional<uint16_t> port;  // never 0

  // "user@host:port", parts left out when absent; "wsl:Ubuntu" for WSL.
  std::string address() const;

  friend bool operator==(const RemoteSpec&, const RemoteSpec&) = default;
};

// A remote project: machine and folder.
std::expected<RemoteSpec, RegistryOpError> parse_remote(std::string_view text);
// A machine alone (the dialog then lets the user pick a folder there).
std::expected<RemoteSpec, RegistryOpError> parse_remote_host(std::string_view text);

// Splits a trailing ":port" (1 to 65535, an optional "+", leading zeros
// allowed) off an address; a "wsl:" address is never split.
std::pair<std::string_view, std::optional<uint16_t>> split_port(std::string_view address);

}  // namespace app_core::registry_ops
