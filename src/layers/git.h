#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// Runs one external command (as a rule git) in a folder, with a fixed
// environment, a time limit and an optional cap on its standard output.
//
//   layers::git::Git git(project);
//   git.timeout = std::chrono::seconds(5);
//   auto branch = git.run({"symbolic-ref", "--quiet", "--short", "HEAD"});
//   if (!branch) log(branch.error().text());   // "git symbolic-ref ... failed: ..."
//
// Every run inherits this process's environment, then gets the fixed
// variables below, then `extra_env` in order (a later pair of one name
// wins). The fixed set keeps git from ever asking anyone anything and from
// reading the user's or the system's git configuration: a run behaves the
// same on every machine, and settings such as a global sshCommand or
// credential helper cannot change what the desktop's git commands do.
// Callers that do need a setting pass it with `-c` or an `extra_env` pair;
// a runner with `user_config` reads the configuration as the user's own git
// does (a project's listing and status then honour the user's excludes
// file, as `git status` in their shell would).
// Standard input is the null device.
//
// The calling thread blocks for the whole run (a sys::Child); standard output
// and error are drained on threads of their own.
namespace layers::git {

// The variables every run gets, in this order, before `extra_env`: no
// optional locks (so reading status never blocks the user's own git), no
// terminal prompts, paths after "--" taken literally, C messages.
inline constexpr std::pair<const char*, const char*> kFixedEnv[] = {
    {"GIT_OPTIONAL_LOCKS", "0"},
    {"GIT_TERMINAL_PROMPT", "0"},
    {"GIT_LITERAL_PATHSPECS", "1"},
    {"LC_ALL", "C"},
};
// And these after them, unless the runner has `user_config`.
inline constexpr std::pair<const char*, const char*> kNoConfigEnv[] = {
    {"GIT_CONFIG_NOSYSTEM", "1"},
    {"GIT_CONFIG_GLOBAL", "/dev/null"},
};

// A run that finished by itself, successfully or not.
struct GitOutput {
  std::string stdout_text;  // decoded as UTF-8, broken sequences as U+FFFD; not trimmed
  std::string stderr_text;
  std::optional<int32_t> code;  // absent when a signal ended it
  bool success = false;         // exit code 0
  // The output passed output_capped's cap: `stdout_text` holds the decoded
  // start of it only.
  bool truncated = false;
  friend bool operator==(const GitOutput&, const GitOutput&) = default;
};

// One failed run: the arguments joined by blanks, and what went wrong.
struct GitError {
  std::string command;
  std::string detail;
  // "git {command} failed: {detail}", whatever program ran.
  std::string text() const;
  friend bool operator==(const GitError&, const GitError&) = default;
};

// The failure of output_bytes.
struct TooLarge {
  uint64_t limit = 0;
  friend bool operator==(const TooLarge&, const TooLarge&) = default;
};
struct BytesError : std::variant<GitError, TooLarge> {
  using variant::variant;
  // The GitError's text, or "git printed more than {limit} bytes".
  std::string text() const;
};

// Asked about 50 times a second (sys::kPausedLook) from the thread that
// watches the command: while it answers yes (a password prompt waits for
// the user, say) the time limit stands still. Shared by every copy of a
// runner.
using Paused = std::function<bool()>;

struct Git {
  std::filesystem::path dir;
  std::string program = "git";  // looked up on the search path
  std::vector<std::pair<std::string, std::string>> extra_env;
  std::chrono::nanoseconds timeout = std::chrono::seconds(30);
  std::shared_ptr<const Paused> paused;
  // The user's and the system's git configuration are read (kNoConfigEnv
  // is left out).
  bool user_config = false;
  // Starts the command as the leader of a new session and process group,
  // away from any terminal, and stops that whole group when the run is
  // stopped (a time-out or output_bytes' limit: a forced kill).
  bool own_group = false;

  explicit Git(std::filesystem::path folder) : dir(std::move(folder)) {}

  // The runner with one more variable appended.
  Git env(std::string name, std::string value) &&;
  Git env(std::string name, std::string value) const&;

  // Standard output trimmed on success; a failed exit is a GitError whose
  // detail is the trimmed standard error (possibly empty).
  std::expected<std::string, GitError> run(const std::vector<std::string>& args) const;
  // Whether the command ran and exited with 0.
  bool ok(const std::vector<std::string>& args) const;
  // Whatever the exit status; only a start failure, a time-out or a failed
  // wait are errors.
  std::expected<GitOutput, GitError> output(const std::vector<std::string>& args) const;
  // As output(), keeping at most `cap` bytes of standard output; the rest is
  // read and dropped (the command runs to its end), so a huge answer never
  // sits in memory whole.
  std::expected<GitOutput, GitError> output_capped(const std::vector<std::string>& args, uint64_t cap) const;
  // The raw standard output of a successful run, refused beyond `limit`
  // bytes (the command is then stopped).
  std::expected<std::string, BytesError> output_bytes(const std::vector<std::string>& args, uint64_t limit) const;
};

// The names in one folder of a commit's tree ("" its top), as git lists
// them; none when the folder is not there or git fails.
std::vector<std::string> tree_names(const Git& git, std::string_view commit, std::string_view folder);

}  // namespace layers::git
