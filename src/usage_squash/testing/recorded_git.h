#pragma once

// A git port for tests: answers from recorded outputs (or hands the call on
// to real git), keeps every call with the runner it came with, and moves a
// pretend clock by a fixed step per call, so budgets are tested without
// timing anything.

#include <sys/stat.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "usage_squash/git_port.h"
#include "usage_squash/squash.h"

namespace usage_squash::testing {

struct Call {
  std::filesystem::path dir;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;
  std::chrono::nanoseconds timeout{};
  // Permission bits of GIT_OBJECT_DIRECTORY when the call came, if set.
  std::optional<unsigned> object_dir_mode;
};

using Recorded = std::variant<layers::git::GitOutput, layers::git::GitError, std::string /* raw bytes */>;

inline layers::git::GitOutput said(std::string out, int code = 0, std::string err = {}) {
  return {std::move(out), std::move(err), code, code == 0, false};
}

class RecordedGit final : public GitPort {
 public:
  // Calls without a recorded answer go to real git when true, else fail as
  // a git that cannot be started.
  bool fall_through = false;
  std::chrono::nanoseconds step = std::chrono::milliseconds(1);
  std::chrono::steady_clock::time_point now{};
  std::map<std::vector<std::string>, Recorded> answers;
  std::vector<Call> calls;

  void answer(std::vector<std::string> args, Recorded recorded) { answers[std::move(args)] = std::move(recorded); }

  // Wires the run to this port and its clock.
  void attach(SquashRun& run) {
    run.port = this;
    run.clock = [this] { return now; };
  }

  std::expected<layers::git::GitOutput, layers::git::GitError> output(const layers::git::Git& git,
                                                                      const std::vector<std::string>& args) override {
    note(git, args);
    if (auto it = answers.find(args); it != answers.end()) {
      if (const auto* out = std::get_if<layers::git::GitOutput>(&it->second)) return *out;
      if (const auto* error = std::get_if<layers::git::GitError>(&it->second)) return std::unexpected(*error);
      return said(std::get<std::string>(it->second));
    }
    if (fall_through) return git.output(args);
    return std::unexpected(layers::git::GitError{args.empty() ? "" : args.front(), "no such program"});
  }

  std::expected<std::string, layers::git::BytesError> output_bytes(const layers::git::Git& git,
                                                                  const std::vector<std::string>& args,
                                                                  std::uint64_t limit) override {
    note(git, args);
    if (auto it = answers.find(args); it != answers.end()) {
      if (const auto* bytes = std::get_if<std::string>(&it->second)) return *bytes;
      if (const auto* error = std::get_if<layers::git::GitError>(&it->second)) {
        return std::unexpected(layers::git::BytesError(*error));
      }
      return std::get<layers::git::GitOutput>(it->second).stdout_text;
    }
    if (fall_through) return git.output_bytes(args, limit);
    return std::unexpected(layers::git::BytesError(layers::git::GitError{"diff", "no such program"}));
  }

  // The subcommand names of the calls so far.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const Call& c : calls) out.push_back(command_name(c.args));
    return out;
  }

 private:
  void note(const layers::git::Git& git, const std::vector<std::string>& args) {
    Call call{git.dir, args, git.extra_env, git.timeout, std::nullopt};
    for (const auto& [name, value] : git.extra_env) {
      struct stat st {};
      if (name == "GIT_OBJECT_DIRECTORY" && ::stat(value.c_str(), &st) == 0) call.object_dir_mode = st.st_mode & 07777;
    }
    calls.push_back(std::move(call));
    now += step;
  }
};

}  // namespace usage_squash::testing
