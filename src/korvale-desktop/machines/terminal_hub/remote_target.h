#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// The machine a remote hub serves, and how far that hub has got reaching it.
//
//   RemoteTarget box = remote_target::Ssh{"ana@build-box", 2222, std::string(kDefaultServer)};
//   hubs.try_emplace(box, ...);          // one hub per distinct target
//   status_line(label(box));             // "ana@build-box"
//
// Two targets name the same hub exactly when they are equal: same variant,
// same fields; a StandIn's paths compare component by component, so
// "/tmp//lab" and "/tmp/lab" are one machine.
namespace korvale_desktop::machines::terminal_hub {

// The server text that means "this build's own server", which the hub
// installs on the machine; any other text is run there as it stands.
inline constexpr std::string_view kDefaultServer = "korvale-server";

namespace remote_target {
// A machine reached with ssh. `host` is "user@name" when a user is known.
struct Ssh {
  std::string host;
  std::optional<std::uint16_t> port;  // none: ssh's own default
  std::string server;
  friend bool operator==(const Ssh&, const Ssh&) = default;
};
// A WSL distribution, reached through wsl.exe.
struct Wsl {
  std::string distro;
  std::string server;
  friend bool operator==(const Wsl&, const Wsl&) = default;
};
// A second host service on this computer with its own state folder,
// reached through the same proxy mode as a far one: what tests and a
// "folder target" use.
struct StandIn {
  std::filesystem::path program;
  std::filesystem::path state_dir;
  friend bool operator==(const StandIn&, const StandIn&) = default;
};
}  // namespace remote_target

struct RemoteTarget : std::variant<remote_target::Ssh, remote_target::Wsl, remote_target::StandIn> {
  using variant::variant;
  bool ssh() const { return std::holds_alternative<remote_target::Ssh>(*this); }
  // The server text of an Ssh or Wsl target; none for a StandIn.
  const std::string* server() const;
};

// The host label every status text, notice, log record and audit mirror of
// the target's hub uses: the ssh destination as stored (no port), "WSL
// {distro}", or "{last folder of state_dir} (local stand-in)".
std::string label(const RemoteTarget& target);

// Where the ssh link of a hub of the desktop whose state is in `state_root`
// lets other ssh runs to its machine (git's) share its connection, under
// "{state_root}/ssh"; none for other targets, or without a place for it.
std::optional<std::filesystem::path> link_socket(const std::filesystem::path& state_root, const RemoteTarget& target);

// The hub's progress towards its machine, while it is not connected.
struct RemoteLink {
  std::string host;                  // the target's label
  std::optional<std::string> error;  // the last attempt's failure; none while one runs
  std::uint64_t retry_secs = 0;      // the wait before the next attempt, with `error`
  std::uint32_t attempt = 0;         // 1-based, counted since the start or the last connection
  bool reconnecting = false;         // a connection stood once and ended
  // The failure in the user's words (host_client/link_words.h), with `error`.
  std::optional<std::string> said;
  friend bool operator==(const RemoteLink&, const RemoteLink&) = default;
};

}  // namespace korvale_desktop::machines::terminal_hub

template <>
struct std::hash<korvale_desktop::machines::terminal_hub::RemoteTarget> {
  std::size_t operator()(const korvale_desktop::machines::terminal_hub::RemoteTarget& target) const noexcept;
};
