#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "layers/setup/config.h"

// Preparing a layer's checkout from the project's layers configuration:
// files copied in from the project, loopback ports allocated, the layer's
// environment, and the shell commands of the setup and database hooks. All
// of it blocks its caller (run it off the UI thread) and may run on any
// thread; nothing keeps state between calls.
namespace layers::setup {

struct LayerPort {
  std::string name;
  std::uint16_t port = 0;
  friend bool operator==(const LayerPort&, const LayerPort&) = default;
};

// Ordered (name, value) pairs applied over the desktop's own environment;
// a later pair overrides an earlier one of the same name.
using EnvList = std::vector<std::pair<std::string, std::string>>;

struct SetupReport {
  std::vector<std::string> copied;
  std::vector<LayerPort> ports;
  std::optional<std::string> problem;
  friend bool operator==(const SetupReport&, const SetupReport&) = default;
};

struct TestCommands {
  std::string source;
  std::optional<std::string> check;
  std::optional<std::string> test;
  friend bool operator==(const TestCommands&, const TestCommands&) = default;
};

// The copy list's literal entries (none with "..", none absolute) and the
// project's top-level regular files that its patterns match (only a final
// "*" is a wildcard), sorted by bytes, without repeats.
std::vector<std::string> copy_candidates(const std::filesystem::path& project, const std::vector<std::string>& copy);
// Copies one file with its permission bits, making the target's missing
// folders; true when copied. Only a regular file whose real place lies
// inside `project` is taken (a link to a key file elsewhere is not), and
// nothing that exists at the target is written, a link there included.
bool copy_one(const std::filesystem::path& project, const std::filesystem::path& source,
              const std::filesystem::path& target);
// copy_one of one candidate from `project` into `checkout`, where every
// folder on the way inside the checkout must be a real folder, not a link
// (a checkout's files come from the repository). Copy candidates with this.
bool copy_into(const std::filesystem::path& project, const std::filesystem::path& checkout, std::string_view relative);
// The candidates that copy_into copied, in candidate order; never
// overwrites a file of the checkout.
std::vector<std::string> copy_files(const std::filesystem::path& project, const std::filesystem::path& checkout,
                                    const std::vector<std::string>& copy);

// One free port per name, none of them in `taken`, searched from
// 41000 + 10 * slot upwards (past 65535 from 41000 again); a port is free
// when a listener on 127.0.0.1 opens there, and nothing is held open. A
// name for which the whole range has no port gives NoFreePort.
std::expected<std::vector<LayerPort>, LayerError> allocate_ports(const std::vector<std::string>& names,
                                                                 std::uint32_t slot,
                                                                 const std::vector<std::uint16_t>& taken);

// KORVALE_LAYER, then PORT when there is a port, then one KORVALE_PORT_{}
// per port.
EnvList layer_env(std::string_view layer, const std::vector<LayerPort>& ports);

inline constexpr std::chrono::seconds kSetupLimit{600};

// "/bin/sh -c command" in `folder`, its output appended to `log` (and, with
// `capture`, standard output returned instead). The command and all it
// starts are kept together (sys::Descendants: a cgroup of their own where
// one can be made); at 600 seconds all of them are killed, those that left
// its process group too, and the shell reaped, so nothing it started
// outlives the failure. A command that ends by itself leaves whatever it
// started in the background alone (a setup may start a database, say),
// except in a PID namespace, which ends with the shell. A failure is a
// Command error.
std::expected<std::string, LayerError> run_shell(std::string_view command, const std::filesystem::path& folder,
                                                 const EnvList& env, const std::filesystem::path& log, bool capture);
// run_shell with another time limit (tests use a short one); TooLong
// states the limit in whole minutes.
std::expected<std::string, LayerError> run_shell_within(std::string_view command, const std::filesystem::path& folder,
                                                        const EnvList& env, const std::filesystem::path& log,
                                                        bool capture, std::chrono::nanoseconds limit);
// run_shell_within without capture: nothing on success, else its error text.
std::optional<std::string> run_setup(std::string_view command, const std::filesystem::path& folder, const EnvList& env,
                                     const std::filesystem::path& log,
                                     std::chrono::nanoseconds limit = kSetupLimit);
// run_shell_within with capture, reduced to the last non-blank line of the
// output (trimmed); Silent when there is none.
std::expected<std::string, LayerError> run_capture(std::string_view command, const std::filesystem::path& folder,
                                                   const EnvList& env, const std::filesystem::path& log,
                                                   std::chrono::nanoseconds limit = kSetupLimit);

// The text of a file at the top of the tested tree, or nothing when there
// is no such file.
using FileReader = std::function<std::optional<std::string>(std::string_view name)>;
// The names of the files in a folder of the tested tree ("" the top, "tests"),
// none when there is no such folder.
using FileLister = std::function<std::vector<std::string>(std::string_view folder)>;
// The configured check and test commands, else the ones a project file
// implies (Cargo.toml, package.json with a real test script, go.mod,
// pytest.ini, conftest.py, pyproject.toml with a pytest table), asking
// `read` only as far as the choice needs; then, when `list` is given, a
// Python test file at the top or in "tests" (test_*.py, *_test.py: pytest
// finds such files without any configuration); nothing when none applies.
std::optional<TestCommands> test_commands(const LayerConfig& config, const FileReader& read,
                                          const FileLister& list = {});

}  // namespace layers::setup
