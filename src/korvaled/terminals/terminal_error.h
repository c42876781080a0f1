#pragma once

#include <cstdint>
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

  static TerminalError not_found(std::uint64_t id) { return {Kind::NotFound, id, {}}; }
  static TerminalError from_pty(pty::PtyError error) { return {Kind::Pty, 0, std::move(error)}; }

  std::string text() const {
    if (kind == Kind::NotFound) return "terminal " + std::to_string(terminal_id) + " does not exist";
    return pty.text();
  }

  friend bool operator==(const TerminalError&, const TerminalError&) = default;
};

// A failing pseudo-terminal propagates (TRY) as a terminal error of kind Pty.
inline TerminalError to_error(std::type_identity<TerminalError>, pty::PtyError error) {
  return TerminalError::from_pty(std::move(error));
}

}  // namespace korvaled::terminals
