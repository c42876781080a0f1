#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "korvaled/bridges/error/error.h"
#include "platform/sys/process.h"

// Opening a web address on this computer's own screen, for an agent whose
// desktop is not connected: the desktop's standard opener with the address
// as its only argument. The opener usually hands the address to a browser
// and exits at once; its verdict is waited for a little while, so an opener
// that fails (no browser, a refused address) is reported as a failure, and
// one still running after that is taken to have opened it.
namespace korvaled::bridges::browser {

using namespace std::chrono_literals;

// Openers still running after their verdict (a browser of their own,
// say): kept until they end, which every later open looks for, or until
// the service ends, which lets go of them without ending them.
class Busy {
 public:
  ~Busy() { let_go(); }
  void keep(sys::Child child);
  void let_go();

 private:
  std::mutex mutex_;
  std::vector<sys::Child> children_;
};

struct Opener {
  // The service's environment has DISPLAY or WAYLAND_DISPLAY (even empty).
  bool has_screen = false;
  // Looked up in the service's PATH.
  std::string program = "xdg-open";
  std::chrono::milliseconds verdict = 3s;
  std::shared_ptr<Busy> busy = std::make_shared<Busy>();
};

inline constexpr std::string_view kNoScreen =
    "this computer has no screen for a browser; open the address on yours, or open Korvale so it opens there";

// Unavailable without a screen; Io when the opener could not start or failed.
std::expected<void, Error> open(const Opener& opener, const std::string& address);

}  // namespace korvaled::bridges::browser
