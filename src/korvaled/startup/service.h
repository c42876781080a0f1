#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include "korvaled/config.h"
#include "korvaled/failure.h"
#include "korvaled/startup/components.h"

// korvaled's entry: the command line, the modes, and the service start-up
// in its fixed order, ending in the accept loop.
namespace korvaled::startup {

// The whole program; the process's exit status.
int main(std::span<const std::string> args);

// Start-up from the state folder on; returns only on a fatal failure.
std::expected<void, Failure> run_service(const std::filesystem::path& state_dir, const Config& config,
                                         const Components& components);

}  // namespace korvaled::startup
