#pragma once

#include <string>
#include <string_view>

// What a primitive refused or could not do: an input of the wrong size or
// too long, a sealed text that does not open, or OpenSSL's own failure.
namespace crypto {

class Error {
 public:
  explicit Error(std::string text) : text_(std::move(text)) {}

  // OpenSSL's first queued reason for `doing` failing ("sealing: ..."); the
  // queue is left empty for the next call.
  static Error from_openssl(std::string_view doing);

  const std::string& text() const { return text_; }

  friend bool operator==(const Error&, const Error&) = default;

 private:
  std::string text_;
};

}  // namespace crypto
