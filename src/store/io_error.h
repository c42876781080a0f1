#pragma once

#include <cerrno>
#include <string>
#include <system_error>

// The operating-system error that every file operation of the store returns.
namespace store {

// `code` is the errno value (0 for an error made here rather than by the
// system). `detail`, when not empty, is a fixed sentence that replaces the
// system's text, for errors such as "path has no parent directory".
struct IoError {
  int code = 0;
  std::string detail;

  static IoError from_errno(int code) { return IoError{code, {}}; }
  static IoError last() { return from_errno(errno); }
  static IoError from(const std::error_code& ec) { return from_errno(ec.value()); }
  // A caller's mistake, refused before anything on disk was touched.
  static IoError invalid_input(std::string sentence) { return IoError{EINVAL, std::move(sentence)}; }
  // A path with a NUL byte names no file; the system would cut it short.
  static IoError nul_in_path() { return invalid_input("file name contained an unexpected NUL byte"); }
  // Anything else that did not come from a system call.
  static IoError other(std::string sentence) { return IoError{0, std::move(sentence)}; }

  // "No such file or directory (os error 2)", or the fixed sentence.
  std::string text() const;

  friend bool operator==(const IoError&, const IoError&) = default;
};

}  // namespace store
