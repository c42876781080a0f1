#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "korvale-cli/args.h"
#include "korvale-cli/tool.h"

// `korvale files`: the files the user shared with the canvas (the folder
// KORVALE_FILES names), oldest first. Needs no bridge.
namespace korvale_cli::files {

Outcome run(const Tool& tool, args::Words words);

// The folder with a leading "~" or "~/" taken as the home folder.
std::string expanded(std::string_view folder, std::optional<std::string_view> home);

}  // namespace korvale_cli::files
