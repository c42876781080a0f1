#pragma once

#include <sys/types.h>

#include <filesystem>
#include <vector>

// What a test checks once its browser is gone: that no process of it is
// left, helpers (renderers, the zygote, the GPU process) included.
namespace cdp::testing {

// The live processes (zombies aside) in the process group `group`, or whose
// command line names `profile` as the user data folder.
std::vector<pid_t> browser_processes(pid_t group, const std::filesystem::path& profile);

}  // namespace cdp::testing
