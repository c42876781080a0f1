#pragma once

#include <string>
#include <utility>

// Why a file node's read or write, or a share, gave no result: the kind of
// cause, for callers that act on it, and the sentence the user is shown.
//
//   if (error.kind == Error::Kind::Changed) ...;   // the edit turns stale
//   notice(error.text());   // "a.txt changed on disk since you opened it, ..."
namespace korvale_desktop::canvas::file_nodes {

struct Error {
  enum class Kind {
    NotConnected,  // the hub let go of the request: the host is not connected
    NoAnswer,      // the host did not answer in time
    Failed,        // the host request or a system call failed, in its own words
    TooOld,        // the host's Korvale lacks the request
    Unexpected,    // the host answered something the request does not take
    Refused,       // the files library or the host refused it, in its own words
    Changed,       // the file changed on disk since it was read
    NotAFile,      // a folder, a link or another kind of entry where a plain file should be
    TooLarge,      // more than is kept or decoded
    Unreadable,    // a file or bytes that cannot be read, decoded or written again
  };

  Kind kind = Kind::Refused;
  std::string message;

  const std::string& text() const { return message; }
  friend bool operator==(const Error&, const Error&) = default;
};

}  // namespace korvale_desktop::canvas::file_nodes
