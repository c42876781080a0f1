#include "host_client/remote.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace host_client::remote {

namespace {

std::atomic<std::uint64_t> call_counter{0};

bool blank(std::string_view text) { return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos; }

}  // namespace

std::expected<sys::Command, std::string> ssh_base(std::string_view host, std::optional<std::uint16_t> port,
                                                  const std::optional<AskpassEnv>& askpass) {
  if ((!host.empty() && host.front() == '-') || blank(host)) return std::unexpected("not a host: " + std::string(host));
  sys::Command command;
  command.program = "ssh";
  if (askpass) {
    const std::string call = std::to_string(::getpid()) + "-" + std::to_string(call_counter.fetch_add(1));
    command.env["SSH_ASKPASS"] = askpass->program.string();
    command.env["SSH_ASKPASS_REQUIRE"] = "force";
    command.env["KORVALE_ASKPASS_SOCKET"] = askpass->socket;
    command.env["KORVALE_ASKPASS_TOKEN"] = askpass->token;
    command.env["KORVALE_ASKPASS_CALLER"] = askpass->caller;
    command.env["KORVALE_ASKPASS_CALL"] = call;
    command.env["KORVALE_ASKPASS_TIMEOUT_SECONDS"] = "300";
    command.env["KORVALE_ASKPASS_REASON"] = askpass->reason;
    if (!askpass->display_set) command.env["DISPLAY"] = ":0";
  } else {
    command.args = {"-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=yes"};
  }
  for (const char* arg : {"-o", "ConnectTimeout=15", "-o", "ServerAliveInterval=15"}) command.args.emplace_back(arg);
  if (port) {
    command.args.emplace_back("-p");
    command.args.push_back(std::to_string(*port));
  }
  return command;
}

bool server_path_ok(std::string_view path) {
  if (path.empty() || path.front() == '-') return false;
  for (char c : path) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '/' || c == '~' || c == '+' || c == '-';
    if (!ok) return false;
  }
  const bool absolute = path.front() == '/';
  const bool under_home = path.starts_with("~/");
  const bool bare = path.find('/') == std::string_view::npos && path.front() != '~';
  if (!absolute && !under_home && !bare) return false;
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

std::expected<sys::Command, std::string> ssh_command_known_hosts(std::string_view host,
                                                                 std::optional<std::uint16_t> port,
                                                                 std::string_view server_path,
                                                                 const std::optional<AskpassEnv>& askpass) {
  if (!server_path_ok(server_path)) {
    return std::unexpected("the server path " + std::string(server_path) + " is not one Korvale uses (" +
                           std::string(kServerPathRule) + ")");
  }
  auto command = ssh_base(host, port, askpass);
  if (!command) return command;
  if (askpass) {
    command->args.emplace_back("-o");
    command->args.emplace_back("StrictHostKeyChecking=yes");
  }
  command->args.emplace_back("--");
  command->args.emplace_back(host);
  command->args.emplace_back(server_path);
  command->args.emplace_back("--proxy");
  return command;
}

}  // namespace host_client::remote
