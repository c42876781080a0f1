#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// What lets the programs in a bridge terminal run the command-line tool:
// its path, the terminal's PATH with the tool's folder in front, and BROWSER
// pointing at it when no browser is chosen. The tool is the one installed
// beside the running service: "korvale" next to "korvaled", or
// "korvale-0.1.30" next to a provisioned "korvale-server-0.1.30".
namespace korvaled::bridges {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The tool beside `service` (the running executable's path), when it is a
// regular file (links followed).
std::optional<std::filesystem::path> installed_cli(const std::filesystem::path& service);
// installed_cli of this process's own executable.
std::optional<std::filesystem::path> installed_cli();

// The tool's folder as a PATH entry: nothing when its name holds ":",
// which would split it in two.
std::optional<std::string> path_entry(const std::filesystem::path& tool);

// KORVALE_CLI and KORVALE_BRIDGE_CLI, then PATH: the tool's folder, ":", and
// the last PATH of `requested` (any letter case), else `search_path`, else
// nothing. No PATH entry when the folder itself holds ":".
Pairs cli_env(const std::filesystem::path& tool, const Pairs& requested, const std::optional<std::string>& search_path);

// BROWSER set to the tool, unless `requested` sets one (any letter case) or
// a browser is chosen already.
Pairs browser_env(const std::filesystem::path& tool, const Pairs& requested, bool browser_chosen);

}  // namespace korvaled::bridges
