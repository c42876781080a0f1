#pragma once

#include <cerrno>
#include <string>

#include "platform/sys/error.h"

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
  sys::Error cause;     // Open, Spawn, Io: what the system said, or our own sentence

  static PtyError open(sys::Error cause) { return {Kind::Open, {}, std::move(cause)}; }
  static PtyError spawn(std::string command, sys::Error cause) {
    return {Kind::Spawn, std::move(command), std::move(cause)};
  }
  static PtyError queue_full() { return {Kind::QueueFull, {}, {}}; }
  static PtyError not_running() { return {Kind::NotRunning, {}, {}}; }
  static PtyError io(sys::Error cause) { return {Kind::Io, {}, std::move(cause)}; }

  std::string text() const;
  // Spawn: the system found no such program to start (the folder it starts
  // in was checked before, so that is what "no such file" is about).
  bool program_not_found() const { return kind == Kind::Spawn && cause.code() == ENOENT; }

  friend bool operator==(const PtyError&, const PtyError&) = default;
};

}  // namespace pty
