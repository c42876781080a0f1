#pragma once

#include <chrono>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/sys/process.h"

// Opening a web address or a file with the desktop's opener (xdg-open), for
// a person to see on this screen. The opener usually hands the address on
// and exits at once; its verdict is waited for a while, so one that fails
// (no browser, a browser that will not start) is told with the telling line
// of what it wrote on its standard error, and one still running after that
// (the browser it runs in front of it, on a desktop without a session
// manager) is taken to have opened it.
//
//   sys::Opener opener;                                   // one for the run
//   if (auto opened = opener.open(url); !opened) show(opened.error().text());   // waits: not on a UI thread
namespace sys {

struct OpenFailure {
  enum class Kind {
    NotStarted,  // the opener could not be run
    Failed,      // it ended with a failure
  };
  Kind kind = Kind::Failed;
  std::string program;
  // NotStarted: the system's error; Failed: "exited with status 4",
  // "ended by signal 9".
  std::string detail;
  // The telling line of its error output, in its own words.
  std::optional<std::string> said;
  // "xdg-open could not be started: …", "xdg-open exited with status 4:
  // Running as root without --no-sandbox is not supported. …".
  std::string text() const;
};

class Opener {
 public:
  struct Options {
    // Looked up along PATH.
    std::string program = "xdg-open";
    std::chrono::milliseconds verdict = std::chrono::seconds(3);
  };
  explicit Opener(Options options) : options_(std::move(options)) {}
  Opener() : Opener(Options{}) {}
  // Lets go of the openers still running, without ending them: the browser
  // one runs stays open. (What they write afterwards on their standard
  // error goes nowhere; browsers take no harm from that.)
  ~Opener();
  Opener(const Opener&) = delete;
  Opener& operator=(const Opener&) = delete;

  // Waits up to the verdict; any thread.
  std::expected<void, OpenFailure> open(const std::string& address);
  // Lets go of the openers still running now, as the destructor does.
  void let_go();

 private:
  // Keeps a child still running until it ends, which every later open
  // looks for.
  void keep(Child child);

  const Options options_;
  std::mutex mutex_;
  std::vector<Child> running_;
};

}  // namespace sys
