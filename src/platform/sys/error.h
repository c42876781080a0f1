#pragma once

#include <cerrno>
#include <expected>
#include <string>
#include <system_error>
#include <type_traits>

// The one error value of operating-system calls, for every layer that makes
// them (this one, the store, logging, the audit log).
namespace sys {

// A failed system call: the errno value, the name of what failed and, for
// errors made here rather than by the system, a fixed sentence in place of
// the system's text.
//
// text() is "<call>: <message>", or the message alone without a call, where
// the message is the sentence or "<strerror text> (os error <errno>)", for
// example "connect /run/k.sock: Connection refused (os error 111)". `call`
// may carry the object it acted on ("exec git", "chdir /tmp/x") to make the
// line useful on its own.
class Error {
 public:
  Error() = default;
  Error(int code, std::string call) : code_(code), call_(std::move(call)) {}

  // The current errno, with the call's name or without one.
  static Error last(std::string call = {}) { return Error(errno, std::move(call)); }
  static Error from_errno(int code, std::string call = {}) { return Error(code, std::move(call)); }
  static Error from(const std::error_code& ec, std::string call = {}) { return Error(ec.value(), std::move(call)); }
  // An error with a sentence of its own and the errno value that fits it
  // (0 for none).
  static Error with_detail(int code, std::string sentence) {
    Error e(code, {});
    e.detail_ = std::move(sentence);
    return e;
  }
  // A caller's mistake, refused before anything on disk was touched.
  static Error invalid_input(std::string sentence) { return with_detail(EINVAL, std::move(sentence)); }
  // A path with a NUL byte names no file; the system would cut it short.
  static Error nul_in_path() { return invalid_input("file name contained an unexpected NUL byte"); }
  // Anything else that did not come from a system call.
  static Error other(std::string sentence) { return with_detail(0, std::move(sentence)); }

  int code() const { return code_; }
  const std::string& call() const { return call_; }
  const std::string& detail() const { return detail_; }

  // The sentence, or the system's text for the errno value.
  std::string message() const;
  // The message with "(os error N)" for system errors, after the call.
  std::string text() const;

  friend bool operator==(const Error&, const Error&) = default;

 private:
  int code_ = 0;
  std::string call_;
  std::string detail_;
};

template <typename T>
using Result = std::expected<T, Error>;

// TRY into a function that still passes its errors up as text.
inline std::string to_error(std::type_identity<std::string>, const Error& error) { return error.text(); }

}  // namespace sys
