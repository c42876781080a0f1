/*
 * Turns a curl result code into a sentence that names the host and suggests what to try.
 * address_shown first cuts the URL down to host and port, and transport_text puts that into its
 * messages.
 */
#include "account/transport_text.h"

#include <curl/curl.h>
#include <fmt/format.h>

namespace account {

std::string_view address_shown(std::string_view url) {
  if (const size_t scheme = url.find("://"); scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
  // Cut before the "@" is looked for, because a path or query can hold one too.
  // "u:p@host:8443/v1?x=1" becomes "host:8443". Taking the last "@" also drops one inside the
  // password.
  url = url.substr(0, url.find_first_of("/?#"));
  // Credentials in the address never reach a text.
  if (const size_t at = url.rfind('@'); at != std::string_view::npos) url.remove_prefix(at + 1);
  return url;
}

std::string transport_text(int code, std::string_view library, std::string_view url) {
  const std::string_view where = address_shown(url);
  switch (static_cast<CURLcode>(code)) {
    case CURLE_COULDNT_CONNECT:
      return fmt::format("nothing answers at {}. Check that this computer is online, then try again.", where);
    case CURLE_COULDNT_RESOLVE_HOST:
      return fmt::format("{} could not be found. Check that this computer is online, then try again.", where);
    case CURLE_COULDNT_RESOLVE_PROXY:
      // Names no address, since `where` is the host asked for and not the proxy that failed.
      return "the proxy this computer is set to use could not be found. Check its proxy setting, then try again.";
    case CURLE_OPERATION_TIMEDOUT:
      return fmt::format("{} did not answer in time. Try again in a moment.", where);
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_ISSUER_ERROR:
      return fmt::format(
          "the secure connection to {} could not be checked. A network that looks into secure connections (some "
          "workplace or hotel networks do) can cause this; try another network.",
          where);
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
      return fmt::format("the connection to {} broke off. Try again in a moment.", where);
    // Any other code keeps the library's own words in brackets, as the sentence gives no other
    // clue to the cause.
    default:
      return fmt::format("the connection to {} failed ({}). Check that this computer is online, then try again.",
                         where, library.empty() ? std::string_view("no reason given") : library);
  }
}

}  // namespace account
