#pragma once

// Where the end-to-end tests find the real agent programs: the folder
// scripts/setup installs the versions pinned in tests/agents/ into
// (build/agent-programs/node_modules/.bin), never the machine's PATH, so a
// test runs the pinned program or skips saying why.

#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace agent_programs {

// The folder the programs are installed in.
std::filesystem::path bin_folder();

// The program `name` ("claude", "codex", "gemini", "copilot") in that
// folder, or why it is not there: npm could not reach its registry when
// scripts/setup ran, or the programs were never installed.
std::expected<std::filesystem::path, std::string> find(std::string_view name);

// Environment variables that keep every one of the programs from updating
// itself, sending telemetry or error reports, opening a browser, and taking
// the test run's CI variables for a headless run, for a test to add to a
// program's environment.
std::vector<std::pair<std::string, std::string>> quiet_environment();

// Makes `home` ready for `program` to talk to the stand-in model service at
// `base_url` and to start in `project` without a first-run question (its
// config files written there), and returns the variables to add to the
// program's environment for that (the quiet ones included; HOME, PATH and
// the like are the caller's). An unknown program is an error.
std::expected<std::map<std::string, std::string>, std::string> prepare_home(std::string_view program,
                                                                           const std::filesystem::path& home,
                                                                           const std::filesystem::path& project,
                                                                           const std::string& base_url);

}  // namespace agent_programs
