/*
 * Turns a machine's host binding into the URL and environment git needs to reach its checkout. An
 * alias starting with "wsl:" takes the WSL road, any other is an ssh host. The two results belong
 * together: the WSL URL leaves out the distribution's name, which travels only in the
 * environment's forwarding command.
 */
#include "app_core/git/git_remote.h"

#include <algorithm>

#include <fmt/format.h>

#include "app_core/registry/hosts.h"
#include "platform/errors/try.h"

namespace app_core::git_sync {

namespace {

constexpr std::string_view kWsl = "wsl:";

std::string with_leading_slash(std::string path) { return path.starts_with('/') ? path : "/" + path; }

}  // namespace

std::expected<std::string, std::string> wsl_distro(std::string_view name) {
  const auto allowed = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
  };
  if (name.empty() || name.front() == '-' || !std::all_of(name.begin(), name.end(), allowed)) {
    return std::unexpected(fmt::format("{} is not a WSL distribution name", name));
  }
  return std::string(name);
}

std::string forwarding_command(std::string_view prefix) {
  // For sh -c the word after the script becomes $0, so "wsl" fills that place, the host is $1 and
  // the remote command $2. The eval splits that command, which arrives as one argument, back into
  // words.
  std::string command = fmt::format("{} sh -c 'eval \"$2\"' wsl", prefix);
  const size_t start = command.find_first_not_of(" \t\n\r\f\v");
  return start == std::string::npos ? std::string() : command.substr(start);
}

std::expected<std::string, std::string> remote_url(const model::HostBinding& binding, bool direct) {
  TRY(hosts::check_binding(binding));
  std::string path = binding.project_root;
  std::replace(path.begin(), path.end(), '\\', '/');
  if (direct) return path;
  const std::string& host = binding.ssh.host_alias;
  if (host.starts_with(kWsl)) {
    // Only validated here; the name itself is not part of the URL.
    TRY(wsl_distro(std::string_view(host).substr(kWsl.size())));
    return "wsl:" + path;
  }
  const std::string who = binding.ssh.user ? *binding.ssh.user + "@" + host : host;
  if (binding.ssh.port) return fmt::format("ssh://{}:{}{}", who, *binding.ssh.port, with_leading_slash(path));
  if (path.size() >= 2 && path[1] == ':') return "ssh://" + who + with_leading_slash(path);
  return who + ":" + path;
}

std::expected<Env, std::string> remote_env(const model::HostBinding& binding) {
  const std::string& host = binding.ssh.host_alias;
  if (!host.starts_with(kWsl)) return Env{};
  auto distro = TRY(wsl_distro(std::string_view(host).substr(kWsl.size())));
  // The "simple" variant makes git pass just the host and the command, without ssh options that
  // the shell would take for its own arguments.
  return Env{{"GIT_SSH_COMMAND", forwarding_command("wsl.exe -d " + distro + " -e")}, {"GIT_SSH_VARIANT", "simple"}};
}

}  // namespace app_core::git_sync
