#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host_client/end_line.h"
#include "store/paths.h"

// `korvaled --end-service [--pid N]`: whether this machine's service runs
// for the state folder, or ending the one named, answered with one line
// on standard output. Nothing is served, locked or logged.
namespace korvaled::modes::end_service {

struct Inputs {
  std::optional<std::string> state_dir;      // --state-dir as written
  store::DataFolderEnvironment data_folder;  // as the process has it (Config)
  std::optional<std::uint32_t> pid;          // --pid
};

// The answer without printing it.
host_client::remote::end::EndLine answer(const Inputs& inputs);

// Prints the answer's line and ends the process: status 1 after a refusal,
// else 0.
[[noreturn]] void run(const Inputs& inputs);

}  // namespace korvaled::modes::end_service
