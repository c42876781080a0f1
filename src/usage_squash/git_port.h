#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "layers/git.h"

// The one door through which the layer lookup and the squash search reach
// git. Abstract so that tests can answer with recorded outputs and see
// every runner they were handed (its folder, time limit and variables);
// the real one runs the runner it is given.
namespace usage_squash {

class GitPort {
 public:
  virtual ~GitPort() = default;
  // layers::git::Git::output with `git`.
  virtual std::expected<layers::git::GitOutput, layers::git::GitError> output(
      const layers::git::Git& git, const std::vector<std::string>& args) = 0;
  // layers::git::Git::output_bytes with `git`.
  virtual std::expected<std::string, layers::git::BytesError> output_bytes(const layers::git::Git& git,
                                                                          const std::vector<std::string>& args,
                                                                          std::uint64_t limit) = 0;
};

// Runs every runner as it is.
GitPort& live_git();

// layers::git::Git::run through a port: the standard output trimmed on
// success; otherwise a GitError of the joined arguments and the trimmed
// standard error (or the runner's own error).
std::expected<std::string, layers::git::GitError> run(GitPort& port, const layers::git::Git& git,
                                                      const std::vector<std::string>& args);

// A branch name that git may be given as "refs/heads/{name}": a valid ref
// name after git's rules, never starting with "-" (so it cannot pass for
// an option anywhere).
bool is_branch_name(std::string_view name);

}  // namespace usage_squash
