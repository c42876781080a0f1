#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "korvaled/failure.h"

// Proxy mode: another machine reaches this machine's service through a
// plain byte pipe (ssh, a WSL distribution). The proxy makes sure the
// service runs (unless asked only whether it runs), prints one greeting
// with the attach token and version, then copies bytes between its
// standard streams and the service's socket.
//
//   korvale-proxy 1 token=… version=0.1.30     the pipe now carries host wire frames
//   korvale-proxy 1 none                       --if-running, and no service answers
namespace korvaled::modes::proxy {

inline constexpr std::chrono::milliseconds kDefaultDeadline{30'000};

// KORVALE_PROXY_DEADLINE_MS as the service read it: an unsigned decimal
// (one "+" allowed) held within 200 ms and 30 s; anything else 30 s.
std::chrono::milliseconds deadline_from(const std::optional<std::string>& text);

// "korvaled --proxy: the terminal service didn't answer within 30 s".
std::string watchdog_text(std::chrono::milliseconds deadline);

// Runs the mode; returns when the service closes the socket or after the
// "none" line. Ends the process itself when standard input ends (status 0)
// or when the watchdog fires (status 3).
std::expected<void, Failure> run(const std::filesystem::path& state_root, bool if_running,
                                 std::chrono::milliseconds deadline);

}  // namespace korvaled::modes::proxy
