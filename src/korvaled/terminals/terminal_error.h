#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "pty/error.h"

namespace korvaled::terminals {

// The error of every registry operation.
struct TerminalError {
  enum class Kind {
    NotFound,  // no terminal with that id: "terminal {id} does not exist"
    Pty,       // the pseudo-terminal failed: its own text
  };

  Kind kind = Kind::NotFound;
  std::uint64_t terminal_id = 0;
  pty::PtyError pty;
  // Pty: the program the terminal was to run was found nowhere here: the
  // name it was asked to run (not installed, or not on the login's PATH).
  std::optional<std::string> missing_program;

  static TerminalError not_found(std::uint64_t id) { return {Kind::NotFound, id, {}, std::nullopt}; }
  static TerminalError from_pty(pty::PtyError error) { return {Kind::Pty, 0, std::move(error), std::nullopt}; }
  // A start of `program` that failed: missing when the system found no such program.
  static TerminalError started(pty::PtyError error, const std::optional<std::string>& program) {
    const bool missing = program && error.program_not_found();
    return {Kind::Pty, 0, std::move(error), missing ? program : std::nullopt};
  }

  std::string text() const {
    if (kind == Kind::NotFound) return "terminal " + std::to_string(terminal_id) + " does not exist";
    return pty.text();
  }
  // The line a terminal whose program did not start shows in its place.
  std::string start_failure_line() const {
    if (missing_program) {
      return "korvaled: " + *missing_program +
             " was not found on this machine: install it, or add its folder to the PATH of this login (in its "
             "profile, such as ~/.profile), then restart Korvale's terminal service here.";
    }
    return "korvaled: " + text();
  }

  friend bool operator==(const TerminalError&, const TerminalError&) = default;
};

// A failing pseudo-terminal propagates (TRY) as a terminal error of kind Pty.
inline TerminalError to_error(std::type_identity<TerminalError>, pty::PtyError error) {
  return TerminalError::from_pty(std::move(error));
}

}  // namespace korvaled::terminals
