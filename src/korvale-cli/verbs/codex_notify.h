#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "korvale-cli/args.h"
#include "korvale-cli/environment.h"

// Codex runs one notify program. Korvale's launch makes that program this
// tool; the notify command the user had configured keeps working because
// codex-notify starts it first with the same event.
namespace korvale_cli::codex {

// The user's own notify command in a Codex "config.toml": the top-level
// "notify" array of strings, unless it is empty, holds anything but
// strings, or already runs this tool's codex-notify (its second element).
// Empty for text that is not valid TOML.
std::vector<std::string> user_notify(std::string_view config_toml);

// The user's notify command from Codex's home (CODEX_HOME, else
// ~/.codex), followed by the payload; empty when there is none.
std::vector<std::string> settings_notify(const Environment& env, std::string_view payload);

// Starts the program the event should also reach, its standard streams on
// the null device, without waiting for it; never fails.
void chain(args::Words words, const Environment& env);

}  // namespace korvale_cli::codex
