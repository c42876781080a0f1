#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "host_client/client_error.h"
#include "platform/sys/command.h"
#include "platform/sys/error.h"

// The command lines that reach another machine: over ssh for a machine on
// the network, through wsl.exe for a WSL distribution on this computer. The
// commands are prepared, not started: the caller sets the standard streams.
//
//   auto proxy = remote::ssh_command("build-box", std::nullopt, "~/.korvale/bin/korvale-server-0.1.30", askpass);
//   // ssh -o StrictHostKeyChecking=ask -o ConnectTimeout=15 -o ServerAliveInterval=15 -o LogLevel=DEBUG1
//   //     -- build-box ~/.korvale/bin/korvale-server-0.1.30 --proxy       (askpass variables in its env)
//   auto wsl = remote::wsl_command("Ubuntu", "/home/me/.korvale/bin/korvale-server-0.1.30");
//   if (auto advice = remote::explain_ssh(stderr_text)) show(*advice);
//
// Host keys: without an askpass offer ssh runs in batch mode and only a
// known host key passes; with one, an unknown key is put to the user through
// the askpass program (never accepted silently), and a changed key is
// always refused. All functions are plain and thread-safe; the only shared
// state is the process-wide askpass call counter.
namespace host_client::remote {

using client::ClientError;

// What lets ssh (or git) ask the user for passwords, passphrases and new
// host keys through the desktop's askpass broker.
struct AskpassEnv {
  std::filesystem::path program;
  std::string socket;
  std::string token;  // the broker's credential: never shown, never logged
  std::string caller;
  std::string reason;
  // DISPLAY is set in the caller's environment (read by the program at its
  // start): ssh calls askpass only with one, so ":0" stands in otherwise.
  bool display_set = false;

  // The eight askpass variables for a program other than ssh (git): the
  // call id is "git-{pid}-{counter}", with the next value of the
  // process-wide counter. Sets no DISPLAY.
  std::vector<std::pair<std::string, std::string>> vars() const;
  // For messages: every field but the token, which shows as "…".
  std::string description() const;
};

// Where remote commands run.
struct HostShell {
  // This computer, scripts run with HOME = `home`.
  struct Local {
    std::filesystem::path home;
  };
  // A machine reached with ssh; `host` goes to ssh unchanged.
  struct Ssh {
    std::string host;
    std::optional<std::uint16_t> port;
    std::optional<AskpassEnv> askpass;
    // The master connection (open_master) the run goes through, so that it
    // makes no login of its own.
    std::optional<std::filesystem::path> through;
  };
  // A WSL distribution, reached with wsl.exe.
  struct Wsl {
    std::string distro;
  };
  std::variant<Local, Ssh, Wsl> where;

  // For messages; the askpass token is left out.
  std::string description() const;
};

inline constexpr std::string_view kServerPathRule =
    "only letters, digits and . _ / ~ + -, as an absolute path, a path under ~/, or a bare name, with no .. segment";

// The ssh command before its destination; Protocol "not a host: {}" for a
// blank destination or one that starts with "-" (it would be read as an
// option).
std::expected<sys::Command, ClientError> ssh_base(std::string_view host, std::optional<std::uint16_t> port,
                                                  const std::optional<AskpassEnv>& askpass);

// Whether `path` is a server path Korvale uses on a far machine.
bool server_path_ok(std::string_view path);

// ssh_base, then "--", the host, the server path and "--proxy".
std::expected<sys::Command, ClientError> ssh_command(std::string_view host, std::optional<std::uint16_t> port,
                                                     std::string_view server_path,
                                                     const std::optional<AskpassEnv>& askpass);

// As ssh_command, but host keys that are unknown or changed are refused even
// when askpass could ask (the host service's own links, end runs).
std::expected<sys::Command, std::string> ssh_command_known_hosts(std::string_view host,
                                                                 std::optional<std::uint16_t> port,
                                                                 std::string_view server_path,
                                                                 const std::optional<AskpassEnv>& askpass);

// Where an ssh link to `host` (and `port`) lets later ssh runs to the same
// place share its connection: a socket in `folder` (made, and kept private
// to this user), named by a hash of the place. None when the folder cannot
// be had so, or when the path would be too long for a socket.
std::optional<std::filesystem::path> link_socket(const std::filesystem::path& folder, std::string_view host,
                                                 std::optional<std::uint16_t> port);

// Makes an ssh command (as ssh_command builds it) the master of its
// connection at `socket`, removing whatever a link before it left there;
// the master ends with the command.
void offer_connection(sys::Command& ssh, const std::filesystem::path& socket);
// Makes an ssh command (as ssh_command builds it) go through the master at
// `socket` while it stands (connecting on its own otherwise).
void use_connection(sys::Command& ssh, const std::filesystem::path& socket);

// ssh options, for a command line a shell reads (GIT_SSH_COMMAND): the ssh
// goes through the master at `socket` while it stands, and connects on its
// own otherwise.
std::string through_connection(const std::filesystem::path& socket);

// wsl.exe --distribution <distro> --exec <server path> --proxy.
std::expected<sys::Command, ClientError> wsl_command(std::string_view distro, std::string_view server_path);

// A second service on this computer reached like a remote one: `program
// --state-dir <state_dir> --proxy`.
sys::Command local_proxy_command(const std::filesystem::path& program, const std::filesystem::path& state_dir);

// "not a WSL distribution: {}" for a blank name or one that starts with "-".
std::optional<ClientError> check_distro(std::string_view distro);
// The server path refusal, or nothing when the path is fine.
std::optional<ClientError> check_server_path(std::string_view server_path);

// A failed start as the user should read it: a missing ssh or wsl.exe names
// what to install, another missing program "{} was not found"; any other
// error is Connect with `context`.
ClientError missing_tool(std::string_view program, const sys::Error& error, std::string_view context);

// ssh's error output, trimmed, without its notes that it saved a host key
// ("Warning: Permanently added …"), took the login ("Authenticated to …")
// or carried so many bytes, and without its debug lines but those that name
// the login's keys ("debug1: Offering public key: …"): they come before or
// after the reason a connection failed, and say nothing else about it.
std::string without_key_notes(std::string_view ssh_stderr);

// The words of that advice which name a changed host key.
inline constexpr std::string_view kChangedKeyWords = "has a different key from the one this computer saved for it";

// Advice for ssh's refusal of a host whose key changed: how to check the
// new key on the host and forget the old one here (link_words.h's
// changed_key_advice); nothing for any other error text.
std::optional<std::string> explain_ssh(std::string_view ssh_stderr);

// The text after `prefix` on the first line that (trimmed) begins with it,
// cut before `end_marker` and trimmed; nothing without such a line.
std::optional<std::string> line_field(std::string_view text, std::string_view prefix, std::string_view end_marker);

// `text` with the value of every "token=" word replaced by "…", so a far
// side's greeting or error output can be shown without its credential.
std::string redact_tokens(std::string_view text);

// The program and arguments joined by single spaces (invalid UTF-8
// replaced), for the context of a failed start; askpass values are in the
// environment, never here.
std::string command_line_text(const sys::Command& command);

}  // namespace host_client::remote
