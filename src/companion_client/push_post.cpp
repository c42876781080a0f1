/*
 * Sends one encrypted push body by POST and returns the status of the answer, whatever it is. The
 * transport's settings are merged with fixed limits on time and answer size, and a failure to get
 * an answer is passed up unchanged.
 */
#include "companion_client/push_post.h"

#include <chrono>

#include "platform/errors/try.h"
#include "platform/http/client.h"

namespace companion_client::push::detail {
namespace {

constexpr std::chrono::milliseconds kTimeLimit{15'000};
// The push service's answer says nothing the status does not.
constexpr std::size_t kBodyCap = 64 * 1024;

}  // namespace

std::expected<long, http::Failure> post(const std::string& endpoint, const std::string& body,
                                        const std::string& authorization, const Transport& transport) {
  // The transport's flag is inverted here: with its default of false, just public addresses may be
  // connected to.
  const http::Options options{
      .time_limit = kTimeLimit,
      .body_cap = kBodyCap,
      .addresses = {.plain_http_to_this_computer = false},
      // A proxy would connect to whatever the name means to it.
      .proxies_from_environment = false,
      .ca_file = transport.ca_file,
      .public_addresses_only = !transport.allow_local_addresses,
      .connect_to = transport.connect_to,
  };
  // TTL lets the push service hold the message for an hour while the browser is offline.
  // Content-Encoding has to name the scheme the body was encrypted with.
  const http::Answer answer = TRY(http::perform({"POST",
                                                 endpoint,
                                                 {{"TTL", "3600"},
                                                  {"Urgency", "high"},
                                                  {"Content-Encoding", "aes128gcm"},
                                                  {"Content-Type", "application/octet-stream"},
                                                  {"Authorization", authorization},
                                                  {"Expect", ""}},
                                                 body},
                                                options));
  // A status such as 410 is a normal return value here, and send decides what it means.
  return answer.status;
}

}  // namespace companion_client::push::detail
