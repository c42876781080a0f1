#pragma once

#include <expected>
#include <memory>
#include <string>

#include "korvaled/bridges/error/error.h"
#include "platform/sys/opener.h"

// Opening a web address on this computer's own screen, for an agent whose
// desktop is not connected: the desktop's standard opener with the address
// as its only argument (sys::Opener), whose failure is reported with what it
// said, and one still running after its verdict is taken to have opened it.
namespace korvaled::bridges::browser {

struct Opener {
  // The service's environment has DISPLAY or WAYLAND_DISPLAY (even empty).
  bool has_screen = false;
  // Openers still running after their verdict (a browser of their own,
  // say) are kept until they end, or until the service ends, which lets go
  // of them without ending them.
  std::shared_ptr<sys::Opener> opener = std::make_shared<sys::Opener>();
};

inline constexpr std::string_view kNoScreen =
    "this computer has no screen for a browser; open the address on yours, or open Korvale so it opens there";

// Unavailable without a screen; Io when the opener could not start or failed.
std::expected<void, Error> open(const Opener& opener, const std::string& address);

}  // namespace korvaled::bridges::browser
