/*
 * Builds the commands that start a host's server with --proxy over ssh, through WSL or locally,
 * and turns what ssh prints into text to show. Both ssh builders go through base(), which checks
 * the host and sets the options and the askpass environment; they then add "--", the host and the
 * server path. That "--" matters afterwards: offer_connection() and use_connection() look for it
 * to place the options for a shared connection. Nothing here starts a process: the caller runs the
 * finished sys::Command. The only state kept between calls is the atomic counter behind the
 * askpass call ids.
 */
#include "host_client/remote.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

#include "host_client/link_words.h"
#include "platform/errors/try.h"
#include "platform/text/quoted.h"
#include "platform/text/utf8.h"

namespace host_client::remote {

namespace {

// One counter for every askpass call id this process hands out (ssh here,
// git through vars()), so ids never repeat within the process.
std::atomic<std::uint64_t> call_counter{0};

bool blank(std::string_view text) { return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos; }

// The choice makes a difference only with askpass: without it nobody can be asked, so base()
// demands a known key whichever value it is given.
enum class HostKeys {
  // Unknown keys are put to the user through askpass; changed ones refused.
  AskUnknown,
  // Only a key already known passes.
  KnownOnly,
};

// Gives the program, options and environment, but not the host: the caller adds it after "--", so
// every option has to be in place before that.
std::expected<sys::Command, std::string> base(std::string_view host, std::optional<std::uint16_t> port,
                                              const std::optional<AskpassEnv>& askpass, HostKeys keys) {
  // A leading '-' could be read as an option. blank() is also true for an empty host, so that is
  // refused here too.
  if ((!host.empty() && host.front() == '-') || blank(host)) return std::unexpected("not a host: " + std::string(host));
  sys::Command command;
  command.program = "ssh";
  if (askpass) {
    // The pid keeps ids of processes running side by side apart, the counter those within one
    // process: pid 812 gives "812-0", then "812-1".
    const std::string call = std::to_string(::getpid()) + "-" + std::to_string(call_counter.fetch_add(1));
    command.env["SSH_ASKPASS"] = askpass->program.string();
    // With "force" ssh uses the askpass program even when it has a terminal to ask on.
    command.env["SSH_ASKPASS_REQUIRE"] = "force";
    command.env["KORVALE_ASKPASS_SOCKET"] = askpass->socket;
    command.env["KORVALE_ASKPASS_TOKEN"] = askpass->token;
    command.env["KORVALE_ASKPASS_CALLER"] = askpass->caller;
    command.env["KORVALE_ASKPASS_CALL"] = call;
    command.env["KORVALE_ASKPASS_TIMEOUT_SECONDS"] = "300";
    command.env["KORVALE_ASKPASS_REASON"] = askpass->reason;
    // An ssh that does not know SSH_ASKPASS_REQUIRE runs askpass only if DISPLAY is set, so a
    // value is filled in where there is none; a real one is left alone.
    if (!askpass->display_set) command.env["DISPLAY"] = ":0";
    // Stated, not left to the user's ssh config (which may say "no" or
    // "accept-new"): ssh takes the first value it sees, so this one wins.
    if (keys == HostKeys::AskUnknown) {
      command.args = {"-o", "StrictHostKeyChecking=ask"};
    }
  } else {
    // BatchMode turns off every prompt: an ssh that would need a passphrase or password fails
    // instead of waiting for an answer that cannot come.
    command.args = {"-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=yes"};
  }
  // DEBUG1: ssh says when the far side took the login ("Authenticated to
  // …"), which tells a closed way from a far side that printed ssh's words
  // (redial.h), and which keys it offered and the far side took, which a
  // refused login is told with (link_words.h); without_key_notes() drops
  // that line, the transfer figures and its other debug lines from whatever
  // is shown.
  for (const char* arg : {"-o", "ConnectTimeout=15", "-o", "ServerAliveInterval=15", "-o", "LogLevel=DEBUG1"}) {
    // By ssh's default it gives up after three unanswered alive probes, so at 15 s apart a dead
    // link ends after about 45 s rather than hanging.
    command.args.emplace_back(arg);
  }
  if (port) {
    command.args.emplace_back("-p");
    command.args.push_back(std::to_string(*port));
  }
  // Askpass may still ask for a key's passphrase, but an unknown host key now fails the connection
  // instead of becoming a question. Without askpass the option was already set above.
  if (askpass && keys == HostKeys::KnownOnly) {
    command.args.emplace_back("-o");
    command.args.emplace_back("StrictHostKeyChecking=yes");
  }
  return command;
}

std::string server_path_message(std::string_view path) {
  return "the server path " + std::string(path) + " is not one Korvale uses (" + std::string(kServerPathRule) + ")";
}

}  // namespace

// The same askpass settings for a git run, as plain pairs. Each call draws a new id from the
// counter shared with base(), so take a fresh set for each run rather than keeping one. DISPLAY is
// not among them.
std::vector<std::pair<std::string, std::string>> AskpassEnv::vars() const {
  const std::string call = fmt::format("git-{}-{}", ::getpid(), call_counter.fetch_add(1));
  return {
      {"SSH_ASKPASS", ::text::lossy_utf8(program.string())},
      {"SSH_ASKPASS_REQUIRE", "force"},
      {"KORVALE_ASKPASS_SOCKET", socket},
      {"KORVALE_ASKPASS_TOKEN", token},
      {"KORVALE_ASKPASS_CALLER", caller},
      {"KORVALE_ASKPASS_CALL", call},
      {"KORVALE_ASKPASS_TIMEOUT_SECONDS", "300"},
      {"KORVALE_ASKPASS_REASON", reason},
  };
}

// The token is left out on purpose of the format: ".." stands where it would be.
// HostShell::description() prints this text too, so a secret added here would show up there as
// well.
std::string AskpassEnv::description() const {
  return fmt::format("AskpassEnv {{ program: {:?}, socket: {:?}, caller: {:?}, reason: {:?}, .. }}",
                     ::text::lossy_utf8(program.string()), socket, caller, reason);
}

// std::visit needs an overload for each alternative of `where`, so a new kind of host does not
// compile until it is described here.
std::string HostShell::description() const {
  struct Describe {
    std::string operator()(const Local& local) const {
      return fmt::format("Local {{ home: {:?} }}", ::text::lossy_utf8(local.home.string()));
    }
    std::string operator()(const Ssh& ssh) const {
      return fmt::format("Ssh {{ host: {:?}, port: {}, askpass: {} }}", ssh.host,
                         ssh.port ? std::to_string(*ssh.port) : "None",
                         ssh.askpass ? ssh.askpass->description() : "None");
    }
    std::string operator()(const Wsl& wsl) const { return fmt::format("Wsl {{ distro: {:?} }}", wsl.distro); }
  };
  return std::visit(Describe{}, where);
}

// Unknown host keys are put to the user when there is askpass. The result has no "--" and no host
// yet; ssh_command() shows how they are added.
std::expected<sys::Command, ClientError> ssh_base(std::string_view host, std::optional<std::uint16_t> port,
                                                  const std::optional<AskpassEnv>& askpass) {
  auto command = base(host, port, askpass, HostKeys::AskUnknown);
  if (!command) return std::unexpected(ClientError::protocol(std::move(command.error())));
  return std::move(*command);
}

// ssh joins the words after the host with spaces and hands them to the far login's shell, so the
// path may hold no space, quote, '$', ';' or other character outside this short list. '~' is let
// through for that shell to expand.
bool server_path_ok(std::string_view path) {
  if (path.empty() || path.front() == '-') return false;
  for (char c : path) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '/' || c == '~' || c == '+' || c == '-';
    if (!ok) return false;
  }
  // Three shapes pass: "/opt/korvaled", "~/bin/korvaled", and "korvaled", which is looked up on
  // the far PATH. "bin/korvaled" depends on the working directory and "~bob/korvaled" names
  // another user's home; both fail, as does "~" alone.
  const bool absolute = path.front() == '/';
  const bool under_home = path.starts_with("~/");
  const bool bare = path.find('/') == std::string_view::npos && path.front() != '~';
  if (!absolute && !under_home && !bare) return false;
  // Looks at whole segments, so "/opt/../x" and a bare ".." fail while "/opt/a..b" passes. Empty
  // segments, as in "/opt//x", are let through.
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    const std::string_view segment =
        path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (segment == "..") return false;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return true;
}

