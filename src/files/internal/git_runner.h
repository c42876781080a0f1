#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

// The git program run in one folder with a fixed environment and a time
// limit: no optional locks (so reading status never blocks the user's own
// git), no terminal prompts, paths after "--" taken literally, C messages.
// Standard input is the null device.
namespace files::internal {

struct GitOutput {
  std::string out;  // invalid UTF-8 replaced by U+FFFD, not trimmed
  std::string err;
  bool success = false;
  // The output passed the cap given to output(): `out` holds its first
  // bytes only (as raw bytes, not replaced).
  bool truncated = false;
};

struct GitError {
  std::string args;  // the argument list joined by spaces
  std::string message;
};

class Git {
 public:
  explicit Git(std::filesystem::path folder) : folder_(std::move(folder)) {}

  // Runs git and waits; any exit status is an output. Fails when git could
  // not be started ("could not run git: …") or ran past the time limit
  // ("timed out after 30 s"; it is killed).
  std::expected<GitOutput, GitError> output(const std::vector<std::string>& args) const;
  // As output(), keeping at most `cap` bytes of standard output; the rest is
  // read and dropped, so a huge answer never sits in memory whole.
  std::expected<GitOutput, GitError> output_capped(const std::vector<std::string>& args, std::size_t cap) const;
  // Standard output trimmed on success; an unsuccessful exit is an error
  // carrying the trimmed standard error.
  std::expected<std::string, GitError> run(const std::vector<std::string>& args) const;

  std::chrono::seconds time_limit{30};

 private:
  std::filesystem::path folder_;
};

std::string trim(std::string_view text);

}  // namespace files::internal
