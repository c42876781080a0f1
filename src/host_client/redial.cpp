#include "host_client/redial.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace host_client {
namespace {

// ssh's own words (OpenSSH, in the C locale) for a way with nothing at its
// end: "ssh: connect to host H port P: Connection refused" (also "No route
// to host", "Network is unreachable", "Connection timed out"), and "ssh:
// Could not resolve hostname H: …". A host that took the connection and
// then closed it says otherwise ("Connection closed by …",
// "kex_exchange_identification: …", "Permission denied (…)").
constexpr std::string_view kClosedWords[] = {
    "ssh: connect to host ",
    "Could not resolve hostname ",
};

// ssh's own line once the far side took the login: "Authenticated to H
// ([A]:P) using "publickey"." (OpenSSH, log level VERBOSE).
constexpr std::string_view kLoggedIn = "Authenticated to ";

// The last line with anything on it but white space.
std::string_view last_line(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  const std::size_t start = text.find_last_of('\n');
  return start == std::string_view::npos ? text : text.substr(start + 1);
}

}  // namespace

bool took_login(std::string_view ssh_output) { return ssh_output.find(kLoggedIn) != std::string_view::npos; }

Way way_of(std::string_view failure) {
  if (took_login(failure)) return Way::Answered;
  // ssh ends with its word for a way it could not open; the far sshd's
  // banner, which may hold the same words, comes before ssh's own word of
  // how that login went.
  const std::string_view last = last_line(failure);
  for (const std::string_view words : kClosedWords) {
    if (last.find(words) != std::string_view::npos) return Way::Closed;
  }
  return Way::Answered;
}

Way way_of(const client::ClientError& failure) {
  return failure.after_login() ? Way::Answered : way_of(failure.text());
}

Redial::Clock::duration Redial::refused() {
  if (refusals_ < std::numeric_limits<std::uint32_t>::max()) ++refusals_;
  Clock::duration wait = kFirstRefusal;
  for (std::uint32_t n = 1; n < refusals_ && wait < kLongestRefusal; ++n) wait *= 2;
  return std::min<Clock::duration>(wait, kLongestRefusal);
}

Redial::Clock::duration Redial::failed(Way way) {
  up_since_.reset();
  if (way == Way::Answered) return refused();
  return kClosedEvery;
}

void Redial::connected(Clock::time_point now) { up_since_ = now; }

Redial::Clock::duration Redial::lost(Clock::time_point now) {
  const auto since = std::exchange(up_since_, std::nullopt);
  return lost_after(since ? now - *since : Clock::duration::zero());
}

Redial::Clock::duration Redial::lost_after(Clock::duration stood) {
  up_since_.reset();
  if (stood >= kSteady) {
    refusals_ = 0;
    return Clock::duration::zero();
  }
  // Dropped soon after it was made: the next try says whether the way was
  // cut (it finds it closed) or the host drops links; only a drop that
  // follows refusals waits.
  if (refusals_ == 0) {
    refusals_ = 1;
    return Clock::duration::zero();
  }
  return refused();
}

}  // namespace host_client
