#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "platform/http/answer.h"
#include "platform/http/failure.h"

// The one HTTP client, on libcurl. A call blocks (run it on a background
// thread) and shares nothing with another call.
//
//   http::Options options{.user_agent = "korvale/2.0", .time_limit = 20s, .max_redirects = 10};
//   auto answer = http::perform({"GET", "https://updates.korvale.dev/stable.sig", {}, {}}, options);
//   if (!answer) show(answer.error().text());
//
// TLS is verified against the system's trust store (or the caller's file),
// proxies come from the environment unless the caller says none, and each
// address, the first and every one a redirect leads to, passes the
// caller's rule before anything is sent to it.
namespace http {

inline constexpr std::size_t kDefaultBodyCap = 10 * 1024 * 1024;

struct Options {
  std::string user_agent;  // none: no User-Agent header
  // The whole call, every redirect included; zero: no limit.
  std::chrono::milliseconds time_limit{0};
  // Setting up each connection; zero: the library's own.
  std::chrono::milliseconds connect_limit{0};
  // Less than a byte a second for this long ends the call; zero: never.
  std::chrono::seconds stall_limit{0};
  std::size_t body_cap = kDefaultBodyCap;
  // Redirects followed; zero: a redirect is an answer like any other.
  std::uint32_t max_redirects = 0;
  AddressRule addresses;
  bool proxies_from_environment = true;  // else straight to the address: a proxy would reach what the name means to it
  std::string ca_file;                   // none: the system's trust store
  // Every address the call connects to must be public (address.h), checked
  // on the socket as it opens: a name whose answer changes between lookups
  // cannot lead the call to this computer's network.
  bool public_addresses_only = false;
  // "host:port:connect-host:connect-port" entries, for tests: a name that
  // leads the connection elsewhere than it seems to.
  std::vector<std::string> connect_to;
  // The body of a 2xx answer goes here instead of into Answer::body.
  BodySink body_sink;
};

std::expected<Answer, Failure> perform(Request request, const Options& options);

}  // namespace http
