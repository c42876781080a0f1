#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "korvaled/stats/settings.h"
#include "usage/scan/roots.h"
#include "usage/scan/settings.h"

// What the usage hub reads of the service's environment, and the roots a
// terminal's own environment names. Pure functions; any thread.
namespace korvaled::usage {

using stats::EnvReader;

// KORVALE_NO_USAGE is exactly "1": the agents' transcripts are not read.
bool usage_off(const EnvReader& env);

// The folder the default roots are looked for under: the first non-empty of
// KORVALE_USAGE_HOME, USERPROFILE and HOME.
std::optional<std::filesystem::path> usage_home(const EnvReader& env);

// KORVALE_USAGE_SCAN_MS: the pause between two passes (usage::scan::scan_pause:
// 30 s unless it reads as a number, never below 100 ms).
std::chrono::milliseconds scan_pause(const EnvReader& env);

// KORVALE_USAGE_ROOTS_EVERY: the default roots are looked for again every
// this many passes; every pass unless it reads as a number above 0, so that
// the folder an agent makes on its first run (a new user's
// ~/.claude/projects) is read from the next pass, not minutes later. The
// look is a few stat calls.
inline constexpr std::uint64_t kDefaultRootsEvery = 1;
std::uint64_t roots_every(const EnvReader& env);

// The transcript roots a terminal's environment names, each with the folder
// as its account, and the Codex folder it names last (its Codex account).
// Items are split at commas and trimmed; empty and relative items are
// skipped, so that no root depends on the service's working folder.
struct TerminalRoots {
  std::vector<::usage::scan::Root> roots;
  std::optional<std::string> codex_account;
};
TerminalRoots terminal_roots(const std::vector<std::pair<std::string, std::string>>& env);

}  // namespace korvaled::usage
