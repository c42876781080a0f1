#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "layer_review/pr/pr.h"
#include "layers/git.h"

// How the forge tools are run, shared by opening a request and reading its
// state: one runner, one output cap, one reading of a failed start.
namespace layer_review::pr::tool {

inline constexpr std::chrono::seconds kTimeout{120};
// Enough for any list of twenty requests or a create's chatter; a tool that
// prints more is not answering what was asked.
inline constexpr uint64_t kOutputCap = 4u << 20;
// The most characters of the tool's own words a user is shown.
inline constexpr size_t kDetailChars = 300;

// A runner for `folder` whose program is `options.program` or the forge's
// tool, with prompts, update notices and colour off, 120 s, then the
// options' variables (tokens among them: the runner is never logged).
layers::git::Git runner(const std::filesystem::path& folder, Forge forge, const PrOptions& options);

// Runs the tool, keeping at most kOutputCap bytes of its standard output
// (`truncated` tells when there was more); whatever its exit status.
std::expected<layers::git::GitOutput, layers::git::GitError> run(const layers::git::Git& tool,
                                                                 const std::vector<std::string>& args);

// Whether the failure of run() was that the program did not start at all
// (missing, not executable), as against a time-out.
bool did_not_start(const layers::git::GitError& error);

// What a failed create said, for the user: standard error when it holds
// anything, else standard output, as its non-blank lines trimmed and joined
// by "; ", "no output" when there are none, cut to 300 characters and "…".
std::string failure_detail(std::string_view stdout_text, std::string_view stderr_text);

}  // namespace layer_review::pr::tool
