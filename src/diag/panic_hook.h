#pragma once

#include <filesystem>
#include <string_view>

// Leaves a note of a crash for the next run and for support bundles: on an
// uncaught exception (std::terminate) or a fatal signal (SIGSEGV, SIGBUS,
// SIGILL, SIGFPE, SIGABRT) the file "last-crash.json" is written into
// `state_dir`:
//
//   {"schema":1,"program":"korvaled","app_version":"1.4.2","at":"2025-03-04T05:06:07Z","reason":"SIGSEGV"}
//
// The reason is the signal's name, or "uncaught exception: <what()>" /
// "terminate called" for std::terminate. The file is replaced atomically,
// and only the first crash of a run is noted.
//
// Everything is prepared when the hook is installed; the signal handler
// makes only async-signal-safe calls (open, write, fsync, close, rename,
// clock_gettime, sigaction, raise). It then puts back the handler that was
// there before and raises the signal again, so the process dies as it would
// have (core dump, sanitizer report, ...). The terminate handler likewise
// ends in the previous terminate handler.
//
// Install once, early, from the main thread. Installing again only changes
// the folder and version written.
namespace diag {

inline constexpr std::string_view kLastCrashFile = "last-crash.json";

void install_panic_hook(const std::filesystem::path& state_dir, std::string_view version);

}  // namespace diag
