#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/sys/error.h"

// A fatal error of the service's command line, its modes or its start-up:
// a message, and the causes it was put over (outermost first).
namespace korvaled {

struct Failure {
  std::string message;
  std::vector<std::string> causes;

  Failure() = default;
  explicit Failure(std::string text) : message(std::move(text)) {}
  Failure(std::string text, std::string cause) : message(std::move(text)), causes{std::move(cause)} {}

  // "Error: {message}\n", then, with causes, an empty line, "Caused by:" and
  // each cause indented by four spaces (numbered from 0 when there are
  // several).
  std::string render() const;

  friend bool operator==(const Failure&, const Failure&) = default;
};

// TRY turns a failed system call into a failure of its text.
inline Failure to_error(std::type_identity<Failure>, const sys::Error& error) { return Failure(error.text()); }

}  // namespace korvaled
