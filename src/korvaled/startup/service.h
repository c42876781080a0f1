#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include "korvaled/config.h"
#include "korvaled/failure.h"
#include "korvaled/startup/components.h"

// korvaled's entry: the command line, the modes, and the service start-up
// in its fixed order, then the accept loop until the service is asked to
// end, and the end in its order (service_end.h).
namespace korvaled::startup {

// The whole program; the process's exit status.
int main(std::span<const std::string> args);

// Start-up from the state folder on, the service, and its end; an error
// only on a fatal failure of start-up.
std::expected<void, Failure> run_service(const std::filesystem::path& state_dir, const Config& config,
                                         const Components& components);

}  // namespace korvaled::startup