std::optional<ClientError> check_server_path(std::string_view server_path) {
  if (server_path_ok(server_path)) return std::nullopt;
  return ClientError::protocol(server_path_message(server_path));
}

// Returns the error, or nullopt when the name will do. A leading '-' could be taken by wsl.exe for
// an option, and an empty or all-blank name is refused as well.
std::optional<ClientError> check_distro(std::string_view distro) {
  if ((!distro.empty() && distro.front() == '-') || blank(distro)) {
    return ClientError::protocol("not a WSL distribution: " + std::string(distro));
  }
  return std::nullopt;
}

std::expected<sys::Command, ClientError> ssh_command(std::string_view host, std::optional<std::uint16_t> port,
                                                     std::string_view server_path,
                                                     const std::optional<AskpassEnv>& askpass) {
  // Has to come before the path goes into the arguments, since the far shell will read it.
  if (auto bad = check_server_path(server_path)) return std::unexpected(*bad);
  auto command = TRY(ssh_base(host, port, askpass));
  for (std::string_view arg : {std::string_view("--"), host, server_path, std::string_view("--proxy")}) {
    command.args.emplace_back(arg);
  }
  return command;
}

// As ssh_command(), but a host key not yet known is an error even with askpass, and errors come
// back as plain text instead of a ClientError.
std::expected<sys::Command, std::string> ssh_command_known_hosts(std::string_view host,
                                                                 std::optional<std::uint16_t> port,
                                                                 std::string_view server_path,
                                                                 const std::optional<AskpassEnv>& askpass) {
  if (!server_path_ok(server_path)) return std::unexpected(server_path_message(server_path));
  auto command = base(host, port, askpass, HostKeys::KnownOnly);
  if (!command) return command;
  command->args.emplace_back("--");
  command->args.emplace_back(host);
  command->args.emplace_back(server_path);
  command->args.emplace_back("--proxy");
  return command;
}

