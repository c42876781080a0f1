#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http/failure.h"

// An answer as it came, and how it is read from the header lines and body
// pieces the library hands over: no libcurl here, so any bytes can be fed.
namespace http {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;  // names as the caller writes them; an empty value drops a header the library adds
  std::optional<std::string> body;
};

struct Answer {
  long status = 0;
  Headers headers;   // of the last response, names and values trimmed
  std::string body;  // empty when streamed to a sink or too large
  bool body_too_large = false;
  std::uint64_t streamed = 0;  // bytes handed to the sink
};

// Takes the body of a 2xx answer piece by piece; false stops the call.
using BodySink = std::function<bool(std::string_view piece)>;

class Reading {
 public:
  // A body is kept (or handed to the sink, when it is a 2xx one; any other
  // is dropped) up to `cap` bytes; past it the call ends, the status stays
  // known and the body counts as empty.
  Reading(std::size_t cap, const BodySink* sink) : cap_(cap), sink_(sink) {}

  // One header line with its line end, a status line included.
  void header_line(std::string_view line);
  // One piece of the body; false ends the transfer.
  bool body(std::string_view piece);

  Answer& answer() { return answer_; }
  bool sink_stopped() const { return sink_stopped_; }

 private:
  std::size_t cap_;
  const BodySink* sink_;
  Answer answer_;
  std::uint64_t received_ = 0;
  bool sink_stopped_ = false;
};

bool is_redirect(long status);

// The rule an address is asked under.
struct AddressRule {
  bool plain_http_to_this_computer = true;  // else https alone
  bool redirects_https_only = false;        // a redirect may not lead to plain http at all
};

// Why `url` is not asked, or none; `redirect` for an address a redirect led to.
std::optional<Failure> refusal(std::string_view url, const AddressRule& rule, bool redirect);

// The request a redirect leads to: 303, and 301 or 302 after a POST, turn
// into a GET without a body; credentials go only to the first origin.
Request redirected(Request request, long status, std::string location, std::string_view first_origin);

}  // namespace http
