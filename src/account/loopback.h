#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/request_reader.h"
#include "platform/sys/error.h"

// The small HTTP listener on 127.0.0.1 that the browser comes back to at
// the end of a single sign-on: GET /korvale/sso?done=... for one sign-in.
//
//   auto listener = account::loopback::SsoListener::bind();
//   begin_sign_in(client, email, listener ? listener->port() : std::nullopt);
//   while (!(done = listener->wait(1s))) ...
//
// Copies share one socket; it closes when the last copy goes.
namespace account::loopback {

inline constexpr std::string_view kFoundPage = "Korvale has your sign-in. Go back to the app; you can close this page.";
inline constexpr std::string_view kNothingPage = "Nothing here.";

class SsoListener {
 public:
  static sys::Result<SsoListener> bind();

  std::uint16_t port() const { return port_; }
  // The "done" value of the first valid return within `timeout`; every
  // other request is answered with the "Nothing here." page.
  std::optional<std::string> wait(std::chrono::milliseconds timeout) const;

 private:
  struct Socket;
  std::shared_ptr<Socket> socket_;
  std::uint16_t port_ = 0;
};

// The completion value a request head brings to the listener on `port`, or
// none when the request is not a valid return.
std::optional<std::string> secret_in(const http::RequestHead& head, std::uint16_t port);
// The same of a request's bytes, its head read as the listener reads it.
std::optional<std::string> secret_in(std::string_view request, std::uint16_t port);

// The whole answer written to the browser.
std::string page(bool found);

}  // namespace account::loopback
