#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvale-cli/args.h"
#include "korvale-cli/tool.h"

// `korvale sandbox-run`: a sandboxed agent's terminal starts its container
// through the tool, which shows the plan's notes, builds the image when
// asked, and then becomes the container engine's `run`.
namespace korvale_cli::sandbox_run {

struct Plan {
  std::string docker;  // Docker's or Podman's program, by name or path
  std::vector<std::string> notes;
  std::optional<std::vector<std::string>> build_args;
  std::vector<std::string> run_args;  // begins with "run"
};

// The plan, or the one-line refusal: UnknownOption for a word it does not
// take, MissingValue for an option without its value or no "--" part and
// --docker, BadValue for the rest.
std::expected<Plan, args::Error> parse(args::Words words);

// A note with its control characters escaped, so it stays one line.
std::string shown(std::string_view note);

// "exit status: 1", "signal: 9 (SIGKILL) (core dumped)".
std::string status_text(int wait_status);

// Runs the plan. Returns only on failure (the message); on success the
// process has become the engine.
std::string run(const Tool& tool, args::Words words);

}  // namespace korvale_cli::sandbox_run