std::expected<sys::Command, ClientError> wsl_command(std::string_view distro, std::string_view server_path) {
  if (auto bad = check_distro(distro)) return std::unexpected(*bad);
  if (auto bad = check_server_path(server_path)) return std::unexpected(*bad);
  sys::Command command;
  command.program = "wsl.exe";
  command.args = {"--distribution", std::string(distro), "--exec", std::string(server_path), "--proxy"};
  return command;
}

sys::Command local_proxy_command(const std::filesystem::path& program, const std::filesystem::path& state_dir) {
  return sys::Command{.program = program.string(), .args = {"--state-dir", state_dir.string(), "--proxy"}};
}

// ENOENT means the program itself was not found, so the message says what to install; `context` is
// used only for the other failures, which keep the system's error.
ClientError missing_tool(std::string_view program, const sys::Error& error, std::string_view context) {
  if (error.code() == ENOENT) {
    if (program == "wsl.exe") return ClientError::protocol("WSL is not installed: run `wsl --install` in a terminal");
    if (program == "ssh") return ClientError::protocol("ssh is not installed: install the OpenSSH client");
    return ClientError::protocol(std::string(program) + " was not found");
  }
  return ClientError::connect(std::string(context), error);
}

// Finds the first line that starts with `prefix`, white space around the line aside, and gives
// what follows, trimmed, up to `end_marker`. With prefix "path: " and marker ";", the line "
// path: /a b; x" gives "/a b". A line with nothing after the prefix gives an empty string, not
// nullopt.
std::optional<std::string> line_field(std::string_view text, std::string_view prefix, std::string_view end_marker) {
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t newline = text.find('\n', at);
    const std::size_t stop = newline == std::string_view::npos ? text.size() : newline;
    const std::string_view line = ::text::trim(text.substr(at, stop - at));
    if (line.starts_with(prefix)) {
      std::string_view rest = line.substr(prefix.size());
      // find() reports an empty marker at 0, which would cut everything away; the check makes an
      // empty marker mean the rest of the line.
      if (const std::size_t cut = rest.find(end_marker); !end_marker.empty() && cut != std::string_view::npos) {
        rest = rest.substr(0, cut);
      }
      return std::string(::text::trim(rest));
    }
    if (newline == std::string_view::npos) break;
    at = newline + 1;
  }
  return std::nullopt;
}

// Where ssh processes for one host and port meet to share a connection. nullopt means no socket
// can be used there: the folder is relative, too long, cannot be made, or is not this user's own.
std::optional<std::filesystem::path> link_socket(const std::filesystem::path& folder, std::string_view host,
                                                 std::optional<std::uint16_t> port) {
  if (!folder.is_absolute()) return std::nullopt;
  // FNV-1a: the same name in every process and build.
  std::uint64_t place = 0xcbf29ce484222325ull;
  // No port counts as 0, so "gpu" without a port and "gpu" with port 22 hash to different names
  // and do not share a connection.
  for (const char c : fmt::format("{}:{}", host, port.value_or(0))) {
    place = (place ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
  }
  // The name is always 16 hex digits, 17 bytes with the slash, so the limit of 90 below leaves the
  // folder 73. It is checked before mkdir, so a folder too long to use is not created.
  std::filesystem::path socket = folder / fmt::format("{:016x}", place);
  // A socket's path holds at most 107 bytes; ssh adds a few for its own
  // temporary name beside it.
  if (socket.native().size() > 90) return std::nullopt;
  // Makes only the last folder of the path; with its parent missing this fails. A folder already
  // there is fine and is examined next.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  struct stat info {};
  // lstat does not follow a symbolic link, so a link in the folder's place is refused even when it
  // leads to a directory. Whoever can open the socket can use the login, hence the owner check
  // here and the removal of group and other access after it.
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) return std::nullopt;
  if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return std::nullopt;
  return socket;
}

