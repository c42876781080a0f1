#pragma once

#include <string>

// The error of a pseudo-terminal session.
namespace pty {

struct PtyError {
  enum class Kind {
    Open,        // the pseudo-terminal pair could not be opened
    Spawn,       // the program could not be started
    QueueFull,   // the input queue holds too much
    NotRunning,  // the session takes no more input
    Io,          // reading, writing, resizing or signalling failed
  };

  Kind kind = Kind::Io;
  std::string command;  // Spawn: what was to run
  std::string detail;   // Open, Spawn, Io: the system's error text

  static PtyError open(std::string detail) { return {Kind::Open, {}, std::move(detail)}; }
  static PtyError spawn(std::string command, std::string detail) {
    return {Kind::Spawn, std::move(command), std::move(detail)};
  }
  static PtyError queue_full() { return {Kind::QueueFull, {}, {}}; }
  static PtyError not_running() { return {Kind::NotRunning, {}, {}}; }
  static PtyError io(std::string detail) { return {Kind::Io, {}, std::move(detail)}; }

  std::string text() const;

  friend bool operator==(const PtyError&, const PtyError&) = default;
};

}  // namespace pty
