#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvaled/config.h"
#include "korvaled/failure.h"
#include "korvaled/terminals/registry.h"
#include "platform/json/error.h"
#include "platform/sys/error.h"
#include "platform/sys/thread_set.h"

// The user's login environment for terminals: the service is started by the
// desktop, not from a login shell, so it asks the user's shell (login and
// interactive) to start this very program in its dump mode, --printenv FILE,
// and reads the file. The result, less names that belong to one shell or one
// terminal, goes to the terminal registry and is cached in
// "environment.json" for the next start.
namespace korvaled::startup::login_env {

using terminals::EnvPairs;

inline constexpr std::string_view kCacheFile = "environment.json";
inline constexpr auto kCaptureLimit = std::chrono::seconds(20);

// Names never taken from a capture.
bool excluded(std::string_view name);

// Sorted by name; the later of two equal names wins.
EnvPairs sorted(EnvPairs pairs);

// One JSON object of strings, compact, names in byte order.
std::string encode(const EnvPairs& env);
std::expected<EnvPairs, json::Error> decode(std::string_view text);

struct Context {
  std::string shell;
  std::filesystem::path home;
  std::filesystem::path executable;
  std::filesystem::path run_dir;
  std::filesystem::path state_dir;
  // Readable once the service ends: a capture under way ends its shell, and
  // none starts; -1 for none.
  int stop_fd = -1;
};

inline constexpr std::string_view kEnding = "the service is ending";

// Why a capture brought no environment: its kind decides whether another
// attempt is worth making, its text is what the log says.
struct CaptureError {
  enum class Kind : std::uint8_t {
    Failed,
    TimedOut,  // the shell took longer than the limit
    Ending,    // the service is ending (kEnding)
  };
  Kind kind = Kind::Failed;
  std::string text;
  friend bool operator==(const CaptureError&, const CaptureError&) = default;
};

// One attempt with the given shell flags.
std::expected<EnvPairs, CaptureError> capture_with(const std::string& shell, const std::vector<std::string>& flags,
                                                   const std::filesystem::path& home,
                                                   const std::filesystem::path& executable,
                                                   const std::filesystem::path& run_dir,
                                                   std::chrono::milliseconds limit, int stop_fd = -1);

// "-l -i", then "-i" alone unless the first attempt timed out. Captures
// of the process run one after the other.
std::expected<EnvPairs, CaptureError> capture(const Context& context, std::chrono::milliseconds limit);

std::optional<EnvPairs> load(const std::filesystem::path& state_dir);
std::expected<void, sys::Error> save(const std::filesystem::path& state_dir, const EnvPairs& env);

// The --printenv mode: this process's whole environment into `file`, 0600.
std::expected<void, Failure> print_env(const std::string& file);

// The start-up step: cached environment first, then the capture function
// for the registry and one capture on "korvaled-login-env" in `threads`,
// whose stop also ends every capture. Does nothing when the configuration
// turns the login environment off. Fails only when the thread cannot start.
std::expected<void, Failure> start(const std::shared_ptr<terminals::Registry>& registry, const Config& config,
                                   const std::filesystem::path& state_dir, const std::filesystem::path& run_dir,
                                   sys::ThreadSet& threads);

}  // namespace korvaled::startup::login_env