// Makes this ssh the one that owns the shared connection. A socket file left at the path would
// make ssh give up sharing, so it is removed first, at the time of this call and not when ssh
// starts.
void offer_connection(sys::Command& ssh, const std::filesystem::path& socket) {
  (void)::unlink(socket.c_str());
  // Past "--" the options would be taken for the host or the far command. If there is no "--" yet,
  // find() gives the end and they are appended.
  const auto end = std::find(ssh.args.begin(), ssh.args.end(), "--");
  ssh.args.insert(end, {"-o", "ControlMaster=yes", "-o", "ControlPath=" + socket.string(), "-o", "ControlPersist=no"});
}

// Goes through the connection offered at `socket`; if nothing listens there, ssh makes a
// connection of its own.
void use_connection(sys::Command& ssh, const std::filesystem::path& socket) {
  const auto end = std::find(ssh.args.begin(), ssh.args.end(), "--");
  ssh.args.insert(end, {"-o", "ControlMaster=no", "-o", "ControlPath=" + socket.string()});
}

// The options of use_connection() as text for a shell to split, which is why the path is quoted.
std::string through_connection(const std::filesystem::path& socket) {
  return fmt::format("-o ControlMaster=no -o ControlPath={}", ::text::shell_quoted(socket.string()));
}

// Works line by line and drops by prefix. The "Authenticated to " line goes too, so whether the
// login was taken has to be read from the raw output before this. From "debug1: Connecting",
// "debug1: Offering public key: k" and "Permission denied", the last two stay.
std::string without_key_notes(std::string_view ssh_stderr) {
  // ssh's notes: a host key saved, the login taken, and what a session
  // carried (the last three at log level VERBOSE), and its debug lines but
  // those of the login's keys.
  constexpr std::string_view kNotes[] = {"Warning: Permanently added ", "Authenticated to ", "Transferred: sent ",
                                         "Bytes per second: "};
  constexpr std::string_view kDebug = "debug1: ";
  constexpr std::string_view kKeyLines[] = {"debug1: Will attempt key: ", "debug1: Offering public key: ",
                                            "debug1: Server accepts key: "};
  std::string kept;
  std::size_t at = 0;
  while (at < ssh_stderr.size()) {
    std::size_t end = ssh_stderr.find('\n', at);
    end = end == std::string_view::npos ? ssh_stderr.size() : end + 1;
    // The line keeps its newline and its indentation if it is kept; the trimmed copy serves only
    // to compare prefixes.
    const std::string_view line = ssh_stderr.substr(at, end - at);
    const std::string_view trimmed = ::text::trim(line);
    const bool debug = trimmed.starts_with(kDebug) && std::none_of(std::begin(kKeyLines), std::end(kKeyLines),
                                                                    [&](std::string_view key) {
                                                                      return trimmed.starts_with(key);
                                                                    });
    if (!debug && std::none_of(std::begin(kNotes), std::end(kNotes),
                               [&](std::string_view note) { return trimmed.starts_with(note); })) {
      kept += line;
    }
    at = end;
  }
  return std::string(::text::trim(kept));
}

std::optional<std::string> explain_ssh(std::string_view ssh_stderr) { return changed_key_advice(ssh_stderr); }

// Hides what follows each "token=" up to the next white space: "a token=xyz b" becomes "a token=…
// b". Since only white space ends a value, "token=xyz&n=1" loses the "&n=1" too.
std::string redact_tokens(std::string_view text) {
  static constexpr std::string_view kKey = "token=";
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t found = text.find(kKey, at);
    if (found == std::string_view::npos) {
      out.append(text.substr(at));
      break;
    }
    out.append(text.substr(at, found + kKey.size() - at));
    std::size_t end = found + kKey.size();
    while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
    // An empty value gets no "…", so the text does not suggest that something was hidden.
    if (end > found + kKey.size()) out.append("…");
    at = end;
  }
  return out;
}

// For showing, not for running: arguments are joined unquoted, so one with a space looks like two.
// The environment, where base() puts the askpass token, is not part of it.
std::string command_line_text(const sys::Command& command) {
  std::string line = ::text::lossy_utf8(command.program);
  for (const auto& arg : command.args) {
    line += ' ';
    line += ::text::lossy_utf8(arg);
  }
  return line;
}

}  // namespace host_client::remote
