#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "layers/setup/config.h"
#include "sandbox/error.h"

// Turns an agent's own command line into a container engine's `run`
// command line: the worktree at /workspace is the only host folder inside
// (beside the bridge's tool and socket), every capability is dropped,
// privilege escalation is barred, processes are capped and the network is
// off unless the project asks for it. Values of variables never appear on
// the command line: the engine passes them on by name from its own
// environment, so a logged command line carries names only.
//
//   auto wrapped = sandbox::wrap_with(config.sandbox, "claude", args, worktree, name, true, bridge);
//   if (!wrapped) refuse(wrapped.error().text());
//   run(engine_path, wrapped->args);   // or the tool's sandbox-run verb with sandbox_run_args
//
// Free functions without state; they read the disk (the worktree, the dev
// container file) but write nothing and start nothing. Any thread.
namespace sandbox {

// The project's `sandbox` table, read with the rest of ".korvale/layers.toml".
using DockerProfile = layers::setup::DockerProfile;
using Network = layers::setup::Network;

// What a container needs to reach the agents' bridge.
struct BridgeAccess {
  struct Socket {
    std::filesystem::path path;
    friend bool operator==(const Socket&, const Socket&) = default;
  };
  struct Tcp {
    std::uint16_t port = 0;
    friend bool operator==(const Tcp&, const Tcp&) = default;
  };
  std::filesystem::path cli;  // the Linux build of the korvale tool, mounted read-only
  std::variant<Socket, Tcp> endpoint;
  friend bool operator==(const BridgeAccess&, const BridgeAccess&) = default;
};

struct Wrapped {
  std::string program;  // "docker" when sandboxed, else the agent's own program
  std::vector<std::string> args;
  std::vector<std::string> notes;                 // about the dev container file, for the user
  std::optional<std::vector<std::string>> build;  // engine arguments that build the image first

  // The argument list of the korvale tool's "sandbox-run" verb, which prints
  // the notes, builds the image when asked and then becomes the engine.
  std::vector<std::string> sandbox_run_args(const std::string& docker) const;
  friend bool operator==(const Wrapped&, const Wrapped&) = default;
};

inline constexpr std::string_view kWorkspace = "/workspace";
inline constexpr std::string_view kCliInside = "/usr/local/bin/korvale";
inline constexpr std::string_view kSocketInside = "/run/korvale/bridge.sock";
// The name under which the engine lets a container reach its host.
inline constexpr std::string_view kHostGateway = "host.docker.internal";

// Without a profile the launch comes back unchanged. `pass` names further
// variables of the launch (the agent's own, set on the engine's process) that
// the container gets by name, after the table's `env`; names that are not
// variable names are refused like `env` entries.
std::expected<Wrapped, SandboxError> wrap_with(const std::optional<DockerProfile>& profile, const std::string& program,
                                               const std::vector<std::string>& args,
                                               const std::filesystem::path& worktree, const std::string& name, bool tty,
                                               const std::optional<BridgeAccess>& bridge,
                                               const std::vector<std::string>& pass = {});

// The twelve arguments that mount the tool and the bridge and name them.
std::expected<std::vector<std::string>, SandboxError> bridge_args(const BridgeAccess& bridge, Network network);

// SHA-256 over the table, the dev container file and its Dockerfile, as 64
// lower-case hexadecimal digits; "no sandbox" has its own. Never fails:
// unreadable files add nothing, a failing dev container adds its message.
std::string setup_fingerprint(const std::filesystem::path& worktree, const std::optional<DockerProfile>& profile);

// Whether a setup hands host values into the container (variables passed on
// by name, or the bridge network): such a setup is never trusted unasked.
bool passes_host_values(const std::optional<DockerProfile>& profile);

// Whether the program's file name is docker, podman, docker.exe or
// podman.exe, in any letter case: the engines a sandbox runs under.
bool is_engine(std::string_view program);

// The text messages give a path: bytes that are not UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace sandbox
