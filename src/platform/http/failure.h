#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Why a call brought no answer: its kind, for callers that tell cases apart,
// and its words for the user.
namespace http {

class Failure {
 public:
  enum class Kind : std::uint8_t {
    NotStarted,        // the HTTP library could not be started
    Unwritable,        // the caller's request could not be written
    Refused,           // an address this client does not go to (its scheme, plain http elsewhere)
    TooManyRedirects,  // more redirects than the caller follows
    NotPublic,         // every address the name led to is local (the public-address check)
    Stopped,           // the caller's body sink stopped the transfer
    TimedOut,
    CouldNotConnect,
    NotFound,  // the name could not be resolved
    ProxyNotFound,
    Unverified,  // the secure connection could not be checked
    BrokeOff,
    Other,
  };

  // A failure of the library: `code` is its result (a CURLcode), `library`
  // its own description, `url` the address asked.
  static Failure from_library(int code, std::string library, std::string url);
  static Failure not_started() { return Failure(Kind::NotStarted, {}, {}); }
  static Failure unwritable() { return Failure(Kind::Unwritable, {}, {}); }
  static Failure refused(std::string url) { return Failure(Kind::Refused, std::move(url), {}); }
  static Failure redirected_to_plain_http(std::string url);
  static Failure too_many_redirects(std::uint32_t followed);
  static Failure not_public(std::string numeric) { return Failure(Kind::NotPublic, {}, std::move(numeric)); }
  static Failure stopped(std::string url) { return Failure(Kind::Stopped, std::move(url), {}); }
  static Failure timed_out(std::string url) { return Failure(Kind::TimedOut, std::move(url), {}); }

  Kind kind() const { return kind_; }
  const std::string& url() const { return url_; }

  // What went wrong in plain words, with the address it went wrong at and
  // what to try ("nothing answers at 127.0.0.1:9. Check that this computer
  // is online, then try again."). The library's own description appears
  // only beside such words, for the rare failures that have none of their
  // own.
  std::string text() const;
  // The library's own description where it gave one, else text().
  std::string cause() const;

  friend bool operator==(const Failure&, const Failure&) = default;

 private:
  Failure(Kind kind, std::string url, std::string detail)
      : kind_(kind), url_(std::move(url)), detail_(std::move(detail)) {}

  Kind kind_;
  std::string url_;
  std::string detail_;     // the library's words, the numeric address, or the count followed
  bool redirect_ = false;  // refused as a redirect's address
  bool library_ = false;   // detail_ holds the library's words
};

}  // namespace http
