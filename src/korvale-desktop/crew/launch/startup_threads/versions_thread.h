#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "korvale-desktop/crew/launch/installed/installed.h"
#include "korvale-desktop/crew/manifests/manifests.h"
#include "platform/sys/thread_set.h"

// The agent-versions probe: which version of each agent whose hook wiring
// depends on its version is installed, so that a launch can choose between
// wirings (installed_from). Started once at desktop start-up on a thread of
// start-up's ("agent-versions"), and run again by every recheck of
// the installed agents on the recheck's thread, so that a program found
// only along the login shell's PATH gets its version too; a program that
// hangs on "--version" delays only the thread that asked.
namespace korvale_desktop::crew::launch {

inline constexpr std::chrono::seconds kVersionProbeLimit{10};

// The program of every manifest with a version-dependent hook wiring, in
// manifest order ("claude", "codex" with the built-in ones).
std::vector<std::string> versioned_programs(const manifests::Manifests& manifests);

// Probes each program in order along the search path (read afresh for
// each), logs "agent version" and stores what it found (none when nothing).
// A program whose file is the one its stored version was probed from, as it
// was then, is not run again; an answer along a path that a recheck has
// replaced meanwhile is dropped.
// The versions go to `lookup`. Once `stop_fd` is readable the programs
// not probed yet are left unknown.
void probe_versions(ProgramLookup& lookup, const std::vector<std::string>& programs,
                    std::chrono::nanoseconds limit = kVersionProbeLimit, int stop_fd = -1);

// Starts "agent-versions" over `manifests` (those in force at start-up) as
// one of `threads`, storing into `lookup`, which the thread holds until it
// ends; their stop ends it before the next program. A refused thread leaves
// every version unknown.
void start_version_probe(std::shared_ptr<ProgramLookup> lookup, const manifests::Manifests& manifests,
                         sys::ThreadSet& threads);

}  // namespace korvale_desktop::crew::launch
