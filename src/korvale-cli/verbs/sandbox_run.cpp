/*
 * Turns the words of sandbox-run into a plan, then carries it out. Parsing finishes before
 * anything is shown or started, so a refused command has no effect. The notes are written first,
 * then the optional image build runs as a child and is waited for, and last this process replaces
 * itself with the engine. Failures at each step come back as text.
 */
#include "korvale-cli/verbs/sandbox_run.h"

#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <fmt/format.h>

#include "platform/json/reader.h"
#include "platform/sys/error.h"
#include "platform/text/utf8.h"
#include "sandbox/sandbox.h"

// Handed to the build child, so it sees the same environment as the engine that replaces this
// process.
extern char** environ;

namespace korvale_cli::sandbox_run {
namespace {

constexpr std::string_view kUsage =
    "usage: korvale sandbox-run --docker <docker> [--note <text>]... [--build <n> <arg>...] -- <arg>...";

std::string usage_text() { return std::string(kUsage); }

// Reads a decimal count with an optional leading "+". The limit of 18 digits keeps the value below
// 10 to the 18th, so the multiplication cannot overflow a 64-bit size_t; longer input gives none,
// as does "+" alone.
std::optional<size_t> count(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty() || s.size() > 18) return std::nullopt;
  size_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<size_t>(c - '0');
  }
  return value;
}

// The pointers borrow from program and args, so both must outlive the result and stay unchanged.
// The closing null is how exec and spawn find the end of the list.
std::vector<char*> argv_of(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

}  // namespace

// Reads options from left to right up to the first "--" in option position. A later --docker or
// --build replaces the earlier one, while notes add up.
std::expected<Plan, args::Error> parse(args::Words words) {
  using Code = args::Error::Code;
  const auto refused = [](Code code, std::string text) { return std::unexpected(args::Error{code, std::move(text)}); };
  Plan plan;
  std::optional<std::string> docker;
  size_t k = 0;
  bool separated = false;
  while (k < words.size()) {
    const std::string& word = words[k];
    if (word == "--") {
      // Everything after the separator belongs to the engine unread, further "--" words included.
      plan.run_args.assign(words.begin() + static_cast<std::ptrdiff_t>(k) + 1, words.end());
      separated = true;
      break;
    }
    // One check for the three options that take a value; past it, words[k + 1] exists and size - k
    // - 2 below cannot wrap below zero.
    if ((word == "--docker" || word == "--note" || word == "--build") && k + 1 == words.size()) {
      return refused(Code::MissingValue, usage_text());
    }
    if (word == "--docker") {
      docker = words[k + 1];
      k += 2;
    } else if (word == "--note") {
      plan.notes.push_back(words[k + 1]);
      k += 2;
    } else if (word == "--build") {
      const auto n = count(words[k + 1]);
      // The count must fit in the words left: with six words and --build at k = 2, two remain, so
      // a count of 3 is refused.
      if (!n || *n > words.size() - k - 2) return refused(Code::BadValue, usage_text());
      const auto first = words.begin() + static_cast<std::ptrdiff_t>(k) + 2;
      plan.build_args = std::vector<std::string>(first, first + static_cast<std::ptrdiff_t>(*n));
      // Skips the build's own words, so one that looks like an option, such as "--note", is not
      // read as one.
      k += 2 + *n;
    } else {
      return refused(Code::UnknownOption, usage_text());
    }
  }
  if (!separated || !docker) return refused(Code::MissingValue, usage_text());
  if (!sandbox::is_engine(*docker)) {
    return refused(Code::BadValue, fmt::format("sandbox-run runs Docker or Podman, not {}", json::debug_quoted(*docker)));
  }
  plan.docker = *docker;
  const bool runs = !plan.run_args.empty() && plan.run_args[0] == "run";
  // No --build at all is fine, but "--build 0" leaves an empty list, which is refused because it
  // does not begin with "build".
  const bool builds = !plan.build_args || (!plan.build_args->empty() && (*plan.build_args)[0] == "build");
  if (!runs || !builds) return refused(Code::BadValue, "sandbox-run only builds an image and runs a container");
  return plan;
}

// Escapes C0 controls, DEL and the C1 range by code point, not by byte, so the bytes of an
// ordinary multi-byte character are copied whole.
std::string shown(std::string_view note) {
  std::string out;
  for (size_t k = 0; k < note.size();) {
    const text::Decoded d = text::decode(note, k);
    const char32_t code = d.code_point;
    if (code == '\t') {
      out += "\\t";
    } else if (code == '\n') {
      out += "\\n";
    } else if (code == '\r') {
      out += "\\r";
    } else if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) {
      out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(code));
    } else {
      out.append(note.substr(k, d.length));
    }
    k += d.length;
  }
  return out;
}

// Takes the raw status from waitpid, not an exit code. The signal's name is added only when the C
// library knows one.
std::string status_text(int wait_status) {
  if (WIFEXITED(wait_status)) return fmt::format("exit status: {}", WEXITSTATUS(wait_status));
  if (WIFSIGNALED(wait_status)) {
    const int sig = WTERMSIG(wait_status);
    std::string out = fmt::format("signal: {}", sig);
    if (const char* name = ::sigabbrev_np(sig)) out += fmt::format(" (SIG{})", name);
    if (WCOREDUMP(wait_status)) out += " (core dumped)";
    return out;
  }
  return fmt::format("wait status: {}", wait_status);
}

std::string run(const Tool& tool, args::Words words) {
  auto plan = parse(words);
  if (!plan) return std::move(plan.error().text);
  for (const auto& note : plan->notes) tool.write_err(fmt::format("Korvale sandbox: {}\n", shown(note)));
  if (plan->build_args) {
    auto argv = argv_of(plan->docker, *plan->build_args);
    pid_t pid = 0;
    // posix_spawnp returns the error number itself, so rc is used here and not errno. With no file
    // actions the child keeps this process's standard streams.
    const int rc = ::posix_spawnp(&pid, plan->docker.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) return fmt::format("could not run {}: {}", plan->docker, sys::Error::from_errno(rc).text());
    int status = 0;
    // A signal can interrupt the wait while the build still runs; only EINTR is tried again.
    while (::waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR)
        return fmt::format("could not run {}: {}", plan->docker, sys::Error::from_errno(errno).text());
    }
    // Any end but exit code 0 stops here, so the container is not started after a failed build.
    if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
      return fmt::format("the sandbox image could not be built (docker build: {})", status_text(status));
    }
  }
  // execvp returns only when it fails, so reaching the line after it already means an error, and
  // errno holds the reason.
  auto argv = argv_of(plan->docker, plan->run_args);
  ::execvp(plan->docker.c_str(), argv.data());
  return fmt::format("could not run {}: {}", plan->docker, sys::Error::from_errno(errno).text());
}

}  // namespace korvale_cli::sandbox_run
