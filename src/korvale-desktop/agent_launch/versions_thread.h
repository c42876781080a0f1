#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "korvale-desktop/remote_cfg/manifests.h"

// The agent-versions thread: which version of each agent whose hook wiring
// depends on its version is installed, so that a launch can choose between
// wirings (installed_from). Started once at desktop start-up, detached; a
// program that hangs on "--version" delays only this thread.
namespace korvale_desktop::agent_launch {

inline constexpr std::chrono::seconds kVersionProbeLimit{10};

// The program of every manifest with a version-dependent hook wiring, in
// manifest order ("claude", "codex" with the built-in ones).
std::vector<std::string> versioned_programs(const remote_cfg::Manifests& manifests);

// Probes each program in order along the lookup path (read afresh for each),
// logs "agent version" and stores what it found (none when nothing).
void probe_versions(const std::vector<std::string>& programs, std::chrono::nanoseconds limit = kVersionProbeLimit);

// Starts "agent-versions" over the manifests in force; a refused thread
// leaves every version unknown.
void start_version_probe();

}  // namespace korvale_desktop::agent_launch
