/*
 * Turns the command-line words into either a set of options or one of two immediate actions.
 * parse() judges each word by itself; combinations are left to check_modes() and
 * check_proxy_flags(), which the caller has to run on the result.
 */
#include "korvaled/startup/options.h"

#include <limits>

namespace korvaled::startup::options {

// The digits are checked in a pass of their own before the value is built, so 99999999999x is
// reported as an invalid digit, not as too large.
std::expected<std::uint32_t, std::string> parse_pid(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::unexpected(std::string("cannot parse integer from empty string"));
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::unexpected(std::string("invalid digit found in string"));
  }
  for (const char c : text) {
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested after each digit, so the 64-bit value can't overflow however long the text is. For
    // 4294967296 the tenth digit takes 429496729 to one above the maximum.
    if (value > std::numeric_limits<std::uint32_t>::max()) {
      return std::unexpected(std::string("number too large to fit in target type"));
    }
  }
  return static_cast<std::uint32_t>(value);
}

std::expected<Parsed, Failure> parse(std::span<const std::string> args) {
  Options options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool has_next = i + 1 < args.size();
    if (arg == "--printenv") {
      if (!has_next) return std::unexpected(Failure("--printenv needs a file"));
      return PrintEnv{args[i + 1]};
    }
    if (arg == "--version") return ShowVersion{};
    if (arg == "--state-dir") {
      if (!has_next) return std::unexpected(Failure("--state-dir needs a path"));
      // The next word is taken whatever it looks like: "--state-dir --proxy" names a folder called
      // --proxy and doesn't turn the proxy on.
      options.state_dir = args[++i];
    } else if (arg == "--pid") {
      if (!has_next) return std::unexpected(Failure("--pid needs a process id"));
      // Each --pid is parsed when met, so a bad number fails even if a good one follows.
      auto pid = parse_pid(args[++i]);
      if (!pid) return std::unexpected(Failure("--pid needs a process id", pid.error()));
      options.pid = *pid;
    } else if (arg == "--end-service") {
      options.end_service = true;
    } else if (arg == "--proxy") {
      options.proxy = true;
    } else if (arg == "--if-running") {
      options.if_running = true;
    } else {
      return std::unexpected(Failure("unknown argument " + arg + "; " + std::string(kUsage)));
    }
  }
  return options;
}

// The first broken rule wins: --pid with --proxy but no --end-service is reported as the --pid
// error.
std::optional<Failure> check_modes(const Options& options) {
  if (options.pid && !options.end_service) return Failure("--pid goes with --end-service");
  if (options.end_service && (options.proxy || options.if_running)) {
    return Failure("--end-service doesn't go with --proxy or --if-running");
  }
  return std::nullopt;
}

std::optional<Failure> check_proxy_flags(const Options& options) {
  if (options.if_running && !options.proxy) return Failure("--if-running goes with --proxy");
  return std::nullopt;
}

}  // namespace korvaled::startup::options
