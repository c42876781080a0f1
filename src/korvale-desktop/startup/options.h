#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>

// What one start of korvale-desktop is, read from its whole argument list
// (element 0 is the program):
//
//   auto what = startup::read_arguments(args);
//   if (auto* run = std::get_if<startup::Run>(&what)) start(run->state_dir);
//
// The two hand-off runs are recognised first, anywhere in the list; then
// the options, matched exactly: `--version` ends the reading at once, an
// unknown argument is a usage error.
namespace korvale_desktop::startup {

inline constexpr std::string_view kUsage = "usage: korvale-desktop [--state-dir DIR] [--appimage FILE] [--version]";

// A running copy hands the data folder over to TARGET.
struct MoveData {
  std::string target;
  std::string from;
  std::string lock;
  friend bool operator==(const MoveData&, const MoveData&) = default;
};

// The macOS updater's finishing run.
struct FinishMacUpdate {
  std::string app;
  std::string from;
  std::string version;
  std::string expect_cdhash;
  std::string state;
  std::string lock;
  bool state_set_outside = false;
  friend bool operator==(const FinishMacUpdate&, const FinishMacUpdate&) = default;
};

struct PrintVersion {
  friend bool operator==(const PrintVersion&, const PrintVersion&) = default;
};

struct UsageError {
  friend bool operator==(const UsageError&, const UsageError&) = default;
};

// The desktop itself.
struct Run {
  std::optional<std::string> state_dir;  // the last --state-dir with a value
  std::optional<std::string> appimage;   // the first --appimage with a value
  friend bool operator==(const Run&, const Run&) = default;
};

using Invocation = std::variant<MoveData, FinishMacUpdate, PrintVersion, UsageError, Run>;

// `args` as the program got them, element 0 included. Arguments that are
// not valid UTF-8 are compared byte for byte like any other.
Invocation read_arguments(std::span<const std::string> args);

}  // namespace korvale_desktop::startup
