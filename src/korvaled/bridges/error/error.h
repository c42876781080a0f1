#pragma once

#include <string>
#include <utility>

// How the bridges' own work fails: the kind of cause, for the callers that
// act on it, and the sentence peers and logs are shown.
//
//   if (error.code == Error::Code::NotFound) ...;
//   log(error.text());   // "note-5 has no file"
namespace korvaled::bridges {

struct Error {
  enum class Code {
    Ending,         // the service is ending: no new bridges start
    NoStateFolder,  // the workspace has no folder for bridge state
    NotFound,       // a note of the layer has no file
    Invalid,        // bytes that cannot be kept or read as they are (not UTF-8, not writable as JSON)
    Refused,        // a path that may not be used: a workspace id that leads out, a link or another user's folder
    Unavailable,    // nobody here can do it now: no desktop connected, no screen for a browser
    Io,             // a file, a socket, a process or the system failed
    Internal,       // this service's own bookkeeping went wrong
  };

  Code code = Code::Io;
  std::string message;

  const std::string& text() const { return message; }

  static Error ending(std::string message) { return {Code::Ending, std::move(message)}; }
  static Error no_state_folder(std::string message) { return {Code::NoStateFolder, std::move(message)}; }
  static Error not_found(std::string message) { return {Code::NotFound, std::move(message)}; }
  static Error invalid(std::string message) { return {Code::Invalid, std::move(message)}; }
  static Error refused(std::string message) { return {Code::Refused, std::move(message)}; }
  static Error unavailable(std::string message) { return {Code::Unavailable, std::move(message)}; }
  static Error io(std::string message) { return {Code::Io, std::move(message)}; }
  static Error internal(std::string message) { return {Code::Internal, std::move(message)}; }

  friend bool operator==(const Error&, const Error&) = default;
};

}  // namespace korvaled::bridges
