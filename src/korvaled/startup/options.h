#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "korvaled/failure.h"

// The command line of korvaled, read left to right. Two options act the
// moment they are met (--printenv, --version); the rest are collected and
// checked together afterwards.
namespace korvaled::startup::options {

inline constexpr std::string_view kUsage =
    "usage: korvaled [--state-dir <dir>] [--proxy [--if-running] | --end-service [--pid <n>]]";

struct Options {
  std::optional<std::string> state_dir;  // the last one given, as written
  std::optional<std::uint32_t> pid;
  bool end_service = false;
  bool proxy = false;
  bool if_running = false;
  friend bool operator==(const Options&, const Options&) = default;
};

struct PrintEnv {
  std::string file;
  friend bool operator==(const PrintEnv&, const PrintEnv&) = default;
};
struct ShowVersion {
  friend bool operator==(const ShowVersion&, const ShowVersion&) = default;
};

using Parsed = std::variant<Options, PrintEnv, ShowVersion>;

// Reads the arguments (program name already skipped).
std::expected<Parsed, Failure> parse(std::span<const std::string> args);

// An unsigned 32-bit decimal: an optional "+", then digits only. The error
// is the reason, as the integer parser words it.
std::expected<std::uint32_t, std::string> parse_pid(std::string_view text);

// The checks that come before the state folder is looked at: --pid without
// --end-service, and --end-service with --proxy or --if-running.
std::optional<Failure> check_modes(const Options& options);

// The check that comes after it: --if-running without --proxy.
std::optional<Failure> check_proxy_flags(const Options& options);

}  // namespace korvaled::startup::options
