#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "agents/codex_config/home.h"
#include "agents/launch/launch.h"
#include "korvale-desktop/crew/launch/command.h"

// The files of this computer a launch reads and writes: the login
// environment the host service captured, the agents' homes, the host
// service's endpoint, and the files an agent needs before it starts.
namespace korvale_desktop::crew::launch::local_files {

// CODEX_HOME of the login environment kept in "environment.json" of the
// state root (a JSON object of text pairs).
agents::launch::LoginCodexHome login_codex_home(const std::filesystem::path& state_root);

// The folder a Codex home names, whether or not it can be vouched for.
std::optional<std::filesystem::path> folder_of(const agents::launch::CodexHome& home);

// The text of a home's "config.toml"; empty when there is none or it cannot be read.
std::string codex_config_text(const std::optional<std::filesystem::path>& home);

// The host service's hook port from its endpoint file in the state root.
std::optional<std::uint16_t> hook_port(const std::filesystem::path& state_root);

// The folder of the host service's sockets (the layers' bridge sockets among
// them), as its endpoint file names it; the state root's "run" folder when
// the file names none.
std::filesystem::path socket_folder(const std::filesystem::path& state_root);

// "instructions"/<peer id with every character but ASCII letters and digits as "-">.
std::filesystem::path instructions_folder(const std::filesystem::path& state_root, std::string_view peer_id);

// Each file whole and atomically, in order; the first failure is the
// refusal ("could not write {}: {}").
std::optional<LaunchError> write_files(std::span<const agents::launch::LaunchFile> files);

}  // namespace korvale_desktop::crew::launch::local_files
