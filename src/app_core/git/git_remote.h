#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "app_core/git/git_sync.h"
#include "model/machines.h"

// How git on this computer reaches an attached machine's checkout: the URL
// and environment of its git_sync::Remote, from the machine's host binding.
// Pure text; nothing is contacted.
namespace app_core::git_sync {

// The folder itself for a stand-in machine (`direct`); "wsl:/path" for a WSL
// distribution (sent there by remote_env's forwarding command); else git's
// ssh forms: "user@host:/path", or "ssh://user@host:port/path" when a port
// or a drive path needs the long form.
std::expected<std::string, std::string> remote_url(const model::HostBinding& binding, bool direct);

// GIT_SSH_COMMAND and GIT_SSH_VARIANT for a WSL machine; nothing for ssh.
std::expected<Env, std::string> remote_env(const model::HostBinding& binding);

// A distribution name: not empty, no leading "-", only ASCII letters,
// digits, ".", "_" and "-".
std::expected<std::string, std::string> wsl_distro(std::string_view name);

// The prefix followed by  sh -c 'eval "$2"' wsl  : the ssh command git runs
// with the host and the remote command appended; the remote command is the
// second argument of that shell.
std::string forwarding_command(std::string_view prefix);

}  // namespace app_core::git_sync
