#pragma once

#include <chrono>
#include <expected>
#include <string>

// Opening a web address on this computer's own screen, for an agent whose
// desktop is not connected: the desktop's standard opener with the address
// as its only argument. The opener usually hands the address to a browser
// and exits at once; its verdict is waited for a little while, so an opener
// that fails (no browser, a refused address) is reported as a failure, and
// one still running after that is taken to have opened it.
namespace korvaled::bridges::browser {

using namespace std::chrono_literals;

struct Opener {
  // The service's environment has DISPLAY or WAYLAND_DISPLAY (even empty).
  bool has_screen = false;
  // Looked up in the service's PATH.
  std::string program = "xdg-open";
  std::chrono::milliseconds verdict = 3s;
};

inline constexpr std::string_view kNoScreen =
    "this computer has no screen for a browser; open the address on yours, or open Korvale so it opens there";

std::expected<void, std::string> open(const Opener& opener, const std::string& address);

}  // namespace korvaled::bridges::browser
